/*
 * Drives and watches another program's window over one X connection: it finds the window by title,
 * gives it the focus, sends key presses through XTEST and reads its pixels back. The constructor
 * opens the connection, and if that fails the display stays null and the calls return false or 0.
 * A key tap names no window, so focus has to succeed before tap. Grabs go through a shared-memory
 * image kept from one call to the next, or through a plain XGetImage when that cannot be had.
 */
#include "xtest_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <ctime>

namespace bench {
namespace {

// Monotonic, so setting the system's clock cannot stretch or cut a timeout; only differences
// between two calls mean anything.
double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
void sleep_ms(int ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Number of zero bits below a channel mask: 0xFF00 gives 8. An empty mask gives 0 instead of
// looping for ever.
int shift_of(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// A failed request (a window that went away) must not end the benchmark.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct x_probe::impl {
    Display* display = nullptr;
    bool shm = false;
    // One shared-memory image, recreated when a grab asks for another size.
    XImage* image = nullptr;
    // Holds a live segment only while image is not null.
    XShmSegmentInfo segment{};
    int image_w = 0, image_h = 0;
    unsigned long image_window = 0;

    // The server's detach is synced before the memory goes. XDestroyImage frees only the image
    // structure of a shared image, so the segment is unmapped separately, after it.
    void drop_image() {
        if (!image) return;
        XShmDetach(display, &segment);
        XSync(display, False);
        XDestroyImage(image);
        shmdt(segment.shmaddr);
        image = nullptr;
    }

    // In the window's own visual and depth, which need not be the screen's default.
    bool make_image(unsigned long window, int w, int h) {
        // Repeated grabs of the same size from the same window skip the whole set-up; another
        // window may have another visual, so it counts as a change too.
        if (image && image_window == window && image_w == w && image_h == h) return true;
        drop_image();
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, window, &a)) return false;
        image =
            XShmCreateImage(display, a.visual, unsigned(a.depth), ZPixmap, nullptr, &segment, unsigned(w), unsigned(h));
        if (!image) return false;
        // Sized from bytes_per_line, which includes any padding at the end of a row, and not from
        // the width.
        segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * unsigned(h), IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(image);
            image = nullptr;
            return false;
        }
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        bool attached = XShmAttach(display, &segment);
        // XShmAttach only queues its request; the sync makes the server handle it before the
        // segment is marked for removal.
        XSync(display, False);
        shmctl(segment.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (!attached) {
            XDestroyImage(image);
            shmdt(segment.shmaddr);
            image = nullptr;
            return false;
        }
        image_w = w;
        image_h = h;
        image_window = window;
        return true;
    }
};

x_probe::x_probe() : p_(std::make_unique<impl>()) {
    // The handler holds for the whole process and replaces Xlib's default, which would exit on a
    // failed request.
    XSetErrorHandler(ignore_x_error);
    p_->display = XOpenDisplay(nullptr);
    if (!p_->display) return;
    int event_base, error_base, major, minor;
    // XTEST is required, so without it the connection is closed and ok() reports false; shared
    // memory is optional and only picks the path grab takes.
    if (!XTestQueryExtension(p_->display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(p_->display);
        p_->display = nullptr;
        return;
    }
    p_->shm = XShmQueryExtension(p_->display);
}

x_probe::~x_probe() {
    if (!p_->display) return;
    p_->drop_image();
    XCloseDisplay(p_->display);
}

bool x_probe::ok() const { return p_->display != nullptr; }

// Looks only at direct children of the root, so a window that a window manager has put inside a
// frame is not found. The list is read at least once, even with a time of 0, then every 20 ms
// until the time is up.
unsigned long x_probe::find_window(const std::string& prefix, double seconds) {
    if (!ok()) return 0;
    double give_up = seconds_now() + seconds;
    do {
        Window root = DefaultRootWindow(p_->display), parent, *children = nullptr;
        unsigned count = 0;
        unsigned long found = 0;
        if (XQueryTree(p_->display, root, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes a{};
                // A window that is not yet viewable is passed over, since the server refuses it
                // the focus.
                if (!XGetWindowAttributes(p_->display, children[i], &a) || a.map_state != IsViewable) continue;
                char* name = nullptr;
                if (XFetchName(p_->display, children[i], &name) && name) {
                    if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0) found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        sleep_ms(20);
    } while (seconds_now() < give_up);
    return 0;
}

// A refused request raises no error here, so the focus is read back and the request repeated, up
// to 100 times with 20 ms between, about 2 s.
bool x_probe::focus(unsigned long window) {
    if (!ok()) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        XSetInputFocus(p_->display, window, RevertToParent, CurrentTime);
        XSync(p_->display, False);
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(p_->display, &focused, &revert);
        if (focused == window) return true;
        sleep_ms(20);
    }
    return false;
}

bool x_probe::tap(const std::string& keysym_name) {
    if (!ok()) return false;
    KeySym sym = XStringToKeysym(keysym_name.c_str());
    // The key code carries no shift state, and no modifier is pressed: "R" and "r" press the same
    // key.
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(p_->display, sym);
    if (!code) return false;
    XTestFakeKeyEvent(p_->display, code, True, CurrentTime);
    XTestFakeKeyEvent(p_->display, code, False, CurrentTime);
    // Sends both events without waiting for the server to handle them.
    XFlush(p_->display);
    return true;
}

// x and y count from the window's own corner. On failure out is left as it was; on success it
// holds width * height pixels, row by row, as 0x00RRGGBB.
bool x_probe::grab(unsigned long window, int x, int y, int width, int height, std::vector<uint32_t>& out) {
    if (!ok() || width <= 0 || height <= 0) return false;
    XImage* img = nullptr;
    bool shared = p_->shm && p_->make_image(window, width, height);
    if (shared) {
        if (!XShmGetImage(p_->display, window, p_->image, x, y, AllPlanes)) return false;
        img = p_->image;
    } else {
        img = XGetImage(p_->display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!img) return false;
    }
    out.resize(size_t(width) * size_t(height));
    // The masks come from the image, so the channel order need not be known: with a red mask of
    // 0xFF0000 the shift is 16, and a pixel 0xFFAA00AA is stored as 0x00AA00AA.
    const int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            unsigned long v = XGetPixel(img, col, row);
            out[size_t(row) * size_t(width) + size_t(col)] = uint32_t(
                ((v & img->red_mask) >> rs) << 16 | ((v & img->green_mask) >> gs) << 8 | ((v & img->blue_mask) >> bs));
        }
    // The shared image stays for the next grab; only the one XGetImage made belongs to this call.
    if (!shared) XDestroyImage(img);
    return true;
}

}  // namespace bench
