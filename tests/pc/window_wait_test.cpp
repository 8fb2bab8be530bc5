// Waiting in a window (SDL's dummy video driver): a wait for a key sleeps through its
// time instead of waking every millisecond, and ends at once for a key or for the window
// closing; what the program draws reaches the window whether it then waits or runs on
// without ever waiting.
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>

namespace {

double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

long voluntary_switches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

struct WindowWait : ::testing::Test {
    test::scoped_env driver{"SDL_VIDEODRIVER", "dummy"};  // for the test's length
    void SetUp() override {
        pc::options o;
        o.video = "window";
        o.scale = 1;
        o.lpt1 = "none";
        o.lpt2 = "none";
        o.printer = "file:/dev/null";
        o.date = "2001-05-07";
        std::string error;
        ASSERT_TRUE(pc::bind(o, error)) << error;
        pc_adapter_kind adapter;
        pc_video_mode mode;
        pc_detect_graphics(&adapter, &mode);
        const char* failure = pc_open_graphics();
        ASSERT_EQ(failure, nullptr) << failure;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_TIMER);
        pc::unbind();
    }
};

// The colour of one pixel as the window presents it (a call on the window's thread sees
// every frame handed over before it).
uint32_t window_pixel(int x, int y) {
    struct probe {
        int x, y;
        uint32_t argb = 0;
    } p{x, y};
    pc::sdl::on_window_thread(
        [](SDL_Window*, SDL_Renderer* r, void* arg) {
            probe& q = *static_cast<probe*>(arg);
            SDL_Rect one{q.x, q.y, 1, 1};
            SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &q.argb, 4);
        },
        &p);
    return p.argb & 0xFFFFFF;
}

Uint32 push_later(Uint32, void* what) {
    SDL_Event ev{};
    if (what) {
        ev.type = SDL_KEYDOWN;
        ev.key.state = SDL_PRESSED;
        ev.key.keysym.sym = SDLK_F3;
    } else {
        ev.type = SDL_QUIT;
    }
    SDL_PushEvent(&ev);
    return 0;
}

}  // namespace

TEST_F(WindowWait, SleepsThroughItsTimeAndEndsAtOnceForAKeyOrTheWindowClosing) {
    // No key: the whole wait, asleep (a key test before each 1-ms delay would switch
    // away some 300 times). The clock's deadlines go on from the last one while it is at
    // most 10 ms behind, so the time SetUp took since the clock started may come off.
    long switches = voluntary_switches();
    double begin = seconds_now();
    EXPECT_FALSE(pc_wait_for_key(300));
    EXPECT_GE(seconds_now() - begin, 0.289);
    EXPECT_LT(voluntary_switches() - switches, 30);

    // A key 30 ms into a 20-second wait ends it; the key stays queued for the program.
    int key = 1;
    SDL_AddTimer(30, push_later, &key);
    begin = seconds_now();
    EXPECT_TRUE(pc_wait_for_key(20000));
    EXPECT_LT(seconds_now() - begin, 10.0);
    ASSERT_TRUE(pc_key_waiting());
    EXPECT_EQ(pc_read_key(), 0);
    EXPECT_EQ(pc_read_key(), 61);

    // The window closed during a wait: it ends, and the main loop's next key test finds F10.
    SDL_AddTimer(30, push_later, nullptr);
    begin = seconds_now();
    EXPECT_TRUE(pc_wait_for_key(20000));
    EXPECT_LT(seconds_now() - begin, 10.0);
    EXPECT_TRUE(pc_key_waiting());
    EXPECT_EQ(pc_read_key(), 0);
    EXPECT_EQ(pc_read_key(), 68);
}

TEST_F(WindowWait, WhatTheProgramDrawsReachesTheWindowWhetherItWaitsOrRunsOn) {
    uint8_t* fb = pc_framebuffer();
    // Drawn, then a wait: the picture goes to the window as the wait begins.
    fb[10 * PC_SCREEN_WIDTH + 10] = 14;
    pc_wait_for_key(20);
    EXPECT_EQ(window_pixel(10, 10), pc::vga_palette[14]);

    // After the wait the program runs on with key tests only, as at the fast pace: the
    // window, which slept while the program stood still, asks for frames again.
    fb[20 * PC_SCREEN_WIDTH + 20] = 12;
    for (double end = seconds_now() + 0.2; seconds_now() < end;) pc_key_waiting();
    EXPECT_EQ(window_pixel(20, 20), pc::vga_palette[12]);
}
