#pragma once

#include <functional>

// The quits of offices nobody waits for, run one after the other on a thread of its own, so
// that nobody waits for an office to write its profile and go. The program's way out
// (RunningOffice::endAll) still kills whatever is left here at once.
class OfficeReaper
{
public:
    // Runs quit on the reaper's thread, after those handed over before it. Whatever quit holds
    // is let go there too, before the reaper counts as idle.
    static void run(std::function<void()> quit);
    // Waits until every quit handed over so far has ended (tests, benchmarks, the exit of a
    // program that returns from main).
    static void waitUntilIdle();
};
