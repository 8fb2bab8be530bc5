// The publisher in the test's own process, driven reading by reading against a private
// mosquitto: a broker that goes away and comes back, and the retained state following the
// settings. And the --publish URL and the label text on their own.
#include "acquisition/sampling.h"
#include "display/main_screen.h"
#include "display/status_panel.h"
#include "pc/mqtt/publisher.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// What the publisher says on stderr, kept for the test. The publisher's state holds the
// function, and with it a share of token, until its thread has ended.
struct said_lines {
    std::mutex lock;
    std::vector<std::string> lines;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    pc::mqtt::log_function log() {
        return [this, held = token](const std::string& line) {
            std::lock_guard<std::mutex> g(lock);
            lines.push_back(line);
        };
    }
    bool released() const { return token.use_count() == 1; }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> g(lock);
        return lines;
    }
};

template <typename F>
bool eventually(F condition, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A headless PC with the simulated ramp and a publisher to the broker that the test can
// watch; the main screen drawn at the slow pace, which sends each reading alone.
pc::mqtt::publisher* bind_publishing(int port, const std::string& topic, size_t queue, said_lines& said) {
    test::start_headless("", true, "file:/dev/null", "sim:ramp");
    pc::mqtt::target t;
    bool in_url = false;
    std::string error;
    if (!pc::mqtt::parse_url("mqtt://127.0.0.1:" + std::to_string(port) + "/" + topic, t, in_url, error))
        return nullptr;
    t.queue = queue;
    std::unique_ptr<pc::mqtt::publisher> p = pc::mqtt::make_publisher(t, true, pc::now_us(), error, said.log());
    pc::mqtt::publisher* watched = p.get();
    if (!p || !pc::add_reading_sink(std::move(p))) return nullptr;
    app_state.port_base = LPT1_BASE;
    app_state.speed = SPEED_SLOW;
    app_state.multiplier = 1.0;
    std::memcpy(app_state.units[0], "V  ", 4);
    draw_main_screen();  // the settings, then the first reading (seq 1)
    return watched;
}

std::vector<long> seqs(const std::vector<test::mqtt_message>& got) {
    std::vector<long> out;
    for (const test::mqtt_message& m : got)
        out.push_back(std::strtol(test::json_field(m.payload, "seq").c_str(), nullptr, 10));
    return out;
}

TEST(Publisher, ABrokerRestartLosesOnlyWhatTheBoundCannotKeepAndSaysSoOnce) {
    test::mosquitto_broker broker;
    ASSERT_TRUE(broker.start()) << broker.error;
    // A persistent subscriber: its session survives the restart, so it gets what the
    // station sends back before it has reconnected itself.
    auto sub = std::make_unique<test::mqtt_subscriber>(broker.port, "lab/restart/reading", "restart-watcher");
    ASSERT_TRUE(sub->wait_subscribed());
    said_lines said;
    pc::mqtt::publisher* p = bind_publishing(broker.port, "lab/restart", 20, said);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 9; ++i) sample_tick();  // seq 2..10
    ASSERT_TRUE(sub->wait_for(10));
    ASSERT_TRUE(eventually([&] { return p->counts().delivered == 10; }));
    // The subscriber's acknowledgements reach the broker before it saves its sessions.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    broker.stop();
    ASSERT_TRUE(eventually([&] { return !p->counts().connected; }));
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) sample_tick();  // seq 11..60: the queue keeps the last 20
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    EXPECT_EQ(p->counts().dropped, 30u);
    EXPECT_EQ(p->counts().queued, 20u);
    std::printf("50 readings with the broker gone took %.3f ms of the program's thread\n", ms);
    // Long enough for a retry or two to find nobody listening: still the one line of the loss.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    ASSERT_TRUE(broker.start()) << broker.error;
    ASSERT_TRUE(sub->wait_for(30, "", 15000)) << "the broker is back and the queue delivered";
    for (int i = 0; i < 5; ++i) sample_tick();  // seq 61..65, straight through
    ASSERT_TRUE(sub->wait_for(35));
    ASSERT_TRUE(eventually([&] { return p->counts().delivered == 35; }));
    const pc::mqtt::publisher_counts counts = p->counts();
    pc::unbind();
    EXPECT_EQ(counts.messages, 65u);
    EXPECT_EQ(counts.dropped, 30u);
    EXPECT_EQ(counts.queued, 0u);

    std::vector<long> expected;
    for (long s = 1; s <= 10; ++s) expected.push_back(s);
    for (long s = 41; s <= 65; ++s) expected.push_back(s);
    // A message the broker handed on just before it stopped may come to the subscriber
    // twice (its own QoS 1 leg); each comes at least once, in order.
    std::vector<long> got;
    for (long s : seqs(sub->messages()))
        if (std::find(got.begin(), got.end(), s) == got.end()) got.push_back(s);
    EXPECT_EQ(got, expected) << "the oldest 30 of the outage dropped, nothing else lost";
    std::printf("the subscriber got %zu messages, %zu different\n", sub->messages().size(), got.size());
    const std::vector<std::string> lines = said.all();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("lost the broker at 127.0.0.1:" + std::to_string(broker.port)), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("keeping up to 20 messages"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("is back; 30 messages dropped while it was away"), std::string::npos) << lines[1];
    for (const std::string& l : lines) std::printf("stderr: %s\n", l.c_str());
}

