// x11_close_window WINDOW-ID: asks an X window to close as a window manager's close button
// does, with a WM_DELETE_WINDOW message under WM_PROTOCOLS. A bare X server (Xvfb with no window
// manager) has no one else to send it, and xdotool can only destroy a window, which its program
// never hears of as a close.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool failedRequest = false;

int recordError(Display *display, XErrorEvent *error)
{
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "x11_close_window: X error: %s\n", text);
    failedRequest = true;
    return 0;
}

// True when the window's WM_PROTOCOLS holds WM_DELETE_WINDOW, that is, when it asks to be told.
bool acceptsDelete(Display *display, Window window, Atom deleteWindow)
{
    Atom *protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count))
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == deleteWindow;
    XFree(protocols);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: x11_close_window WINDOW-ID\n");
        return 2;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
        std::fprintf(stderr, "x11_close_window: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_close_window: cannot open the display %s\n",
                     XDisplayName(nullptr));
        return 1;
    }
    XSetErrorHandler(recordError);
    const Window window = id;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int status = 0;
    if (!acceptsDelete(display, window, deleteWindow) || failedRequest) {
        std::fprintf(stderr, "x11_close_window: window %s does not take WM_DELETE_WINDOW\n",
                     argv[1]);
        status = 1;
    } else {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        if (!XSendEvent(display, window, False, NoEventMask, &event))
            failedRequest = true;
        XSync(display, False);
        status = failedRequest ? 1 : 0;
    }
    XCloseDisplay(display);
    return status;
}
