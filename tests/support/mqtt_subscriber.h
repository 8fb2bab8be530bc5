// A subscriber for the publishing tests, on libmosquitto's own thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace test {

struct mqtt_message {
    std::string topic;
    std::string payload;
    bool retained;
};

class mqtt_subscriber {
public:
    // Subscribes to filter at QoS 1 on 127.0.0.1:port. A persistent subscriber (a fixed
    // client id, no clean session) gets what was published while it was away, also
    // across a broker restart.
    mqtt_subscriber(int port, const std::string& filter, const std::string& persistent_id = "");
    ~mqtt_subscriber();
    // Waits until the subscription stands; false after ms.
    bool wait_subscribed(int ms = 5000);
    // Waits until at least n messages came on topic (any topic when empty); false after ms.
    bool wait_for(size_t n, const std::string& topic = "", int ms = 10000);
    std::vector<mqtt_message> messages(const std::string& topic = "") const;

private:
    static void on_connect(mosquitto*, void*, int);
    static void on_subscribe(mosquitto*, void*, int, int, const int*);
    static void on_message(mosquitto*, void*, const ::mosquitto_message*);
    mosquitto* client_ = nullptr;
    std::string filter_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<mqtt_message> got_;
};

// The text of a field of a flat JSON object: a string without its quotes (escapes kept),
// or a number or literal as written; "" when the key is absent.
std::string json_field(const std::string& json, const std::string& key);

}  // namespace test
