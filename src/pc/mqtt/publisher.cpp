// The publisher: JSON messages made on the program's thread, a bounded queue, and a
// thread of its own that keeps one connection to the broker through libmosquitto.
//
// TOPIC/reading gets one message per reading shown, or at the fast pace one per 50 ms of
// the PC's clock with the count, minimum, maximum and mean of its readings (QoS 1).
// TOPIC/status holds the station's state, retained, and the last will {"online":false}.
//
// The connection: a failed or lost connection is retried after 0.25 s, doubling up to
// 30 s; a refused login waits the 30 s at once. Messages the broker has not acknowledged
// when the connection goes go back to the front of the queue and are sent again on the
// next one (at least once; the seq field tells a repeat). stderr hears once that the
// broker is lost or cannot be reached and once that it is back, with the count dropped.
#include "pc/mqtt/publisher.h"

#include "pc/mqtt/mosquitto_library.h"
#include "pc/reading_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <random>
#include <string_view>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pc::mqtt {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A text_buffer of this size holds 399 characters, since it keeps one byte for the closing zero.
constexpr size_t MESSAGE_BYTES = 400;  // room for the longest message
// This is the size of core's in_flight array, so a free slot there is what permits another send; a
// slow broker therefore backs messages up into the ring.
constexpr int IN_FLIGHT = 32;  // QoS 1 messages sent and not yet acknowledged
constexpr uint64_t BATCH_US = 50000;  // the fast pace: at most 20 messages a second
constexpr int KEEPALIVE_S = 10;
constexpr auto FIRST_BACKOFF = 250ms;
constexpr auto LONGEST_BACKOFF = 30s;
// A TCP connection can open and still never answer the login. After this wait, run treats it as
// unreachable and goes back to retrying.
constexpr auto CONNACK_WAIT = 10s;
constexpr auto FINISH_WAIT = 2s;  // what a clean end waits for the broker
constexpr int EARLY_READINGS = 4;  // readings kept until the settings are known

// The same text status_text gives for no settings and online false, so subscribers read one form
// whether the broker or the station sends it.
const char* const WILL = "{\"online\":false,\"state\":\"offline\"}";
// Indexed by the reading's mode in tail, so the order here must follow the values of
// pc_reading_mode.
const char* const MODE_NAMES[] = {"live", "record", "playback"};

// Text into a fixed buffer, cut at its end; numbers in the C locale whatever the
// process's locale is.
struct text_buffer {
    // The buffer belongs to the caller and must outlive this object. After each add, length is at
    // most capacity - 1 and out[length] is zero.
    char* out;
    size_t capacity;
    size_t length = 0;
    text_buffer(char* o, size_t c) : out(o), capacity(c) { out[0] = 0; }
    void add(std::string_view s) {
        // Leaves one byte for the closing zero. With capacity 400 and length 395, a string of 10
        // characters is cut to 4 and later adds copy nothing.
        const size_t n = std::min(s.size(), capacity - 1 - length);
        std::memcpy(out + length, s.data(), n);
        length += n;
        out[length] = 0;
    }
    void integer(int64_t v) {
        char b[24];
        auto r = std::to_chars(b, b + sizeof b, v);
        add(std::string_view(b, size_t(r.ptr - b)));
    }
    void fixed3(double v) {
        char b[64];
        // Three decimals in fixed notation, so 1.5 becomes 1.500. A number too long for 64
        // characters, such as 1e70, is written as null instead of half a number.
        auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 3);
        add(r.ec == std::errc() ? std::string_view(b, size_t(r.ptr - b)) : std::string_view("null"));
    }
    void shortest(double v) {
        char b[64];
        // Writes the fewest digits that read back as the same double, so 0.3 stays 0.3 and is not
        // padded to 0.300.
        auto r = std::to_chars(b, b + sizeof b, v);
        add(r.ec == std::errc() ? std::string_view(b, size_t(r.ptr - b)) : std::string_view("null"));
    }
    void time(int64_t wall_us) {
        char b[ISO8601_SIZE];
        format_iso8601_utc(wall_us, b);
        add(b);
    }
};

// Builds the JSON of TOPIC/status. With a null s it holds just the online and state fields, which
// is what finish sends when no settings were ever told.
std::string status_text(const pc_station_settings* s, bool online) {
    std::string text = online ? "{\"online\":true,\"state\":\"online\"" : "{\"online\":false,\"state\":\"offline\"";
    if (s) {
        char m[64];
        text_buffer mb(m, sizeof m);
        // The multiplier is set in tenths; rounding keeps 0.3 from showing as 0.30000000000000004.
        mb.shortest(std::round(s->multiplier * 1e6) / 1e6);
        text += ",\"port\":\"" + port_name(s->port_base) + "\",\"pace\":\"" + pace_name(s->speed) +
                "\",\"multiplier\":" + m + ",\"unit\":\"" + json::unit_label(s->unit) + "\"";
    }
    return text + "}";
}

// A fixed-size record, so the ring takes its memory once and queueing a message never allocates.
// The text is not zero-terminated; length says where it ends.
struct message {
    uint16_t length = 0;
    char text[MESSAGE_BYTES];
};

// Why a connection failed or ended. It picks the line for stderr, the wait before the next try and
// whether a retry is made when the station stops. lost means a connection that had been accepted.
enum class failure { none, unreachable, refused, tls, lost };

