// bench_press_on_display WINDOW-ID X Y: clicks (through the XTest extension, as a mouse would)
// at X, Y inside the program's main window, then waits until another visible window titled
// "Corvenna" (the preview) shows the label sheet: dark pixels where the first label's text goes.
// Prints the milliseconds from the click to that moment; exits 1 after 60 s without it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The first label's text, in the preview window: its view starts 8 pixels in, and the sheet's
// first label at 18, 48 of the sheet.
constexpr int labelLeft = 26, labelTop = 56, labelWidth = 252, labelHeight = 96;

bool titled(Display *display, Window window, const char *title)
{
    char *name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return false;
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    return same;
}

bool showsSheet(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width < labelLeft + labelWidth || attributes.height < labelTop + labelHeight)
        return false;
    XImage *image = XGetImage(display, window, labelLeft, labelTop, labelWidth, labelHeight,
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    int dark = 0;
    for (int y = 0; y < labelHeight; ++y)
        for (int x = 0; x < labelWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int gray =
                int(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 3;
            dark += gray < 128;
        }
    XDestroyImage(image);
    return dark > 50;
}

int nothingOnError(Display *, XErrorEvent *)
{
    return 0; // a window that went away while it was looked at
}

} // namespace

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
    XSetErrorHandler(nothingOnError);
    const Window root = DefaultRootWindow(display);
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(display, main, root, x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the pointer has arrived

    const auto clicked = std::chrono::steady_clock::now();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    for (;;) {
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        bool shown = false;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !shown; ++i)
                shown = children[i] != main && titled(display, children[i], "Corvenna") &&
                        showsSheet(display, children[i]);
            XFree(children);
        }
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked)
                .count();
        if (shown) {
            std::printf("%.3f\n", elapsed);
            XCloseDisplay(display);
            return 0;
        }
        if (elapsed > 60000) {
            std::fprintf(stderr, "bench_press_on_display: no sheet shown after 60 s\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
