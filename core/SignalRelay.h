#pragma once

#include <chrono>
#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP, the ways a desktop or a terminal asks a program to end, passed from
// the signal handler to the main thread, where ending the program is safe: the handler only
// writes a byte to a pipe, and the main thread's event loop reads it.
class SignalRelay
{
public:
    SignalRelay() = delete;

    // Catches the three signals from now on, but for those that were ignored when this was first
    // called (nohup's SIGHUP): they stay ignored. False when they cannot be caught (no pipe).
    // The handler leaves errno as it found it.
    static bool catchEndSignals();
    // After each caught signal, runs action on receiver's thread at its next turn in the event
    // loop (a signal caught before this is passed on then).
    static void deliverTo(QObject *receiver, std::function<void()> action);
    // When the receiver's thread has not taken a caught signal within grace (it waits on an
    // office that hangs, say), runs end on a thread of its own: a signal ends the program at
    // once, whatever the main thread is doing. end must be safe to run beside that thread.
    static void endAnywayAfter(std::chrono::milliseconds grace, std::function<void()> end);
};
