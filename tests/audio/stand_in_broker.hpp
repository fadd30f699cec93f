#pragma once

// A D-Bus bus of the test's own (a dbus-daemon that lives as long as the
// object) and a stand-in for rtkit on it, which counts the calls it gets and
// holds every answer until it is released: never released, it is a broker
// that never answers.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace realtime_test {

inline bool have_dbus_daemon() { return std::filesystem::exists("/usr/bin/dbus-daemon"); }

class PrivateBus {
public:
    PrivateBus() {
        dir_ = std::filesystem::temp_directory_path() /
               ("zen-bus-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        const auto socket = dir_ / "bus";
        address_ = "unix:path=" + socket.string();
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow "
               "receive_sender=\"*\"/>"
               "</policy></busconfig>\n";
        const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
        const char* argv[] = {"/usr/bin/dbus-daemon", config.c_str(), "--nofork", "--nopidfile",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Nothing else of the test's: a death test's parent waits for its
        // child's end of a pipe to close, which a daemon that kept it open
        // would hold off for good.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The socket's file exists once the daemon has bound it, a moment
        // before it listens: ready is when a connection is taken.
        for (int i = 0; i < 2000 && pid_ > 0 && !accepts(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ready_ = pid_ > 0 && accepts(socket);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    static bool accepts(const std::filesystem::path& socket) {
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        const std::string path = socket.string();
        if (path.size() >= sizeof at.sun_path) return false;
        path.copy(at.sun_path, path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        ::close(fd);
        return connected;
    }
    std::filesystem::path dir_;
    std::string address_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Owns rtkit's name on the bus. Once released it answers what it holds and
// all that follows: rtkit's two limits, and MakeThreadRealtime by making the
// thread round-robin itself (a thread of this process, which may).
class StandInBroker {
public:
    static constexpr rlim_t kRealtimeUsecMax = 200000;

    // `max_priority` and `usec_max`: the MaxRealtimePriority and
    // RTTimeUSecMax it publishes; `client`: the process whose threads it
    // raises (0: its own).
    explicit StandInBroker(const std::string& address, int max_priority = 20,
                           rlim_t usec_max = kRealtimeUsecMax, pid_t client = 0)
        : max_priority_(max_priority), usec_max_(usec_max), client_(client) {
        DBusError error;
        dbus_error_init(&error);
        bus_ = dbus_connection_open_private(address.c_str(), &error);
        if (bus_ != nullptr && dbus_bus_register(bus_, &error) &&
            dbus_bus_request_name(bus_, "org.freedesktop.RealtimeKit1", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            owns_name_ = true;
        }
        dbus_error_free(&error);
        if (owns_name_) thread_ = std::thread([this] { serve(); });
    }
    ~StandInBroker() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (DBusMessage* m : held_) dbus_message_unref(m);
        if (bus_ != nullptr) {
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
    }
    StandInBroker(const StandInBroker&) = delete;
    StandInBroker& operator=(const StandInBroker&) = delete;

    bool ready() const { return owns_name_; }
    int calls() const { return calls_; }
    int answered() const { return answered_; }
    // Calls held, not yet answered.
    int held() const { return held_count_; }
    void release() { released_ = true; }
    // Before release(), answers rtkit's limits and the first `raises` calls
    // of MakeThreadRealtime at once, and holds only the rest: a broker that
    // carries out a raise late.
    void answer_before_release(int raises) { raises_before_release_ = raises; }
    // Refuses the first `raises` calls of MakeThreadRealtime, as rtkit does
    // when its burst limit or the desktop's policy says no.
    void refuse_first(int raises) { raises_to_refuse_ = raises; }
    // The calls of MakeThreadRealtime answered so far.
    int raises_answered() const { return raises_answered_; }

private:
    void serve() {
        while (!stop_) {
            dbus_connection_read_write(bus_, 10);
            while (DBusMessage* m = dbus_connection_pop_message(bus_)) {
                if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    ++calls_;
                    if (!released_ && answers_now(m)) {
                        answer(m);
                        dbus_connection_flush(bus_);
                    } else {
                        dbus_message_ref(m);
                        held_.push_back(m);
                        ++held_count_;
                    }
                }
                dbus_message_unref(m);
            }
            if (!released_) continue;
            for (DBusMessage* m : held_) {
                answer(m);
                dbus_message_unref(m);
            }
            held_.clear();
            held_count_ = 0;
            dbus_connection_flush(bus_);
        }
    }

    bool answers_now(DBusMessage* call) {
        if (raises_before_release_ < 0) return false;
        if (std::strcmp(dbus_message_get_member(call), "MakeThreadRealtime") != 0) return true;
        if (raises_answered_early_ >= raises_before_release_) return false;
        ++raises_answered_early_;
        return true;
    }

    void answer(DBusMessage* call) {
        DBusMessage* reply = nullptr;
        const char* member = dbus_message_get_member(call);
        if (std::strcmp(member, "Get") == 0) {
            const char* interface = nullptr;
            const char* name = nullptr;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                  &name, DBUS_TYPE_INVALID);
            reply = dbus_message_new_method_return(call);
            DBusMessageIter top, variant;
            dbus_message_iter_init_append(reply, &top);
            if (name != nullptr && std::strcmp(name, "RTTimeUSecMax") == 0) {
                dbus_int64_t usec = static_cast<dbus_int64_t>(usec_max_);
                dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "x", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT64, &usec);
            } else {
                dbus_int32_t priority = max_priority_;
                dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "i", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &priority);
            }
            dbus_message_iter_close_container(&top, &variant);
        } else if (std::strcmp(member, "MakeThreadRealtime") == 0) {
            dbus_uint64_t thread = 0;
            dbus_uint32_t priority = 0;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32,
                                  &priority, DBUS_TYPE_INVALID);
            sched_param param{};
            param.sched_priority = static_cast<int>(priority);
            // As rtkit: only a process whose hard RLIMIT_RTTIME is within
            // the limit published above.
            rlimit limit{};
            prlimit(client_, RLIMIT_RTTIME, nullptr, &limit);
            ++raises_answered_;
            if (raises_answered_ > raises_to_refuse_ && limit.rlim_max <= usec_max_ &&
                sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK,
                                   &param) == 0) {
                reply = dbus_message_new_method_return(call);
            } else {
                reply = dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "refused");
            }
        } else {
            reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "unknown");
        }
        dbus_connection_send(bus_, reply, nullptr);
        dbus_message_unref(reply);
        ++answered_;
    }

    const int max_priority_;
    const rlim_t usec_max_;
    const pid_t client_;
    std::atomic<int> raises_to_refuse_{0};
    std::atomic<int> raises_answered_{0};
    DBusConnection* bus_ = nullptr;
    bool owns_name_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> released_{false};
    std::atomic<int> calls_{0};
    std::atomic<int> answered_{0};
    std::atomic<int> held_count_{0};
    std::atomic<int> raises_before_release_{-1};
    int raises_answered_early_ = 0;
    std::vector<DBusMessage*> held_;
    std::thread thread_;
};

}  // namespace realtime_test
