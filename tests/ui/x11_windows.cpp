/*
 * Talks to the X server over one xcb connection to list a process's visible top-level windows,
 * compare stacking order against a cover window, and send close requests. The constructor sets the
 * connection and root window that the other methods share, and a null connection makes the public
 * calls return empty, false or do nothing. Stacking checks need raiseCover() first, since
 * aboveCover() looks for the cover in a fresh stack() listing.
 */
#include "ui/x11_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vesk::app::testing {
namespace {

// Frees an xcb reply.
struct FreeReply {
    // Xcb allocates replies with malloc, so they need free() rather than delete.
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

}  // namespace

X11Windows::X11Windows() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        // Even a failed xcb_connect returns an object that has to be released.
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Walks to the display's default screen: for ":0.1" screenNumber is 1, so the iterator
    // advances once.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    // Set only once a screen is found, so non-null also means root_ is valid.
    connection_ = connection;
    root_ = screens.data->root;
}

X11Windows::~X11Windows() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

xcb_atom_t X11Windows::atom(const char* name) {
    // Callers check connection_ first. The 0 (only_if_exists) makes the server create a missing
    // atom, so XCB_NONE means the request failed.
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

std::vector<xcb_window_t> X11Windows::stack() {
    std::vector<xcb_window_t> windows;
    if (connection_ == nullptr) return windows;
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The children lie inside the reply's memory, so they are copied out before tree frees it.
    windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    return windows;
}

std::vector<xcb_window_t> X11Windows::shownBy(pid_t pid) {
    std::vector<xcb_window_t> shown;
    if (connection_ == nullptr) return shown;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    for (const xcb_window_t window : stack()) {
        const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
        // A window destroyed since stack() listed it yields no reply and is skipped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const ReplyPtr<xcb_get_property_reply_t> property(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // One 32-bit unit was requested, so a set pid is 4 bytes; a window without the property
        // gives 0.
        if (!property || xcb_get_property_value_length(property.get()) != 4) continue;
        std::uint32_t owner = 0;
        std::memcpy(&owner, xcb_get_property_value(property.get()), sizeof(owner));
        if (owner == static_cast<std::uint32_t>(pid)) shown.push_back(window);
    }
    return shown;
}

void X11Windows::raiseCover() {
    if (connection_ == nullptr) return;
    // Later calls reuse the cover and only restack it.
    if (cover_ == XCB_NONE) {
        cover_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, cover_, root_, 0, 0, 1280, 1024, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(connection_, cover_);
    }
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection_, cover_, XCB_CONFIG_WINDOW_STACK_MODE, above);
    // A round trip: the server has restacked before the caller goes on.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool X11Windows::aboveCover(xcb_window_t window) {
    const std::vector<xcb_window_t> windows = stack();
    const auto at = std::find(windows.begin(), windows.end(), window);
    const auto cover = std::find(windows.begin(), windows.end(), cover_);
    // Later in the list means higher: with {A, cover, B}, B gives true and A false. A missing
    // window or cover gives false.
    return at != windows.end() && cover != windows.end() && at > cover;
}

void X11Windows::askToClose(xcb_window_t window) {
    if (connection_ == nullptr) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so the flush is what pushes the buffered request out.
    xcb_flush(connection_);
}

}  // namespace vesk::app::testing
