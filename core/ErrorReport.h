#pragma once

#include <QString>

class Prompter;

// The program's one failure report: what failed, where, at which step, and whom to tell.
class ErrorReport
{
public:
    static constexpr char Title[] = "Application Error";

    // The box text, byte for byte: description, CR LF, the location with the step number,
    // two bare CRs, and the request that ends with the support address itself.
    static QString text(const QString &description, const QString &window, const QString &procedure,
                        int step);

    // Shows the report as a warning box and returns when it has been dismissed.
    static void show(Prompter &prompter, const QString &description, const QString &window,
                     const QString &procedure, int step);
};
