// Linked into every test executable (not through the support library, whose unused parts the
// linker would drop).
//
// QtTest ends its watchdog thread as the tests finish and waits for it, but the thread still has
// its thread-local clean-up to run, which frees Qt's data for it, when the test's main()
// returns. A leak check at exit that catches the thread in between sees that data reachable from
// nowhere and reports it as a leak of the test. So at exit the test waits until the thread is
// gone; this object is made after the sanitizer's exit check is registered, so it is destroyed
// before that check runs.

#include <dirent.h>
#include <time.h>

#include <cstdio>
#include <cstring>

namespace {

bool watchdogThreadRunning()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool found = false;
    while (const dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
        if (std::FILE *comm = std::fopen(path, "re")) {
            char name[32] = {};
            if (std::fgets(name, sizeof name, comm) && std::strcmp(name, "QtTest Watchdog\n") == 0)
                found = true;
            std::fclose(comm);
        }
        if (found)
            break;
    }
    closedir(tasks);
    return found;
}

struct WaitForWatchdogAtExit
{
    ~WaitForWatchdogAtExit()
    {
        const timespec pause{0, 1000 * 1000};
        for (int waited = 0; waited < 5000 && watchdogThreadRunning(); ++waited)
            nanosleep(&pause, nullptr);
    }
} waitForWatchdogAtExit;

} // namespace
