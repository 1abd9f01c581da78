#pragma once

#include <QString>

// The one seam for everything modal that asks the user: message boxes and the save dialog.
// Texts keep their bytes exactly (CR LF and bare CR included); turning line breaks into
// something a screen can show is the job of the implementation that shows them.
class Prompter
{
public:
    // Message box styles and answers, with the values the program has always used.
    static constexpr int StyleOk = 0;
    static constexpr int StyleYesNo = 4;
    static constexpr int StyleWarning = 48;
    static constexpr int AnswerOk = 1;
    static constexpr int AnswerYes = 6;
    static constexpr int AnswerNo = 7;

    virtual ~Prompter() = default;

    // Shows a modal box and returns the button pressed. An empty title means the application title.
    int messageBox(const QString &text, int style, const QString &title = QString());

    // Shows the save dialog; returns the chosen path exactly as given, or an empty text when
    // the user cancelled. filter is in "Description (*.ext)|*.ext" pairs.
    QString saveFileName(const QString &title, const QString &filter, const QString &fileName);

    void setApplicationTitle(const QString &title) { mApplicationTitle = title; }
    QString applicationTitle() const { return mApplicationTitle; }

protected:
    virtual int showMessage(const QString &text, int style, const QString &title) = 0;
    virtual QString showSaveDialog(const QString &title, const QString &filter,
                                   const QString &fileName) = 0;

private:
    QString mApplicationTitle;
};
