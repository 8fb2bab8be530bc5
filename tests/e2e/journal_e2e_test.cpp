// The journal through the built station, with real faults: stations killed with SIGKILL
// during RECORD at each pace (headless and in a window) and started again, a journal
// torn in the middle of a record, a disk that fills, a file-size limit and a read-only
// folder during RECORD, and clean ends that leave nothing to recover.
//
// How much a killed station had recorded is read from its memory just before the kill
// (sample_index of app_state), so the table compares the journal with what the station
// really held, and a count taken a second earlier says which readings must be back.
#include "e2e/window_xvfb.h"
#include "pc/journal/journal_format.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace jf = pc::journal_format;
using window_test::seconds_now;
using window_test::sleep_ms;

// LPT1, readout, points, the pace given, multiplier 1.0, label "mV " selected.
std::string config(int speed) { return test::config_text().speed(char('0' + speed)).unit_index('1'); }

std::vector<std::string> headless_args(const std::string& dir, const std::string& script) {
    test::write_file(dir + "/keys.txt", script);
    return {"--video", "headless",  "--journal",      "--lpt1", "sim:ramp",       "--lpt2",
            "none",    "--printer", "file:/dev/null", "--keys", dir + "/keys.txt"};
}

double wall_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

bool parse_journal(const std::string& path, jf::contents& c) {
    const std::string bytes = test::read_file(path);
    std::string error;
    return jf::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c, error);
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Lines of text that contain word.
std::vector<std::string> lines_with(const std::string& text, const std::string& word) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(word) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

// app_state of a running station: where the binary keeps it (nm) plus where the kernel
// loaded the binary (/proc/PID/maps); read with process_vm_readv.
struct station_memory {
    uint64_t address = 0;

    bool locate(pid_t pid) {
        std::string symbols = window_test::command_output(std::string("nm --defined-only ") + QUARLEN_BINARY);
        uint64_t symbol = 0;
        for (const std::string& line : lines_with(symbols, " app_state"))
            if (line.size() > 10 && line.substr(line.size() - 10) == " app_state")
                symbol = std::stoull(line, nullptr, 16);
        char real[4096];
        if (!symbol || !realpath(QUARLEN_BINARY, real)) return false;
        const std::string maps = test::read_file("/proc/" + std::to_string(pid) + "/maps");
        for (const std::string& line : lines_with(maps, real)) {
            // start-end perms offset dev inode path
            unsigned long long start = 0, end = 0, offset = 0;
            char perms[8];
            if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx", &start, &end, perms, &offset) == 4 && offset == 0) {
                address = symbol >= start ? symbol : start + symbol;  // a fixed or a position-independent binary
                return true;
            }
        }
        return false;
    }
    bool read_field(pid_t pid, size_t offset, int16_t& value) const {
        iovec local{&value, sizeof value};
        iovec remote{reinterpret_cast<void*>(address + offset), sizeof value};
        return process_vm_readv(pid, &local, 1, &remote, 1, 0) == ssize_t(sizeof value);
    }
    int recorded(pid_t pid) const {
        int16_t v = -1;
        return read_field(pid, offsetof(app_state_record, sample_index), v) ? v : -1;
    }
    int recording(pid_t pid) const {
        int16_t v = -1;
        return read_field(pid, offsetof(app_state_record, recording), v) ? v : -1;
    }
};

// What a kill found: the count a second before it, the count at it, the time of it.
struct kill_record {
    int count_before = -1;  // readings recorded a second (and a little) before the kill
    int recorded = -1;  // readings recorded when the station was stopped for the kill
    int recording = -1;  // RECORD was on then
    double at = 0;  // wall-clock time of the kill
    bool ok = false;
    std::string problem;
};

