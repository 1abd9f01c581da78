#pragma once

#include "platform/office/OfficeInstallation.h"

#include <QString>

#include <functional>

class Prompter;

// What the windows of one running program share, handed to them by main() (or by a test).
struct ProgramContext
{
    QString programFolder;            // holds the optional x/o.cjs and HAND-M.CUR
    Prompter *prompter = nullptr;     // every box and the save dialog
    OfficeInstallation office;        // the word processor
    std::function<double()> random;   // uniform in [0, 1): the home-page draw, document names
    std::function<void()> endProgram; // ends the process at once (tests record it instead)
};
