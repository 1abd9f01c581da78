#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Bounds the calls to one office: armed around each call, it runs onExpiry (which kills the
// office, so that the blocked call fails) when a call outlasts its bound. Its thread also starts
// the office: the kernel's parent-death signal follows the thread that forked, and this thread
// lives exactly as long as the office.
class CallWatchdog
{
public:
    explicit CallWatchdog(std::function<void()> onExpiry);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog &) = delete;
    CallWatchdog &operator=(const CallWatchdog &) = delete;

    void arm(std::chrono::milliseconds bound);
    void disarm();
    // Whether onExpiry has ever run; it stays so, since the office is gone.
    bool expired() const;
    // Runs task on the watchdog's thread and waits for it; its exception comes back here.
    void runOnThread(const std::function<void()> &task);
    // Ends the thread (the destructor does so too); disarms first.
    void stop();

private:
    void run();

    std::function<void()> mOnExpiry;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mTaskDone;
    std::optional<std::chrono::steady_clock::time_point> mDeadline;
    const std::function<void()> *mTask = nullptr;
    std::exception_ptr mTaskError;
    bool mExpired = false;
    bool mStopping = false;
    std::thread mThread;
};

// Arms the watchdog for one call and disarms it however the call ends.
class ArmedWatchdog
{
public:
    ArmedWatchdog(CallWatchdog &watchdog, std::chrono::milliseconds bound) : mWatchdog(watchdog)
    {
        mWatchdog.arm(bound);
    }
    ~ArmedWatchdog() { mWatchdog.disarm(); }
    ArmedWatchdog(const ArmedWatchdog &) = delete;
    ArmedWatchdog &operator=(const ArmedWatchdog &) = delete;

private:
    CallWatchdog &mWatchdog;
};
