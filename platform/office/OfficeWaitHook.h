#pragma once

#include <functional>

// What the thread that uses the offices (the windows' thread) does while it waits on one that
// has not answered yet (a start, a spare on its way up): the program lets a close of its window
// or a signal through, so that an office that hangs cannot hold its end up.
class OfficeWaitHook
{
public:
    // From now on, hook runs now and then while this thread waits on an office.
    static void set(std::function<void()> hook);
    // Called by the waits, often: runs the hook when on the thread that set it, at most every
    // fiftieth of a second, never within itself.
    static void poll();
    // Runs task and waits for it. On the thread that set the hook (and not within the hook), the
    // task runs on a thread of calls of its own while this one polls the hook: a call to an office
    // that does not answer (stopped, or hung until its bound) then cannot keep a close of the
    // window or a signal from ending the program. Elsewhere the task runs here. Its exception
    // comes back here.
    static void runLettingEndThrough(const std::function<void()> &task);
};
