#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <vector>

// What the display benchmarks look for in the program's windows, read off the X server.
namespace ScreenWindows {

inline bool titled(Display *display, Window window, const char *title)
{
    char *name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return false;
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    return same;
}

// The top-level windows titled "Corvenna" that are on screen.
inline std::vector<Window> programWindows(Display *display)
{
    std::vector<Window> found;
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && titled(display, children[i], "Corvenna"))
            found.push_back(children[i]);
    }
    XFree(children);
    return found;
}

// Whether the rectangle of the window holds more than minimum dark pixels (drawn text).
inline bool darkIn(Display *display, Window window, int left, int top, int width, int height,
                   int minimum)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width < left + width || attributes.height < top + height)
        return false;
    XImage *image = XGetImage(display, window, left, top, width, height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    int dark = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int gray =
                int(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 3;
            dark += gray < 128;
        }
    XDestroyImage(image);
    return dark > minimum;
}

// The preview shows the label sheet: dark pixels where the first label's text goes (its view
// starts 8 pixels in, and the sheet's first label at 18, 48 of the sheet).
inline bool showsSheet(Display *display, Window window)
{
    return darkIn(display, window, 26, 56, 252, 96, 50);
}

// The main window is drawn: the caption of "Start Creating Template" (client x 8..528,
// y 42..69) is there.
inline bool showsMainWindow(Display *display, Window window)
{
    return darkIn(display, window, 8, 42, 520, 27, 50);
}

// Clicks (through the XTest extension, as a mouse would) at x, y inside the main window, then
// waits until another of the program's windows (the preview) shows the label sheet. Returns the
// milliseconds from the click to that moment, or -1 after 60 s without it.
inline double pressAndWaitForSheet(Display *display, Window main, int x, int y)
{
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
        bool shown = false;
        for (Window window : programWindows(display))
            shown = shown || (window != main && showsSheet(display, window));
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked)
                .count();
        if (shown)
            return elapsed;
        if (elapsed > 60000)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline int nothingOnError(Display *, XErrorEvent *)
{
    return 0; // a window that went away while it was looked at
}

} // namespace ScreenWindows
