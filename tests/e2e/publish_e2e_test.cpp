// --publish end to end: the station's binary, a private mosquitto, a subscriber. What the
// broker hands on is checked against what the station did: the readings of a key script
// on the headless clock, the recording saved with F2, the file played with F5.
#include "support/headless_pc.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const WILL = "{\"online\":false,\"state\":\"offline\"}";

// LPT1, readout, the given pace and multiplier in tenths; label 1 "µA" (Mazovia 0xE6) selected.
std::string config(char speed, const std::string& tenths = "015") {
    // clang-format off
    return test::config_text().speed(speed).multiplier(tenths).units("V  ", "\xE6" "A ", "A  ", "mA ", "kW ").unit_index('1');
    // clang-format on
}

std::vector<std::string> station_args(const std::string& dir, const std::string& lpt1, const std::string& script,
                                      const std::vector<std::string>& publish) {
    test::write_file(dir + "/keys.txt", script);
    // clang-format off
    std::vector<std::string> args = {"--video", "headless", "--lpt1", lpt1, "--lpt2", "none",
                                     "--printer", "file:/dev/null", "--keys", dir + "/keys.txt"};
    // clang-format on
    args.insert(args.end(), publish.begin(), publish.end());
    return args;
}

std::string url(int port, const std::string& topic) { return "mqtt://127.0.0.1:" + std::to_string(port) + "/" + topic; }

// Microseconds since the epoch from 2001-05-07T12:34:56.123456Z.
int64_t utc_us(const std::string& t) {
    std::tm tm{};
    int micros = 0;
    if (std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%d.%6dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec, &micros) != 7 ||
        t.size() != 27)
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return int64_t(timegm(&tm)) * 1000000 + micros;
}

