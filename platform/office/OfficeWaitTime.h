#pragma once

#include <chrono>

// The time this program has spent waiting for its offices (starts, calls, quits), for the
// benchmarks, which read it through WordApplication::timeInOffice() to tell the office's share
// of a task from the program's own.
class OfficeWaitTime
{
public:
    // The time waited in all so far.
    static std::chrono::nanoseconds total();

    // Adds the time until it goes out of scope to the time waited.
    class Waiting
    {
    public:
        Waiting() : mStart(std::chrono::steady_clock::now()) {}
        ~Waiting();
        Waiting(const Waiting &) = delete;
        Waiting &operator=(const Waiting &) = delete;

    private:
        std::chrono::steady_clock::time_point mStart;
    };

    // While it lives, waits on this thread are not counted: nobody waits for them (offices
    // started ahead, quits).
    class Background
    {
    public:
        Background();
        ~Background();
        Background(const Background &) = delete;
        Background &operator=(const Background &) = delete;

    private:
        bool mWas;
    };
};
