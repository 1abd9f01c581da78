// bench_press_on_display WINDOW-ID X Y: clicks (through the XTest extension, as a mouse would)
// at X, Y inside the program's main window, then waits until another visible window titled
// "Corvenna" (the preview) shows the label sheet: dark pixels where the first label's text goes.
// Prints the milliseconds from the click to that moment; exits 1 after 60 s without it.

#include "bench/display/ScreenWindows.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_press_on_display WINDOW-ID X Y\n");
        return 2;
    }
    const Window main = Window(std::strtoul(argv[1], nullptr, 0));
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_press_on_display: no display\n");
        return 2;
    }
    XSetErrorHandler(ScreenWindows::nothingOnError);
    const double elapsed = ScreenWindows::pressAndWaitForSheet(display, main, x, y);
    XCloseDisplay(display);
    if (elapsed < 0) {
        std::fprintf(stderr, "bench_press_on_display: no sheet shown after 60 s\n");
        return 1;
    }
    std::printf("%.3f\n", elapsed);
    return 0;
}
