// The window backend on SDL's dummy video driver: no display needed, the pixels are
// read back from the renderer and the keys are pushed as SDL events.
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// SDL takes its video driver from the environment; each test names it for its own length.
void bind_window(int scale) {
    pc::options o;
    o.video = "window";
    o.scale = scale;
    o.lpt1 = "none";
    o.lpt2 = "none";
    o.printer = "file:/dev/null";
    o.date = "2001-05-07";
    std::string error;
    ASSERT_TRUE(pc::bind(o, error)) << error;
}

void open_window(int scale) {
    bind_window(scale);
    pc_adapter_kind adapter;
    pc_video_mode mode;
    pc_detect_graphics(&adapter, &mode);
    ASSERT_EQ(adapter, PC_ADAPTER_VGA);
    ASSERT_EQ(mode, PC_MODE_640X480X16);
    const char* failure = pc_open_graphics();
    ASSERT_EQ(failure, nullptr) << failure;
}

// The window's pixels as 0xRRGGBB, row major, as the window thread has presented them.
struct readback {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
};
std::vector<uint32_t> window_pixels(int* width, int* height) {
    readback rb;
    pc::sdl::on_window_thread(
        [](SDL_Window*, SDL_Renderer* r, void* p) {
            readback& b = *static_cast<readback*>(p);
            SDL_GetRendererOutputSize(r, &b.width, &b.height);
            b.px.resize(size_t(b.width) * b.height);
            SDL_Rect all{0, 0, b.width, b.height};
            SDL_RenderSetLogicalSize(r, 0, 0);  // read in output pixels
            SDL_RenderReadPixels(r, &all, SDL_PIXELFORMAT_ARGB8888, b.px.data(), b.width * 4);
            SDL_RenderSetLogicalSize(r, PC_SCREEN_WIDTH, PC_SCREEN_HEIGHT);
        },
        &rb);
    for (auto& p : rb.px) p &= 0xFFFFFF;
    *width = rb.width;
    *height = rb.height;
    return rb.px;
}

// Waits until the window thread has taken every event pushed so far.
void settle() {
    pc::sdl::on_window_thread([](SDL_Window*, SDL_Renderer*, void*) {}, nullptr);
}

void push_key(SDL_Keycode key, uint16_t mods = 0) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = key;
    ev.key.keysym.mod = mods;
    SDL_PushEvent(&ev);
}

void push_text(const char* utf8) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    SDL_strlcpy(ev.text.text, utf8, sizeof ev.text.text);
    SDL_PushEvent(&ev);
}

void push_quit() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

}  // namespace

struct window_facts {
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;
};
window_facts look_at_window() {
    window_facts f;
    pc::sdl::on_window_thread(
        [](SDL_Window* w, SDL_Renderer*, void* p) {
            window_facts& f = *static_cast<window_facts*>(p);
            if (!w) return;
            f.title = SDL_GetWindowTitle(w);
            SDL_GetWindowSize(w, &f.width, &f.height);
            SDL_GetWindowMinimumSize(w, &f.min_width, &f.min_height);
        },
        &f);
    return f;
}

TEST(WindowVideo, OpensTitledWindowThatCannotShrinkBelowTheScreen) {
    test::scoped_env driver("SDL_VIDEODRIVER", "dummy");
    open_window(1);
    window_facts f = look_at_window();
    EXPECT_EQ(f.title, "QUARLEN");
    EXPECT_EQ(f.width, PC_SCREEN_WIDTH);
    EXPECT_EQ(f.height, PC_SCREEN_HEIGHT);
    EXPECT_EQ(f.min_width, PC_SCREEN_WIDTH);
    EXPECT_EQ(f.min_height, PC_SCREEN_HEIGHT);
    pc::unbind();
}

TEST(WindowVideo, AScaleTooLargeForTheDesktopIsLoweredWithANote) {
    test::scoped_env driver("SDL_VIDEODRIVER", "dummy");
    // The dummy driver's desktop is 1024 x 768: room for scale 1 only, with a title bar.
    test::run_result r = test::run_in_child([] {
        open_window(3);
        window_facts f = look_at_window();
        std::printf("%dx%d\n", f.width, f.height);
        pc::unbind();
        std::fflush(stdout);
    });
    EXPECT_EQ(r.out, "640x480\n");
    EXPECT_NE(r.err.find("quarlen: --scale 3 does not fit the desktop (1024x768 free); using 1\n"), std::string::npos)
        << r.err;
}

