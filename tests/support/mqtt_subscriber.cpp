/*
 * Collects messages from a broker on this machine so that tests can wait for them and inspect
 * them. The library's thread runs the callbacks, which subscribe once connected, then record what
 * arrives under lock_ and notify changed_. The test's thread waits on that condition or takes a
 * copy of the list.
 */
#include "support/mqtt_subscriber.h"

#include <mosquitto.h>

#include <chrono>

namespace test {

mqtt_subscriber::mqtt_subscriber(int port, const std::string& filter, const std::string& persistent_id)
    : filter_(filter) {
    // A static local runs the library's set-up once per process, however many subscribers are
    // made.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    const bool persistent = !persistent_id.empty();
    // Without an id the library generates one, which it allows only with a clean session.
    client_ = mosquitto_new(persistent ? persistent_id.c_str() : nullptr, !persistent, this);
    mosquitto_connect_callback_set(client_, on_connect);
    mosquitto_subscribe_callback_set(client_, on_subscribe);
    mosquitto_message_callback_set(client_, on_message);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect_async(client_, "127.0.0.1", port, 10);
    mosquitto_loop_start(client_);
}

mqtt_subscriber::~mqtt_subscriber() {
    // The disconnect lets the loop thread end; the unforced stop then waits for it, so no callback
    // runs on a destroyed client.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void mqtt_subscriber::on_connect(mosquitto* m, void* self, int rc) {
    // Subscribing here rather than in the constructor renews the subscription after every
    // reconnect.
    if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<mqtt_subscriber*>(self)->filter_.c_str(), 1);
}

void mqtt_subscriber::on_subscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<mqtt_subscriber*>(self);
    std::lock_guard<std::mutex> g(s->lock_);
    s->subscribed_ = true;
    s->changed_.notify_all();
}

void mqtt_subscriber::on_message(mosquitto*, void* self, const ::mosquitto_message* m) {
    auto* s = static_cast<mqtt_subscriber*>(self);
    std::lock_guard<std::mutex> g(s->lock_);
    // The library frees the message after the callback, hence the copy; the payload goes by length
    // because it may hold zero bytes.
    s->got_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), size_t(m->payloadlen)), m->retain});
    s->changed_.notify_all();
}

bool mqtt_subscriber::wait_subscribed(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return subscribed_; });
}

bool mqtt_subscriber::wait_for(size_t n, const std::string& topic, int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] {
        size_t count = 0;
        for (const mqtt_message& m : got_) count += topic.empty() || m.topic == topic;
        return count >= n;
    });
}

std::vector<mqtt_message> mqtt_subscriber::messages(const std::string& topic) const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<mqtt_message> out;
    for (const mqtt_message& m : got_)
        if (topic.empty() || m.topic == topic) out.push_back(m);
    return out;
}

std::string json_field(const std::string& json, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    const size_t at = json.find(marker);
    if (at == std::string::npos) return "";
    size_t i = at + marker.size();
    if (i < json.size() && json[i] == '"') {
        std::string out;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            // Copies the backslash and steps past it, so that an escaped quote does not end the
            // string.
            if (json[i] == '\\' && i + 1 < json.size()) out += json[i++];
            out += json[i];
        }
        return out;
    }
    // When neither character follows, end is npos and substr takes the rest.
    const size_t end = json.find_first_of(",}", i);
    return json.substr(i, end - i);
}

}  // namespace test
