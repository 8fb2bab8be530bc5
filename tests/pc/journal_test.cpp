// The journal of a recording, in process: what a recording puts in QUARLEN.JNL, what a
// reader makes of a torn or damaged file, which journals the next start recovers, and
// how the journal stops on a disk that fails or falls behind while the calls of the
// program's thread go on returning at once.
#include "pc/journal/journal.h"
#include "pc/journal/journal_format.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace jf = pc::journal_format;

// Messages the journal said, kept for the test.
struct heard {
    std::mutex mu;
    std::vector<std::string> lines;
    std::vector<std::string> all() {
        std::lock_guard lk(mu);
        return lines;
    }
};

pc::journal_io listening_io(heard* h) {
    pc::journal_io io = pc::default_journal_io();
    io.say = [h](const std::string& line) {
        std::lock_guard lk(h->mu);
        h->lines.push_back(line);
    };
    return io;
}

pc_station_settings station(uint16_t port, int speed, double multiplier, const char* unit) {
    pc_station_settings s{};
    s.port_base = port;
    s.speed = speed;
    s.multiplier = multiplier;
    std::memcpy(s.unit, unit, std::min<size_t>(std::strlen(unit), 3));
    return s;
}

jf::contents read_journal(const std::string& path) {
    const std::string bytes = test::read_file(path);
    jf::contents c;
    std::string error;
    EXPECT_TRUE(jf::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c, error)) << error;
    return c;
}

bool exists_at(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Records n readings 0, 2, 4, ... 0.9 s apart on the station's clock, starting at t0.
void record(pc::journal& j, int n, uint64_t t0 = 5000000, bool stop = true) {
    j.recording_started(t0);
    for (int i = 0; i < n; ++i) j.recording_stored(i, (2 * i) % 256, t0 + 900000 * uint64_t(i + 1));
    if (stop) j.recording_stopped(n, t0 + 900000 * uint64_t(n + 1));
}

TEST(Journal, ARecordingIsKeptWithItsSettingsTimesAndEndMarks) {
    test::temp_dir dir;
    heard h;
    auto j = pc::make_journal(dir.path, true, listening_io(&h));
    j->settings_shown(station(0x378, 1, 2.5, "mV "));
    j->recording_started(1000000);
    j->recording_stored(0, 10, 1900025);
    j->recording_stored(1, 12, 2800050);
    // The multiplier changes in the configuration menu during RECORD; showing the same
    // settings again is no change.
    j->settings_shown(station(0x378, 1, 3.0, "mV "));
    j->settings_shown(station(0x378, 1, 3.0, "mV "));
    j->recording_stored(2, 14, 3700075);
    j->recording_stopped(3, 3800000);
    ASSERT_TRUE(j->wait_written(5000));

    // Stopped and synced, but not closed: a station killed now would still give it back.
    jf::contents c = read_journal(dir.file("QUARLEN.JNL"));
    EXPECT_EQ(c.head.clock, jf::VIRTUAL_CLOCK);
    EXPECT_EQ(c.head.settings.port_base, 0x378);
    EXPECT_EQ(c.head.settings.speed, 1);
    EXPECT_DOUBLE_EQ(c.head.settings.multiplier, 2.5);
    EXPECT_STREQ(c.head.settings.unit, "mV ");
    ASSERT_EQ(c.readings.size(), 3u);
    const uint8_t values[] = {10, 12, 14};
    const uint64_t offsets[] = {900025, 1800050, 2700075};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.readings[i].index, i);
        EXPECT_EQ(c.readings[i].value, values[i]);
        EXPECT_EQ(c.readings[i].offset_us, offsets[i]);
        EXPECT_GE(c.readings[i].wall_us, c.head.start_wall_us);
    }
    ASSERT_EQ(c.changes.size(), 1u);
    EXPECT_EQ(c.changes[0].before_index, 2u);
    EXPECT_DOUBLE_EQ(c.changes[0].settings.multiplier, 3.0);
    EXPECT_TRUE(c.stopped.present);
    EXPECT_EQ(c.stopped.count, 3u);
    EXPECT_EQ(c.stopped.how, jf::STOP_BY_KEY);
    EXPECT_FALSE(c.closed.present);
    EXPECT_EQ(c.trailing_bytes, 0u);

    // The next RECORD keeps this journal as QUARLEN.JNL.1, closed; the program's end
    // closes the new one while RECORD still runs.
    record(*j, 2, 9000000, false);
    j->finish();
    jf::contents before = read_journal(dir.file("QUARLEN.JNL.1"));
    EXPECT_EQ(before.readings.size(), 3u);
    EXPECT_TRUE(before.closed.present);
    EXPECT_EQ(before.closed.how, jf::CLOSE_FOR_NEW_RECORDING);
    jf::contents last = read_journal(dir.file("QUARLEN.JNL"));
    EXPECT_EQ(last.readings.size(), 2u);
    EXPECT_TRUE(last.stopped.present);
    EXPECT_EQ(last.stopped.how, jf::STOP_AT_END);
    EXPECT_TRUE(last.closed.present);
    EXPECT_EQ(last.closed.how, jf::CLOSE_AT_END);
    EXPECT_EQ(h.all(), std::vector<std::string>{});
}

