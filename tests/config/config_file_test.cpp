#include "config/config_file.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const TITLE = "\n Karta ADC do PC QUARLEN\n\n\n\n";

// The sample text with bare line feeds: LPT1, readout, points, recorder, 1.0, label 0.
std::string valid_text(char port = '1', char display = '0', char chart = '1', char speed = '0',
                       const std::string& mult = "010", char index = '0') {
    return test::config_text()
        .port(port)
        .display(display)
        .chart(chart)
        .speed(speed)
        .multiplier(mult)
        .unit_index(index)
        .line_end("\n");
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct config_dir : ::testing::Test {
    test::working_dir dir;
    test::c_messages english;
    void SetUp() override { test::start_headless("", false); }
    void put(const std::string& bytes) { test::write_file(dir.file("QUARLEN.CFG"), bytes); }
};

using ReadConfig = config_dir;

struct refusal_case {
    const char* name;
    std::string file;
    const char* message;
};

TEST_F(ReadConfig, RefusesEachBadFileWithItsMessageAndStatus1) {
    std::string t59 = valid_text() + std::string(59 - 33, 'x');
    std::string t60 = t59 + "x";
    std::string bad_port_and_speed = valid_text('3', '0', '1', '7');
    // clang-format off
    const refusal_case cases[] = {
        {"60 characters", t60, "Uszkodzony plik konfiguracyjny (len)!\n\n"},
        {"port 0", valid_text('0'), "Bledna wartosc w pliku konfiguracyjnym (LPTx)\n\n\n\n"},
        {"display 3", valid_text('1', '3'), "Bledna wartosc w pliku konfiguracyjnym (wyswietlacz)\n\n\n\n"},
        {"chart kind 0", valid_text('1', '0', '0'), "Bledna wartosc w pliku konfiguracyjnym (PKT/LIN)\n\n\n\n"},
        {"speed 3", valid_text('1', '0', '1', '3'), "Bledna wartosc w pliku konfiguracyjnym (szybkosc)\n\n\n\n"},
        {"multiplier 000", valid_text('1', '0', '1', '0', "000"), "Bledna wartosc w pliku konfiguracyjnym (mnoznik)\n\n\n\n"},
        {"multiplier 400", valid_text('1', '0', '1', '0', "400"), "Bledna wartosc w pliku konfiguracyjnym (mnoznik)\n\n\n\n"},
        {"multiplier with a high byte", valid_text('1', '0', '1', '0', "\x90" "10"), "Bledna wartosc w pliku konfiguracyjnym (mnoznik)\n\n\n\n"},
        {"two faults: the earlier test speaks", bad_port_and_speed, "Bledna wartosc w pliku konfiguracyjnym (LPTx)\n\n\n\n"},
        {"empty file", "", "Bledna wartosc w pliku konfiguracyjnym (LPTx)\n\n\n\n"},
        {"cut inside the multiplier", valid_text().substr(0, 9), "Bledna wartosc w pliku konfiguracyjnym (mnoznik)\n\n\n\n"},
        {"cut inside the labels", valid_text().substr(0, 20), "Uszkodzony plik konfiguracyjny (len)!\n\n"},
        {"no selected label", valid_text().substr(0, 32), "Uszkodzony plik konfiguracyjny (len)!\n\n"},
        {"0x1A before position 32", valid_text().substr(0, 30) + "\x1A" + valid_text().substr(30), "Uszkodzony plik konfiguracyjny (len)!\n\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.file);
        test::run_result r = test::run_in_child([] { read_config(); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string(TITLE) + c.message);
    }
}

// A QUARLEN.CFG that is missing, a folder, or a FIFO nobody writes (read at once, not
// waited for) is no configuration: the console says so, and stderr names the file, the
// reason and where a sample configuration lives.
TEST_F(ReadConfig, NoFileToReadSaysWhyAndWhereTheSampleIs) {
    struct absent_case {
        const char* what;
        void (*make)();
        const char* reason;
    };
    const absent_case cases[] = {
        {"missing", [] {}, "No such file or directory"},
        {"a folder", [] { ASSERT_EQ(mkdir("QUARLEN.CFG", 0755), 0); }, "Is a directory"},
        {"a FIFO nobody writes", [] { ASSERT_EQ(mkfifo("QUARLEN.CFG", 0600), 0); }, "no process writes to the FIFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rmdir("QUARLEN.CFG");
        unlink("QUARLEN.CFG");
        c.make();
        test::run_result r = test::run_in_child([] { read_config(); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string(TITLE) + "Brak pliku konfiguracyjnego\n\n");
        EXPECT_EQ(r.err, std::string("quarlen: QUARLEN.CFG: ") + c.reason + "\n" +
                             "quarlen: a sample configuration is " + pc_sample_config_path() +
                             ": copy it here as QUARLEN.CFG, or start the station with quarlen-station, "
                             "which does that\n");
    }
}

// A FIFO whose writer has put the text in is read to the writer's end, as a file is.
TEST_F(ReadConfig, AFifoWithAWriterIsReadToItsEnd) {
    ASSERT_EQ(mkfifo("QUARLEN.CFG", 0600), 0);
    test::run_result r = test::run_in_child([] {
        const int held = ::open("QUARLEN.CFG", O_RDONLY | O_NONBLOCK);  // keeps the pipe's bytes
        const int writer = ::open("QUARLEN.CFG", O_WRONLY | O_NONBLOCK);
        const std::string text = valid_text('2');
        if (held < 0 || writer < 0 || ::write(writer, text.data(), text.size()) != ssize_t(text.size())) _exit(2);
        ::close(writer);
        read_config();
        std::printf("port %x", app_state.port_base);
    });
    EXPECT_EQ(r.status, 99);
    EXPECT_EQ(r.out, std::string(TITLE) + "port 278");
}

TEST_F(ReadConfig, AcceptsTheValidFilesAndSetsEverySetting) {
    struct accepted {
        const char* name;
        std::string file;
        int16_t port, display, chart, speed;
        double multiplier;
        int16_t unit_index;
    };
    std::string t59 = valid_text('2', '2', '2', '2', "395", '4') + std::string(59 - 33, 'x');
    std::string blanks = valid_text();
    for (int pos : {1, 3, 5, 7, 11, 15, 19, 23, 27, 31}) blanks[size_t(pos)] = ' ';
    // clang-format off
    const accepted cases[] = {
        {"bare line feeds", valid_text(), LPT1_BASE, DISPLAY_READOUT, 1, 0, 1.0, 0},
        {"CR LF line ends", with_crlf(valid_text()), LPT1_BASE, DISPLAY_READOUT, 1, 0, 1.0, 0},
        {"59 characters", t59, LPT2_BASE, DISPLAY_CHART, 2, 2, 39.5, 4},
        {"59 characters and CR LF", with_crlf(t59), LPT2_BASE, DISPLAY_CHART, 2, 2, 39.5, 4},
        {"display digit 1 is the gauge", valid_text('1', '1'), LPT1_BASE, DISPLAY_GAUGE, 1, 0, 1.0, 0},
        {"blank separators", blanks, LPT1_BASE, DISPLAY_READOUT, 1, 0, 1.0, 0},
        {"0x1A after position 32", valid_text() + "\x1A" "garbage", LPT1_BASE, DISPLAY_READOUT, 1, 0, 1.0, 0},
        {"0xFF after position 32", valid_text() + "\xFF" + std::string(40, 'y'), LPT1_BASE, DISPLAY_READOUT, 1, 0, 1.0, 0},
        {"multiplier 001", valid_text('1', '0', '1', '1', "001"), LPT1_BASE, DISPLAY_READOUT, 1, 1, 0.1, 0},
        {"multiplier 399", valid_text('1', '0', '1', '1', "399"), LPT1_BASE, DISPLAY_READOUT, 1, 1, 39.9, 0},
        {"colon counts as ten", valid_text('1', '0', '1', '0', "0:0"), LPT1_BASE, DISPLAY_READOUT, 1, 0, 10.0, 0},
        {"slash counts as minus one", valid_text('1', '0', '1', '0', "1/5"), LPT1_BASE, DISPLAY_READOUT, 1, 0, 9.5, 0},
        {"selected label outside 0..4 falls back to 0", valid_text('1', '0', '1', '0', "010", '7'), LPT1_BASE, DISPLAY_READOUT, 1, 0, 1.0, 0},
        {"selected label below 0 falls back to 0", valid_text('1', '0', '1', '0', "010", '!'), LPT1_BASE, DISPLAY_READOUT, 1, 0, 1.0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.file);
        reset_app_state();
        test::run_result r = test::run_in_child([&] {
            read_config();
            bool same = app_state.port_base == c.port && app_state.display_mode == c.display &&
                        app_state.chart_kind == c.chart && app_state.speed == c.speed &&
                        app_state.multiplier == c.multiplier && app_state.unit_index == c.unit_index;
            std::printf("%s|%s|%s|%s|%s|%s", same ? "same" : "different", app_state.units[0], app_state.units[1],
                        app_state.units[2], app_state.units[3], app_state.units[4]);
        });
        EXPECT_EQ(r.status, 99);
        EXPECT_EQ(r.out, std::string(TITLE) + "same|V  |mV |A  |mA |kW ");
    }
}

using WriteConfig = config_dir;

void set_settings(int16_t port, int16_t display, int16_t chart, int16_t speed, double multiplier, int16_t unit_index,
                  const char* const (&labels)[5]) {
    app_state.port_base = port;
    app_state.display_mode = display;
    app_state.chart_kind = chart;
    app_state.speed = speed;
    app_state.multiplier = multiplier;
    app_state.unit_index = unit_index;
    for (int i = 0; i < 5; ++i) std::memcpy(app_state.units[i], labels[i], 4);
}

TEST_F(WriteConfig, WritesTheExampleBytes) {
    set_settings(LPT1_BASE, DISPLAY_READOUT, 1, 0, 1.0, 0, {"V  ", "mV ", "A  ", "mA ", "kW "});
    write_config();
    std::string expected = "1\r\n0\r\n1\r\n0\r\n010\r\nV  \r\nmV \r\nA  \r\nmA \r\nkW \r\n0";
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), expected);
    EXPECT_EQ(expected.size(), 43u);
}

TEST_F(WriteConfig, MultiplierDigitsAreTheRoundedTenths) {
    struct {
        double m;
        const char* digits;
    } cases[] = {
        {0.1, "001"},
        {1.5, "015"},
        {10.0, "100"},
        {39.9, "399"},
        {39.5, "395"},
        {0.9999999999999999, "010"},
        {9.999999999999998, "100"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.digits);
        app_state.multiplier = c.m;
        app_state.port_base = LPT1_BASE;
        app_state.chart_kind = 1;
        write_config();
        EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")).substr(12, 3), c.digits);
    }
}

TEST_F(WriteConfig, WrittenFileReadsBackToTheSameSettings) {
    set_settings(LPT2_BASE, DISPLAY_GAUGE, 2, 1, 39.5, 3, {"a\nb", "   ", "\x92\x9C\x86", "xyz", "123"});
    write_config();
    app_state_record written = app_state;
    reset_app_state();
    read_config();
    EXPECT_EQ(app_state.port_base, written.port_base);
    EXPECT_EQ(app_state.display_mode, written.display_mode);
    EXPECT_EQ(app_state.chart_kind, written.chart_kind);
    EXPECT_EQ(app_state.speed, written.speed);
    EXPECT_EQ(app_state.multiplier, written.multiplier);
    EXPECT_EQ(app_state.unit_index, written.unit_index);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(app_state.units[i], written.units[i]);
}

TEST_F(WriteConfig, FileThatCannotBeCreatedEndsWithStatus1) {
    ASSERT_EQ(mkdir("QUARLEN.CFG", 0755), 0);  // a folder in the way
    test::run_result r = test::run_in_child([] {
        app_state.port_base = LPT1_BASE;
        write_config();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(TITLE) + "Blad zapisu pliku konfiguracyjnego!!!!!\n\n");
}

TEST_F(WriteConfig, EveryCharacterThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    ASSERT_EQ(symlink("/dev/full", "QUARLEN.CFG"), 0);
    test::run_result r = test::run_in_child([] {
        app_state.port_base = LPT1_BASE;
        app_state.chart_kind = 1;
        app_state.multiplier = 1.0;
        write_config();
        int tones = 0;
        for (int i = 0; i < pc::tone_count(); ++i) {
            const pc::tone_event& t = pc::tone_at(i);
            if (t.hz == 100 && t.end_us - t.start_us == 300000) ++tones;
        }
        std::printf("tones=%d", tones);
    });
    EXPECT_EQ(r.status, 99);
    std::string message = "\nBlad zapisu do pliku QUARLEN.CFG.\n\n";
    std::string expected = TITLE;
    for (int i = 0; i < 33; ++i) expected += message;
    EXPECT_EQ(r.out, expected + "tones=33");
}

}  // namespace

namespace {

// The settings of WritesTheExampleBytes, whose file is 43 bytes on disk.
void set_example_settings() {
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = DISPLAY_READOUT;
    app_state.chart_kind = 1;
    app_state.speed = 0;
    app_state.multiplier = 1.0;
    app_state.unit_index = 0;
    const char* labels[] = {"V  ", "mV ", "A  ", "mA ", "kW "};
    for (int i = 0; i < 5; ++i) std::snprintf(app_state.units[i], 4, "%s", labels[i]);
}

// Characters of the example text whose bytes end past a file size limit of limit bytes.
int characters_past(size_t limit) {
    const std::string on_disk = test::config_text();
    int past = 0;
    for (size_t end = 0; end < on_disk.size();) {
        end += on_disk[end] == '\r' ? 2 : 1;
        if (end > limit) ++past;
    }
    return past;
}

}  // namespace

// A disk that fills part way through: every character it refuses is reported, the run
// ends normally, and the previous QUARLEN.CFG stays whole instead of half written.
TEST_F(WriteConfig, FullDiskPartWayKeepsThePreviousFileWhole) {
    const std::string previous = with_crlf(valid_text('2', '1', '2', '1', "395", '3'));
    for (bool had_file : {true, false}) {
        SCOPED_TRACE(had_file ? "over an existing file" : "no file before");
        ::unlink("QUARLEN.CFG");
        if (had_file) put(previous);
        // The size limit counts for every regular file, the captured console included:
        // the console goes to /dev/null meanwhile and the error tones tell the reports.
        test::run_result r = test::run_in_child([] {
            std::signal(SIGXFSZ, SIG_IGN);
            std::fflush(stdout);
            const int console = dup(1);
            const int null_fd = ::open("/dev/null", O_WRONLY);
            dup2(null_fd, 1);
            struct rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlim_t unlimited = limit.rlim_cur;
            limit.rlim_cur = 20;  // the disk holds 20 more bytes
            setrlimit(RLIMIT_FSIZE, &limit);
            set_example_settings();
            write_config();
            limit.rlim_cur = unlimited;
            setrlimit(RLIMIT_FSIZE, &limit);
            std::fflush(stdout);
            dup2(console, 1);
            int tones = 0;
            for (int i = 0; i < pc::tone_count(); ++i)
                if (pc::tone_at(i).end_us - pc::tone_at(i).start_us == 300000) ++tones;
            std::printf("tones=%d", tones);
        });
        EXPECT_EQ(r.status, 99);
        EXPECT_EQ(r.out, "tones=" + std::to_string(characters_past(20)));
        struct stat st {};
        EXPECT_EQ(::stat("QUARLEN.CFG", &st) == 0, had_file);
        if (had_file) {
            EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), previous);
        }
        EXPECT_NE(::stat("QUARLEN.CFG.new", &st), 0) << "the unfinished file is left behind";
    }
}

// The new file replaces the old one whole: a name of the old fixed temporary is no
// obstacle and is left alone, the file keeps its permissions, and a symbolic link of the
// user's own keeps pointing at the file it names.
TEST_F(WriteConfig, ReplacesTheFileWholeKeepingModeAndLink) {
    const std::string example = test::config_text();
    ASSERT_EQ(mkdir("real", 0755), 0);
    test::write_file(dir.file("real/settings"), with_crlf(valid_text('2')));
    ASSERT_EQ(chmod(dir.file("real/settings").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real/settings", "QUARLEN.CFG"), 0);
    test::write_file(dir.file("real/settings.new"), "someone's file");
    set_example_settings();
    write_config();

    struct stat st {};
    ASSERT_EQ(::lstat("QUARLEN.CFG", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::read_file(dir.file("real/settings")), example);
    ASSERT_EQ(::stat("real/settings", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::read_file(dir.file("real/settings.new")), "someone's file");
}

namespace {

constexpr uid_t NOBODY = 65534;
constexpr uid_t OTHER_USER = 12345;

// The rest of a child process runs as an ordinary user.
void become_nobody() {
    if (setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0) _exit(2);
}

// At most `bytes` more bytes reach any regular file of this process.
void limit_file_size(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

// Another user who can write the station's folder replaces QUARLEN.CFG with a link to a
// file of the operator's: "t" refuses to write through it (status 1, the file is not
// created), says why on stderr, and the operator's file stays as it was.
TEST_F(WriteConfig, AnotherUsersLinkIsNotWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
    test::write_file(dir.file("thesis.txt"), "the operator's thesis");
    ASSERT_EQ(symlink("thesis.txt", "QUARLEN.CFG"), 0);
    ASSERT_EQ(lchown("QUARLEN.CFG", OTHER_USER, OTHER_USER), 0);
    test::run_result r = test::run_in_child([] {
        set_example_settings();
        write_config();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(TITLE) + "Blad zapisu pliku konfiguracyjnego!!!!!\n\n");
    EXPECT_EQ(r.err, "quarlen: QUARLEN.CFG: a symbolic link of another user (uid 12345), not followed\n");
    EXPECT_EQ(test::read_file(dir.file("thesis.txt")), "the operator's thesis");
}

// Where the old writer could not make QUARLEN.CFG.new it truncated QUARLEN.CFG in place,
// so a file-size limit (or a kill) left it cut short and the station refused to start.
// Now nothing is ever truncated in place: with the disk holding 20 more bytes the
// previous file stays whole, and where no new file can be made at all the save is
// refused with the file whole.
TEST_F(WriteConfig, NeverTruncatesTheFileInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "the cases run as another user, which needs root";
    const std::string previous = with_crlf(valid_text('2', '1', '2', '1', "395", '3'));
    struct obstacle_case {
        const char* what;
        void (*make)();
        int status;  // 1: the file cannot be created
    };
    const obstacle_case cases[] = {
        {"a folder named QUARLEN.CFG.new", [] { ASSERT_EQ(mkdir("QUARLEN.CFG.new", 0755), 0); }, 99},
        {"another user's QUARLEN.CFG.new in a sticky folder",
         [] {
             test::write_file("QUARLEN.CFG.new", "theirs");
             ASSERT_EQ(chown("QUARLEN.CFG.new", OTHER_USER, OTHER_USER), 0);
             ASSERT_EQ(chmod(".", 01777), 0);
         },
         99},
        {"a folder that takes no new file",
         [] {
             ASSERT_EQ(chmod("QUARLEN.CFG", 0666), 0);
             ASSERT_EQ(chmod(".", 0555), 0);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(".", 0777), 0);
        std::filesystem::remove_all("QUARLEN.CFG.new");
        put(previous);
        ASSERT_EQ(chown("QUARLEN.CFG", NOBODY, NOBODY), 0);
        c.make();
        test::run_result r = test::run_in_child([] {
            become_nobody();
            // The console goes to /dev/null while the limit holds; the tones tell the reports.
            std::fflush(stdout);
            const int console = dup(1);
            dup2(::open("/dev/null", O_WRONLY), 1);
            limit_file_size(20);
            set_example_settings();
            write_config();
            limit_file_size(RLIM_INFINITY);
            dup2(console, 1);
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), previous);
    }
    ASSERT_EQ(chmod(".", 0755), 0);
}

// QUARLEN.CFG a FIFO: written in place when someone reads it, refused at once when nobody
// does (the old writer waited for a reader for ever).
TEST_F(WriteConfig, AFifoIsWrittenInPlaceAndNobodyReadingFailsAtOnce) {
    ASSERT_EQ(mkfifo("QUARLEN.CFG", 0600), 0);
    test::run_result r = test::run_in_child([] {
        set_example_settings();
        write_config();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(TITLE) + "Blad zapisu pliku konfiguracyjnego!!!!!\n\n");
    EXPECT_EQ(r.err, "quarlen: QUARLEN.CFG: No such device or address (no process reads from the FIFO)\n");

    const int reader = ::open("QUARLEN.CFG", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    set_example_settings();
    write_config();
    char buf[64] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 43);
    EXPECT_EQ(std::string(buf, 43), test::config_text().str());
    ::close(reader);
}

// A QUARLEN.CFG the station may not write is not replaced behind its back.
TEST_F(WriteConfig, ReadOnlyFileIsRefusedAndKept) {
    put(valid_text());
    ASSERT_EQ(chmod("QUARLEN.CFG", 0444), 0);
    const bool root = geteuid() == 0;  // root may write any file: the child runs as nobody
    if (root) {
        ASSERT_EQ(chmod(".", 0777), 0);
    }
    test::run_result r = test::run_in_child([root] {
        if (root) become_nobody();
        set_example_settings();
        write_config();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(TITLE) + "Blad zapisu pliku konfiguracyjnego!!!!!\n\n");
    EXPECT_EQ(r.err, "quarlen: QUARLEN.CFG: Permission denied\n");
    EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), valid_text());
}
