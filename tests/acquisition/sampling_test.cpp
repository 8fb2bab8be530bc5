// RECORD and PLAYBACK: the state table, the counter, the buffer limit and the pen.
#include "acquisition/sampling.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The copies of the counter (rows 245 to 260) and of the badge (rows 260 to 272) stay clear of the
// places they are compared with.
constexpr int SCRATCH_DY = 200;  // expected texts are drawn this far below their place

// A headless PC with graphics, the simulated card counting up on LPT1, the main loop's
// text settings and the counter box as the main screen leaves it.
void start(const std::string& card = "sim:ramp") {
    test::start_headless();
    std::string error;
    auto port = pc::make_port(1, card, error);
    ASSERT_TRUE(port) << error;
    pc::set_port(1, std::move(port));
    app_state.port_base = LPT1_BASE;
    // shows draws its expected text with these same settings, so a test that changed them would
    // compare against text in another place or font.
    set_text_align(LEFT_TEXT, CENTER_TEXT);
    set_text(DEFAULT_FONT, 1);
    // Magenta is the background that badge_erased looks for once a badge is gone.
    set_fill(SOLID_FILL, MAGENTA);
    fill_bar(0, 0, 639, 479);
    set_fill(SOLID_FILL, LIGHTCYAN);
    fill_bar(290, 45, 350, 60);
    set_color(RED);
    draw_text(300, 53, "00000");
}

// True when the place (l, t)-(r, b) looks exactly like bg_fill with text in colour 4 at
// (tx, ty), drawn straight with the surface on a scratch area lower down.
bool shows(int l, int t, int r, int b, int fill, int tx, int ty, const char* text) {
    // Box and text are drawn afresh on the scratch area and compared pixel by pixel, so fill,
    // wording and position must all agree. This changes the fill, the colour and the scratch area,
    // so a picture of the screen for a later comparison has to be taken after such a check, not
    // before it.
    set_fill(SOLID_FILL, fill);
    fill_bar(l, t + SCRATCH_DY, r, b + SCRATCH_DY);
    set_color(RED);
    draw_text(tx, ty + SCRATCH_DY, text);
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            if (test::pixel(x, y) != test::pixel(x, y + SCRATCH_DY)) return false;
    return true;
}

bool counter_shows(const char* text) { return shows(290, 45, 350, 60, LIGHTCYAN, 300, 53, text); }
bool badge_shows(const char* text) { return shows(500, 60, 580, 72, WHITE, 510, 67, text); }
// Tests that the whole badge area is plain background again, with no trace of box or text.
bool badge_erased() {
    for (int y = 60; y <= 72; ++y)
        for (int x = 500; x <= 580; ++x)
            if (test::pixel(x, y) != MAGENTA) return false;
    return true;
}

void ticks(int n) {
    for (int i = 0; i < n; ++i) sample_tick();
}

// Returns a copy, one byte per pixel, so later drawing does not alter a picture already taken.
std::vector<uint8_t> screen() {
    return std::vector<uint8_t>(pc_framebuffer(), pc_framebuffer() + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT);
}

}  // namespace