// What the publisher's thread and the program's thread share, and the thread itself.
// The thread holds it too, so a thread still stuck in the network when the station ends
// never touches freed memory.
struct core {
    // These fields, with the topics, log and wake_fd below, are filled in before the thread starts
    // and then only read, so they need no lock.
    const mosquitto_library* lib = nullptr;
    target t;
    std::string reading_topic, status_topic;
    log_function log;
    int wake_fd = -1;

    // ---- shared, under lock ----
    std::mutex lock;
    std::condition_variable done_signal;
    // A ring whose size is set once before the thread starts, so its size may be read without the
    // lock. The oldest message is at ring_first and the next free slot at (ring_first +
    // ring_count) % size.
    std::vector<message> ring;
    size_t ring_first = 0, ring_count = 0;
    // Counts messages put into the queue, including those dropped later. A message sent again
    // after a lost connection is not counted twice.
    uint64_t made = 0;
    uint64_t dropped = 0;
    std::string status;  // the latest state, retained at TOPIC/status
    bool status_changed = false;
    // Written in the same locked section that sets stopping, so a thread that sees stopping also
    // finds this text.
    std::string final_status;
    bool stopping = false;
    steady::time_point stop_deadline;
    // Set under lock as the thread's last change to the shared state. finish waits for it before
    // joining.
    bool done = false;
    // Atomic, so counts can read these three while the thread updates them without holding lock.
    std::atomic<uint64_t> delivered{0};
    std::atomic<bool> connected{false};
    std::atomic<size_t> in_flight_count{0};
    // stderr: the thread's lines, and the program's one line when it stops waiting for
    // the thread; after that the thread stays silent.
    std::mutex say_lock;
    // Set by finish, under say_lock, when it takes over the last line. From then on say and the
    // end of run print nothing.
    bool quiet = false;
    // Guarded by say_lock together with quiet, so exactly one of the two threads gets to decide on
    // the closing line.
    bool ended = false;  // the thread has said its last line
    // what stderr has been told of the connection, copied from the thread's own below
    bool said_outage = false;
    // A copy of last_failure, not of told, so it also holds a failure that stderr was not told
    // about separately.
    failure said_failure = failure::none;
    uint64_t said_dropped_from = 0;

    // ---- the thread's own ----
    struct flight {
        // A slot is used from the moment its message leaves the ring until the broker acknowledges
        // it or the connection closes. The full text is kept so it can be queued again.
        bool used = false;
        int mid = 0;
        // Slots are refilled as they come free, so slot 0 may hold a newer message than slot 1.
        // This number, not the slot or mid, gives the order of sending.
        uint64_t order = 0;
        message m;
    };
    std::array<flight, IN_FLIGHT> in_flight{};
    uint64_t next_order = 0;
    mosquitto* conn = nullptr;
    // none: no client, the next try is due at next_attempt. waiting: connected, the login not yet
    // answered, given up at connack_by. ready: the login was accepted and messages may be
    // published.
    enum class link { none, waiting, ready } state = link::none;
    steady::time_point connack_by;
    bool status_sent = false;  // the latest state went out on this connection
    // The message ids of the latest state and of the goodbye state while unacknowledged, -1
    // otherwise. They let acknowledged tell these from readings, which alone count as delivered.
    int status_mid = -1;
    int final_mid = -1;
    bool final_acked = false;
    // set by libmosquitto's callbacks inside its calls
    int connack_code = -1;
    bool link_dropped = false;
    std::string library_error;
    // the outage that stderr has been told about
    bool in_outage = false;
    // told is the kind stderr last heard of and decides whether a new failure is news;
    // last_failure follows every failure, silent ones included, and goes back to none on
    // connecting.
    failure told = failure::none;
    failure last_failure = failure::none;
    std::string last_reason;
    uint64_t dropped_before_outage = 0;
    // Chooses between "is back" and "reached" in the line that ends an outage.
    bool ever_connected = false;
    std::chrono::milliseconds backoff = FIRST_BACKOFF;
    std::minstd_rand jitter{std::random_device{}()};

    ~core() {
        if (wake_fd >= 0) ::close(wake_fd);
    }

    // Adds to the eventfd's counter, which makes the poll in wait_and_work return. Wakes that come
    // before the thread looks merge into one. Should the write fail because the counter is full,
    // the descriptor is readable already, so the result can be ignored.
    void wake() const {
        const uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
    }

    // Program thread: one message into the queue; a full queue drops its oldest.
    void push(const char* text, size_t length) {
        {
            std::lock_guard<std::mutex> g(lock);
            // When full, the oldest slot is given up and at once reused. With size 3, first 2 and
            // count 3, first becomes 0 and count 2, and the new message goes to (0 + 2) % 3 = 2,
            // the slot just freed.
            if (ring_count == ring.size()) {
                ring_first = (ring_first + 1) % ring.size();
                --ring_count;
                ++dropped;
            }
            message& m = ring[(ring_first + ring_count) % ring.size()];
            m.length = uint16_t(std::min(length, MESSAGE_BYTES));
            std::memcpy(m.text, text, m.length);
            ++ring_count;
            ++made;
        }
        // Done after the lock is released, so the woken thread does not run straight into a held
        // mutex.
        wake();
    }

    // log is called with say_lock held, so finish cannot set quiet halfway through a line. A log
    // function must therefore not call back into something that takes this lock.
    void say(const std::string& line) {
        std::lock_guard<std::mutex> g(say_lock);
        if (log && !quiet) log(line);
    }

