/*
 * Builds the key codes that menu tests feed in, prepares the screen they start from and reads back
 * the bars they leave. Key sequences are plain byte vectors, joined by keys and queued by
 * use_keys, while start_station fills the shared app_state and draws on the shared framebuffer.
 * The probes take a frame instead of reading the live screen, so one check serves both a screen
 * kept at an earlier key read and the present one from screen().
 */
#include "config/menu_keys.h"

#include "display/gauge.h"
#include "display/surface.h"
#include "shell/app_state.h"
#include "shell/mazovia_text.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace menu_test {

// Holds for F1 to F10, whose scan codes run without a gap, so fn(10) gives {0, 68}; F11 and F12 do
// not follow on from them.
std::vector<uint8_t> fn(int n) { return {0, static_cast<uint8_t>(58 + n)}; }
std::vector<uint8_t> ext(int scan) { return {0, static_cast<uint8_t>(scan)}; }
std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<uint8_t> code(int c) { return {static_cast<uint8_t>(c)}; }

std::vector<uint8_t> keys(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

test::queued_keys* use_keys(std::vector<uint8_t> codes) { return test::set_key_codes(std::move(codes), true); }

void start_station() {
    test::start_headless();
    pc_set_glyph_source(&glyph_table[0][0]);  // the Polish letters of the bars, as start-up does
    app_state.port_base = LPT1_BASE;
    app_state.display_mode = DISPLAY_READOUT;
    app_state.chart_kind = CHART_POINTS;
    app_state.speed = SPEED_FAST;
    app_state.multiplier = 1.0;
    const char* labels[UNIT_COUNT] = {"V  ", "mA ", "kg ", "  %", "A  "};
    // Each label is three characters, padded with blanks, so the copy writes four bytes with the
    // terminator.
    for (int i = 0; i < UNIT_COUNT; ++i) std::strcpy(app_state.units[i], labels[i]);
    app_state.unit_index = 0;
    app_state.chart_x = 267;
    build_needle_table();
    set_fill(SOLID_FILL, WHITE);
    fill_bar(42, 98, 220, 223);
    set_text_align(LEFT_TEXT, CENTER_TEXT);
}

frame screen() {
    const uint8_t* fb = pc_framebuffer();
    return frame(fb, fb + PC_SCREEN_WIDTH * PC_SCREEN_HEIGHT);
}

// All four edges are inclusive and nothing is clipped, so the rectangle must lie on the screen.
bool any_pixel(const frame& f, int l, int t, int r, int b, int colour) {
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            if (f[y * PC_SCREEN_WIDTH + x] == colour) return true;
    return false;
}

// Column 2 covers x 46 to 53. Rows 405 to 415 serve the line at 410 and 420 to 430 the one at 425,
// so neither line's search reaches the other.
bool bar_cell_lit(const frame& f, int line_y, int column, int colour) {
    int left = 30 + 8 * column;
    return any_pixel(f, left, line_y - 5, left + 7, line_y + 5, colour);
}

namespace {

std::string line_mismatch(const frame& f, int y, int colour, const char* line, const char* what) {
    int length = static_cast<int>(std::strlen(line));
    // Runs past the end of a shorter line, whose remaining columns must be blank, so leftover text
    // there is reported too.
    for (int c = 0; c < 72; ++c) {
        bool want = c < length && line[c] != ' ';
        if (bar_cell_lit(f, y, c, colour) != want) {
            return std::string(what) + " column " + std::to_string(c) + (want ? " is blank" : " is lit");
        }
    }
    return "";
}

}  // namespace

std::string bar_mismatch(const frame& f, const char* keys_line, const char* names_line) {
    std::string m = line_mismatch(f, 410, BLUE, keys_line, "key-name line");
    if (m.empty()) m = line_mismatch(f, 425, YELLOW, names_line, "meaning line");
    return m;
}

int bar_frame_width(const frame& f) {
    // Told by the inner side: the box is filled before its frame is drawn, so the pixel
    // just inside a thin frame is grey. Outside it a thicker frame of an earlier bar may
    // still stand.
    auto at = [&](int x) { return f[420 * PC_SCREEN_WIDTH + x]; };
    // Three pixels centred on x 20 cover 19 to 21, putting the first grey at 22.
    if (at(19) == WHITE && at(20) == WHITE && at(21) == WHITE && at(22) == LIGHTGRAY) return 3;
    if (at(20) == WHITE && at(21) == LIGHTGRAY) return 1;
    return 0;
}

// Spacing matters here: a character's byte index is its screen column, so F2 at index 14 is
// expected from x 142.
const char* const MAIN_KEYS = "F1            F2      F3       F4          F5        F8           F10";
const char* const MAIN_NAMES = "Konfiguracja  Nagraj  Wczytaj  Start/Stop  Wyświetl  Drukuj       Koniec "_mz;
const char* const MENU_KEYS = "F1    F2            F3       F4         F5                        ESC";
const char* const MENU_NAMES = "Port  Wyświetlanie  Mnożnik  Jednostki  Szybkość                  Powrót"_mz;
const char* const PORT_KEYS = "F1     F2                                                       ESC";
const char* const PORT_NAMES = "LPT1   LPT2                                                     Powrot";
const char* const DISPLAY_KEYS = "F1     F2                F3                F4                  ESC";
const char* const DISPLAY_NAMES = "LCD    Wykres punktowy   Wykres liniowy    Analogowy           Powrót"_mz;
const char* const SPEED_KEYS = "F1           F2      F3                                          ESC";
const char* const SPEED_NAMES = "Rejestrator  Wolno   Szybko                                      Powrót"_mz;

}  // namespace menu_test
