// What a window manager or another program does, for the end-to-end runs under a bare Xvfb:
// ask a window to close as the close button of its title bar does (WM_DELETE_WINDOW), and
// print the text that the clipboard holds.
//   bjt-xclient close WINDOW_ID     exits 0 once the request is sent
//   bjt-xclient clipboard           prints the clipboard's text; exits 1 if none comes in 5 s
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int closeWindow(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    return 0;
}

int printClipboard(Display* d) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(d, "BJT_CLIPBOARD", False);
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False),
                      property, w, CurrentTime);
    XFlush(d);
    for (int waited = 0; waited < 50;) {
        if (!XPending(d)) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(d), &fds);
            timeval tenth{0, 100000};
            if (select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tenth) == 0) ++waited;
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionNotify) continue;
        if (e.xselection.property == None) break;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, property, 0, 1 << 24, False, AnyPropertyType, &type, &format,
                           &items, &after, &data);
        if (!data || type == XInternAtom(d, "INCR", False)) break;
        std::fwrite(data, 1, items, stdout);
        XFree(data);
        return 0;
    }
    std::fprintf(stderr, "bjt-xclient: the clipboard gave no text\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "bjt-xclient: no display\n");
        return 2;
    }
    int status = 2;
    if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        status = closeWindow(d, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    else if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0)
        status = printClipboard(d);
    else
        std::fprintf(stderr, "usage: bjt-xclient close WINDOW_ID | bjt-xclient clipboard\n");
    XCloseDisplay(d);
    return status;
}
