/*
 * One thread serves both tasks and deadlines, which it takes from fields guarded by mMutex. arm,
 * runOnThread and stop change those fields and notify mWake; run looks at them again after each
 * wake-up and gives up the lock while a callback runs. A waiting task goes before a deadline that
 * has passed, and no deadline fires while a task is running.
 */
#include "platform/office/CallWatchdog.h"

#include <utility>

// mThread is declared last, so the mutex, conditions and flags exist before run() uses them.
CallWatchdog::CallWatchdog(std::function<void()> onExpiry)
    : mOnExpiry(std::move(onExpiry)), mThread([this] { run(); })
{}

CallWatchdog::~CallWatchdog()
{
    stop();
}

void CallWatchdog::arm(std::chrono::milliseconds bound)
{
    std::lock_guard lock(mMutex);
    mDeadline = std::chrono::steady_clock::now() + bound;
    mWake.notify_one();
}

void CallWatchdog::disarm()
{
    // No wake-up needed: the thread finds no deadline when it wakes at the old one.
    std::lock_guard lock(mMutex);
    mDeadline.reset();
}

bool CallWatchdog::expired() const
{
    std::lock_guard lock(mMutex);
    return mExpired;
}

void CallWatchdog::runOnThread(const std::function<void()> &task)
{
    std::unique_lock lock(mMutex);
    mTaskDone.wait(lock, [this] { return mTask == nullptr; });
    // Only the address is kept; the wait below keeps the caller's function alive until it has run.
    // Calling this from the watchdog's own thread would wait forever.
    mTask = &task;
    mTaskError = nullptr;
    mWake.notify_one();
    mTaskDone.wait(lock, [&] { return mTask != &task; });
    if (const std::exception_ptr error = std::exchange(mTaskError, nullptr))
        std::rethrow_exception(error);
}

void CallWatchdog::stop()
{
    {
        std::lock_guard lock(mMutex);
        mDeadline.reset();
        mStopping = true;
        mWake.notify_one();
    }
    // A task or onExpiry may call stop() on this very thread, which cannot join itself.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
        mThread.join();
}

void CallWatchdog::run()
{
    std::unique_lock lock(mMutex);
    while (!mStopping) {
        if (mTask) {
            const std::function<void()> *task = mTask;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*task)();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            mTaskError = error;
            mTask = nullptr;
            mTaskDone.notify_all();
        } else if (mDeadline && std::chrono::steady_clock::now() >= *mDeadline) {
            // Cleared before the callback, so that one deadline fires once.
            mDeadline.reset();
            mExpired = true;
            lock.unlock();
            mOnExpiry();
            lock.lock();
        } else if (mDeadline) {
            mWake.wait_until(lock, *mDeadline);
        } else {
            mWake.wait(lock);
        }
    }
}