// The end comes while the thread is inside a connect that neither succeeds nor fails: the
// program's thread says the line the publisher's would have, and the publisher's, which
// ends on its own later, says nothing more.
TEST(Publisher, AConnectStillGoingAtTheEndIsToldOnceAndTheThreadSaysNothingAfter) {
    struct stuck_case {
        const char* name;
        bool refused_first;  // the first attempt is refused and said; a retry hangs
        std::vector<std::string> lines;  // PORT for the port
    };
    // clang-format off
    const stuck_case cases[] = {
        {"the first attempt", false,
         {"publishing: the broker at 127.0.0.1:PORT did not answer before the end; 3 messages not delivered, "
          "2 more dropped while it was away"}},
        {"a retry after a failure was said", true,
         {"publishing: cannot reach the broker at 127.0.0.1:PORT (Connection refused); keeping up to 3 messages "
          "and trying again",
          "publishing: 3 messages not delivered to the broker at 127.0.0.1:PORT before the end, "
          "2 more dropped while it was away"}},
    };
    // clang-format on
    for (const stuck_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = test::free_port();
        std::unique_ptr<test::unanswered_port> nowhere;
        if (!c.refused_first) nowhere = std::make_unique<test::unanswered_port>(port);
        said_lines said;
        ASSERT_NE(bind_publishing(port, "lab/silent", 3, said), nullptr);  // seq 1
        if (c.refused_first) {
            ASSERT_TRUE(eventually([&] { return said.all().size() == 1; }));
            nowhere = std::make_unique<test::unanswered_port>(port);
        }
        ASSERT_EQ(nowhere->error, "");
        ASSERT_TRUE(eventually([&] { return nowhere->connect_waiting(); }));
        for (int i = 0; i < 4; ++i) sample_tick();  // seq 2..5: 2 dropped
        EXPECT_TRUE(pc::unbind()) << "the thread is still inside its connect";
        std::vector<std::string> expected;
        for (std::string line : c.lines) {
            for (size_t at; (at = line.find("PORT")) != std::string::npos;) line.replace(at, 4, std::to_string(port));
            expected.push_back(line);
        }
        EXPECT_EQ(said.all(), expected);
        // The connect is refused at its next SYN; the thread then fails, ends and lets
        // its state go, without a word more.
        nowhere.reset();
        ASSERT_TRUE(eventually([&] { return said.released(); }, 60000));
        EXPECT_EQ(said.all(), expected);
    }
}

