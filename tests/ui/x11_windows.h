// X11Windows: the test's own connection to the X server the window tests run under (Xvfb, with no
// window manager), for what a person sees of other processes' windows: the windows a process
// shows, whether one lies above another, a window of the test's own laid over everything, and the
// close request a window manager sends when the person closes a window (WM_DELETE_WINDOW).
//
// Without a window manager a program's own raise restacks its window at once, so "raised" reads
// as "above the cover the test laid on top just before".
#pragma once

#include <xcb/xcb.h>

#include <sys/types.h>

#include <vector>

namespace vesk::app::testing {

class X11Windows {
public:
    // Connects to $DISPLAY; connected() says whether that worked.
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool connected() const { return connection_ != nullptr; }
    // The shown (mapped) top-level windows of process `pid`, by their _NET_WM_PID.
    std::vector<xcb_window_t> shownBy(pid_t pid);
    // Lays the test's own window (made once) over every other.
    void raiseCover();
    // Whether `window` lies above the cover.
    bool aboveCover(xcb_window_t window);
    // Asks `window` to close, as a window manager does for the person.
    void askToClose(xcb_window_t window);

private:
    xcb_atom_t atom(const char* name);
    // The top-level windows, lowest first.
    std::vector<xcb_window_t> stack();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t cover_ = XCB_NONE;
};

}  // namespace vesk::app::testing
