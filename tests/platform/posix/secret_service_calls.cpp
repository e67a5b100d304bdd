/*
 * Counts the Secret Service method calls that pass over a message bus, by watching the bus as a
 * monitor. A filter on the monitor's connection tallies calls by member name in a state shared
 * under a mutex. To read a tally, count() sends a marked call of its own over the session bus and
 * waits until the filter has seen it, so calls the bus handled earlier are already in the tally.
 */
#include "posix/secret_service_calls.h"

#include <gio/gio.h>

#include <cstring>

namespace vesk::posix::testing {

namespace {

constexpr char kMarkPath[] = "/app/halvo/test/mark";

GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer user) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        const char* interface = g_dbus_message_get_interface(message);
        const char* member = g_dbus_message_get_member(message);
        const char* path = g_dbus_message_get_path(message);
        const bool mark = path != nullptr && std::strcmp(path, kMarkPath) == 0;
        // The mark is known by its path alone, as its interface is not a Secret Service one. The
        // 23 characters compared include the final dot.
        if (member != nullptr &&
            (mark || (interface != nullptr && std::strncmp(interface, "org.freedesktop.Secret.", 23) == 0))) {
            SecretServiceCalls::Seen& seen = **static_cast<std::shared_ptr<SecretServiceCalls::Seen>*>(user);
            const std::lock_guard guard(seen.mutex);
            if (mark) {
                ++seen.marks;
            } else {
                ++seen.calls[member];
            }
            seen.changed.notify_all();
        }
    }
    // The filter owns the message it is handed, so returning null without this release would leak
    // it.
    g_object_unref(message);
    return nullptr;  // a monitor never answers
}

void releaseSeen(gpointer user) {
    delete static_cast<std::shared_ptr<SecretServiceCalls::Seen>*>(user);
}

}  // namespace

SecretServiceCalls::SecretServiceCalls(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        g_error_free(error);
        return;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    const char* rules[] = {"type='method_call'", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        g_object_unref(connection);
        return;
    }
    g_variant_unref(reply);
    // The filter holds its own shared_ptr, freed by releaseSeen, so the state stays alive for as
    // long as the filter can run.
    g_dbus_connection_add_filter(connection, onMessage, new std::shared_ptr<Seen>(seen_), releaseSeen);
    monitor_ = connection;
}

SecretServiceCalls::~SecretServiceCalls() {
    if (monitor_ == nullptr) return;
    g_dbus_connection_close_sync(monitor_, nullptr, nullptr);
    g_object_unref(monitor_);
}

// A monitor may not send on its connection, so the mark goes out on another one.
std::size_t SecretServiceCalls::count(const std::string& member) {
    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::unique_lock lock(seen_->mutex);
    // Read before the call is sent: with 2 marks seen, the wait is for the third. The lock is then
    // released because the filter needs it to record the mark.
    const std::size_t wanted = seen_->marks + 1;
    lock.unlock();
    if (own != nullptr) {
        // Any answer will do (the service has no such object): the call itself is the mark.
        GVariant* reply = g_dbus_connection_call_sync(own, "org.freedesktop.DBus", kMarkPath,
                                                      "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        g_object_unref(own);
    }
    lock.lock();
    seen_->changed.wait(lock, [&] { return seen_->marks >= wanted; });
    const auto found = seen_->calls.find(member);
    return found == seen_->calls.end() ? 0 : found->second;
}

}  // namespace vesk::posix::testing
