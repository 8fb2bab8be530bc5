// quarlen-export on station journals, run as the built binary: the CSV with the time of
// every reading and the settings in force, and the --timing report, from small journals
// laid out record by record.
#include "pc/journal/journal_format.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace jf = pc::journal_format;

const std::string EXPORT = std::string(QUARLEN_BUILD_DIR) + "/quarlen-export";
// Counted in microseconds since 1970, as the journal keeps its wall clock, so offsets of readings
// can be added to it directly.
constexpr int64_t START = 1778157296000000;  // 2026-05-07T12:34:56Z

// Builds settings with the LPT1 base address; fields not set here keep their defaults. The unit is
// copied without its terminating zero and must fit the fixed field, which is why callers pass it
// padded to three characters, such as "V  ".
jf::station_settings settings(int speed, double multiplier, const char* unit) {
    jf::station_settings s;
    s.port_base = 0x378;
    s.speed = uint8_t(speed);
    s.multiplier = multiplier;
    std::memcpy(s.unit, unit, std::strlen(unit));
    return s;
}

// A journal: its header, readings with their offsets (the wall clock following them) and
// values, settings changes before given readings, and optionally its end marks.
struct journal_builder {
    std::string bytes;
    // The encoded header comes first in the bytes, and every later call appends a record of
    // RECORD_SIZE after it. The order of calls is therefore the order in the journal.
    explicit journal_builder(const jf::station_settings& s, uint8_t clock = jf::REAL_CLOCK) {
        jf::header h;
        h.clock = clock;
        h.start_wall_us = START;
        h.settings = s;
        uint8_t block[jf::HEADER_SIZE];
        jf::encode_header(h, block);
        bytes.assign(reinterpret_cast<char*>(block), sizeof block);
    }
    // Readings so far, which is also the index of the next one. Settings changes and end marks
    // store it but do not advance it.
    uint32_t count = 0;
    // Takes the next index and sets the wall clock to START plus the offset, so both times of a
    // reading agree. Returning the builder lets calls be chained.
    journal_builder& reading(uint64_t offset_us, uint8_t value) {
        uint8_t r[jf::RECORD_SIZE];
        jf::encode_reading({count++, value, START + int64_t(offset_us), offset_us}, r);
        bytes.append(reinterpret_cast<char*>(r), sizeof r);
        return *this;
    }
    // The change takes effect from the next reading added: after two readings the count is 2, and
    // the new settings hold from index 2 on.
    journal_builder& change(const jf::station_settings& s) {
        jf::settings_change c;
        c.before_index = count;
        c.settings = s;
        uint8_t r[jf::RECORD_SIZE];
        jf::encode_settings(c, r);
        bytes.append(reinterpret_cast<char*>(r), sizeof r);
        return *this;
    }
    // The end mark carries the count of readings and a fixed time 5 s after the start, whatever
    // the offsets of the readings were.
    journal_builder& end(jf::record_type type, uint8_t how) {
        uint8_t r[jf::RECORD_SIZE];
        jf::encode_end(type, {true, count, how, START + 5000000, 5000000}, r);
        bytes.append(reinterpret_cast<char*>(r), sizeof r);
        return *this;
    }
};

struct JournalExport : ::testing::Test {
    test::temp_dir dir;
    // Writes the journal under the same name for every run, replacing the one before. The
    // arguments are taken by value, so adding the file name does not alter the caller's list.
    test::run_result run(const std::string& journal, std::vector<std::string> args) {
        test::write_file(dir.file("QUARLEN.JNL"), journal);
        args.push_back("QUARLEN.JNL");
        return test::run_binary(EXPORT, dir.path, args);
    }
};

