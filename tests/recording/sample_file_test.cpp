// The F2/F3 dialogs on a headless PC: the name prompt, what a save writes and a load
// reads, and the outcome each real fault gives on screen, by tone and by key wait.
#include "recording/sample_file.h"

#include "acquisition/sampling.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "shell/mazovia_text.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>

namespace {

using frame = std::vector<uint8_t>;
using codes = std::vector<uint8_t>;

codes typed(const std::string& text, std::initializer_list<uint8_t> after = {}) {
    codes c(text.begin(), text.end());
    c.insert(c.end(), after.begin(), after.end());
    return c;
}

constexpr uint8_t ENTER = 13, ESC = 27, BACKSPACE = 8, ANY_KEY = 'q';

const char* const DONE = "Wcisnij dowolny klawisz"_mz;
const char* const CREATE_FAILED = "Blad zapisu pliku z danymi!"_mz;
const char* const WRITE_FAILED = "Blad zapisu do pliku z danymi"_mz;
const char* const OPEN_FAILED = "Blad odczytu pliku z danymi!"_mz;
const char* const TOO_LONG = "Uszkodzony plik z danymi!"_mz;

// The red pixels right of the entry field, inside the bar.
frame red_mask(const frame& f) {
    frame m;
    for (int y = 410; y <= 430; ++y)
        for (int x = 318; x < 620; ++x) m.push_back(f[y * PC_SCREEN_WIDTH + x] == RED);
    return m;
}

// The red pixels of one message alone at (x, 420), drawn by the surface on a clear screen.
frame expected_message(int x, const char* text) {
    clear_screen();
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    set_text(DEFAULT_FONT, 1);
    set_color(RED);
    draw_text(x, 420, text);
    const uint8_t* fb = pc_framebuffer();
    return red_mask(frame(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT));
}

struct SampleFile : ::testing::Test {
    test::working_dir dir;
    test::c_messages english;
    std::vector<frame> shots;  // the screen at every key read: the last one is the final wait
    bool bar_back = false;  // the main bar stood in the box when the dialog returned

    void SetUp() override {
        test::start_headless();
        app_state.chart_x = 267;
    }