// Waits for RECORD's journal, lets the station record for `seconds`, counts a second
// before the end, then stops the station, counts again and kills it with SIGKILL.
kill_record kill_during_record(window_test::background_run& station, const std::string& dir, double seconds) {
    kill_record k;
    for (double give_up = seconds_now() + 30; !exists(dir + "/QUARLEN.JNL"); sleep_ms(1)) {
        if (seconds_now() > give_up) {
            k.problem = "no journal appeared";
            return k;
        }
    }
    station_memory memory;
    if (!memory.locate(station.pid)) {
        k.problem = "app_state not found in the running station";
        return k;
    }
    const double end = seconds_now() + seconds;
    k.count_before = 0;  // a kill within the first second promises nothing
    if (seconds > 1.05) {
        while (seconds_now() < end - 1.05) sleep_ms(1);
        k.count_before = memory.recorded(station.pid);
    }
    while (seconds_now() < end) sleep_ms(1);
    kill(station.pid, SIGSTOP);
    int status = 0;
    waitpid(station.pid, &status, WUNTRACED);
    k.at = wall_now();
    k.recorded = memory.recorded(station.pid);
    k.recording = memory.recording(station.pid);
    kill(station.pid, SIGKILL);
    station.wait_for_end(10);
    k.ok = k.count_before >= 0 && k.recorded >= 0;
    if (!k.ok) k.problem = "the station's memory could not be read";
    return k;
}

struct restart_result {
    test::run_result run;
    std::string saved;  // what F2 saved right after the start, in IDLE
    std::string played;  // what F2 saved after F5 played the recording through
};

// The station started again in the folder, at the fast pace: F2 at once saves the
// recording as it stands, then F5 plays it and F2 saves what was played.
restart_result restart_and_save(const std::string& dir, int readings) {
    test::write_file(dir + "/QUARLEN.CFG", config(2));
    std::remove((dir + "/saved.rec").c_str());
    std::remove((dir + "/played.rec").c_str());
    restart_result r;
    r.run = test::run_quarlen(
        dir, headless_args(dir, "F2 \"saved.rec\" Enter Space F5 wait:" + std::to_string(readings + 20) +
                                    " F2 \"played.rec\" Enter Space F10 \"n\""));
    r.saved = test::read_file(dir + "/saved.rec");
    r.played = test::read_file(dir + "/played.rec");
    return r;
}

// The pace's interval on the station's clock: the waits and a little more. The real
// clock of a window run absorbs the work of a pass into the next wait, so there an
// interval may also come out a little short; the fast pace has no waits.
struct interval_bounds {
    double low, high;
};
interval_bounds bounds(int speed, bool window) {
    const double nominal[] = {9.0, 0.9, 0.0};
    if (speed == 2) return {0.0, window ? 2.0 : 0.001};
    return window ? interval_bounds{nominal[speed] - 0.02, nominal[speed] + 0.5}
                  : interval_bounds{nominal[speed], nominal[speed] + 0.05};
}

struct kill_row {
    std::string run;
    int speed;
    kill_record kill;
    size_t recovered;
    double newest_age;
};