    // For the program's thread, should it stop waiting for this one at the end.
    void copy_what_was_said() {
        std::lock_guard<std::mutex> g(say_lock);
        said_outage = in_outage;
        said_failure = last_failure;
        said_dropped_from = dropped_before_outage;
    }

    // The end's line on what was left undelivered; none after a refused login, whose line
    // has said it all.
    std::string end_line(size_t left, uint64_t all_dropped, bool outage, failure last, uint64_t dropped_from) const {
        if (left == 0 || last == failure::refused) return "";
        std::string line = "publishing: " + std::to_string(left) + " messages not delivered to the broker at " +
                           t.where() + " before the end";
        if (outage && all_dropped > dropped_from)
            line += ", " + std::to_string(all_dropped - dropped_from) + " more dropped while it was away";
        return line;
    }

    // ---- the thread ----

    std::string describe(int rc, int saved_errno) const {
        if (rc == MOSQ_ERR_ERRNO) return std::strerror(saved_errno);
        if ((rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_EAI) && !library_error.empty()) return library_error;
        if (rc == MOSQ_ERR_EAI) return "the host name cannot be looked up";
        return lib->strerror(rc);
    }

    failure kind_of(int rc) const {
        if (rc == MOSQ_ERR_TLS) return failure::tls;
        if (rc == MOSQ_ERR_CONN_REFUSED || connack_code > 0) return failure::refused;
        return failure::unreachable;
    }

    // The callbacks run inside libmosquitto's own calls, so they only note what happened. Closing
    // the connection from here would destroy the client while it is still in use; after_call does
    // that once the call has returned.
    static void on_connect(mosquitto*, void* self, int rc) { static_cast<core*>(self)->connack_code = rc; }
    static void on_disconnect(mosquitto*, void* self, int rc) {
        // A code of 0 is the answer to our own disconnect and is no failure.
        if (rc != 0) static_cast<core*>(self)->link_dropped = true;
    }
    static void on_publish(mosquitto*, void* self, int mid) { static_cast<core*>(self)->acknowledged(mid); }
    static void on_log(mosquitto*, void* self, int level, const char* text) {
        if ((level & MOSQ_LOG_ERR) && text) static_cast<core*>(self)->library_error = text;
    }

    // Frees the slot of an acknowledged message, which lets the next feed send another. An id that
    // matches nothing, such as that of a state since replaced by a newer one, is ignored.
    void acknowledged(int mid) {
        if (mid == status_mid) {
            status_mid = -1;
            return;
        }
        if (mid == final_mid) {
            final_acked = true;
            return;
        }
        for (flight& f : in_flight)
            if (f.used && f.mid == mid) {
                f.used = false;
                in_flight_count.fetch_sub(1);
                delivered.fetch_add(1);
                return;
            }
    }

    // The messages the broker has not acknowledged go back to the queue's front, in order.
    void requeue_in_flight() {
        std::vector<flight*> back;
        for (flight& f : in_flight)
            if (f.used) back.push_back(&f);
        // Newest first, because each one is put in front of the one before. Orders 7, 6, 5 end up
        // in the ring as 5, 6, 7. It also means that when room runs out, the oldest are the ones
        // dropped.
        std::sort(back.begin(), back.end(), [](const flight* a, const flight* b) { return a->order > b->order; });
        std::lock_guard<std::mutex> g(lock);
        for (flight* f : back) {
            f->used = false;
            if (ring_count == ring.size()) {
                ++dropped;  // older than all the queue holds
                continue;
            }
            // Adding the size before taking 1 keeps the unsigned index from wrapping: with size 3,
            // first 0 becomes 2.
            ring_first = (ring_first + ring.size() - 1) % ring.size();
            ring[ring_first] = f->m;
            ++ring_count;
        }
        in_flight_count.store(0);
    }

    // Ends the connection without a goodbye and returns everything to the state open_connection
    // expects. It may be called with no client, as when creating one failed.
    void close_connection() {
        if (conn) lib->destroy(conn);
        conn = nullptr;
        state = link::none;
        connected.store(false);
        status_mid = -1;
        final_mid = -1;
        requeue_in_flight();
    }

    void fail(failure kind, const std::string& reason) {
        // Must be read before close_connection, which sets the state to none.
        const bool was_ready = state == link::ready;
        close_connection();
        last_failure = kind;
        last_reason = reason;
        const std::string keeping = "keeping up to " + std::to_string(ring.size()) + " messages";
        if (was_ready) {
            say("publishing: lost the broker at " + t.where() + " (" + reason + "); " + keeping + " and trying again");
            in_outage = true;
            told = failure::lost;
            // The starting point for the outage's count: the line that ends it reports dropped
            // minus this value.
            dropped_before_outage = dropped_now();
        } else if (!in_outage || (told != kind && !(told == failure::lost && kind == failure::unreachable))) {
            // A broker lost and not yet reachable again is one outage: its line has been said.
            if (!in_outage) dropped_before_outage = dropped_now();
            in_outage = true;
            // Speaks when an outage begins or its kind changes. After lost, an unreachable broker
            // is silent, but a refused login is told; a further refusal is silent, and unreachable
            // after that is told again.
            told = kind;
            if (kind == failure::refused)
                say("publishing: the broker at " + t.where() + " refused the login" +
                    (t.user.empty() ? std::string() : " of user '" + t.user + "'") + " (" + reason +
                    "); trying again every " + std::to_string(LONGEST_BACKOFF.count()) + " s");
            else if (kind == failure::tls)
                say("publishing: no TLS connection to the broker at " + t.where() + " (" + reason + "); " + keeping +
                    " and trying again");
            else
                say("publishing: cannot reach the broker at " + t.where() + " (" + reason + "); " + keeping +
                    " and trying again");
        }
        // The delays run 0.25, 0.5, 1, 2, 4, 8, 16 and then 30 s, each before the spread. With the
        // spread, a refused login is tried again after 24 to 36 s. An accepted login puts backoff
        // back to 0.25 s.
        std::chrono::milliseconds delay = kind == failure::refused ? LONGEST_BACKOFF : backoff;
        backoff = std::min<std::chrono::milliseconds>(backoff * 2, LONGEST_BACKOFF);
        // A little spread, so stations that lost one broker together do not return together.
        delay = std::chrono::milliseconds(
            int64_t(double(delay.count()) * std::uniform_real_distribution<double>(0.8, 1.2)(jitter)));
        next_attempt = steady::now() + delay;
        // Last, so that the copies finish may read describe the outage as it stands after this
        // failure.
        copy_what_was_said();
    }

