#include "rtkit_client.hpp"

#include <dbus/dbus.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace audio::detail {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
// A broker that does not answer within this is taken as absent: the sound
// starts only after the worker has asked.
constexpr int kReplyTimeoutMs = 1000;

struct ConnectionCloser {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A connection of our own to the system bus: the shared one would end the
// process when the bus goes away.
Connection connect_system_bus() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    if (bus == nullptr) return nullptr;
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return Connection(bus);
}

Message call(DBusConnection* bus, DBusMessage* request) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus, request, kReplyTimeoutMs, &error);
    dbus_error_free(&error);
    return Message(reply);
}

// One of rtkit's integer properties (rtkit has published them as 32- and as
// 64-bit integers).
std::optional<std::int64_t> integer_property(DBusConnection* bus, const char* name) {
    Message request(
        dbus_message_new_method_call(kService, kPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    if (!request) return std::nullopt;
    const char* interface = kService;
    if (!dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                  &name, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    Message reply = call(bus, request.get());
    DBusMessageIter top, variant;
    if (!reply || !dbus_message_iter_init(reply.get(), &top) ||
        dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
        return std::nullopt;
    }
    dbus_message_iter_recurse(&top, &variant);
    switch (dbus_message_iter_get_arg_type(&variant)) {
        case DBUS_TYPE_INT32: {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(&variant, &v);
            return v;
        }
        case DBUS_TYPE_INT64: {
            dbus_int64_t v = 0;
            dbus_message_iter_get_basic(&variant, &v);
            return v;
        }
        default:
            return std::nullopt;
    }
}

// rtkit refuses processes that could run real-time for longer than its limit
// without sleeping.
bool limit_realtime_run(std::int64_t max_usec) {
    if (max_usec <= 0) return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    const auto max = static_cast<rlim_t>(max_usec);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= max) return true;
    limit.rlim_max = max;
    limit.rlim_cur = std::min(limit.rlim_cur, max);
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool make_thread_realtime(DBusConnection* bus, pid_t thread, std::uint32_t priority) {
    Message request(dbus_message_new_method_call(kService, kPath, kService, "MakeThreadRealtime"));
    if (!request) return false;
    dbus_uint64_t id = static_cast<dbus_uint64_t>(thread);
    dbus_uint32_t prio = priority;
    if (!dbus_message_append_args(request.get(), DBUS_TYPE_UINT64, &id, DBUS_TYPE_UINT32, &prio,
                                  DBUS_TYPE_INVALID)) {
        return false;
    }
    Message reply = call(bus, request.get());
    return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

}  // namespace

std::size_t rtkit_make_realtime(std::span<const pid_t> threads, int priority) {
    if (threads.empty()) return 0;
    Connection bus = connect_system_bus();
    if (!bus) return 0;
    const auto max_priority = integer_property(bus.get(), "MaxRealtimePriority");
    const auto max_usec = integer_property(bus.get(), "RTTimeUSecMax");
    if (!max_priority || *max_priority < 1 || !max_usec || !limit_realtime_run(*max_usec)) {
        return 0;
    }
    const auto granted_priority =
        static_cast<std::uint32_t>(std::min<std::int64_t>(priority, *max_priority));
    std::size_t granted = 0;
    for (pid_t thread : threads) {
        if (make_thread_realtime(bus.get(), thread, granted_priority)) ++granted;
    }
    return granted;
}

}  // namespace audio::detail