TEST(WindowVideo, PresentsEveryColourThroughThePaletteAtEveryWait) {
    test::scoped_env driver("SDL_VIDEODRIVER", "dummy");
    open_window(1);
    uint8_t* fb = pc_framebuffer();
    // Sixteen bars, colour c over x = 40c .. 40c + 39; one odd pixel in the black bar.
    for (int y = 0; y < PC_SCREEN_HEIGHT; ++y)
        for (int x = 0; x < PC_SCREEN_WIDTH; ++x) fb[y * PC_SCREEN_WIDTH + x] = uint8_t(x / 40);
    fb[100 * PC_SCREEN_WIDTH + 5] = 14;
    pc::video().service(true);
    int w = 0, h = 0;
    std::vector<uint32_t> px = window_pixels(&w, &h);
    ASSERT_EQ(w, PC_SCREEN_WIDTH);
    ASSERT_EQ(h, PC_SCREEN_HEIGHT);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(px[300 * w + 40 * c + 20], pc::vga_palette[c]) << "colour " << c;
        EXPECT_EQ(px[479 * w + 40 * c + 39], pc::vga_palette[c]) << "colour " << c;
    }
    EXPECT_EQ(px[100 * w + 5], pc::vga_palette[14]);
    EXPECT_EQ(px[100 * w + 6], pc::vga_palette[0]);

    // A later change reaches the window at the next wait.
    fb[100 * PC_SCREEN_WIDTH + 6] = 12;
    pc::video().service(true);
    px = window_pixels(&w, &h);
    EXPECT_EQ(px[100 * w + 6], pc::vga_palette[12]);
    pc::unbind();
}

TEST(WindowVideo, ScalesByWholeFactorWithSharpPixels) {
    test::scoped_env driver("SDL_VIDEODRIVER", "dummy");
    open_window(1);
    // Made three times as large (as a user may drag it): the screen follows by a whole factor.
    pc::sdl::on_window_thread([](SDL_Window* w, SDL_Renderer*, void*) { SDL_SetWindowSize(w, 1920, 1440); }, nullptr);
    uint8_t* fb = pc_framebuffer();
    fb[10 * PC_SCREEN_WIDTH + 20] = 15;
    fb[10 * PC_SCREEN_WIDTH + 21] = 4;
    pc::video().service(true);
    int w = 0, h = 0;
    std::vector<uint32_t> px = window_pixels(&w, &h);
    ASSERT_EQ(w, 3 * PC_SCREEN_WIDTH);
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
            EXPECT_EQ(px[(30 + dy) * w + 60 + dx], pc::vga_palette[15]);
            EXPECT_EQ(px[(30 + dy) * w + 63 + dx], pc::vga_palette[4]);
        }
    EXPECT_EQ(px[33 * w + 60], pc::vga_palette[0]);
    EXPECT_EQ(px[29 * w + 59], pc::vga_palette[0]);
    pc::unbind();
}

TEST(WindowKeys, KeyPressesAndTextArriveAsDosCodes) {
    test::scoped_env driver("SDL_VIDEODRIVER", "dummy");
    open_window(1);
    struct press {
        SDL_Keycode key;
        uint16_t mods;
        std::vector<uint8_t> codes;
    };
    // clang-format off
    const press presses[] = {
        {SDLK_F1, 0, {0, 59}},         {SDLK_F10, 0, {0, 68}},      {SDLK_F2, KMOD_LSHIFT, {0, 85}},
        {SDLK_F3, KMOD_LCTRL, {0, 96}}, {SDLK_F4, KMOD_LALT, {0, 107}}, {SDLK_UP, 0, {0, 72}},
        {SDLK_DOWN, 0, {0, 80}},       {SDLK_LEFT, 0, {0, 75}},     {SDLK_RIGHT, 0, {0, 77}},
        {SDLK_HOME, 0, {0, 71}},       {SDLK_END, 0, {0, 79}},      {SDLK_PAGEUP, 0, {0, 73}},
        {SDLK_PAGEDOWN, 0, {0, 81}},   {SDLK_INSERT, 0, {0, 82}},   {SDLK_DELETE, 0, {0, 83}},
        {SDLK_ESCAPE, 0, {27}},        {SDLK_RETURN, 0, {13}},      {SDLK_KP_ENTER, 0, {13}},
        {SDLK_BACKSPACE, 0, {8}},      {SDLK_TAB, 0, {9}},          {SDLK_KP_8, 0, {0, 72}},
        {SDLK_KP_3, 0, {0, 81}},
        // Keys that type text give nothing as presses: their characters come as text.
        {SDLK_KP_8, KMOD_NUM, {}},     {SDLK_a, 0, {}},             {SDLK_SPACE, 0, {}},
        {SDLK_t, KMOD_LSHIFT, {}},
    };
    // clang-format on
    std::vector<uint8_t> expected;
    for (const press& p : presses) {
        push_key(p.key, p.mods);
        expected.insert(expected.end(), p.codes.begin(), p.codes.end());
    }
    push_key(SDLK_ESCAPE);  // the end marker
    expected.push_back(27);

    settle();
    std::vector<uint8_t> got;
    while (pc_key_waiting() && got.size() < 2 * expected.size()) got.push_back(pc_read_key());
    EXPECT_EQ(got, expected);
    pc::unbind();
}