    // Takes lock for itself, so it must not be called with lock held.
    uint64_t dropped_now() {
        std::lock_guard<std::mutex> g(lock);
        return dropped;
    }

    // Starts as the present, so the first attempt is made at once. It counts only while the state
    // is none.
    steady::time_point next_attempt = steady::now();

    // Makes a new client for each attempt and starts the login. It leaves the state at waiting, or
    // goes through fail, which sets it to none and plans the next try. The connect call blocks
    // during the name lookup and the TCP connection, which is why finish limits how long it waits.
    void open_connection() {
        // Clears what the last client's callbacks left, including anything noted while it was
        // being destroyed.
        connack_code = -1;
        link_dropped = false;
        library_error.clear();
        // No client id and a clean session: the broker keeps nothing for us between connections,
        // so resending rests on our own queue.
        conn = lib->create(nullptr, true, this);
        if (!conn) {
            fail(failure::unreachable, "libmosquitto cannot make a client");
            return;
        }
        lib->log_callback_set(conn, on_log);
        lib->connect_callback_set(conn, on_connect);
        lib->disconnect_callback_set(conn, on_disconnect);
        lib->publish_callback_set(conn, on_publish);
        if (!t.user.empty()) lib->username_pw_set(conn, t.user.c_str(), t.has_password ? t.password.c_str() : nullptr);
        // The will is part of the login itself, so it has to be set before connect. It is sent at
        // QoS 1 and retained, so it replaces the online state for later subscribers too.
        lib->will_set(conn, status_topic.c_str(), int(std::strlen(WILL)), WILL, 1, true);
        if (t.tls) {
            const int rc = t.ca_file.empty()
                               ? lib->int_option(conn, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                               : lib->tls_set(conn, t.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                fail(failure::tls, t.ca_file.empty() ? "the system's CA store cannot be used"
                                                     : "the CA file " + t.ca_file + " cannot be used");
                return;
            }
        }
        const int rc = lib->connect(conn, t.host.c_str(), t.port, KEEPALIVE_S);
        // Saved at once, because the calls that follow may change errno.
        const int saved_errno = errno;
        if (rc != MOSQ_ERR_SUCCESS) {
            fail(kind_of(rc), describe(rc, saved_errno));
            return;
        }
        // Only the connection is made so far. The login's answer arrives in loop_read, through
        // on_connect.
        state = link::waiting;
        connack_by = steady::now() + CONNACK_WAIT;
    }

    // After every libmosquitto call: the login's answer, or the connection gone.
    void after_call(int rc, int saved_errno) {
        // Looked at before the dropped link, because a broker that refuses a login also closes the
        // connection, and that would otherwise be reported as unreachable.
        if (connack_code > 0) {
            const int code = connack_code;
            connack_code = -1;
            fail(failure::refused, lib->connack_string(code));
            return;
        }
        if (connack_code == 0 && state == link::waiting) {
            connack_code = -1;
            state = link::ready;
            connected.store(true);
            backoff = FIRST_BACKOFF;
            // Makes feed send the state on every new connection even if it has not changed, since
            // the broker may have replaced the retained one with the last will.
            status_sent = false;
            last_failure = failure::none;
            if (in_outage) {
                const uint64_t lost = dropped_now() - dropped_before_outage;
                say("publishing: " +
                    std::string(ever_connected ? "the broker at " + t.where() + " is back"
                                               : "reached the broker at " + t.where()) +
                    "; " + std::to_string(lost) + " messages dropped while it was away");
            }
            in_outage = false;
            told = failure::none;
            ever_connected = true;
            copy_what_was_said();
        }
        if (rc != MOSQ_ERR_SUCCESS || link_dropped) {
            // With the state at none, the loss has been dealt with already and must not lengthen
            // the backoff a second time.
            if (state != link::none)
                fail(rc == MOSQ_ERR_TLS     ? failure::tls
                     : state == link::ready ? failure::lost
                                            : failure::unreachable,
                     rc != MOSQ_ERR_SUCCESS ? describe(rc, saved_errno) : "the broker closed the connection");
        }
    }

    // Sends at QoS 1. False means the connection is gone and the slots in use have gone back to
    // the queue, so the caller must stop sending.
    bool publish(const char* topic, const char* text, int length, bool retain, int& mid) {
        const int rc = lib->publish(conn, &mid, topic, length, text, 1, retain);
        after_call(rc, errno);
        return rc == MOSQ_ERR_SUCCESS && state == link::ready;
    }

    // Hands the state and as many queued messages as may be in flight to the connection.
    void feed() {
        bool send_status = !status_sent;
        std::string text;
        {
            std::lock_guard<std::mutex> g(lock);
            if (status_changed) send_status = true;
            // Can be cleared before the send has succeeded: if it fails, the next connection sends
            // the latest state anyway because status_sent is false by then.
            status_changed = false;
            text = status;
        }
        if (send_status && !text.empty()) {
            int mid = 0;
            // Sent without holding lock, from a copy, so the program's thread never waits on the
            // network.
            if (!publish(status_topic.c_str(), text.c_str(), int(text.size()), true, mid)) return;
            status_mid = mid;
        }
        status_sent = true;
        for (flight& f : in_flight) {
            if (f.used) continue;
            {
                std::lock_guard<std::mutex> g(lock);
                if (ring_count == 0) break;
                f.m = ring[ring_first];
                ring_first = (ring_first + 1) % ring.size();
                --ring_count;
            }
            // Marked as used before it is published, so that if the publish fails the requeue
            // finds this message too and does not lose it.
            f.used = true;
            f.order = next_order++;
            in_flight_count.fetch_add(1);
            if (!publish(reading_topic.c_str(), f.m.text, f.m.length, false, f.mid)) return;
        }
    }

    // True once no reading is queued or in flight and the latest state is acknowledged. run holds
    // the goodbye back until then.
    bool all_delivered() {
        if (in_flight_count.load() != 0 || status_mid != -1) return false;
        std::lock_guard<std::mutex> g(lock);
        return ring_count == 0 && !status_changed;
    }

    // Each round takes a look at stopping, opens or gives up a connection if that is due, feeds a
    // ready one, and then sleeps in wait_and_work. After a change of state it starts a new round,
    // so each decision sees the current state and time.
    void run() {
        bool stop_seen = false, tried_after_stop = false;
        for (;;) {
            bool stop;
            steady::time_point deadline;
            {
                std::lock_guard<std::mutex> g(lock);
                stop = stopping;
                deadline = stop_deadline;
            }
            steady::time_point now = steady::now();
            if (stop) {
                if (!stop_seen) {
                    stop_seen = true;
                    // One more try right away, unless the broker said no for a reason that
                    // will not change in two seconds.
                    if (state == link::none && last_failure != failure::refused && last_failure != failure::tls)
                        next_attempt = now;
                    else if (state == link::none) break;
                }
                // A stop ends the loop at the deadline, after one failed new attempt, or after the
                // goodbye is acknowledged, whichever comes first.
                if (now >= deadline) break;
                if (state == link::none && tried_after_stop) break;
            }
            if (state == link::none && now >= next_attempt) {
                if (stop) tried_after_stop = true;
                open_connection();
                continue;
            }
            if (state == link::waiting && now >= connack_by) {
                fail(failure::unreachable, "no answer to the login");
                continue;
            }
            if (state == link::ready) {
                feed();
                // feed may have lost the connection while publishing.
                if (state != link::ready) continue;
                // The goodbye is sent last, once. A clean disconnect makes the broker discard the
                // will, so the retained offline state has to be published by the station itself.
                if (stop && final_mid == -1 && !final_acked && all_delivered()) {
                    std::string text;
                    {
                        std::lock_guard<std::mutex> g(lock);
                        text = final_status;
                    }
                    int mid = 0;
                    if (!publish(status_topic.c_str(), text.c_str(), int(text.size()), true, mid)) continue;
                    final_mid = mid;
                }
                if (final_acked) {
                    // The loop is about to end, so the write is driven here to get the DISCONNECT
                    // packet out before the client is destroyed.
                    lib->disconnect(conn);
                    lib->loop_write(conn, 1);
                    break;
                }
            }
            wait_and_work(stop ? deadline : steady::time_point::max());
        }
        if (conn) {
            // Unless it said goodbye above, the broker gives the last will to subscribers.
            lib->destroy(conn);
            conn = nullptr;
            connected.store(false);
        }
        // Moves unacknowledged messages back to the ring, so that ring_count alone is what was
        // left undelivered. It does nothing if the connection was closed through fail.
        requeue_in_flight();
        size_t left;
        uint64_t all_dropped;
        {
            std::lock_guard<std::mutex> g(lock);
            left = ring_count;
            all_dropped = dropped;
        }
        {
            std::lock_guard<std::mutex> g(say_lock);
            const std::string line = end_line(left, all_dropped, in_outage, last_failure, dropped_before_outage);
            if (!line.empty() && log && !quiet) log(line);
            // Set in the same locked section as the line itself: finish sees either a thread that
            // may still speak, and silences it, or one that has finished speaking.
            ended = true;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            done = true;
        }
        done_signal.notify_all();
    }

    // Sleeps until the socket, a wake or the nearest due time, then lets libmosquitto read, write
    // and do its timed work. probe_broker drives a login with it too, without a thread.
    void wait_and_work(steady::time_point deadline) {
        const steady::time_point now = steady::now();
        steady::time_point until = now + 1s;  // libmosquitto's keep-alive wants a call a second
        if (state == link::none) until = std::min(until, next_attempt);
        if (state == link::waiting) until = std::min(until, connack_by);
        until = std::min(until, deadline);
        // The cast rounds down, so 1 ms is added: with 0.4 ms to go it gives 1, not 0, and the
        // loop does not spin until the time comes. A time already past gives 0.
        const int timeout_ms =
            int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1));
        // A negative descriptor is ignored by poll, which lets probe_broker run with no event
        // descriptor.
        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {-1, 0, 0}};
        int count = 1;
        if (conn) {
            fds[1].fd = lib->socket(conn);
            // Writability is asked for only while output is waiting. A socket is writable nearly
            // all the time, and poll would otherwise return at once in every round.
            fds[1].events = short(POLLIN | (lib->want_write(conn) ? POLLOUT : 0));
            if (fds[1].fd >= 0) count = 2;
        }
        const int n = ::poll(fds, nfds_t(count), timeout_ms);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            // One read sets the counter back to zero, however many wakes it held. Without it the
            // descriptor would stay readable and poll would never sleep.
            uint64_t value;
            (void)!::read(wake_fd, &value, sizeof value);
        }
        if (!conn) return;
        if (n > 0 && count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            const int rc = lib->loop_read(conn, 1);
            after_call(rc, errno);
            // after_call may have destroyed the client, so conn is looked at after each step.
            if (!conn) return;
        }
        if (n > 0 && count == 2 && (fds[1].revents & POLLOUT)) {
            const int rc = lib->loop_write(conn, 1);
            after_call(rc, errno);
            if (!conn) return;
        }
        const int rc = lib->loop_misc(conn);
        // Outside an orderly end, having no connection here means it was lost, so it is reported
        // as such.
        after_call(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_CONN_LOST : rc, errno);
    }
};

