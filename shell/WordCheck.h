#pragma once

#include <QString>

struct ProgramContext;

// Proves at start-up that the word processor can be started: starts one instance and quits it.
namespace WordCheck {

// The message shown when no instance could be made.
QString notAvailableMessage();

// Returns when an instance was started and quit again. Otherwise shows the message and ends
// the program through the context; returns false only where ending was only recorded (tests).
bool CheckWordInstalled(ProgramContext &context);

} // namespace WordCheck
