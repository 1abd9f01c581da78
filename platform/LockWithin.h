#pragma once

#include <chrono>
#include <thread>

// Takes lockable (a mutex, or a shared mutex for writing) if it can be had within bound, by
// trying again every millisecond; true when it was taken. The ways out wait so, and no longer,
// on a lock that a thread stuck in a system call may hold. Trying rather than a timed lock:
// the timed locks of the C library (clocklock) are unseen by the thread checker, which then
// takes their unlock for one of a mutex never locked.
template <typename Lockable> bool lockWithin(Lockable &lockable, std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!lockable.try_lock()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