// Checks a killed station's journal and its recovery, filling in the table row.
void check_kill_and_recovery(const std::string& dir, bool window, kill_row& row) {
    SCOPED_TRACE(row.run + " pace " + std::to_string(row.speed));
    const kill_record& k = row.kill;
    const int speed = row.speed;
    EXPECT_TRUE(k.ok) << k.problem;
    EXPECT_EQ(k.recording, 1) << "the kill came during RECORD";
    jf::contents c;
    EXPECT_TRUE(parse_journal(dir + "/QUARLEN.JNL", c));
    const size_t n = c.readings.size();
    row.recovered = n;
    EXPECT_FALSE(c.stopped.present);
    EXPECT_FALSE(c.closed.present);
    // Every reading stored a second before the kill is in the journal; none is invented.
    EXPECT_GE(int(n), k.count_before);
    EXPECT_LE(int(n), k.recorded);
    if (n > 0) row.newest_age = k.at - double(c.readings.back().wall_us) / 1e6;

    // Values: the ramp climbs by 2 from one conversion to the next, one per reading.
    // Times: each interval is the pace's; the wall clock never runs ahead of the kill.
    const interval_bounds b = bounds(speed, window);
    for (size_t i = 1; i < n; ++i) {
        const jf::reading& r = c.readings[i];
        const jf::reading& p = c.readings[i - 1];
        ASSERT_EQ(r.value, (p.value + 2) % 256) << "reading " << i;
        const double interval = double(r.offset_us - p.offset_us) / 1e6;
        ASSERT_GE(interval, b.low) << "reading " << i;
        ASSERT_LE(interval, b.high) << "reading " << i;
        ASSERT_GE(r.wall_us, p.wall_us) << "reading " << i;
        if (window) {
            // On the real clock both times measure the same interval.
            ASSERT_NEAR(double(r.wall_us - p.wall_us) / 1e6, interval, 0.05) << "reading " << i;
        }
    }
    if (n > 0) {
        EXPECT_GE(c.readings.front().wall_us, c.head.start_wall_us);
        EXPECT_LE(double(c.readings.back().wall_us) / 1e6, k.at);
    }
    EXPECT_EQ(c.head.settings.speed, speed);
    EXPECT_EQ(c.head.clock, window ? jf::REAL_CLOCK : jf::VIRTUAL_CLOCK);

    // The next start recovers exactly those readings, says so, and keeps the journal aside.
    restart_result again = restart_and_save(dir, int(n));
    EXPECT_EQ(again.run.status, 0) << again.run.err;
    const std::vector<std::string> said = lines_with(again.run.err, "journal");
    EXPECT_EQ(said.size(), 1u) << again.run.err;
    if (n > 0) {
        EXPECT_NE(again.run.err.find("recovered " + std::to_string(n) + " reading"), std::string::npos)
            << again.run.err;
        EXPECT_NE(again.run.err.find("(the journal ends during RECORD)"), std::string::npos) << again.run.err;
    } else {
        EXPECT_NE(again.run.err.find("it holds no reading"), std::string::npos) << again.run.err;
    }
    std::string values;
    for (const jf::reading& r : c.readings) values += char(r.value);
    EXPECT_EQ(again.saved, values);
    EXPECT_EQ(again.played, values);
    EXPECT_TRUE(exists(dir + "/QUARLEN.JNL.1"));
    EXPECT_FALSE(exists(dir + "/QUARLEN.JNL"));
}

void print_rows(const std::vector<kill_row>& rows) {
    const char* const paces[] = {"recorder", "slow", "fast"};
    for (const kill_row& r : rows)
        std::printf("kill table: %-18s %-8s recorded %5d (a second before: %5d) recovered %5zu newest age %.3f s\n",
                    r.run.c_str(), paces[r.speed], r.kill.recorded, r.kill.count_before, r.recovered, r.newest_age);
}

// RECORD for the whole of a long wait, so the kill always comes during RECORD.
const char* const RECORD_ON = "F4 wait:1000000000 F4 F10 \"n\"";

// On the virtual clock a headless run goes far faster than real time: the slow and the
// fast pace fill the buffer within a fifth of a second, so each is killed once after a
// second (a full buffer, RECORD still on) and once at once, with readings still queued.
TEST(JournalRun, HeadlessStationsKilledDuringRecordGiveBackEveryReadingUpToTheirLastSecond) {
    struct kill_case {
        const char* run;
        int speed;
        double seconds;
    };
    const kill_case cases[] = {
        {"headless", 0, 1.1},           {"headless", 1, 1.1},           {"headless", 2, 1.1},
        {"headless, at once", 1, 0.02}, {"headless, at once", 2, 0.02},
    };
    std::vector<kill_row> rows;
    for (const kill_case& c : cases) {
        test::temp_dir dir;
        test::write_file(dir.file("QUARLEN.CFG"), config(c.speed));
        window_test::background_run station(QUARLEN_BINARY, dir.path, headless_args(dir.path, RECORD_ON));
        rows.push_back({c.run, c.speed, kill_during_record(station, dir.path, c.seconds), 0, 0});
        check_kill_and_recovery(dir.path, false, rows.back());
    }
    print_rows(rows);
}