// A journal of ten readings, stopped but not closed, as a killed station leaves it.
std::string ten_reading_journal() {
    test::temp_dir dir;
    heard h;
    auto j = pc::make_journal(dir.path, false, listening_io(&h));
    j->settings_shown(station(0x278, 0, 1.0, "V  "));
    record(*j, 10);
    EXPECT_TRUE(j->wait_written(5000));
    const std::string bytes = test::read_file(dir.file("QUARLEN.JNL"));
    j.reset();  // closes its own copy; the bytes above are the unclosed journal
    return bytes;
}

TEST(Journal, AReaderKeepsTheWholeRecordsBeforeATornOrDamagedOne) {
    const std::string journal = ten_reading_journal();
    ASSERT_EQ(journal.size(), 64u + 11 * 32);  // ten readings and the stop mark
    struct cut_case {
        const char* what;
        std::string bytes;
        size_t readings;
        size_t trailing;
    };
    std::string flipped = journal;
    flipped[64 + 3 * 32 + 5] ^= 0x01;  // the value of reading 3
    std::string repeated = journal.substr(0, 64 + 5 * 32) + journal.substr(64 + 4 * 32);
    const cut_case cases[] = {
        {"header only", journal.substr(0, 64), 0, 0},
        {"torn in the middle of reading 5", journal.substr(0, 64 + 5 * 32 + 13), 5, 13},
        {"torn just before the check sum of reading 9", journal.substr(0, 64 + 10 * 32 - 1), 9, 31},
        {"reading 3 damaged: it and all after it left out", flipped, 3, 8 * 32},
        {"a zero-filled tail after a crash", journal + std::string(4096, '\0'), 10, 4096},
        {"reading 4 twice: the sequence breaks", repeated, 5, 7 * 32},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        jf::contents out;
        std::string error;
        ASSERT_TRUE(jf::parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out, error)) << error;
        ASSERT_EQ(out.readings.size(), c.readings);
        for (size_t i = 0; i < c.readings; ++i) EXPECT_EQ(out.readings[i].value, 2 * i);
        EXPECT_EQ(out.trailing_bytes, c.trailing);
        EXPECT_EQ(out.valid_bytes + out.trailing_bytes, c.bytes.size());
    }
    struct refused_case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    std::string bad_header = journal;
    bad_header[20] ^= 0x40;
    std::string newer = journal;
    newer[8] = 2;
    const refused_case refused[] = {
        {"empty", "", "not a journal"},
        {"a recording file", std::string("\x02\x04\x06", 3), "not a journal"},
        {"torn inside the header", journal.substr(0, 40), "cut short"},
        {"a damaged header", bad_header, "damaged"},
        {"a later version", newer, "version 2"},
    };
    for (const refused_case& c : refused) {
        SCOPED_TRACE(c.what);
        jf::contents out;
        std::string error;
        EXPECT_FALSE(jf::parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// What a start finds in the folder and what it makes of it.
TEST(Journal, TheNextStartRecoversOnlyAJournalThatWasNotClosed) {
    const std::string unclosed = ten_reading_journal();
    std::string closed;
    {
        test::temp_dir dir;
        auto j = pc::make_journal(dir.path, false);
        record(*j, 4);
        j->finish();
        closed = test::read_file(dir.file("QUARLEN.JNL"));
    }
    int held = -1;  // a journal another running station holds
    struct start_case {
        const char* what;
        std::function<void(const std::string& dir)> plant;
        int recovered;
        const char* said;  // in the one line said, or nullptr for silence
        bool moved;  // QUARLEN.JNL became QUARLEN.JNL.1
    };
    const start_case cases[] = {
        {"no journal", [](const std::string&) {}, 0, nullptr, false},
        {"closed at a clean end", [&](const std::string& d) { test::write_file(d + "/QUARLEN.JNL", closed); }, 0,
         nullptr, false},
        {"killed after RECORD stopped", [&](const std::string& d) { test::write_file(d + "/QUARLEN.JNL", unclosed); },
         10, "recovered 10 readings recorded from ", true},
        {"killed during RECORD, torn in the middle of reading 7",
         [&](const std::string& d) { test::write_file(d + "/QUARLEN.JNL", unclosed.substr(0, 64 + 7 * 32 + 20)); }, 7,
         "(the journal ends during RECORD); 20 bytes of a torn or damaged end left out", true},
        {"killed before the first reading",
         [&](const std::string& d) { test::write_file(d + "/QUARLEN.JNL", unclosed.substr(0, 64)); }, 0,
         "it holds no reading; kept as QUARLEN.JNL.1", true},
        {"not a journal", [](const std::string& d) { test::write_file(d + "/QUARLEN.JNL", "hello"); }, 0,
         "left alone: not a journal", false},
        {"a symbolic link to a journal elsewhere",
         [&](const std::string& d) {
             test::write_file(d + "/elsewhere", unclosed);
             ASSERT_EQ(symlink((d + "/elsewhere").c_str(), (d + "/QUARLEN.JNL").c_str()), 0);
         },
         0, "left alone: it is a symbolic link", false},
        {"a FIFO (opening it must not wait for a writer)",
         [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/QUARLEN.JNL").c_str(), 0600), 0); }, 0,
         "left alone: it is not a regular file", false},
        {"a folder", [](const std::string& d) { ASSERT_EQ(mkdir((d + "/QUARLEN.JNL").c_str(), 0700), 0); }, 0,
         "left alone: it is not a regular file", false},
        {"held by another running station",
         [&](const std::string& d) {
             test::write_file(d + "/QUARLEN.JNL", unclosed);
             held = open((d + "/QUARLEN.JNL").c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
         },
         0, "left alone: another station is writing it", false},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        c.plant(dir.path);
        struct stat st {};
        const bool planted = lstat(dir.file("QUARLEN.JNL").c_str(), &st) == 0;
        heard h;
        auto j = pc::make_journal(dir.path, false, listening_io(&h));
        int16_t samples[SAMPLE_CAPACITY] = {};
        EXPECT_EQ(j->recovered_recording(samples, SAMPLE_CAPACITY), c.recovered);
        for (int i = 0; i < c.recovered; ++i) EXPECT_EQ(samples[i], 2 * i);
        EXPECT_EQ(samples[c.recovered], 0);
        const std::vector<std::string> lines = h.all();
        if (c.said) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(dir.path + "/QUARLEN.JNL"), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(lstat(dir.file("QUARLEN.JNL.1").c_str(), &st) == 0, c.moved);
        EXPECT_EQ(lstat(dir.file("QUARLEN.JNL").c_str(), &st) == 0, planted && !c.moved);
        if (held >= 0) close(held);
        held = -1;
    }
}

// What RECORD finds under the journal's name and is not a journal of its own stays as
// it is: nothing is written through a symbolic link, nothing but a regular file is
// moved aside, a journal another running station holds is not taken over. One line
// says so and RECORD goes on without a journal.
TEST(Journal, RecordLeavesAloneWhatIsNotItsToReplace) {
    int held = -1;
    struct start_case {
        const char* what;
        std::function<void(const std::string& dir)> plant;
        const char* said;
    };
    const start_case cases[] = {
        {"a symbolic link to another file",
         [](const std::string& d) {
             test::write_file(d + "/victim", "precious");
             ASSERT_EQ(symlink((d + "/victim").c_str(), (d + "/QUARLEN.JNL").c_str()), 0);
         },
         "the name is taken by something that is not a regular file"},
        {"a dangling symbolic link",
         [](const std::string& d) { ASSERT_EQ(symlink((d + "/victim").c_str(), (d + "/QUARLEN.JNL").c_str()), 0); },
         "the name is taken by something that is not a regular file"},
        {"a FIFO", [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/QUARLEN.JNL").c_str(), 0600), 0); },
         "the name is taken by something that is not a regular file"},
        {"held by another running station",
         [&](const std::string& d) {
             test::write_file(d + "/QUARLEN.JNL", "precious");
             held = open((d + "/QUARLEN.JNL").c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
         },
         "another station is writing that journal"},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        c.plant(dir.path);
        struct stat before {};
        ASSERT_EQ(lstat(dir.file("QUARLEN.JNL").c_str(), &before), 0);
        heard h;
        auto j = pc::make_journal(dir.path, false, listening_io(&h));
        record(*j, 3);
        j->finish();
        const std::vector<std::string> lines = h.all();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(dir.file("QUARLEN.JNL") + " cannot be made: " + c.said), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("this recording goes on without a journal"), std::string::npos) << lines[0];
        struct stat after {};
        ASSERT_EQ(lstat(dir.file("QUARLEN.JNL").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtime, before.st_mtime);
        EXPECT_FALSE(exists_at(dir.file("QUARLEN.JNL.1")));
        if (exists_at(dir.file("victim"))) {
            EXPECT_EQ(test::read_file(dir.file("victim")), "precious");
        }
        if (held >= 0) close(held);
        held = -1;
    }
}

// A disk that fails: each fault stops the journal with one line naming it, the calls go
// on as before, and the file keeps the whole records written before the fault.
TEST(Journal, AFailingDiskStopsTheJournalWithOneLineAndKeepsWhatWasWritten) {
    struct fault_case {
        const char* what;
        size_t room;  // bytes a write may still put in the file
        bool fsync_fails;  // every fsync after the header's fails
        int error;
        size_t kept;  // readings in the file afterwards
        const char* said;
    };
    const fault_case cases[] = {
        {"the disk fills in the middle of reading 40", 64 + 40 * 32 + 10, false, ENOSPC, 40,
         "stopped after 40 readings: No space left on device; the recording goes on in memory"},
        {"the disk fails at its first write of readings", 64, false, EIO, 0,
         "stopped after 0 readings: Input/output error"},
        {"the fsync at RECORD's stop fails", size_t(-1), true, EIO, 100,
         "stopped after 100 readings: Input/output error"},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        heard h;
        pc::journal_io io = listening_io(&h);
        auto room = std::make_shared<size_t>(c.room);
        auto syncs = std::make_shared<int>(0);
        io.write = [room, c](int fd, const void* data, size_t size) -> ssize_t {
            if (*room == 0) {
                errno = c.error;
                return -1;
            }
            const size_t n = ::write(fd, data, size < *room ? size : *room);
            *room -= n;
            return ssize_t(n);
        };
        io.fsync = [syncs, c](int fd) {
            if (c.fsync_fails && (*syncs)++ > 0) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        };
        auto j = pc::make_journal(dir.path, false, io);
        record(*j, 100);
        record(*j, 5, 100000000, false);  // the next recording gets a journal again
        j->finish();
        const std::vector<std::string> lines = h.all();
        ASSERT_GE(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(dir.file("QUARLEN.JNL")), std::string::npos) << lines[0];
        const std::string bytes = test::read_file(dir.file("QUARLEN.JNL.1"));
        jf::contents kept;
        std::string error;
        ASSERT_TRUE(jf::parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kept, error)) << error;
        EXPECT_EQ(kept.readings.size(), c.kept);
        EXPECT_EQ(kept.trailing_bytes, 0u) << "the torn record is cut off";
        // The second recording met the same disk: one line of its own at most.
        EXPECT_LE(lines.size(), 2u);
    }
}

// The writer stalls on its first write of readings (a disk that hangs) while two whole
// recordings are made: every call of the program's thread returns at once, readings that
// found no room in the queue are dropped, and once the disk answers again the journal
// that lost readings says so once and keeps the readings before the gap.
TEST(Journal, AStalledDiskNeverHoldsTheProgramUpAndAnOverflowStopsTheJournalOnce) {
    test::temp_dir dir;
    heard h;
    pc::journal_io io = listening_io(&h);
    struct gate {
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
        int writes = 0;
    };
    auto g = std::make_shared<gate>();
    io.write = [g](int fd, const void* data, size_t size) -> ssize_t {
        std::unique_lock lk(g->mu);
        if (++g->writes > 1) g->cv.wait(lk, [&] { return g->open; });  // the header passes
        return ::write(fd, data, size);
    };
    auto j = pc::make_journal(dir.path, false, io);
    record(*j, 10000);
    record(*j, 10000, 100000000);
    {
        std::lock_guard lk(g->mu);
        g->open = true;
    }
    g->cv.notify_all();
    ASSERT_TRUE(j->wait_written(20000));
    const jf::contents first = read_journal(dir.file("QUARLEN.JNL.1"));
    EXPECT_EQ(first.readings.size(), 10000u);
    const jf::contents second = read_journal(dir.file("QUARLEN.JNL"));
    EXPECT_GT(second.readings.size(), 0u);
    EXPECT_LT(second.readings.size(), 10000u);
    for (size_t i = 0; i < second.readings.size(); ++i) ASSERT_EQ(second.readings[i].value, (2 * i) % 256);
    EXPECT_TRUE(second.stopped.present);
    EXPECT_EQ(second.stopped.count, 10000u);
    const std::vector<std::string> lines = h.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(
        lines[0].find("stopped after " + std::to_string(second.readings.size()) + " readings: the disk fell behind"),
        std::string::npos)
        << lines[0];
}

}  // namespace
