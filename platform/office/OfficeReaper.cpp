#include "platform/office/OfficeReaper.h"

#include "platform/office/OfficeWaitTime.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Reaper
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool busy = false;

    void run()
    {
        const OfficeWaitTime::Background background;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !queue.empty(); });
            std::function<void()> quit = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            quit();
            quit = nullptr; // what it holds goes here, not while the next one runs
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }
};

Reaper &reaper()
{
    // Never destroyed, and its thread never ends: it may be needed until the very end.
    static Reaper *const instance = [] {
        auto *made = new Reaper;
        std::thread([made] { made->run(); }).detach();
        // A program that returns from main (the tests) lets the quits finish first, so that no
        // office call is under way while the process tears itself down.
        std::atexit(&OfficeReaper::waitUntilIdle);
        return made;
    }();
    return *instance;
}

} // namespace

void OfficeReaper::run(std::function<void()> quit)
{
    Reaper &all = reaper();
    std::lock_guard lock(all.mutex);
    all.queue.push_back(std::move(quit));
    all.changed.notify_all();
}

void OfficeReaper::waitUntilIdle()
{
    Reaper &all = reaper();
    std::unique_lock lock(all.mutex);
    all.changed.wait(lock, [&] { return all.queue.empty() && !all.busy; });
}