TEST(JournalRun, WindowStationsKilledDuringRecordGiveBackEveryReadingUpToTheirLastSecond) {
    if (!window_test::have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    window_test::xvfb server;
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    // The three paces at once, each for long enough to take a few readings: two at the
    // recorder pace (9 s apart), four at the slow one.
    const double seconds[] = {19.5, 4.2, 1.5};
    test::temp_dir dirs[3];
    std::unique_ptr<window_test::background_run> stations[3];
    kill_record kills[3];
    std::thread killers[3];
    for (int speed = 0; speed < 3; ++speed) {
        test::write_file(dirs[speed].file("QUARLEN.CFG"), config(speed));
        std::vector<std::string> args = headless_args(dirs[speed].path, RECORD_ON);
        args[1] = "window";
        args.erase(args.begin() + 2);  // a window run keeps its journal without being asked
        args.insert(args.end(), {"--scale", "1"});
        stations[speed] = std::make_unique<window_test::background_run>(
            QUARLEN_BINARY, dirs[speed].path, args, std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"});
        killers[speed] = std::thread(
            [&, speed] { kills[speed] = kill_during_record(*stations[speed], dirs[speed].path, seconds[speed]); });
    }
    for (std::thread& t : killers) t.join();
    std::vector<kill_row> rows;
    for (int speed = 0; speed < 3; ++speed) {
        rows.push_back({"window", speed, kills[speed], 0, 0});
        check_kill_and_recovery(dirs[speed].path, true, rows.back());
    }
    print_rows(rows);
}

// The X server goes away during RECORD: the station ends as its window closing makes it
// end, but its recording was not given up by anyone, so the journal stays open and the
// next start gives it back.
TEST(JournalRun, AStationThatLostItsDisplayDuringRecordLeavesItsJournalToBeRecovered) {
    if (!window_test::have_program("Xvfb") || !window_test::have_program("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool missing";
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config(1));
    // The window's own keyboard, and no terminal: the exit prompt meets the end of stdin.
    std::vector<std::string> args = {"--video",  "window", "--scale", "1",         "--lpt1",
                                     "sim:ramp", "--lpt2", "none",    "--printer", "file:/dev/null"};
    jf::contents c;
    int status = -1;
    {
        window_test::xvfb server;
        ASSERT_TRUE(server.ok()) << "Xvfb did not start";
        window_test::background_run station(QUARLEN_BINARY, dir.path, args,
                                            std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"});
        station.close_stdin();
        const unsigned long window = window_test::find_station_window();
        ASSERT_NE(window, 0u) << "no window";
        ASSERT_TRUE(window_test::send_keys(window, "F4"));
        for (double give_up = seconds_now() + 30;
             !(parse_journal(dir.file("QUARLEN.JNL"), c) && c.readings.size() >= 2); sleep_ms(20))
            ASSERT_LT(seconds_now(), give_up) << "RECORD took no readings";
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        server.pid = -1;
        ASSERT_TRUE(station.wait_for_end(30)) << "the station went on without its display";
        status = station.status;
        const std::string err = test::read_file(station.err_path);
        const std::vector<std::string> said = lines_with(err, "journal");
        ASSERT_EQ(said.size(), 1u) << err;
        EXPECT_NE(said[0].find("left open: the station lost its display; the next start gives the recording back"),
                  std::string::npos)
            << said[0];
    }
    EXPECT_NE(status, -1) << "the station ended by itself";
    ASSERT_TRUE(parse_journal(dir.file("QUARLEN.JNL"), c));
    EXPECT_FALSE(c.closed.present);
    restart_result again = restart_and_save(dir.path, int(c.readings.size()));
    EXPECT_NE(again.run.err.find("recovered " + std::to_string(c.readings.size()) + " readings"), std::string::npos)
        << again.run.err;
    EXPECT_EQ(again.saved.size(), c.readings.size());
    EXPECT_EQ(again.played.size(), c.readings.size());
}

// Killed after RECORD stopped, with the end of the journal torn in the middle of its last
// reading (as a write cut short by a power cut leaves it): the whole readings come back.
TEST(JournalRun, AJournalTornInTheMiddleOfARecordGivesBackTheWholeRecordsBeforeIt) {
    test::temp_dir dir;
    test::write_file(dir.file("QUARLEN.CFG"), config(1));
    {
        window_test::background_run station(QUARLEN_BINARY, dir.path,
                                            headless_args(dir.path, "F4 wait:9000 F4 wait:1000000000 F10 \"n\""));
        jf::contents c;
        for (double give_up = seconds_now() + 30; !(parse_journal(dir.file("QUARLEN.JNL"), c) && c.stopped.present);
             sleep_ms(5))
            ASSERT_LT(seconds_now(), give_up) << "RECORD did not stop";
        kill(station.pid, SIGKILL);
        station.wait_for_end(10);
    }
    jf::contents whole;
    ASSERT_TRUE(parse_journal(dir.file("QUARLEN.JNL"), whole));
    ASSERT_EQ(whole.readings.size(), 10u);  // nine waits of 900 ms, and the one the key cut short
    std::string bytes = test::read_file(dir.file("QUARLEN.JNL"));
    bytes.resize(jf::HEADER_SIZE + 9 * jf::RECORD_SIZE + 17);  // the tenth reading torn
    test::write_file(dir.file("QUARLEN.JNL"), bytes);

    restart_result again = restart_and_save(dir.path, 9);
    EXPECT_EQ(again.run.status, 0) << again.run.err;
    EXPECT_NE(again.run.err.find("recovered 9 readings"), std::string::npos) << again.run.err;
    EXPECT_NE(again.run.err.find("17 bytes of a torn or damaged end left out"), std::string::npos) << again.run.err;
    std::string values;
    for (size_t i = 0; i < 9; ++i) values += char(whole.readings[i].value);
    EXPECT_EQ(again.saved, values);
    EXPECT_EQ(again.played, values);
}

// Ends that close the journal: nothing is recovered at the next start and the journal
// stays where it is.
TEST(JournalRun, AfterACleanEndTheNextStartRecoversNothing) {
    struct end_case {
        const char* what;
        const char* script;
        bool stopped_by_key;
    };
    const end_case cases[] = {
        {"F10 during RECORD", "F4 wait:50 F10 \"n\"", false},
        {"F10 after RECORD stopped", "F4 wait:50 F4 F10 \"n\"", true},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        test::write_file(dir.file("QUARLEN.CFG"), config(2));
        test::run_result first = test::run_quarlen(dir.path, headless_args(dir.path, c.script));
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(lines_with(first.err, "journal"), std::vector<std::string>{});
        jf::contents j;
        ASSERT_TRUE(parse_journal(dir.file("QUARLEN.JNL"), j));
        EXPECT_GT(j.readings.size(), 0u);
        EXPECT_TRUE(j.stopped.present);
        EXPECT_EQ(j.stopped.how, c.stopped_by_key ? jf::STOP_BY_KEY : jf::STOP_AT_END);
        EXPECT_TRUE(j.closed.present);

        restart_result again = restart_and_save(dir.path, 0);
        EXPECT_EQ(again.run.status, 0) << again.run.err;
        EXPECT_EQ(lines_with(again.run.err, "journal"), std::vector<std::string>{});
        EXPECT_EQ(again.saved, "") << "nothing was loaded";
        EXPECT_EQ(again.played, "") << "nothing was loaded to play";
        EXPECT_TRUE(exists(dir.file("QUARLEN.JNL")));
        EXPECT_FALSE(exists(dir.file("QUARLEN.JNL.1")));
    }
}

// Runs fn in a child process that has the folder `dir` as a private tmpfs of `kib` KiB
// (read-only once prepare has run, if asked): a mount namespace of its own, with a user
// namespace where the test is not root. False (with the child's output) when this
// machine allows neither.
bool in_private_tmpfs(const std::string& dir, int kib, bool read_only, const std::function<void()>& prepare,
                      const std::function<void()>& fn, test::run_result& result) {
    result = test::run_in_child([&] {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                std::printf("no-namespace\n");
                return;
            }
            test::write_file("/proc/self/setgroups", "deny");
            test::write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            test::write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        const std::string size = "size=" + std::to_string(kib) + "k";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            std::printf("no-namespace\n");
            return;
        }
        prepare();
        if (read_only && mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            std::printf("no-namespace\n");
            return;
        }
        fn();
    });
    return result.out.find("no-namespace") == std::string::npos;
}

// RECORD at the fast pace fills the whole buffer, then F2 saves it beside the folder.
const char* const RECORD_AND_SAVE = "F4 wait:500 F4 F2 \"../rec.bin\" Enter Space F10 \"n\"";

// The disk fills, or the file-size limit is reached, during RECORD: the journal stops
// with one line naming the cause, the station records and saves all 10000 readings as
// before, and the journal keeps the readings it had written.
TEST(JournalRun, AFullDiskOrAFileSizeLimitStopsTheJournalWithOneLineAndTheStationGoesOn) {
    struct fault_case {
        const char* what;
        bool tmpfs;  // else a file-size limit
        const char* cause;
    };
    const fault_case cases[] = {
        {"a full disk (a 64 KiB tmpfs)", true, "No space left on device"},
        {"a file-size limit of 64 KiB", false, "File too large"},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir outside;
        const std::string dir = outside.file("station");
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const std::string err_copy = outside.file("stderr");
        const std::string journal_copy = outside.file("journal");
        auto run = [&] {
            test::run_result r = test::run_quarlen(dir, headless_args(outside.path, RECORD_AND_SAVE));
            test::write_file(err_copy, std::to_string(r.status) + "\n" + r.err);
            test::write_file(journal_copy, test::read_file(dir + "/QUARLEN.JNL"));
        };
        auto prepare = [&] { test::write_file(dir + "/QUARLEN.CFG", config(2)); };
        test::run_result child;
        if (c.tmpfs) {
            if (!in_private_tmpfs(dir, 64, false, prepare, run, child)) {
                std::printf("skipped: %s: no private mount here\n", c.what);
                continue;
            }
        } else {
            prepare();
            child = test::run_in_child([&] {
                rlimit limit{64 * 1024, 64 * 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
                run();
            });
        }
        ASSERT_EQ(child.status, 99) << child.out << child.err;
        const std::string report = test::read_file(err_copy);
        ASSERT_EQ(report.substr(0, 2), "0\n") << report;
        const std::vector<std::string> said = lines_with(report, "journal");
        ASSERT_EQ(said.size(), 1u) << report;
        EXPECT_NE(said[0].find("stopped after "), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(c.cause), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("the recording goes on in memory"), std::string::npos) << said[0];

        const std::string saved = test::read_file(outside.file("rec.bin"));
        ASSERT_EQ(saved.size(), 10000u);
        for (size_t i = 1; i < saved.size(); ++i) ASSERT_EQ(uint8_t(saved[i]), (uint8_t(saved[i - 1]) + 2) % 256) << i;
        const std::string bytes = test::read_file(journal_copy);
        jf::contents j;
        std::string error;
        ASSERT_TRUE(jf::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), j, error)) << error;
        EXPECT_GT(j.readings.size(), 1000u);
        EXPECT_LT(j.readings.size(), 2100u);
        EXPECT_EQ(j.trailing_bytes, 0u);
        for (size_t i = 0; i < j.readings.size(); ++i) ASSERT_EQ(j.readings[i].value, uint8_t(saved[i])) << i;
        EXPECT_NE(said[0].find("stopped after " + std::to_string(j.readings.size()) + " readings"), std::string::npos)
            << said[0];
    }
}

// A folder the station may read but not write: RECORD runs without a journal, which one
// line says, and the recording is saved whole elsewhere.
TEST(JournalRun, InAReadOnlyFolderRecordGoesOnWithoutAJournalAndOneLineSaysWhy) {
    test::temp_dir outside;
    const std::string dir = outside.file("station");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    test::run_result child;
    const bool ran = in_private_tmpfs(
        dir, 64, true, [&] { test::write_file(dir + "/QUARLEN.CFG", config(2)); },
        [&] {
            test::run_result r = test::run_quarlen(dir, headless_args(outside.path, RECORD_AND_SAVE));
            test::write_file(outside.file("stderr"), std::to_string(r.status) + "\n" + r.err);
        },
        child);
    if (!ran) GTEST_SKIP() << "no private mount here";
    ASSERT_EQ(child.status, 99) << child.out << child.err;
    const std::string report = test::read_file(outside.file("stderr"));
    ASSERT_EQ(report.substr(0, 2), "0\n") << report;
    const std::vector<std::string> said = lines_with(report, "journal");
    ASSERT_EQ(said.size(), 1u) << report;
    EXPECT_NE(said[0].find(dir + "/QUARLEN.JNL cannot be made: Read-only file system; this recording goes on "
                                 "without a journal"),
              std::string::npos)
        << said[0];
    EXPECT_EQ(test::read_file(outside.file("rec.bin")).size(), 10000u);
}

}  // namespace
