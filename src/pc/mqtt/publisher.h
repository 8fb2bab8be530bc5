// --publish: the readings the station shows, sent to an MQTT broker.
//
// The publisher is a reading_sink. The program's thread turns each reading into a small
// JSON message (at the fast pace, the readings of up to 50 ms of the PC's clock into one)
// and puts it into a bounded queue; a thread of the publisher's own hands the queue to
// the broker through libmosquitto, which is loaded with dlopen only when --publish is
// given. Nothing the network does reaches the program's thread: a full queue drops its
// oldest message and counts it.
#pragma once

#include "pc/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pc::mqtt {

// The environment variable a broker password may come from.
constexpr const char* PASSWORD_VARIABLE = "QUARLEN_MQTT_PASSWORD";
constexpr size_t DEFAULT_QUEUE = 10000;
constexpr size_t MAX_QUEUE = 1000000;

// Where and how to publish, from --publish and the options beside it.
struct target {
    bool tls = false;
    std::string host;
    int port = 0;
    std::string topic;  // the readings go to TOPIC/reading, the state to TOPIC/status
    std::string user;
    std::string password;
    bool has_password = false;
    std::string ca_file;  // mqtts: a PEM file of trusted CAs; empty: the system's store
    size_t queue = DEFAULT_QUEUE;
    // "HOST:PORT", as stderr names the broker (never with a password).
    std::string where() const;
};

// Parses mqtt://[USER[:PASSWORD]@]HOST[:PORT]/TOPIC or mqtts://... (USER and PASSWORD
// percent-decoded; HOST may be [IPv6]). password_in_url tells whether the URL held a
// password. Errors never repeat the password.
bool parse_url(const std::string& url, target& t, bool& password_in_url, std::string& error);

// The whole target from the options: the URL, then the password from
// --publish-password-file, the URL or QUARLEN_MQTT_PASSWORD (in that order; a file and a
// URL password together are refused), the CA file and the queue bound. warning is set
// when the password was on the command line.
bool target_from_options(const options& opts, const char* password_variable, target& t, std::string& warning,
                         std::string& error);

// One line for stderr (without the line end). The station's lines go to stderr.
using log_function = std::function<void(const std::string&)>;

// What a publisher has done so far (tests and the end-of-run line).
struct publisher_counts {
    uint64_t messages = 0;  // reading messages made
    uint64_t delivered = 0;  // acknowledged by the broker
    uint64_t dropped = 0;  // the oldest, dropped from a full queue
    size_t queued = 0;  // waiting or in flight
    bool connected = false;
};

class publisher : public reading_sink {
public:
    ~publisher() override = default;
    virtual publisher_counts counts() const = 0;
};

// A publisher for t, its thread started. virtual_clock: the PC's clock is the headless
// one, so message times are the wall time of this call moved on by that clock; otherwise
// each message takes the wall time of its reading. Null, with the reason, when
// libmosquitto cannot be loaded.
std::unique_ptr<publisher> make_publisher(const target& t, bool virtual_clock, uint64_t pc_now_us, std::string& error,
                                          log_function log = nullptr);

// --probe: connects once (at most a few seconds) and prints on stdout whether the broker
// answers and accepts the login.
void probe_broker(const options& opts);

// The message texts, for the publisher and its tests.
namespace json {
// 2001-05-07T12:34:56.123456Z from microseconds since the epoch.
std::string utc_time(int64_t wall_us);
// A Mazovia label as a JSON string body in UTF-8, trailing blanks dropped.
std::string unit_label(const char* mazovia);
}  // namespace json

}  // namespace pc::mqtt