std::string fixed3(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

long number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

int line_count(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// stderr without the line that names the simulated card every run here uses.
std::string without_card_line(const std::string& err) {
    std::string out;
    size_t start = 0;
    while (start < err.size()) {
        const size_t end = err.find('\n', start);
        const std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        if (line.find("is a simulated converter card") == std::string::npos) out += line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

TEST(PublishRun, RecorderPaceEveryReadingWithItsTimeAndTheStationsState) {
    test::mosquitto_broker broker;
    ASSERT_TRUE(broker.start()) << broker.error;
    test::mqtt_subscriber sub(broker.port, "lab/st1/#");
    ASSERT_TRUE(sub.wait_subscribed());
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config('0'));
    // Readings at 0, 9, 18, 27 and 36 s of the headless clock, and one more when the
    // offered F10 cuts the fifth wait short at 40 s.
    test::run_result run = test::run_quarlen(dir.path, station_args(dir.path, "sim:ramp", "wait:40000 F10 \"n\"",
                                                                    {"--publish", url(broker.port, "lab/st1")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(without_card_line(run.err), "");
    ASSERT_TRUE(sub.wait_for(6, "lab/st1/reading"));
    ASSERT_TRUE(sub.wait_for(2, "lab/st1/status"));
    const std::vector<test::mqtt_message> readings = sub.messages("lab/st1/reading");
    ASSERT_EQ(readings.size(), 6u);
    std::printf("first reading message: %s\n", readings[0].payload.c_str());
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(readings[i].payload);
        const std::string& m = readings[i].payload;
        const int raw = int(2 * i);  // the ramp
        EXPECT_EQ(test::json_field(m, "raw"), std::to_string(raw));
        EXPECT_EQ(test::json_field(m, "scaled"), fixed3(raw * 1.5 / 51.0));
        // clang-format off
        EXPECT_EQ(test::json_field(m, "unit"), "\xC2\xB5" "A");  // µ in UTF-8
        // clang-format on
        EXPECT_EQ(test::json_field(m, "mode"), "live");
        EXPECT_EQ(test::json_field(m, "seq"), std::to_string(i + 1));
        EXPECT_EQ(test::json_field(m, "count"), "") << "the recorder pace sends each reading alone";
        if (i == 0) continue;
        const int64_t step =
            utc_us(test::json_field(m, "time")) - utc_us(test::json_field(readings[i - 1].payload, "time"));
        if (i < 5) {
            EXPECT_GE(step, 9000000);  // 9000 waits of 1 ms, and the key tests and port accesses
            EXPECT_LT(step, 9010000);
        } else {
            EXPECT_LT(step, 4000000);
        }
    }
    const std::vector<test::mqtt_message> status = sub.messages("lab/st1/status");
    // clang-format off
    EXPECT_EQ(status.front().payload,
              "{\"online\":true,\"state\":\"online\",\"port\":\"LPT1\",\"pace\":\"recorder\",\"multiplier\":1.5,"
              "\"unit\":\"\xC2\xB5" "A\"}");
    EXPECT_EQ(status.back().payload,
              "{\"online\":false,\"state\":\"offline\",\"port\":\"LPT1\",\"pace\":\"recorder\",\"multiplier\":1.5,"
              "\"unit\":\"\xC2\xB5" "A\"}");
    // clang-format on
    // The state stays on the broker for whoever subscribes later.
    test::mqtt_subscriber late(broker.port, "lab/st1/status");
    ASSERT_TRUE(late.wait_for(1));
    EXPECT_TRUE(late.messages()[0].retained);
    EXPECT_EQ(late.messages()[0].payload, status.back().payload);
}

TEST(PublishRun, FastPaceCombinesReadingsAndTheirFiguresMatchTheSavedRecording) {
    test::mosquitto_broker broker;
    ASSERT_TRUE(broker.start()) << broker.error;
    test::mqtt_subscriber sub(broker.port, "lab/fast/reading");
    ASSERT_TRUE(sub.wait_subscribed());
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config('2'));
    // About 38000 readings a second of the headless clock: 60 ms live, 200 ms RECORD,
    // the save, 60 ms live.
    test::run_result run =
        test::run_quarlen(dir.path, station_args(dir.path, "sim:wave",
                                                 "wait:60 F4 wait:200 F4 F2 \"fast.rec\" Enter Space wait:60 F10 \"n\"",
                                                 {"--publish", url(broker.port, "lab/fast")}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string recording = test::read_file(dir.file("fast.rec"));
    ASSERT_GT(recording.size(), 5000u);
    ASSERT_LT(recording.size(), 10000u) << "the buffer must not fill, or shown readings go unstored";
    // The end-of-run state comes after the last reading message, so once the subscriber
    // has as many messages as seq says, all are in.
    ASSERT_TRUE(sub.wait_for(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<test::mqtt_message> got = sub.messages();
    ASSERT_EQ(test::json_field(got.back().payload, "seq"), std::to_string(got.size()));
    std::printf("%zu messages for 320 ms of readings; a RECORD one: %s\n", got.size(), got[3].payload.c_str());

    size_t next = 0;  // the first reading of the recording not yet matched
    int record_messages = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string& m = got[i].payload;
        SCOPED_TRACE(m);
        const int64_t first = utc_us(test::json_field(m, "first")), last = utc_us(test::json_field(m, "time"));
        ASSERT_GE(first, 0);
        EXPECT_LT(last - first, 50000) << "one message spans less than 50 ms";
        if (i > 0 && test::json_field(got[i - 1].payload, "mode") == test::json_field(m, "mode")) {
            EXPECT_GE(first - utc_us(test::json_field(got[i - 1].payload, "first")), 50000)
                << "at most 20 messages a second";
        }
        if (test::json_field(m, "mode") != "record") continue;
        ++record_messages;
        const long count = number(test::json_field(m, "count"));
        ASSERT_LE(next + size_t(count), recording.size());
        int lo = 255, hi = 0;
        long sum = 0;
        for (size_t k = next; k < next + size_t(count); ++k) {
            const int v = uint8_t(recording[k]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
        next += size_t(count);
        EXPECT_EQ(number(test::json_field(m, "min")), lo);
        EXPECT_EQ(number(test::json_field(m, "max")), hi);
        EXPECT_EQ(test::json_field(m, "mean"), fixed3(double(sum) / double(count)));
        EXPECT_EQ(test::json_field(m, "scaled_max"), fixed3(hi * 1.5 / 51.0));
    }
    EXPECT_EQ(next, recording.size()) << "the RECORD messages hold every stored reading once";
    EXPECT_GE(record_messages, 4);
    EXPECT_LE(record_messages, 5);
}

TEST(PublishRun, PlaybackSendsTheFilesReadingsInOrderAndNothingPastItsEnd) {
    test::mosquitto_broker broker;
    ASSERT_TRUE(broker.start()) << broker.error;
    test::mqtt_subscriber sub(broker.port, "lab/play/reading");
    ASSERT_TRUE(sub.wait_subscribed());
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config('1', "010"));
    const std::string bytes = {10, 20, char(254), 0, char(128), 7, 99};
    test::write_file(dir.file("play.rec"), bytes);
    // The slow pace: a played reading every 901 ms; 9 s play the file and stay at its end.
    test::run_result run = test::run_quarlen(
        dir.path, station_args(dir.path, "sim:const:50", "F3 \"play.rec\" Enter Space F5 wait:9000 F10 \"n\"",
                               {"--publish", url(broker.port, "lab/play")}));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(sub.wait_for(1 + bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::string> played;
    for (const test::mqtt_message& m : sub.messages()) {
        if (test::json_field(m.payload, "mode") == "playback") played.push_back(test::json_field(m.payload, "raw"));
        else EXPECT_EQ(test::json_field(m.payload, "raw"), "50") << m.payload;
    }
    std::vector<std::string> expected;
    for (char b : bytes) expected.push_back(std::to_string(uint8_t(b)));
    EXPECT_EQ(played, expected);
    for (const test::mqtt_message& m : sub.messages())
        if (test::json_field(m.payload, "mode") == "playback") {
            std::printf("%zu messages; a PLAYBACK one: %s\n", sub.messages().size(), m.payload.c_str());
            break;
        }
}

TEST(PublishRun, TheLastWillSaysOfflineWhenTheStationIsKilled) {
    test::mosquitto_broker broker;
    ASSERT_TRUE(broker.start()) << broker.error;
    test::mqtt_subscriber sub(broker.port, "lab/will/#");
    ASSERT_TRUE(sub.wait_subscribed());
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config('1'));
    // Keys from a pipe that stays open: the station runs until it is killed.
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    const std::string publish = url(broker.port, "lab/will");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(keys[0], 0);
        close(keys[1]);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        execl(QUARLEN_BINARY, QUARLEN_BINARY, "--video", "headless", "--lpt1", "sim:const:80", "--lpt2", "none",
              "--printer", "file:/dev/null", "--publish", publish.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(keys[0]);
    const bool online = sub.wait_for(1, "lab/will/status") && sub.wait_for(1, "lab/will/reading");
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(keys[1]);
    ASSERT_TRUE(online);
    EXPECT_EQ(test::json_field(sub.messages("lab/will/status")[0].payload, "online"), "true");
    ASSERT_TRUE(sub.wait_for(2, "lab/will/status"));
    EXPECT_EQ(sub.messages("lab/will/status")[1].payload, WILL);
    test::mqtt_subscriber late(broker.port, "lab/will/status");
    ASSERT_TRUE(late.wait_for(1));
    EXPECT_TRUE(late.messages()[0].retained);
    EXPECT_EQ(late.messages()[0].payload, WILL);
}

TEST(PublishRun, LoginsAndTlsEachSayClearlyWhatHappenedAndTheStationRunsOn) {
    test::mosquitto_broker broker(true, true);
    ASSERT_TRUE(broker.start()) << broker.error;
    test::mqtt_subscriber sub(broker.port, "#");
    ASSERT_TRUE(sub.wait_subscribed());
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config('1'));
    test::write_file(dir.file("password"), std::string(test::mosquitto_broker::PASSWORD) + "\n");
    const std::string auth = "station@127.0.0.1:" + std::to_string(broker.auth_port);
    const std::string tls = "mqtts://localhost:" + std::to_string(broker.tls_port);
    const std::string nobody = "127.0.0.1:" + std::to_string(test::free_port());
    struct login_case {
        const char* name;
        std::vector<std::string> publish;
        const char* variable;  // QUARLEN_MQTT_PASSWORD for the run
        bool delivered;
        const char* said;  // the one stderr line, or "" for none
        const char* probe_said;
    };
    // clang-format off
    const login_case cases[] = {
        {"t1", {"--publish", "mqtt://" + auth + "/t1", "--publish-password-file", dir.file("password")}, "", true, "",
         "answers: the login of user 'station' accepted"},
        {"t2", {"--publish", "mqtt://station:right%20horse%20battery@127.0.0.1:" + std::to_string(broker.auth_port) + "/t2"},
         "", true, "warning: the password in --publish can be read by every user", "answers: the login"},
        {"t3", {"--publish", "mqtt://" + auth + "/t3"}, test::mosquitto_broker::PASSWORD, true, "", "answers: the login"},
        {"t4", {"--publish", "mqtt://" + auth + "/t4"}, "wrong", false,
         "refused the login of user 'station' (Connection Refused: not authorised.)", "refuses the login"},
        {"t5", {"--publish", tls + "/t5", "--publish-ca", broker.ca_file}, "", true, "",
         "over TLS with a verified certificate"},
        {"t6", {"--publish", tls + "/t6"}, "", false, "no TLS connection to the broker", "no TLS connection"},
        {"t7", {"--publish", "mqtt://" + nobody + "/t7"}, "", false, "cannot reach the broker at ",
         "does not answer: Connection refused"},
    };
    // clang-format on
    for (const login_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for one case and put back as it was; an empty value is no variable.
        test::scoped_env password("QUARLEN_MQTT_PASSWORD", *c.variable ? c.variable : nullptr);
        test::run_result run =
            test::run_quarlen(dir.path, station_args(dir.path, "sim:const:40", "wait:2000 F10 \"n\"", c.publish));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string err = without_card_line(run.err);
        EXPECT_EQ(err.find(test::mosquitto_broker::PASSWORD), std::string::npos) << "never the password";
        const std::string topic = std::string(c.name) + "/reading";
        // Under valgrind a connection (a TLS handshake above all) can still be on its way
        // when the end's wait runs out: the station then says what was left undelivered,
        // and every line it writes is still one of its own.
        const bool unfinished = test::under_valgrind() && err.find(" before the end") != std::string::npos;
        if (c.delivered && !unfinished) {
            EXPECT_TRUE(sub.wait_for(3, topic)) << run.err;
        }
        if (unfinished) {
            for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1)
                EXPECT_EQ(err.compare(at, 9, "quarlen: "), 0) << err;
            std::printf("%s: the connection attempt had not finished at the end\n", c.name);
        } else if (*c.said) {
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
            // One line for the trouble; one more where readings were left undelivered.
            EXPECT_EQ(line_count(err), c.delivered || std::string(c.name) == "t4" ? 1 : 2) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        std::printf("%s: stderr: %s", c.name, err.empty() ? "(nothing)\n" : err.c_str());

        std::vector<std::string> probe = {"--probe", "--lpt1", "none", "--printer", "file:/dev/null"};
        probe.insert(probe.end(), c.publish.begin(), c.publish.end());
        test::run_result asked = test::run_quarlen(dir.path, probe);
        EXPECT_EQ(asked.status, 0) << asked.err;
        EXPECT_NE(asked.out.find(c.probe_said), std::string::npos) << asked.out;
        EXPECT_EQ(asked.out.find(test::mosquitto_broker::PASSWORD), std::string::npos);
    }
    for (const char* t : {"t4/reading", "t6/reading", "t7/reading"}) EXPECT_TRUE(sub.messages(t).empty()) << t;
}

// A broker host that has gone from the network: the connect hangs past the end's wait,
// the station says so once and ends on time with its status.
TEST(PublishRun, ABrokerThatNeverAnswersIsToldOnceAndTheStationEnds) {
    test::unanswered_port nowhere;
    ASSERT_EQ(nowhere.error, "");
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config('1'));
    test::run_result run = test::run_quarlen(dir.path, station_args(dir.path, "sim:const:40", "wait:2000 F10 \"n\"",
                                                                    {"--publish", url(nowhere.port, "gone")}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(without_card_line(run.err),
              "quarlen: publishing: the broker at 127.0.0.1:" + std::to_string(nowhere.port) +
                  " did not answer before the end; 4 messages not delivered\n");
}

TEST(PublishRun, TheStationDoesNotNeedLibmosquittoToStart) {
    FILE* p = popen(("readelf -d '" + std::string(QUARLEN_BINARY) + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string dynamic;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) dynamic.append(buf, n);
    ASSERT_EQ(pclose(p), 0);
    EXPECT_NE(dynamic.find("NEEDED"), std::string::npos);
    EXPECT_EQ(dynamic.find("mosquitto"), std::string::npos) << dynamic;
}

}  // namespace
