#include "platform/office/OfficeWaitHook.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct Hook
{
    std::mutex mutex;
    std::thread::id thread;
    std::function<void()> run;
};

Hook &hook()
{
    static Hook *const installed = new Hook; // never destroyed: waits may poll until the end
    return *installed;
}

// The thread that makes the calls of the hook's thread, one at a time. It keeps one thread
// identity for the office's bridge, and is never ended: the program ends with _exit, and a call
// it is in when a test ends fails once the office is gone.
class Caller
{
public:
    Caller()
    {
        std::thread([this] { serve(); }).detach();
    }

    void run(const std::function<void()> &task)
    {
        std::unique_lock lock(mMutex);
        mTask = &task;
        mFinished = false;
        mWake.notify_one();
        while (!mDone.wait_for(lock, std::chrono::milliseconds(10), [&] { return mFinished; })) {
            lock.unlock();
            OfficeWaitHook::poll();
            lock.lock();
        }
        const std::exception_ptr error = std::exchange(mError, nullptr);
        if (error)
            std::rethrow_exception(error);
    }

private:
    void serve()
    {
        std::unique_lock lock(mMutex);
        for (;;) {
            mWake.wait(lock, [&] { return mTask != nullptr; });
            const std::function<void()> *task = std::exchange(mTask, nullptr);
            lock.unlock();
            std::exception_ptr error;
            try {
                (*task)();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            mError = error;
            mFinished = true;
            mDone.notify_one();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    const std::function<void()> *mTask = nullptr;
    std::exception_ptr mError;
    bool mFinished = false;
};

thread_local bool running = false;
thread_local std::chrono::steady_clock::time_point last;
constexpr std::chrono::milliseconds interval(20);

} // namespace

void OfficeWaitHook::set(std::function<void()> run)
{
    Hook &installed = hook();
    std::lock_guard lock(installed.mutex);
    installed.thread = std::this_thread::get_id();
    installed.run = std::move(run);
}

void OfficeWaitHook::poll()
{
    if (running)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < interval)
        return;
    std::function<void()> run;
    {
        Hook &installed = hook();
        std::lock_guard lock(installed.mutex);
        if (installed.thread != std::this_thread::get_id() || !installed.run)
            return;
        run = installed.run;
    }
    last = now;
    running = true;
    try {
        run();
    } catch (...) {
        // What the program does meanwhile is its own; the wait goes on.
    }
    running = false;
}

void OfficeWaitHook::runLettingEndThrough(const std::function<void()> &task)
{
    bool onHookThread = false;
    {
        Hook &installed = hook();
        std::lock_guard lock(installed.mutex);
        onHookThread = installed.thread == std::this_thread::get_id() && installed.run;
    }
    if (!onHookThread || running) {
        task();
        return;
    }
    static Caller *const caller = new Caller; // never destroyed, as the hook
    caller->run(task);
}
