#pragma once

#include "platform/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Records every box and save dialog and answers them from a script, so a test can drive the
// program's questions without a screen. Unscripted boxes answer OK (or Yes for a Yes/No box);
// an unscripted save dialog is cancelled.
class ScriptedPrompter : public Prompter
{
public:
    struct Box
    {
        QString text;
        int style;
        QString title;
    };
    struct SaveDialog
    {
        QString title;
        QString filter;
        QString fileName;
    };

    QList<Box> boxes;
    QList<SaveDialog> saveDialogs;
    QList<int> answers;          // taken from the front, one per box
    QStringList saveAnswers;     // taken from the front, one per save dialog
    std::function<void()> onBox; // runs while a box is "open", for re-entrancy tests

    QStringList texts() const;
    void clear();

protected:
    int showMessage(const QString &text, int style, const QString &title) override;
    QString showSaveDialog(const QString &title, const QString &filter,
                           const QString &fileName) override;
};