TEST_F(JournalExport, EveryRowCarriesItsTimeAndTheSettingsInForce) {
    // Slow pace at 1.0 mV; the multiplier goes to 2.0 before reading 2 and the unit to
    // "V" before reading 3.
    journal_builder j(settings(1, 1.0, "mV "));
    j.reading(900925, 51).reading(1801850, 102).change(settings(1, 2.0, "mV ")).reading(2702775, 51);
    // Extends a copy, so j still has its three readings. This must come before the next line,
    // which appends the end marks to j itself; otherwise the fourth reading would follow a closed
    // journal.
    const std::string two_changes = journal_builder(j).change(settings(1, 2.0, "V  ")).reading(3603700, 255).bytes;
    const std::string one_change = j.end(jf::STOPPED, jf::STOP_BY_KEY).end(jf::CLOSED, jf::CLOSE_AT_END).bytes;
    struct csv_case {
        const char* what;
        const std::string* journal;
        std::vector<std::string> args;
        std::string csv;
    };
    // The same raw count 51 is 51 * 5 / 255 = 1.000 at multiplier 1.0 and 2.000 from index 2 on,
    // at 2.0. A unit given by option holds for all rows, so the unit column disappears. With the
    // decimal comma elapsed_s changes, but the time of day keeps its point, being a timestamp and
    // not a number.
    const csv_case cases[] = {
        {"the journal's own settings",
         &one_change,
         {},
         "index,time,elapsed_s,raw,value (mV)\n"
         "0,2026-05-07T12:34:56.900925Z,0.900925,51,1.000\n"
         "1,2026-05-07T12:34:57.801850Z,1.801850,102,2.000\n"
         "2,2026-05-07T12:34:58.702775Z,2.702775,51,2.000\n"},
        {"a unit that changed gets a column of its own",
         &two_changes,
         {},
         "index,time,elapsed_s,raw,value,unit\n"
         "0,2026-05-07T12:34:56.900925Z,0.900925,51,1.000,mV\n"
         "1,2026-05-07T12:34:57.801850Z,1.801850,102,2.000,mV\n"
         "2,2026-05-07T12:34:58.702775Z,2.702775,51,2.000,mV\n"
         "3,2026-05-07T12:34:59.603700Z,3.603700,255,10.000,V\n"},
        {"options over the journal's settings",
         &two_changes,
         {"-m", "5.1", "-u", "kPa", "-s", ";", "--no-header"},
         "0;2026-05-07T12:34:56.900925Z;0.900925;51;5.100\n"
         "1;2026-05-07T12:34:57.801850Z;1.801850;102;10.200\n"
         "2;2026-05-07T12:34:58.702775Z;2.702775;51;5.100\n"
         "3;2026-05-07T12:34:59.603700Z;3.603700;255;25.500\n"},
        {"a spreadsheet's decimal comma",
         &one_change,
         {"--decimal-comma"},
         "index;time;elapsed_s;raw;value (mV)\n"
         "0;2026-05-07T12:34:56.900925Z;0,900925;51;1,000\n"
         "1;2026-05-07T12:34:57.801850Z;1,801850;102;2,000\n"
         "2;2026-05-07T12:34:58.702775Z;2,702775;51;2,000\n"},
    };
    for (const csv_case& c : cases) {
        SCOPED_TRACE(c.what);
        test::run_result r = run(*c.journal, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.csv);
        // Settings changes and end marks are ordinary records, and so is a journal without end
        // marks: none of them causes a warning.
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(JournalExport, ATornEndIsLeftOutAndSaid) {
    journal_builder j(settings(0, 1.0, "V  "));
    j.reading(9000000, 10).reading(18000000, 12);
    // Five bytes cut from the end damage just the second reading. Its remaining 27 of 32 bytes are
    // the ones counted in the message, and the first reading is still exported with status 0.
    test::run_result r = run(j.bytes.substr(0, j.bytes.size() - 5), {"--no-header"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0,2026-05-07T12:35:05.000000Z,9.000000,10,0.196\n");
    EXPECT_EQ(r.err, "quarlen-export: QUARLEN.JNL: 27 bytes after reading 1 are torn or damaged and left out\n");
}

TEST_F(JournalExport, TimingReportsTheRateTheIntervalsAndTheLateReadings) {
    // Slow pace: intervals 0.9, 0.9, 1.0 (more than 0.99: late), 0.9, 0.3 s (a key).
    journal_builder slow(settings(1, 1.0, "mV "));
    // From the first reading to the last is 4.9 - 0.9 = 4.0 s with five intervals: 5 / 4.0 = 1.25
    // readings a second and a mean of 0.8 s. The squared deviations add up to 0.32; divided by the
    // five intervals that is 0.064, whose root is 0.252982.
    slow.reading(900000, 0).reading(1800000, 2).reading(2700000, 4).reading(3700000, 6).reading(4600000, 8);
    slow.reading(4900000, 10);
    // Only the mark for the stopped recording is added, without the closing one, and the report
    // must tell the two apart.
    slow.end(jf::STOPPED, jf::STOP_BY_KEY);
    test::run_result r = run(slow.bytes, {"--timing"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {
             "journal: QUARLEN.JNL\n",
             "start: 2026-05-07T12:34:56.000000Z\n",
             "clock: real\n",
             "pace: slow, a reading every 0.9 s\n",
             "port: LPT1 (0x378)\n",
             "unit: mV\n",
             "end: RECORD stopped; journal not closed\n",
             "readings: 6\n",
             "span: 4.000000 s\n",
             "achieved rate: 1.25 readings/s\n",
             "shortest interval: 0.300000 s\n",
             "longest interval: 1.000000 s\n",
             "mean interval: 0.800000 s\n",
             "standard deviation: 0.252982 s\n",
             "late readings: 1 (more than 10 % past due: an interval over 0.99 s)\n",
             "early readings: 1 (an interval under 0.81 s: a key ended the wait)\n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;

    // The fast pace has no set interval: late means 10 % over the mean (here 0.0012 s).
    journal_builder fast(settings(2, 1.0, "mV "), jf::VIRTUAL_CLOCK);
    // The intervals are 1, 1, 1 and 2 ms, with a mean of 1.25 ms. Ten percent over it is 1.375 ms,
    // so just the last one is late.
    fast.reading(1000, 0).reading(2000, 2).reading(3000, 4).reading(4000, 6).reading(6000, 8);
    r = run(fast.bytes, {"--timing"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("clock: virtual"), std::string::npos) << r.out;
    // No end mark was added, which the report states instead of failing.
    EXPECT_NE(r.out.find("end: not stopped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mean interval: 0.001250 s\n"), std::string::npos) << r.out;
    // The space after the 1 keeps a count such as 10 from matching.
    EXPECT_NE(r.out.find("late readings: 1 "), std::string::npos) << r.out;

    // One reading leaves no interval to take a mean or a rate of, so the report says so and still
    // ends with status 0.
    journal_builder one(settings(0, 1.0, "V  "));
    one.reading(9000000, 0);
    r = run(one.bytes, {"--timing"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("intervals: none (fewer than two readings)"), std::string::npos) << r.out;
}

TEST_F(JournalExport, RefusalsNameWhatIsWrong) {
    journal_builder j(settings(1, 1.0, "mV "));
    j.reading(900000, 0);
    struct refusal {
        const char* what;
        std::string input;
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    std::string damaged = j.bytes;
    // A single flipped bit in the header must be enough for the journal to be refused.
    damaged[20] ^= 1;
    // Contents that cannot be used give status 1, options that do not fit a journal give 2. The
    // recording has counts but no times, so there is nothing to report timing from; a journal has
    // its own times, so a pace would contradict them.
    const refusal cases[] = {
        {"--timing of a recording file", std::string("\x02\x04", 2), {"--timing"}, 1, "not a journal"},
        {"--timing with CSV options", j.bytes, {"--timing", "-m", "2"}, 2, "--timing takes only"},
        {"--pace for a journal", j.bytes, {"--pace", "0.9"}, 2, "a journal keeps the time of every reading"},
        {"a damaged header", damaged, {}, 1, "QUARLEN.JNL: its header is damaged"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        test::run_result r = run(c.input, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // A refused run prints no heading or partial rows, so a reader of its output cannot take
        // it for an empty result.
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