// ---- the program's side ---------------------------------------------------------------

class mqtt_publisher final : public publisher {
public:
    mqtt_publisher(std::shared_ptr<core> c, bool virtual_clock, uint64_t pc_now_us)
        : core_(std::move(c)), virtual_clock_(virtual_clock), offset_us_(wall_clock_us() - int64_t(pc_now_us)) {
        // The thread gets its own share of core, not this object, so it can outlive the publisher
        // when finish has to leave it running.
        worker_ = std::thread([c = core_] { c->run(); });
    }

    // finish joins or detaches the thread; destroying a std::thread that is still joinable would
    // end the program.
    ~mqtt_publisher() override { finish(); }

    publisher_counts counts() const override {
        publisher_counts n;
        {
            std::lock_guard<std::mutex> g(core_->lock);
            n.messages = core_->made;
            n.dropped = core_->dropped;
            n.queued = core_->ring_count;
        }
        n.delivered = core_->delivered.load();
        // A message in flight still counts as queued until the broker acknowledges it.
        n.queued += core_->in_flight_count.load();
        n.connected = core_->connected.load();
        return n;
    }

    void settings_shown(const pc_station_settings& s) override {
        // The open batch was read under the old settings, so it goes out with the old unit before
        // that is changed.
        close_batch();
        settings_ = s;
        settings_known_ = true;
        told_settings_ = true;
        fast_ = s.speed == 2;
        const std::string label = json::unit_label(s.unit);
        std::snprintf(unit_, sizeof unit_, "%s", label.c_str());
        std::string text = status_text(&s, true);
        {
            std::lock_guard<std::mutex> g(core_->lock);
            // The same settings shown again send nothing.
            if (text != core_->status) {
                core_->status = std::move(text);
                core_->status_changed = true;
            }
        }
        core_->wake();
        // Comes last, because the readings kept from before need the unit and pace set above.
        replay_early();
    }

