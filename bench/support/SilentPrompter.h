#pragma once

#include "platform/Prompter.h"

#include <cstdio>

// Answers every box with OK and cancels every save dialog; a benchmark that meets a box is not
// measuring what it says, so each box is counted and printed.
class SilentPrompter : public Prompter
{
public:
    int boxes = 0;

protected:
    int showMessage(const QString &text, int, const QString &) override
    {
        ++boxes;
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return AnswerOk;
    }
    QString showSaveDialog(const QString &, const QString &, const QString &) override
    {
        return {};
    }
};