TEST(Publisher, TheRetainedStateFollowsTheSettingsAndOnlyWhenTheyChange) {
    test::mosquitto_broker broker;
    ASSERT_TRUE(broker.start()) << broker.error;
    test::mqtt_subscriber sub(broker.port, "lab/state/status");
    ASSERT_TRUE(sub.wait_subscribed());
    said_lines said;
    ASSERT_NE(bind_publishing(broker.port, "lab/state", 100, said), nullptr);
    ASSERT_TRUE(sub.wait_for(1));
    status_panel_update();  // the same settings again: nothing new to tell
    app_state.speed = SPEED_FAST;
    app_state.multiplier = 0.3;
    app_state.port_base = LPT2_BASE;
    // clang-format off
    std::memcpy(app_state.units[0], "\x9C" "x ", 4);  // Ł
    // clang-format on
    status_panel_update();
    ASSERT_TRUE(sub.wait_for(2));
    pc::unbind();
    ASSERT_TRUE(sub.wait_for(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<test::mqtt_message> got = sub.messages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(
        got[0].payload,
        "{\"online\":true,\"state\":\"online\",\"port\":\"LPT1\",\"pace\":\"slow\",\"multiplier\":1,\"unit\":\"V\"}");
    EXPECT_EQ(got[1].payload,
              "{\"online\":true,\"state\":\"online\",\"port\":\"LPT2\",\"pace\":\"fast\","
              "\"multiplier\":0.3,\"unit\":\"\xC5\x81x\"}");
    EXPECT_EQ(test::json_field(got[2].payload, "online"), "false");
    EXPECT_TRUE(said.all().empty());
}

TEST(PublishUrl, FormsAcceptedAndRefused) {
    struct url_case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* topic;
        const char* user;
        const char* password;  // nullptr: none
    };
    const url_case cases[] = {
        {"mqtt://broker.lab/st1", true, false, "broker.lab", 1883, "st1", "", nullptr},
        {"mqtts://broker.lab/lab/st1", true, true, "broker.lab", 8883, "lab/st1", "", nullptr},
        {"mqtt://anna@10.0.0.5:1999/a/b/c", true, false, "10.0.0.5", 1999, "a/b/c", "anna", nullptr},
        {"mqtt://anna:p%40ss%3Aw@host/t", true, false, "host", 1883, "t", "anna", "p@ss:w"},
        {"mqtt://a%20b:@[::1]:1884/t", true, false, "::1", 1884, "t", "a b", ""},
        {"http://host/t", false, false, "", 0, "", "", nullptr},
        {"mqtt://host", false, false, "", 0, "", "", nullptr},
        {"mqtt://host/", false, false, "", 0, "", "", nullptr},
        {"mqtt:///t", false, false, "", 0, "", "", nullptr},
        {"mqtt://host:0/t", false, false, "", 0, "", "", nullptr},
        {"mqtt://host:65536/t", false, false, "", 0, "", "", nullptr},
        {"mqtt://host:/t", false, false, "", 0, "", "", nullptr},
        {"mqtt://host/a/+/b", false, false, "", 0, "", "", nullptr},
        {"mqtt://host/a/#", false, false, "", 0, "", "", nullptr},
        {"mqtt://ho st/t", false, false, "", 0, "", "", nullptr},
        {"mqtt://[::1/t", false, false, "", 0, "", "", nullptr},
        {"mqtt://:secret@host/t", false, false, "", 0, "", "", nullptr},
        {"mqtt://anna:secret%zz@host/t", false, false, "", 0, "", "", nullptr},
    };
    for (const url_case& c : cases) {
        SCOPED_TRACE(c.url);
        pc::mqtt::target t;
        bool in_url = false;
        std::string error;
        ASSERT_EQ(pc::mqtt::parse_url(c.url, t, in_url, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_EQ(error.find("secret"), std::string::npos) << error;
            EXPECT_NE(error.find("mqtt://[USER[:PASSWORD]@]HOST[:PORT]/TOPIC"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(t.tls, c.tls);
        EXPECT_EQ(t.host, c.host);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.topic, c.topic);
        EXPECT_EQ(t.user, c.user);
        EXPECT_EQ(in_url, c.password != nullptr);
        if (c.password) {
            EXPECT_EQ(t.password, c.password);
        }
    }
}

TEST(PublishUrl, WhereThePasswordComesFrom) {
    test::temp_dir dir;
    test::write_file(dir.file("pw"), "from-file\r\nsecond line\n");
    const std::string variable = "QUARLEN_TEST_MQTT_PASSWORD_" + std::to_string(getpid());
    test::scoped_env from_environment(variable.c_str(), "from-environment");
    struct source_case {
        const char* url;
        bool file;
        bool ok;
        const char* password;
        bool warned;
    };
    const source_case cases[] = {
        {"mqtt://anna@host/t", false, true, "from-environment", false},
        {"mqtt://anna@host/t", true, true, "from-file", false},
        {"mqtt://anna:typed@host/t", false, true, "typed", true},
        {"mqtt://anna:typed@host/t", true, false, "", false},
        {"mqtt://host/t", true, false, "", false},  // a password needs a user name
    };
    for (const source_case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.file ? " with a file" : ""));
        pc::options o;
        o.publish = c.url;
        if (c.file) o.publish_password_file = dir.file("pw");
        pc::mqtt::target t;
        std::string warning, error;
        ASSERT_EQ(pc::mqtt::target_from_options(o, variable.c_str(), t, warning, error), c.ok) << error;
        if (!c.ok) continue;
        EXPECT_EQ(t.password, c.password);
        EXPECT_EQ(!warning.empty(), c.warned) << warning;
        EXPECT_EQ(warning.find(c.password), std::string::npos);
    }
}

TEST(PublishText, LabelsInUtf8AndTimesInUtc) {
    EXPECT_EQ(pc::mqtt::json::unit_label("mV "), "mV");
    // clang-format off
    EXPECT_EQ(pc::mqtt::json::unit_label("\xE6" "A"), "\xC2\xB5" "A");        // µA
    EXPECT_EQ(pc::mqtt::json::unit_label("\xF8" "C "), "\xC2\xB0" "C");       // °C
    // clang-format on
    EXPECT_EQ(pc::mqtt::json::unit_label("\x92\xA7\x86"), "\xC5\x82\xC5\xBC\xC4\x85");  // łżą
    EXPECT_EQ(pc::mqtt::json::unit_label("a\"\\"), "a\\\"\\\\");
    EXPECT_EQ(pc::mqtt::json::unit_label("\x01  "), "\\u0001");
    EXPECT_EQ(pc::mqtt::json::utc_time(989238896123456), "2001-05-07T12:34:56.123456Z");
    EXPECT_EQ(pc::mqtt::json::utc_time(0), "1970-01-01T00:00:00.000000Z");
}

}  // namespace