    void reading_shown(int value, double scaled, pc_reading_mode mode, uint64_t now_us) override {
        if (!settings_known_) {
            // The first four readings wait here for the settings. If a fifth comes first, the four
            // are sent in order without a unit, then the fifth, and nothing is held back after
            // that.
            if (early_count_ < EARLY_READINGS) {
                early_[early_count_++] = {value, scaled, mode, now_us};
                return;
            }
            settings_known_ = true;  // no settings told: publish without a unit
            replay_early();
        }
        take(value, scaled, mode, now_us);
    }

    // Closes the batch at both ends of a recording, so no message mixes readings from before and
    // after.
    void recording_started(uint64_t) override { close_batch(); }
    void recording_stopped(int, uint64_t) override { close_batch(); }

    // Sends what is still held back, asks the thread to stop and waits at most about 2.3 s for it.
    // A second call, such as the destructor's, returns at once.
    void finish() override {
        if (finished_) return;
        finished_ = true;
        settings_known_ = true;
        replay_early();
        close_batch();
        std::unique_lock<std::mutex> g(core_->lock);
        core_->final_status = status_text(told_settings_ ? &settings_ : nullptr, false);
        core_->stopping = true;
        core_->stop_deadline = steady::now() + FINISH_WAIT;
        // The thread gives up by itself at stop_deadline; the extra 300 ms let it close the
        // connection and say its last line. Passing this point means it is stuck in a call.
        const steady::time_point give_up = core_->stop_deadline + 300ms;
        core_->wake();
        bool done = core_->done_signal.wait_until(g, give_up, [&] { return core_->done; });
        // Read while lock is still held, since the thread may go on changing the ring after the
        // unlock.
        const size_t left = core_->ring_count + core_->in_flight_count.load();
        const uint64_t all_dropped = core_->dropped;
        g.unlock();
        if (!done) {
            // The thread is still inside a network call (a name lookup, a connect, loading
            // the CA store): it is left to the end of the process, holding its own share of
            // the state, and the line it would have said at the end is said here, the last
            // the publisher says.
            std::lock_guard<std::mutex> s(core_->say_lock);
            if (!core_->ended) {
                core_->quiet = true;
                // Tells the caller, through left_running, that the thread is still using core and
                // libmosquitto.
                left_running_ = true;
                std::string line;
                if (core_->said_outage || core_->connected.load()) {
                    line = core_->end_line(left, all_dropped, core_->said_outage, core_->said_failure,
                                           core_->said_dropped_from);
                } else {
                    // Never connected, and no failure yet: the first attempt is still going.
                    line = "publishing: the broker at " + core_->t.where() + " did not answer before the end";
                    if (left > 0) line += "; " + std::to_string(left) + " messages not delivered";
                    if (all_dropped > 0) line += ", " + std::to_string(all_dropped) + " more dropped while it was away";
                }
                if (!line.empty() && core_->log) core_->log(line);
            }
        }
        if (left_running_) {
            worker_.detach();
            return;
        }
        if (!done) {
            // It said its last line just now and is about to end.
            g.lock();
            // Can wait without a limit, as ended is already set and all the thread has left to do
            // is take lock and set done.
            core_->done_signal.wait(g, [&] { return core_->done; });
            g.unlock();
        }
        worker_.join();
    }