TEST(WindowKeys, TextArrivesAsMazoviaAndUnknownCharactersAreDropped) {
    test::scoped_env driver("SDL_VIDEODRIVER", "dummy");
    open_window(1);
    push_text("a");
    push_text(" T");
    push_text("\xC4\x85\xC5\x81\xC3\xB3");  // ą Ł ó
    push_text("\xE2\x82\xAC");  // € has no Mazovia code
    push_text("\xC4");  // a cut-off sequence
    push_text("\x80x");  // a stray continuation byte, then x
    push_key(SDLK_ESCAPE);  // the end marker
    const std::vector<uint8_t> expected = {'a', ' ', 'T', 0x86, 0x9C, 0xA2, 'x', 27};
    settle();
    std::vector<uint8_t> got;
    while (pc_key_waiting() && got.size() < 2 * expected.size()) got.push_back(pc_read_key());
    EXPECT_EQ(got, expected);
    pc::unbind();
}

namespace {
Uint32 push_later(Uint32, void* what) {
    if (what) push_key(SDLK_F3);
    else push_quit();
    return 0;
}
}  // namespace

TEST(WindowKeys, BlockingReadWakesForAKeyAndForTheWindowClosing) {
    test::scoped_env driver("SDL_VIDEODRIVER", "dummy");
    open_window(1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    int key = 1;
    SDL_AddTimer(30, push_later, &key);
    EXPECT_EQ(pc_read_key(), 0);
    EXPECT_EQ(pc_read_key(), 61);

    // Closed while a menu waits in a read: the read answers Esc, then the main loop's
    // next key test finds F10.
    SDL_AddTimer(30, push_later, nullptr);
    EXPECT_EQ(pc_read_key(), 27);
    EXPECT_TRUE(pc_key_waiting());
    EXPECT_EQ(pc_read_key(), 0);
    EXPECT_EQ(pc_read_key(), 68);
    pc::unbind();
}

TEST(WindowKeys, ClosingTheWindowAtTheMainLoopGivesF10) {
    test::scoped_env driver("SDL_VIDEODRIVER", "dummy");
    open_window(1);
    push_quit();
    settle();
    EXPECT_TRUE(pc_key_waiting());
    EXPECT_EQ(pc_read_key(), 0);
    EXPECT_EQ(pc_read_key(), 68);
    pc::unbind();
}

TEST(WindowVideo, NoDisplayIsNoVgaAndOpenSaysWhy) {
    test::scoped_env x11("SDL_VIDEODRIVER", "x11"), no_x("DISPLAY", nullptr), no_wayland("WAYLAND_DISPLAY", nullptr);
    bind_window(1);  // binding itself must not need a display
    pc_adapter_kind adapter = PC_ADAPTER_VGA;
    pc_video_mode mode = PC_MODE_640X480X16;
    pc_detect_graphics(&adapter, &mode);
    EXPECT_NE(adapter, PC_ADAPTER_VGA);
    const char* failure = pc_open_graphics();
    ASSERT_NE(failure, nullptr);
    EXPECT_GT(std::string(failure).size(), 0u);
    pc::unbind();
}
