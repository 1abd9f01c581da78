// bench_start_and_press PRESS-AFTER-MS PROGRAM [ARGUMENT...]: starts the program (its output
// to /dev/null) and times, from just before its start, until its main window is on screen and
// drawn ("Start Creating Template" shows). With PRESS-AFTER-MS of 0 or more, it then presses
// that button that long after the window appeared and times the press, from the click to the
// preview showing the label sheet. Prints "shown: MS" and "press: MS", then ends the program
// (SIGTERM) and waits for it. Exits 1 when a step takes over 60 s or the program ends first.

#include "bench/display/ScreenWindows.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int end(pid_t program, int code)
{
    ::kill(program, SIGTERM);
    int status = 0;
    ::waitpid(program, &status, 0);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_start_and_press PRESS-AFTER-MS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const int pressAfter = std::atoi(argv[1]);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_start_and_press: no display\n");
        return 2;
    }
    XSetErrorHandler(ScreenWindows::nothingOnError);

    const auto started = std::chrono::steady_clock::now();
    const pid_t program = ::fork();
    if (program == 0) {
        const int nowhere = ::open("/dev/null", O_RDWR);
        ::dup2(nowhere, 1);
        ::dup2(nowhere, 2);
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    if (program < 0)
        return 2;

    Window main = 0;
    while (!main) {
        for (Window window : ScreenWindows::programWindows(display))
            if (ScreenWindows::showsMainWindow(display, window))
                main = window;
        if (main)
            break;
        if (since(started) > 60000 || ::waitpid(program, nullptr, WNOHANG) == program) {
            std::fprintf(stderr, "bench_start_and_press: no main window\n");
            return end(program, 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const auto shown = std::chrono::steady_clock::now();
    std::printf("shown: %.3f\n", since(started));
    std::fflush(stdout);
    if (pressAfter < 0)
        return end(program, 0);

    // The pointer is moved there 50 ms before the click.
    std::this_thread::sleep_until(shown + std::chrono::milliseconds(std::max(pressAfter - 50, 0)));
    const double press = ScreenWindows::pressAndWaitForSheet(display, main, 268, 55);
    XCloseDisplay(display);
    if (press < 0) {
        std::fprintf(stderr, "bench_start_and_press: no sheet shown after 60 s\n");
        return end(program, 1);
    }
    std::printf("press: %.3f\n", press);
    return end(program, 0);
}
