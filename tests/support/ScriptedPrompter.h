#pragma once

#include "platform/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Records every box and save dialog and answers them from a script, so a test can drive the
// program's questions without a screen. Unscripted boxes answer OK (or Yes for a Yes/No box);
// an unscripted save dialog is cancelled. Error reports are read back into where they say the
// failure happened, so tests compare places, not texts.
class ScriptedPrompter : public Prompter
{
public:
    // Where an error report puts a failure. A box that is no error report has an empty one.
    struct Report
    {
        QString window;
        QString procedure;
        int step = 0;

        bool isEmpty() const { return window.isEmpty(); }
        friend bool operator==(const Report &, const Report &) = default;
        friend char *toString(const Report &report); // for QCOMPARE's messages
    };
    struct Box
    {
        QString text;
        int style;
        QString title;
        Report report;       // read from the text once, when the box is shown
        QString description; // an error report's first part: what failed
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
    // The error reports among the boxes, in the order shown.
    QList<Report> reports() const;
    // The steps that the reports of one procedure name, in the order shown.
    QList<int> reportedSteps(const QString &window, const QString &procedure) const;
    void clear();

    // Reads an error report's text back into its parts; an empty report for any other text.
    static Report readReport(const QString &text, QString *description = nullptr);

protected:
    int showMessage(const QString &text, int style, const QString &title) override;
    QString showSaveDialog(const QString &title, const QString &filter,
                           const QString &fileName) override;
};