TEST(Sampling, TogglesFollowTheStateTable) {
    enum key { F4, F5 };
    struct row {
        const char* what;
        key pressed;
        int recording, playing, index, length;  // before
        int recording_after, playing_after, index_after, length_after;
        const char* badge;  // nullptr: erased
    };
    // The starting numbers are chosen to show what each key changes. Starting RECORD clears both
    // index 7 and the old length 5; stopping it turns index 7 into the length. Starting PLAYBACK
    // rewinds the index and keeps length 5, and stopping it rewinds again and keeps length 9.
    const row rows[] = {
        {"F4 in IDLE starts RECORD", F4, 0, 0, 7, 5, 1, 0, 0, 0, "RECORD"},
        {"F4 in RECORD stops it", F4, 1, 0, 7, 0, 0, 0, 7, 7, nullptr},
        {"F5 in IDLE starts PLAYBACK", F5, 0, 0, 7, 5, 0, 1, 0, 5, "PLAYBACK"},
        {"F5 in PLAYBACK stops it", F5, 0, 1, 3, 9, 0, 0, 0, 9, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        start();
        app_state.recording = r.recording;
        app_state.playing = r.playing;
        app_state.sample_index = r.index;
        app_state.playback_length = r.length;
        r.pressed == F4 ? toggle_record() : toggle_playback();
        EXPECT_EQ(app_state.recording, r.recording_after);
        EXPECT_EQ(app_state.playing, r.playing_after);
        EXPECT_EQ(app_state.sample_index, r.index_after);
        EXPECT_EQ(app_state.playback_length, r.length_after);
        if (r.badge) {
            EXPECT_TRUE(badge_shows(r.badge));
            EXPECT_TRUE(counter_shows("00000"));  // the old text stays until a sample
        } else {
            EXPECT_TRUE(badge_erased());
            // Both kinds of stop replace the count with dashes.
            EXPECT_TRUE(counter_shows("-----"));
        }
        // An accepted key is silent; a tone would mean a refusal.
        EXPECT_EQ(pc::tone_count(), 0);
    }
}

TEST(Sampling, ToggleInTheOtherModeIsRefusedWithTheShortToneAlone) {
    struct row {
        const char* what;
        bool f4;
        int recording, playing;
    };
    const row rows[] = {{"F4 in PLAYBACK", true, 0, 1}, {"F5 in RECORD", false, 1, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        start();
        app_state.recording = r.recording;
        app_state.playing = r.playing;
        app_state.sample_index = 3;
        app_state.playback_length = 9;
        // The pen gets a known place before the snapshots, so that it can be checked apart from
        // them.
        move_to(123, 45);
        const app_state_record before = app_state;
        const std::vector<uint8_t> picture = screen();
        r.f4 ? toggle_record() : toggle_playback();
        // Comparing the whole record catches a change in any field, not only in the four that
        // RECORD and PLAYBACK use.
        EXPECT_EQ(std::memcmp(&before, &app_state, sizeof before), 0);
        EXPECT_TRUE(picture == screen());
        EXPECT_EQ(pen_x(), 123);
        EXPECT_EQ(pen_y(), 45);
        ASSERT_EQ(pc::tone_count(), 1);
        EXPECT_EQ(pc::tone_at(0).hz, 100u);
        // 50 ms, which tells the refusal tone from the 300 ms error tone of the same pitch.
        EXPECT_EQ(pc::tone_at(0).end_us - pc::tone_at(0).start_us, 50000u);
    }
}

TEST(Sampling, FastPaceShowsEveryTwentiethCountOnly) {
    for (const char* old_text : {"00000", "-----"}) {
        SCOPED_TRACE(old_text);
        start();
        app_state.speed = SPEED_FAST;
        // Three samples are too few to draw a count at this pace, so what remains in the box is
        // the dashes written by the stop. The new recording must leave them there until its
        // twentieth sample.
        if (old_text[0] == '-') {  // a recording made and stopped before
            toggle_record();
            ticks(3);
            toggle_record();
        }
        toggle_record();
        ticks(19);
        EXPECT_TRUE(counter_shows(old_text));
        ticks(1);
        EXPECT_TRUE(counter_shows("00020"));
        ticks(19);
        EXPECT_TRUE(counter_shows("00020"));
        ticks(1);
        EXPECT_TRUE(counter_shows("00040"));
        // Every sample is stored and counted; only the drawing is thinned out.
        EXPECT_EQ(app_state.sample_index, 40);
    }
}

TEST(Sampling, SlowerPacesShowEveryCount) {
    for (int speed : {SPEED_RECORDER, SPEED_SLOW}) {
        SCOPED_TRACE(speed);
        start();
        app_state.speed = static_cast<int16_t>(speed);
        toggle_record();
        ticks(1);
        EXPECT_TRUE(counter_shows("00001"));
        ticks(1);
        EXPECT_TRUE(counter_shows("00002"));
        // 1 + 1 + 135 ticks make 137, a count that is no multiple of 20 and so would not appear at
        // the fast pace.
        ticks(135);
        EXPECT_TRUE(counter_shows("00137"));
    }
}

TEST(Sampling, RecordingStopsStoringAtTenThousand) {
    start();
    app_state.speed = SPEED_FAST;
    toggle_record();
    // The 25 ticks beyond the capacity must neither store a sample nor move the index.
    ticks(SAMPLE_CAPACITY + 25);
    EXPECT_EQ(app_state.recording, 1);  // a full buffer does not end RECORD
    EXPECT_EQ(app_state.sample_index, SAMPLE_CAPACITY);
    // ASSERT stops at the first wrong sample instead of reporting thousands.
    for (int i = 0; i < SAMPLE_CAPACITY; ++i) ASSERT_EQ(app_state.samples[i], (2 * i) % 256) << i;
    // 10000 is a multiple of 20, so even the fast pace draws it, and the surplus ticks leave it
    // standing.
    EXPECT_TRUE(counter_shows("10000"));
    // The last tick has index 10024, and 20048 modulo 256 is 80, so the converter went on being
    // read after the buffer was full.
    EXPECT_EQ(app_state.value, (2 * (SAMPLE_CAPACITY + 24)) % 256);  // still read live
    toggle_record();
    EXPECT_EQ(app_state.playback_length, SAMPLE_CAPACITY);
}

TEST(Sampling, PlaybackReplaysTheRecordingThenHoldsTheLastSample) {
    start();
    app_state.speed = SPEED_SLOW;
    toggle_record();
    ticks(137);
    toggle_record();
    ASSERT_EQ(app_state.playback_length, 137);
    toggle_playback();
    for (int i = 0; i < 137; ++i) {
        // Taken before the tick, because playback must move the old value to prev_value just as a
        // live reading does.
        const int16_t before = app_state.value;
        const uint64_t t = pc::now_us();
        sample_tick();
        // The ramp was recorded from 0, so sample 127 is 254 and sample 128 is 0 again.
        ASSERT_EQ(app_state.value, (2 * i) % 256) << i;
        ASSERT_EQ(app_state.prev_value, before) << i;
        // one 1 ms wait and not a single port access
        ASSERT_EQ(pc::now_us() - t, 1000u) << i;
    }
    EXPECT_TRUE(counter_shows("00137"));
    // Taken before the surplus ticks; the sum at the end of the test counts from here.
    const uint64_t t = pc::now_us();
    ticks(5);
    // Virtual time stands still, so a used-up recording costs neither a wait nor a port access.
    EXPECT_EQ(pc::now_us(), t);
    // 272 modulo 256 is 16, the last sample, and prev_value keeps 14, the one before it. The
    // surplus ticks must not copy 16 into prev_value.
    EXPECT_EQ(app_state.value, 2 * 136 % 256);
    EXPECT_EQ(app_state.prev_value, 2 * 135 % 256);
    EXPECT_EQ(app_state.playing, 1);
    EXPECT_TRUE(badge_shows("PLAYBACK"));
    EXPECT_TRUE(counter_shows("00137"));
    // PLAYBACK stays on after the last sample, so F4 is still refused until F5 ends it.
    toggle_record();
    EXPECT_EQ(app_state.recording, 0);
    EXPECT_EQ(pc::tone_count(), 1);
    toggle_playback();
    EXPECT_EQ(app_state.sample_index, 0);
    sample_tick();
    // 50000 microseconds of tone plus 25 port accesses of 1 microsecond each. The idle ticks and
    // the F5 stop add nothing.
    EXPECT_EQ(pc::now_us() - t, 50000u + 25u);  // the tone, then one live reading
}

TEST(Sampling, PlaybackWithNothingToPlayStopsReadingTheConverter) {
    start();
    // Two different values, so that a tick which wrongly copied value to prev_value would show.
    app_state.value = 42;
    app_state.prev_value = 40;
    toggle_playback();
    EXPECT_TRUE(badge_shows("PLAYBACK"));
    // Taken after badge_shows, which draws on the scratch area itself.
    const std::vector<uint8_t> picture = screen();
    const uint64_t t = pc::now_us();
    ticks(10);
    EXPECT_EQ(pc::now_us(), t);  // no port access, no wait
    EXPECT_EQ(app_state.value, 42);
    EXPECT_EQ(app_state.prev_value, 40);
    EXPECT_TRUE(picture == screen());
    toggle_playback();
    sample_tick();
    // Once PLAYBACK is off the tick reads the converter again: 42 moves to prev_value and the 25
    // accesses take 25 microseconds.
    EXPECT_EQ(app_state.prev_value, 42);
    EXPECT_EQ(pc::now_us() - t, 25u);
}

TEST(Sampling, NoCallMovesThePen) {
    start();
    app_state.speed = SPEED_FAST;
    struct step {
        const char* what;
        void (*call)();
    };
    // The order matters: each refused key needs the other mode running, and the last step returns
    // to idle so that the next round can start RECORD again.
    const step steps[] = {
        {"live tick", sample_tick},      {"start RECORD", toggle_record}, {"recorded tick", sample_tick},
        {"refused F5", toggle_playback}, {"stop RECORD", toggle_record},  {"start PLAYBACK", toggle_playback},
        {"played tick", sample_tick},    {"refused F4", toggle_record},   {"stop PLAYBACK", toggle_playback},
    };
    for (int round = 0; round < 20; ++round)  // round 19 draws the fast-pace counter
        for (const step& s : steps) {
            // The place differs in each round, so a call that always left the pen at one fixed
            // point could not pass.
            move_to(400 + round, 200 - round);
            s.call();
            ASSERT_EQ(pen_x(), 400 + round) << s.what << " in round " << round;
            ASSERT_EQ(pen_y(), 200 - round) << s.what << " in round " << round;
        }
}