    bool left_running() const override { return left_running_; }

private:
    struct early_reading {
        int value;
        double scaled;
        pc_reading_mode mode;
        uint64_t now_us;
    };
    struct batch_state {
        int count = 0;
        int min = 0, max = 0;
        int64_t sum = 0;
        double scaled_min = 0, scaled_max = 0, scaled_sum = 0;
        uint64_t first_us = 0, last_us = 0;
        pc_reading_mode mode = PC_READING_LIVE;
    };

    // Goes through take, not reading_shown, so the pace now known decides between single messages
    // and a batch.
    void replay_early() {
        for (int i = 0; i < early_count_; ++i)
            take(early_[i].value, early_[i].scaled, early_[i].mode, early_[i].now_us);
        early_count_ = 0;
    }

    // Turns a time of the PC's clock into wall-clock microseconds. A PC time of 5000000 with an
    // offset of 1000000000000 gives 1000005000000.
    int64_t wall_us(uint64_t pc_us) const { return int64_t(pc_us) + offset_us_; }

    void take(int value, double scaled, pc_reading_mode mode, uint64_t now_us) {
        // A window run's clock is the monotonic one: its messages take the wall clock.
        if (!virtual_clock_) offset_us_ = wall_clock_us() - int64_t(now_us);
        if (!fast_) {
            single(value, scaled, mode, now_us);
            return;
        }
        // A batch is closed by the reading that no longer fits, not by a timer. With the first at
        // 0 us, one at 49999 still joins; one at 50000 sends the batch and starts the next. A
        // change of mode does the same.
        if (batch_.count > 0 && (mode != batch_.mode || now_us - batch_.first_us >= BATCH_US)) close_batch();
        batch_state& b = batch_;
        if (b.count == 0) {
            b.first_us = now_us;
            b.mode = mode;
            // Seeded from the first reading, since starting at 0 would give a wrong minimum for
            // values that are all positive.
            b.min = b.max = value;
            b.scaled_min = b.scaled_max = scaled;
            b.sum = 0;
            b.scaled_sum = 0;
        }
        ++b.count;
        b.min = std::min(b.min, value);
        b.max = std::max(b.max, value);
        b.sum += value;
        b.scaled_min = std::min(b.scaled_min, scaled);
        b.scaled_max = std::max(b.scaled_max, scaled);
        b.scaled_sum += scaled;
        b.last_us = now_us;
    }

    // At the slower paces each reading makes its own message, with the unit, mode and seq added by
    // tail.
    void single(int value, double scaled, pc_reading_mode mode, uint64_t now_us) {
        char text[MESSAGE_BYTES];
        text_buffer t(text, sizeof text);
        t.add("{\"time\":\"");
        t.time(wall_us(now_us));
        t.add("\",\"raw\":");
        t.integer(value);
        t.add(",\"scaled\":");
        t.fixed3(scaled);
        tail(t, mode);
        core_->push(text, t.length);
    }

    void close_batch() {
        batch_state& b = batch_;
        // Nothing to send, so it may be called at each change of settings or recording whether or
        // not a batch is open.
        if (b.count == 0) return;
        char text[MESSAGE_BYTES];
        text_buffer t(text, sizeof text);
        t.add("{\"time\":\"");
        // The message carries the time of the last reading as time and that of the first as first.
        // Both use the same offset, so their distance is that of the PC's clock.
        t.time(wall_us(b.last_us));
        t.add("\",\"first\":\"");
        t.time(wall_us(b.first_us));
        t.add("\",\"count\":");
        t.integer(b.count);
        t.add(",\"min\":");
        t.integer(b.min);
        t.add(",\"max\":");
        t.integer(b.max);
        t.add(",\"mean\":");
        // Divides as double, so raw values 1 and 2 give a mean of 1.500.
        t.fixed3(double(b.sum) / b.count);
        t.add(",\"scaled_min\":");
        t.fixed3(b.scaled_min);
        t.add(",\"scaled_max\":");
        t.fixed3(b.scaled_max);
        t.add(",\"scaled_mean\":");
        t.fixed3(b.scaled_sum / b.count);
        tail(t, b.mode);
        core_->push(text, t.length);
        // A count of 0 marks the batch as empty; take resets the other fields when the next one
        // begins.
        b.count = 0;
    }

