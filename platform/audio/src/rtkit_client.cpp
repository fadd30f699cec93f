#include "rtkit_client.hpp"

#include <dbus/dbus.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "realtime_limit.hpp"
#include "realtime_priority.hpp"

namespace audio::detail {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kSystemBus = "unix:path=/var/run/dbus/system_bus_socket";
// The longest single wait, so that a closing stream is never held up.
constexpr int kStepMs = 50;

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

struct PendingUnref {
    void operator()(DBusPendingCall* p) const { dbus_pending_call_unref(p); }
};
using Pending = std::unique_ptr<DBusPendingCall, PendingUnref>;

// Sends a call and waits for its reply within the bound; none when the bound
// ran out, the bus went away or the reply is an error.
Message call(DBusConnection* bus, DBusMessage* request, const ExchangeBound& bound) {
    // Nothing more is sent once the exchange is over (or cancelled).
    if (bound.next_wait_ms() <= 0) return nullptr;
    DBusPendingCall* raw = nullptr;
    if (!dbus_connection_send_with_reply(bus, request, &raw, DBUS_TIMEOUT_INFINITE) ||
        raw == nullptr) {
        return nullptr;
    }
    Pending pending(raw);
    while (!dbus_pending_call_get_completed(raw)) {
        const int wait = bound.next_wait_ms();
        if (wait <= 0 || !dbus_connection_read_write_dispatch(bus, wait)) {
            dbus_pending_call_cancel(raw);
            return nullptr;
        }
    }
    Message reply(dbus_pending_call_steal_reply(raw));
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        return nullptr;
    }
    return reply;
}

// Opens a private connection to `address` within the bound. The open may
// block (a bus that takes no connection: its listen queue full), so it runs
// on a thread of its own; given up on, that thread closes what it gets,
// whenever its open returns, so that a closing stream is never held up.
DBusConnection* open_private_within(const std::string& address, const ExchangeBound& bound) {
    struct Opening {
        std::mutex mutex;
        std::condition_variable opened;
        bool done = false;
        bool given_up = false;
        DBusConnection* connection = nullptr;
    };
    const auto opening = std::make_shared<Opening>();
    std::thread opener;
    try {
        opener = std::thread([opening, address] {
            DBusError error;
            dbus_error_init(&error);
            DBusConnection* raw = dbus_connection_open_private(address.c_str(), &error);
            dbus_error_free(&error);
            const std::scoped_lock lock(opening->mutex);
            if (opening->given_up) {
                if (raw != nullptr) ConnectionCloser{}(raw);
                return;
            }
            opening->connection = raw;
            opening->done = true;
            opening->opened.notify_one();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock lock(opening->mutex);
    for (int wait = bound.next_wait_ms(); !opening->done && wait > 0; wait = bound.next_wait_ms()) {
        opening->opened.wait_for(lock, std::chrono::milliseconds(wait));
    }
    if (!opening->done) {
        opening->given_up = true;
        lock.unlock();
        opener.detach();
        return nullptr;
    }
    lock.unlock();
    opener.join();
    return opening->connection;
}

// A connection of our own to the system bus (the shared one would end the
// process when the bus goes away), with the bus's greeting sent and answered
// within the bound rather than in a blocking call.
Connection connect_system_bus(const ExchangeBound& bound) {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    DBusConnection* raw = open_private_within(address ? address : kSystemBus, bound);
    if (raw == nullptr) return nullptr;
    Connection bus(raw);
    dbus_connection_set_exit_on_disconnect(raw, FALSE);

    Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                               DBUS_INTERFACE_DBUS, "Hello"));
    if (!hello) return nullptr;
    Message reply = call(raw, hello.get(), bound);
    const char* name = nullptr;
    if (!reply ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        return nullptr;
    }
    dbus_bus_set_unique_name(raw, name);
    return bus;
}

// One of rtkit's integer properties (rtkit has published them as 32- and as
// 64-bit integers).
std::optional<std::int64_t> integer_property(DBusConnection* bus, const char* name,
                                             const ExchangeBound& bound) {
    Message request(
        dbus_message_new_method_call(kService, kPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    if (!request) return std::nullopt;
    const char* interface = kService;
    if (!dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                  &name, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    Message reply = call(bus, request.get(), bound);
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

// Whether rtkit was asked to raise `thread`, and whether it answered that
// it did.
struct Asked {
    bool sent = false;
    bool granted = false;
};

Asked make_thread_realtime(DBusConnection* bus, pid_t thread, std::uint32_t priority,
                           const ExchangeBound& bound) {
    Message request(dbus_message_new_method_call(kService, kPath, kService, "MakeThreadRealtime"));
    if (!request) return {};
    dbus_uint64_t id = static_cast<dbus_uint64_t>(thread);
    dbus_uint32_t prio = priority;
    if (!dbus_message_append_args(request.get(), DBUS_TYPE_UINT64, &id, DBUS_TYPE_UINT32, &prio,
                                  DBUS_TYPE_INVALID)) {
        return {};
    }
    // Nothing is sent once the exchange is over.
    if (bound.next_wait_ms() <= 0) return {};
    return Asked{true, call(bus, request.get(), bound) != nullptr};
}

}  // namespace

int ExchangeBound::next_wait_ms() const {
    if (cancelled != nullptr && cancelled->load(std::memory_order_acquire)) return 0;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kStepMs));
}

RaiseResult rtkit_make_realtime(std::optional<pid_t> watchdog, int ceiling,
                                std::span<const ThreadId> threads, const ExchangeBound& bound) {
    if (threads.empty()) return {};
    Connection bus = connect_system_bus(bound);
    if (!bus) return {};
    const auto max_priority = integer_property(bus.get(), "MaxRealtimePriority", bound);
    const auto max_usec = integer_property(bus.get(), "RTTimeUSecMax", bound);
    if (!max_priority || !max_usec || *max_usec <= 0) return {};
    // The watchdog runs above the threads it watches.
    const auto top = std::min<std::int64_t>(ceiling, *max_priority);
    if (top < 2) return {};
    // Everything that can be known to refuse is settled before the hard
    // limit is lowered: the process cannot raise it again.
    rlimit now{};
    if (getrlimit(RLIMIT_RTTIME, &now) != 0) return {};
    const auto hard = static_cast<rlim_t>(*max_usec);
    if (!run_budget(with_hard_limit_at_most(now, hard)) || !lower_hard_realtime_limit(hard)) {
        return {};
    }
    RaiseResult result;
    if (watchdog) {
        const Asked asked =
            make_thread_realtime(bus.get(), *watchdog, static_cast<std::uint32_t>(top), bound);
        result.asked = asked.sent;
        if (!asked.granted) return result;
    }
    for (const ThreadId& thread : threads) {
        const Asked asked =
            make_thread_realtime(bus.get(), thread.tid, static_cast<std::uint32_t>(top - 1), bound);
        result.asked = result.asked || asked.sent;
        if (asked.granted && still_the_thread_raised(thread)) ++result.granted;
    }
    return result;
}

}  // namespace audio::detail
