#pragma once

#include "platform/Prompter.h"

#include <QStringList>

// Shows boxes with QMessageBox and the save dialog with a QFileDialog that neither asks about
// overwriting nor adds a suffix: the caller asks its own question and uses the name as typed.
class QtPrompter : public Prompter
{
public:
    // A bare CR, and CR LF, both become one line break on screen; the text itself is unchanged.
    static QString displayText(const QString &text);
    // "Word Files (*.doc)|*.doc" becomes the name filters {"Word Files (*.doc)"}.
    static QStringList nameFilters(const QString &filter);

protected:
    int showMessage(const QString &text, int style, const QString &title) override;
    QString showSaveDialog(const QString &title, const QString &filter,
                           const QString &fileName) override;
};