    void tail(text_buffer& t, pc_reading_mode mode) {
        t.add(",\"unit\":\"");
        t.add(unit_);
        t.add("\",\"mode\":\"");
        // A mode outside the table is published as the first name, so the index stays within the
        // array.
        t.add(MODE_NAMES[mode >= 0 && mode <= 2 ? mode : 0]);
        t.add("\",\"seq\":");
        // Starts at 1 and rises by one per message made. It is part of the stored text, so a
        // message sent again keeps its number, and a gap shows one that was dropped.
        t.integer(int64_t(++seq_));
        t.add("}");
    }

    std::shared_ptr<core> core_;
    std::thread worker_;
    // This and the fields below belong to the program's thread alone and need no lock. What the
    // other thread needs is handed over through core.
    bool virtual_clock_;
    int64_t offset_us_;
    pc_station_settings settings_{};
    bool settings_known_ = false;
    bool told_settings_ = false;
    bool fast_ = false;
    // Already escaped for JSON by unit_label, so tail can add it as it is.
    char unit_[40] = "";
    early_reading early_[EARLY_READINGS]{};
    int early_count_ = 0;
    batch_state batch_;
    uint64_t seq_ = 0;
    bool finished_ = false;
    bool left_running_ = false;
};

}  // namespace

namespace json {

std::string utc_time(int64_t wall_us) {
    char b[40];
    text_buffer t(b, sizeof b);
    t.time(wall_us);
    return b;
}

// Reads at most three characters, stopping earlier at a zero, so the unit need not be
// zero-terminated. Trailing spaces are cut and the rest becomes UTF-8 escaped for a JSON string:
// "mV " gives mV, and three spaces give an empty text.
std::string unit_label(const char* mazovia) {
    size_t n = 0;
    while (n < 3 && mazovia[n]) ++n;
    while (n > 0 && mazovia[n - 1] == ' ') --n;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cp = mazovia_to_unicode(uint8_t(mazovia[i]));
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += char(cp);
        } else if (cp < 0x20 || cp == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", unsigned(cp));
            out += b;
        } else {
            char b[4];
            out.append(b, size_t(utf8_encode(cp, b)));
        }
    }
    return out;
}

}  // namespace json

// Gives null with the reason in error when the library cannot be loaded or the event descriptor
// cannot be made. A broker that cannot be reached is no error here; the thread keeps trying.
std::unique_ptr<publisher> make_publisher(const target& t, bool virtual_clock, uint64_t pc_now_us, std::string& error,
                                          log_function log) {
    const mosquitto_library* lib = load_mosquitto(error);
    if (!lib) return nullptr;
    auto c = std::make_shared<core>();
    c->lib = lib;
    c->t = t;
    c->reading_topic = t.topic + "/reading";
    c->status_topic = t.topic + "/status";
    c->log =
        log ? std::move(log) : [](const std::string& line) { std::fprintf(stderr, "quarlen: %s\n", line.c_str()); };
    // At least one slot, because the ring indexes are taken modulo its size and a size of 0 would
    // divide by zero.
    c->ring.resize(std::clamp<size_t>(t.queue, 1, MAX_QUEUE));
    c->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c->wake_fd < 0) {
        error = std::string("--publish: cannot make an event descriptor: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<mqtt_publisher>(std::move(c), virtual_clock, pc_now_us);
}

// Tries one login with the settings given and prints the outcome. It runs core's connection code
// on the calling thread, with no worker and no retry.
void probe_broker(const options& opts) {
    target t;
    std::string warning, error;
    if (!target_from_options(opts, PASSWORD_VARIABLE, t, warning, error)) {
        std::printf("Broker: %s\n", error.c_str());
        return;
    }
    std::printf("Broker %s://%s, topic %s:\n", t.tls ? "mqtts" : "mqtt", t.where().c_str(), t.topic.c_str());
    const mosquitto_library* lib = load_mosquitto(error);
    if (!lib) {
        std::printf("  cannot be tried: %s\n", error.c_str());
        return;
    }
    core c;
    c.lib = lib;
    c.t = t;
    c.status_topic = t.topic + "/status";
    c.ring.resize(1);
    // Silences the lines of fail; the outcome is printed below from last_failure and last_reason
    // instead.
    c.log = [](const std::string&) {};
    c.open_connection();
    // Shorter than CONNACK_WAIT, which is checked in run and so plays no part here. It starts
    // after open_connection, so the time spent connecting is not included.
    const steady::time_point give_up = steady::now() + 5s;
    while (c.state == core::link::waiting && steady::now() < give_up) c.wait_and_work(give_up);
    if (c.state == core::link::ready) {
        const std::string who = t.user.empty() ? "an anonymous login" : "the login of user '" + t.user + "'";
        std::printf("  answers: %s accepted%s\n", who.c_str(), t.tls ? ", over TLS with a verified certificate" : "");
        lib->disconnect(c.conn);
        lib->loop_write(c.conn, 1);
    } else if (c.state == core::link::waiting) {
        std::printf("  does not answer: no reply to the login within 5 s\n");
    } else if (c.last_failure == failure::refused) {
        std::printf("  answers, but refuses the login: %s\n", c.last_reason.c_str());
    } else if (c.last_failure == failure::tls) {
        std::printf("  no TLS connection: %s\n", c.last_reason.c_str());
    } else {
        std::printf("  does not answer: %s\n", c.last_reason.c_str());
    }
    // core's destructor closes just the event descriptor, so the client has to be destroyed here.
    if (c.conn) lib->destroy(c.conn);
    c.conn = nullptr;
}

}  // namespace pc::mqtt