    // Runs a dialog on these keys; every key must be taken (a dialog that reads more
    // ends the process, one that reads fewer fails here).
    void run(void (*dialog)(), codes keys) {
        pc::clear_tone_log();
        test::queued_keys* k = test::set_key_codes(std::move(keys), true);
        dialog();
        EXPECT_EQ(k->next, k->codes.size()) << "keys left unread";
        shots = std::move(k->screens);
        bar_back = main_bar_back();
    }
    // The dialog's message, as it stood during the final key wait, is this text at (x, 420)
    // and nothing else in red right of the entry field.
    ::testing::AssertionResult shows_message(int x, const char* text) const {
        const frame shown = red_mask(shots.back());
        const frame wanted = expected_message(x, text);
        bool drawn = false;
        for (uint8_t v : wanted) drawn = drawn || v;
        if (!drawn) return ::testing::AssertionFailure() << "the surface draws no text";
        if (shown != wanted) return ::testing::AssertionFailure() << "another message, or another place";
        return ::testing::AssertionSuccess();
    }
    bool error_beep_sounded() const {
        return pc::tone_count() == 1 && pc::tone_at(0).hz == 100 &&
               pc::tone_at(0).end_us - pc::tone_at(0).start_us == 300000;
    }
    void fill_samples(int count, int16_t start, int16_t step) {
        for (int i = 0; i < count; ++i) app_state.samples[i] = int16_t((start + step * i) % 256);
    }
    // The main bar stands in the box again (its grey covers the white entry field).
    bool main_bar_back() const {
        return test::pixel(198, 409) == LIGHTGRAY && test::pixel(316, 428) != WHITE && test::pixel(20, 400) == WHITE;
    }
};

TEST_F(SampleFile, PromptLeavesTheNameAsTyped) {
    struct name_case {
        const char* what;
        codes keys;
        const char* name;
    };
    const name_case cases[] = {
        {"a name and Enter", typed("rec1.dat", {ENTER}), "rec1.dat"},
        {"Esc cancels", typed("ab", {ESC}), " "},
        {"a single space is the cancelled name", typed(" ", {ENTER}), " "},
        {"Enter on an empty field", typed("", {ENTER}), ""},
        {"the twelfth character ends the prompt", typed("abcdefghijkl"), "abcdefghijkl"},
        {"Backspace on an empty field changes nothing", typed("", {BACKSPACE, 'x', ENTER}), "x"},
        {"Backspace removes the last character", typed("abc", {BACKSPACE, 'd', ENTER}), "abd"},
        {"Backspace frees a place for a twelfth", typed("abcdefghijk", {BACKSPACE, 'x', 'y'}), "abcdefghijxy"},
        {"codes from 127 up, controls and extended keys are ignored",
         typed("a", {127, 128, 0xA2, 0x86, 255, 9, 10, 0, 59, 0, 75, 'b', ENTER}), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::strcpy(file_name, "previous");
        run(prompt_file_name, c.keys);
        EXPECT_STREQ(file_name, c.name);
    }
}

TEST_F(SampleFile, PromptDrawsTheBarFieldLabelAndCharactersAtTheirPitch) {
    run(prompt_file_name, typed("WWW", {BACKSPACE, ENTER}));
    const frame& typing = shots[3];  // before Backspace: three characters
    auto at = [](const frame& f, int x, int y) { return f[y * PC_SCREEN_WIDTH + x]; };
    auto red_in = [&](const frame& f, int x0, int x1) {
        for (int y = 412; y <= 428; ++y)
            for (int x = x0; x <= x1; ++x)
                if (at(f, x, y) == RED) return true;
        return false;
    };
    EXPECT_EQ(at(typing, 20, 400), WHITE);  // frame
    EXPECT_EQ(at(typing, 620, 440), WHITE);
    EXPECT_EQ(at(typing, 25, 405), LIGHTGRAY);  // bar
    EXPECT_EQ(at(typing, 198, 409), WHITE);  // field corners
    EXPECT_EQ(at(typing, 316, 428), WHITE);
    EXPECT_EQ(at(typing, 197, 409), LIGHTGRAY);
    EXPECT_EQ(at(typing, 317, 428), LIGHTGRAY);
    bool label_white = false;
    for (int x = 50; x < 50 + 8 * 18; ++x)
        for (int y = 416; y <= 424; ++y) label_white = label_white || at(typing, x, y) == WHITE;
    EXPECT_TRUE(label_white);
    // Characters in red from x = 200 at a pitch of 9.
    EXPECT_TRUE(red_in(typing, 200, 207));
    EXPECT_TRUE(red_in(typing, 209, 216));
    EXPECT_TRUE(red_in(typing, 218, 225));
    EXPECT_FALSE(red_in(typing, 227, 316));
    EXPECT_FALSE(red_in(typing, 198, 199));
    // Backspace erased the third cell, 216..226, in white and nothing else.
    const frame& after = shots.back();
    EXPECT_FALSE(red_in(after, 216, 226));
    EXPECT_TRUE(red_in(after, 209, 215));
    for (int y = 409; y <= 428; ++y) EXPECT_EQ(at(after, 226, y), WHITE);
}

TEST_F(SampleFile, PromptFrameTakesTheLineStyleInForce) {
    // The gauge leaves a 3-pixel line behind; the prompt sets no line style of its own.
    for (int width : {int(NORM_WIDTH), int(THICK_WIDTH)}) {
        SCOPED_TRACE(width);
        set_line(SOLID_LINE, width);
        run(prompt_file_name, typed("", {ESC}));
        const frame& f = shots.back();
        const int inside_left = f[420 * PC_SCREEN_WIDTH + 21];
        const int inside_top = f[401 * PC_SCREEN_WIDTH + 300];
        EXPECT_EQ(inside_left, width == THICK_WIDTH ? WHITE : LIGHTGRAY);
        EXPECT_EQ(inside_top, width == THICK_WIDTH ? WHITE : LIGHTGRAY);
    }
}

TEST_F(SampleFile, SaveWritesTheLowBytesOfTheRecording) {
    const int16_t stored[] = {0, 2, 254, 255, 128, 0x1FF};
    std::memcpy(app_state.samples, stored, sizeof stored);
    app_state.playback_length = 6;
    run(save_samples, typed("out.bin", {ENTER, ANY_KEY}));
    EXPECT_EQ(test::read_file(dir.file("out.bin")), std::string("\x00\x02\xFE\xFF\x80\xFF", 6));
    EXPECT_TRUE(shows_message(400, DONE));
    EXPECT_EQ(pc::tone_count(), 0);
    EXPECT_TRUE(bar_back);
}

// RECORD and PLAYBACK write what was taken so far; IDLE writes the recording as it
// stands, whatever sample_index a switch or a load left behind.
TEST_F(SampleFile, EachModeSavesItsShareOfTheRecording) {
    fill_samples(10000, 0, 2);
    struct mode_case {
        const char* what;
        int16_t recording, playing, index, length;
        size_t written;
    };
    const mode_case cases[] = {
        {"RECORD", 1, 0, 37, 0, 37},
        {"PLAYBACK", 0, 1, 12, 500, 12},
        {"PLAYBACK just switched off (index 0)", 0, 0, 0, 500, 500},
        {"after a load of 20 (index left at 37)", 0, 0, 37, 20, 20},
        {"RECORD just switched off", 0, 0, 300, 300, 300},
        {"nothing recorded yet", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(dir.file("mode.bin"), "old contents");
        app_state.recording = c.recording;
        app_state.playing = c.playing;
        app_state.sample_index = c.index;
        app_state.playback_length = c.length;
        run(save_samples, typed("mode.bin", {ENTER, ANY_KEY}));
        std::string bytes = test::read_file(dir.file("mode.bin"));
        ASSERT_EQ(bytes.size(), c.written);
        for (size_t i = 0; i < c.written; ++i) EXPECT_EQ(uint8_t(bytes[i]), app_state.samples[i]);
        EXPECT_TRUE(shows_message(400, DONE));
        EXPECT_EQ(app_state.recording, c.recording);
        EXPECT_EQ(app_state.playing, c.playing);
        EXPECT_EQ(app_state.sample_index, c.index);
        EXPECT_EQ(app_state.playback_length, c.length);
    }
}

TEST_F(SampleFile, FullRecordingSavesAndLoadsBack) {
    fill_samples(10000, 0, 2);
    app_state.sample_index = 10000;  // RECORD switched off at the end of the buffer
    app_state.playback_length = 10000;
    run(save_samples, typed("full.rec", {ENTER, ANY_KEY}));
    std::string bytes = test::read_file(dir.file("full.rec"));
    ASSERT_EQ(bytes.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(uint8_t(bytes[i]), (2 * i) % 256) << i;

    int16_t saved[SAMPLE_CAPACITY];
    std::memcpy(saved, app_state.samples, sizeof saved);
    std::memset(app_state.samples, 0x55, sizeof app_state.samples);
    run(load_samples, typed("full.rec", {ENTER, ANY_KEY}));
    EXPECT_EQ(app_state.playback_length, 10000);
    EXPECT_EQ(std::memcmp(app_state.samples, saved, sizeof saved), 0);
    EXPECT_TRUE(shows_message(400, DONE));
}

TEST_F(SampleFile, SaveFaultsShowTheirMessageBeepAndWait) {
    ASSERT_EQ(mkdir("a_folder", 0755), 0);
    test::write_file(dir.file("plain"), "x");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_EQ(symlink("/dev/full", "run1.dat"), 0);
    struct fault_case {
        const char* what;
        std::string name;
        int x;
        const char* message;
    };
    const fault_case cases[] = {
        {"empty name", "", 400, CREATE_FAILED},
        {"folder that does not exist", "nodir/x.rec", 400, CREATE_FAILED},
        {"a regular file as the folder", "plain/x.rec", 400, CREATE_FAILED},
        {"the name is a folder", "a_folder", 400, CREATE_FAILED},
        {"no files can be made in /proc", "/proc/x.rec", 400, CREATE_FAILED},
        {"a FIFO nobody reads: refused at once, not waited for", "fifo", 400, CREATE_FAILED},
        {"no space left on the device", "/dev/full", 380, WRITE_FAILED},
        {"no space left, through the user's own link", "run1.dat", 380, WRITE_FAILED},
    };
    const char* const said[] = {
        "quarlen: : No such file or directory\n",
        "quarlen: nodir/x.rec: No such file or directory\n",
        "quarlen: plain/x.rec: Not a directory\n",
        "quarlen: a_folder: Is a directory\n",
        "quarlen: /proc/x.rec: No such file or directory\n",
        "quarlen: fifo: No such device or address (no process reads from the FIFO)\n",
        "quarlen: /dev/full: No space left on device\n",
        "quarlen: run1.dat: No space left on device\n",
    };
    size_t n = 0;
    fill_samples(100, 1, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app_state.playback_length = 100;
        testing::internal::CaptureStderr();
        run(save_samples, typed(c.name, {ENTER, ANY_KEY}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), said[n++]);
        EXPECT_TRUE(shows_message(c.x, c.message));
        EXPECT_TRUE(error_beep_sounded());
        EXPECT_TRUE(bar_back);
    }
    EXPECT_EQ(test::read_file(dir.file("plain")), "x");
}

// The names in the current folder, temporaries (dot files) included.
std::vector<std::string> folder_entries() {
    std::vector<std::string> names;
    DIR* d = opendir(".");
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A save that fails part way (the kernel refuses writes past a file size limit of 1000
// bytes, EFBIG) leaves the earlier file of that name byte for byte, makes no file where
// there was none, and leaves no temporary behind.
TEST_F(SampleFile, AFailedSaveLeavesTheEarlierFileAsItWas) {
    test::write_file(dir.file("big.rec"), "the operator's earlier recording");
    const auto before = folder_entries();
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 1000;
    fill_samples(10000, 0, 2);
    app_state.playback_length = 10000;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    run(save_samples, typed("big.rec", {ENTER, ANY_KEY}));
    const bool over_old = shows_message(380, WRITE_FAILED) && error_beep_sounded();
    run(save_samples, typed("new.rec", {ENTER, ANY_KEY}));
    const bool new_name = shows_message(380, WRITE_FAILED) && error_beep_sounded();
    const std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(over_old);
    EXPECT_TRUE(new_name);
    EXPECT_EQ(test::read_file(dir.file("big.rec")), "the operator's earlier recording");
    EXPECT_EQ(folder_entries(), before) << "a new file or a temporary was left behind";
    EXPECT_EQ(err, "quarlen: big.rec: File too large\nquarlen: new.rec: File too large\n");
}

// The station's own settings are never overwritten by a recording, whatever the name
// that reaches them; the file stays as it was and the save reports a file it cannot make.
TEST_F(SampleFile, ANameThatReachesQuarlenCfgIsRefused) {
    const std::string settings = test::config_text();
    test::write_file(dir.file("QUARLEN.CFG"), settings);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(symlink("QUARLEN.CFG", "cfg"), 0);
    ASSERT_EQ(symlink("../quarlen.cfg", "sub/lnk"), 0);
    ASSERT_EQ(link("QUARLEN.CFG", "hard"), 0);
    fill_samples(50, 0, 2);
    app_state.playback_length = 50;
    // Names have at most 12 characters.
    for (const char* name : {"QUARLEN.CFG", "quarlen.cfg", "Quarlen.Cfg", "cfg", "sub/lnk", "hard", "sub/../hard"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        run(save_samples, typed(name, {ENTER, ANY_KEY}));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(shows_message(400, CREATE_FAILED));
        EXPECT_TRUE(error_beep_sounded());
        EXPECT_EQ(
            err, std::string("quarlen: ") + name + ": the station's settings file; a recording is not saved over it\n");
        EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), settings);
    }
    run(save_samples, typed("QUARLEN.REC", {ENTER, ANY_KEY}));  // a name alike is no name of it
    EXPECT_TRUE(shows_message(400, DONE));
}

TEST_F(SampleFile, CancelledPromptReturnsAtOnce) {
    for (auto dialog : {save_samples, load_samples}) {
        for (const codes& keys : {typed("abc", {ESC}), typed(" ", {ENTER})}) {
            app_state.sample_index = 3;
            app_state.playback_length = 7;
            app_state.samples[0] = 42;
            run(dialog, keys);  // no key wait: one more read would end the process
            EXPECT_EQ(pc::tone_count(), 0);
            EXPECT_TRUE(bar_back);
            EXPECT_EQ(app_state.playback_length, 7);
            EXPECT_EQ(app_state.samples[0], 42);
        }
    }
    DIR* d = opendir(dir.dir.path.c_str());
    int entries = 0;
    while (readdir(d)) ++entries;
    closedir(d);
    EXPECT_EQ(entries, 2) << "no file was created";
}

TEST_F(SampleFile, LoadReadsBytesAsSamplesAndClearsTheRest) {
    struct load_case {
        const char* what;
        std::string bytes;
    };
    const load_case cases[] = {
        {"bytes 0..255 as they are", std::string("\x00\x07\xFE\xFF\x80\x01", 6)},
        {"an empty file", ""},
        {"exactly 10000 bytes", std::string(10000, '\xFF')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(dir.file("in.rec"), c.bytes);
        for (auto& s : app_state.samples) s = 99;
        app_state.playback_length = 4321;
        run(load_samples, typed("in.rec", {ENTER, ANY_KEY}));
        EXPECT_EQ(app_state.playback_length, int(c.bytes.size()));
        for (size_t i = 0; i < SAMPLE_CAPACITY; ++i) {
            int want = i < c.bytes.size() ? uint8_t(c.bytes[i]) : 0;
            ASSERT_EQ(app_state.samples[i], want) << i;
        }
        EXPECT_TRUE(shows_message(400, DONE));
        EXPECT_EQ(pc::tone_count(), 0);
        EXPECT_TRUE(bar_back);
    }
}

TEST_F(SampleFile, LoadFaultsLeaveTheRecordingAsItWas) {
    ASSERT_EQ(mkdir("a_folder", 0755), 0);
    test::write_file(dir.file("plain"), "x");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    struct fault_case {
        const char* what;
        std::string name;
        const char* said;
    };
    const fault_case cases[] = {
        {"empty name", "", "quarlen: : No such file or directory\n"},
        {"no such file", "missing.rec", "quarlen: missing.rec: No such file or directory\n"},
        {"a regular file as the folder", "plain/x.rec", "quarlen: plain/x.rec: Not a directory\n"},
        {"the name is a folder", "a_folder", "quarlen: a_folder: Is a directory\n"},
        {"a FIFO nobody writes: refused at once, not waited for", "fifo",
         "quarlen: fifo: no process writes to the FIFO\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill_samples(SAMPLE_CAPACITY, 5, 3);
        app_state.playback_length = 777;
        testing::internal::CaptureStderr();
        run(load_samples, typed(c.name, {ENTER, ANY_KEY}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_TRUE(shows_message(380, OPEN_FAILED));
        EXPECT_TRUE(error_beep_sounded());
        EXPECT_EQ(app_state.playback_length, 777);
        for (int i = 0; i < SAMPLE_CAPACITY; ++i) ASSERT_EQ(app_state.samples[i], (5 + 3 * i) % 256) << i;
        EXPECT_TRUE(bar_back);
    }
}

// A file of more than 10000 bytes is refused, and the recording stays as it was: the
// buffer keeps the operator's readings, not the refused file's first bytes.
TEST_F(SampleFile, LoadOfMoreThan10000BytesLeavesTheRecordingAsItWas) {
    std::string bytes;
    for (int i = 0; i < 10001; ++i) bytes += char(i % 251);
    test::write_file(dir.file("long.rec"), bytes);
    fill_samples(SAMPLE_CAPACITY, 7, 2);
    app_state.playback_length = 42;
    testing::internal::CaptureStderr();
    run(load_samples, typed("long.rec", {ENTER, ANY_KEY}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarlen: long.rec: longer than 10000 bytes, not a recording\n");
    EXPECT_TRUE(shows_message(380, TOO_LONG));
    EXPECT_TRUE(error_beep_sounded());
    EXPECT_EQ(app_state.playback_length, 42);
    for (int i = 0; i < SAMPLE_CAPACITY; ++i) ASSERT_EQ(app_state.samples[i], (7 + 2 * i) % 256) << i;
}

TEST_F(SampleFile, LoadDuringPlaybackPlaysOnFromTheCurrentPosition) {
    fill_samples(SAMPLE_CAPACITY, 0, 2);
    app_state.playing = 1;
    app_state.sample_index = 5;
    app_state.playback_length = 8;
    std::string bytes;
    for (int i = 0; i < 20; ++i) bytes += char(200 + i);
    test::write_file(dir.file("next.rec"), bytes);
    run(load_samples, typed("next.rec", {ENTER, ANY_KEY}));
    EXPECT_EQ(app_state.playing, 1);
    EXPECT_EQ(app_state.recording, 0);
    EXPECT_EQ(app_state.sample_index, 5);
    EXPECT_EQ(app_state.playback_length, 20);

    for (int i = 5; i < 20; ++i) {
        sample_tick();
        ASSERT_EQ(app_state.value, 200 + i);
    }
    sample_tick();  // the end of the new data: the last sample stays
    EXPECT_EQ(app_state.value, 219);
    EXPECT_EQ(app_state.sample_index, 20);
}

// A window whose next service, once the keys for the prompt are all taken, asks to close;
// a read after them gets the Esc a closing window gives.
struct closing_window : pc::video_device {
    const test::queued_keys* keys;
    explicit closing_window(const test::queued_keys* k) : keys(k) {}
    void detect(pc_adapter_kind* a, pc_video_mode* m) override {
        *a = PC_ADAPTER_VGA;
        *m = PC_MODE_640X480X16;
    }
    const char* open() override { return nullptr; }
    void close() override {}
    void service(bool) override {
        if (keys->next >= keys->codes.size()) pc::request_close();
    }
};

// A FIFO whose reader stops taking bytes holds a save for at most a second, and a close
// request of the window ends that wait at once: the save fails with its message instead
// of hanging the station (the old save waited for ever).
TEST_F(SampleFile, AFifoThatTakesNothingCannotHoldTheStation) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    const int held = ::open("fifo", O_RDWR | O_NONBLOCK);  // a reader that never reads
    ASSERT_GE(held, 0);
    const std::string block(65536, 'z');
    while (::write(held, block.data(), block.size()) > 0) {
    }
    fill_samples(100, 0, 2);
    app_state.playback_length = 100;
    testing::internal::CaptureStderr();
    run(save_samples, typed("fifo", {ENTER, ANY_KEY}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarlen: fifo: nothing was taken for 1000 ms\n");
    EXPECT_TRUE(shows_message(380, WRITE_FAILED));

    test::queued_keys* keys = test::set_key_codes(typed("fifo", {ENTER}));
    keys->after_last = [] { return uint8_t(27); };
    pc::set_video(std::make_unique<closing_window>(keys));
    pc::clear_tone_log();
    testing::internal::CaptureStderr();
    save_samples();  // the message's key wait takes the Esc a closing window gives
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quarlen: fifo: the wait was cut short: the station is closing\n");
    EXPECT_TRUE(error_beep_sounded());
    ::close(held);
}

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

TEST_F(SampleFile, HundredSavesAndLoadsLeaveNoFileOpen) {
    ASSERT_EQ(mkdir("a_folder", 0755), 0);
    test::write_file(dir.file("long.rec"), std::string(10001, 'x'));
    fill_samples(300, 0, 2);
    const int before = open_descriptors();
    for (int i = 0; i < 100; ++i) {
        app_state.playback_length = 300;
        run(save_samples, typed("r" + std::to_string(i % 7), {ENTER, ANY_KEY}));
        run(load_samples, typed("r" + std::to_string(i % 7), {ENTER, ANY_KEY}));
        ASSERT_EQ(app_state.playback_length, 300);
        switch (i % 4) {  // and the ways out that fail
            case 0: run(save_samples, typed("/dev/full", {ENTER, ANY_KEY})); break;
            case 1: run(load_samples, typed("a_folder", {ENTER, ANY_KEY})); break;
            case 2: run(load_samples, typed("long.rec", {ENTER, ANY_KEY})); break;
            case 3: run(save_samples, typed("a_folder", {ENTER, ANY_KEY})); break;
        }
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
