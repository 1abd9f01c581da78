#include "platform/office/OfficeWaitHook.h"

#include <chrono>
#include <mutex>
#include <thread>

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
