/*
 * Builds the text screen's 8 x 16 bitmap font in layers: a full set of glyphs is first drawn dot
 * by dot from small pictures and line rules, then glyphs from a PSF file are copied over the codes
 * that file covers. Drawing only ever adds dots, so a cell must be cleared before it is drawn
 * anew. The PSF side reads the file whole, parses it into a code point table that points into
 * those bytes, and looks up each screen code by its Unicode value. The path, the loaded flag and
 * the cached font are shared by the last two functions without a lock, so their calls must not
 * overlap.
 */
#include "pc/console_font.h"

#include "pc/platform.h"
#include "pc/sim/escp_font.h"
#include "pc/text.h"

#include <cstring>
#include <vector>
#include <zlib.h>

namespace pc {

const char* const DEFAULT_CONSOLE_FONT = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";

namespace {

// ---- the built-in glyphs ------------------------------------------------------------------

constexpr int LETTER_TOP = 4;  // cell row of the dot matrix's top row
constexpr int LETTER_LEFT = 1;  // cell column of its left column

// Clips to the cell, so callers may let a picture run over its edge, but code itself is not
// checked and must be 0..255. The dot is ORed in: x = 0 sets 0x80, x = 7 sets 0x01, and earlier
// dots stay.
void set_dot(console_font& f, int code, int x, int y) {
    if (x >= 0 && x < GLYPH_WIDTH && y >= 0 && y < GLYPH_HEIGHT) f.glyphs[code][y] |= uint8_t(0x80 >> x);
}

// Rows of a 5-wide picture ('#' a dot) drawn with its top-left corner at cell (x, y).
void draw_rows(console_font& f, int code, int x, int y, const char* const* rows, int count) {
    // A null row counts as blank, and each other row ends at its terminating zero, not at a fixed
    // width.
    for (int r = 0; r < count; ++r)
        if (rows[r])
            for (int c = 0; rows[r][c]; ++c)
                if (rows[r][c] == '#') set_dot(f, code, x + c, y + r);
}

void draw_letter(console_font& f, int code, char letter, bool dotless) {
    // The matrix font starts at the space, so letter must be 32 or more: 'A' (65) picks entry 33.
    const escp::glyph& g = escp::font[letter - 32];
    // Nine rows from row 4 fill cell rows 4 to 12, and five columns from column 1 fill columns 1
    // to 5, which leaves a gap between neighbouring letters.
    draw_rows(f, code, LETTER_LEFT, LETTER_TOP, g.rows, 9);
    if (dotless) f.glyphs[code][LETTER_TOP] = 0;  // i without its dot, to carry an accent
}

enum mark { ACUTE, GRAVE, CIRCUMFLEX, DIAERESIS, DOT_ABOVE, OGONEK, CEDILLA, STROKE };

struct composed_letter {
    uint8_t code;
    char base;
    mark m;
};

// The accented and Polish letters of the code page as a letter and its mark.
constexpr composed_letter COMPOSED[] = {
    {0x80, 'C', CEDILLA},    {0x81, 'u', DIAERESIS}, {0x82, 'e', ACUTE},      {0x83, 'a', CIRCUMFLEX},
    {0x84, 'a', DIAERESIS},  {0x85, 'a', GRAVE},     {0x86, 'a', OGONEK},     {0x87, 'c', CEDILLA},
    {0x88, 'e', CIRCUMFLEX}, {0x89, 'e', DIAERESIS}, {0x8A, 'e', GRAVE},      {0x8B, 'i', DIAERESIS},
    {0x8C, 'i', CIRCUMFLEX}, {0x8D, 'c', ACUTE},     {0x8E, 'A', DIAERESIS},  {0x8F, 'A', OGONEK},
    {0x90, 'E', OGONEK},     {0x91, 'e', OGONEK},    {0x92, 'l', STROKE},     {0x93, 'o', CIRCUMFLEX},
    {0x94, 'o', DIAERESIS},  {0x95, 'C', ACUTE},     {0x96, 'u', CIRCUMFLEX}, {0x97, 'u', GRAVE},
    {0x98, 'S', ACUTE},      {0x99, 'O', DIAERESIS}, {0x9A, 'U', DIAERESIS},  {0x9C, 'L', STROKE},
    {0x9E, 's', ACUTE},      {0xA0, 'Z', ACUTE},     {0xA1, 'Z', DOT_ABOVE},  {0xA2, 'o', ACUTE},
    {0xA3, 'O', ACUTE},      {0xA4, 'n', ACUTE},     {0xA5, 'N', ACUTE},      {0xA6, 'z', ACUTE},
    {0xA7, 'z', DOT_ABOVE},
};

// The letter has to go in before its mark, because removing the dot of an i wipes a whole row, the
// same row 4 where a small letter's mark begins. The cell must be blank on entry.
void draw_composed(console_font& f, const composed_letter& l) {
    const bool capital = l.base >= 'A' && l.base <= 'Z';
    draw_letter(f, l.code, l.base, l.base == 'i' && l.m != OGONEK);
    // Marks above sit in the two rows over the letter's top: the capitals' top is the
    // matrix's row 0, the small letters' row 2.
    const int above = LETTER_TOP + (capital ? 0 : 2) - 2;
    // Cell rows 11 and 12, the matrix's rows 7 and 8. For the marks above, a capital gives rows 2
    // and 3 and a small letter rows 4 and 5; the one-row marks use the upper of the two, so a
    // blank row parts them from the letter.
    const int below = LETTER_TOP + 7;
    static const char* const acute[] = {"...#.", "..#.."};
    static const char* const grave[] = {".#...", "..#.."};
    static const char* const circumflex[] = {"..#..", ".#.#."};
    static const char* const diaeresis[] = {".#.#."};
    static const char* const dot[] = {"..#.."};
    static const char* const ogonek[] = {"...#.", "....#"};
    static const char* const cedilla[] = {"..#..", ".##.."};
    static const char* const stroke_small[] = {"...#.", ".#..."};  // across the stem of l
    static const char* const stroke_capital[] = {"..#..", ".#..."};  // from the stem of L
    switch (l.m) {
        case ACUTE: draw_rows(f, l.code, LETTER_LEFT, above, acute, 2); break;
        case GRAVE: draw_rows(f, l.code, LETTER_LEFT, above, grave, 2); break;
        case CIRCUMFLEX: draw_rows(f, l.code, LETTER_LEFT, above, circumflex, 2); break;
        case DIAERESIS: draw_rows(f, l.code, LETTER_LEFT, above, diaeresis, 1); break;
        case DOT_ABOVE: draw_rows(f, l.code, LETTER_LEFT, above, dot, 1); break;
        case OGONEK: draw_rows(f, l.code, LETTER_LEFT, below, ogonek, 2); break;
        case CEDILLA: draw_rows(f, l.code, LETTER_LEFT, below, cedilla, 2); break;
        case STROKE:
            // The stroke crosses the letter itself, in cell rows 6 and 7, so it depends on neither
            // above nor below.
            draw_rows(f, l.code, LETTER_LEFT, LETTER_TOP + 2, capital ? stroke_capital : stroke_small, 2);
            break;
    }
}

// Box drawing 0xB3..0xDA: the arms up, down, left and right, 0 none, 1 single, 2 double.
constexpr const char* BOX_ARMS[] = {
    "1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200", "0220", "2020",  // B3..BC
    "2010", "1020", "0110", "1001", "1011", "0111", "1101", "0011", "1111", "1102",  // BD..C6
    "2201", "2002", "0202", "2022", "0222", "2202", "0022", "2222", "1022", "2011",  // C7..D0
    "0122", "0211", "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101",  // D1..DA
};

// Single lines run along column 3 and row 7, double ones along columns 2 and 4 and rows 6 and 8.
// Opposite arms overlap in the middle (rows 6 to 8, columns 2 to 4) so that double lines close at
// corners, and each arm reaches the cell's edge to join the next cell. For example "0202" (0xC9)
// draws columns 2 and 4 from row 6 down and rows 6 and 8 from column 2 rightwards, meeting at
// column 2, row 6.
void draw_box(console_font& f, int code, const char* arms) {
    auto vertical = [&](int from, int to, int kind) {
        for (int y = from; y <= to; ++y) {
            if (kind == 1) set_dot(f, code, 3, y);
            if (kind == 2) {
                set_dot(f, code, 2, y);
                set_dot(f, code, 4, y);
            }
        }
    };
    auto horizontal = [&](int from, int to, int kind) {
        for (int x = from; x <= to; ++x) {
            if (kind == 1) set_dot(f, code, x, 7);
            if (kind == 2) {
                set_dot(f, code, x, 6);
                set_dot(f, code, x, 8);
            }
        }
    };
    vertical(0, 8, arms[0] - '0');
    vertical(6, GLYPH_HEIGHT - 1, arms[1] - '0');
    horizontal(0, 4, arms[2] - '0');
    horizontal(2, GLYPH_WIDTH - 1, arms[3] - '0');
}

// All four bounds are inclusive: 0, 8, 7, 15 is the lower half of the cell.
void fill(console_font& f, int code, int left, int top, int right, int bottom) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) set_dot(f, code, x, y);
}

void draw_placeholder(console_font& f, int code) {
    for (int y = 3; y <= 12; ++y) {
        set_dot(f, code, 1, y);
        set_dot(f, code, 6, y);
    }
    for (int x = 1; x <= 6; ++x) {
        set_dot(f, code, x, 3);
        set_dot(f, code, x, 12);
    }
}

// The code point a VGA shows for a Mazovia code: the code page's character, and the
// pictures of CP437 for the control codes (the console acts on line feeds and the like
// before they reach the screen; the rest show as on a PC).
constexpr uint16_t CONTROL_PICTURES[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Takes 0..255. Code 0 gives code point 0, which the loader never asks for since it starts at code
// 1.
uint32_t shown_code_point(int code) {
    if (code < 32) return CONTROL_PICTURES[code];
    if (code == 0x7F) return 0x2302;  // ⌂
    return mazovia_to_unicode(uint8_t(code));
}

// ---- PSF files ----------------------------------------------------------------------------

constexpr size_t MAX_FONT_BYTES = 1 << 20;

bool read_font_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    gzFile in = gzopen(path.c_str(), "rb");  // reads plain files as they are
    if (!in) {
        error = path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    uint8_t buf[16384];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        // The limit applies to the unpacked bytes, so a small compressed file cannot grow without
        // bound in memory. It is tested after each block, so the buffer may pass it by up to one
        // block before the read is refused.
        if (bytes.size() > MAX_FONT_BYTES) {
            gzclose(in);
            error = path + ": too large for a console font";
            return false;
        }
    }
    int code = 0;
    const char* why = n < 0 ? gzerror(in, &code) : nullptr;
    gzclose(in);
    if (why) {
        error = path + ": " + (code == Z_ERRNO ? std::strerror(errno) : why);
        return false;
    }
    return true;
}

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters. Each
// byte is widened first, as shifting a promoted int by 24 could reach its sign bit.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// glyphs points into the byte vector given to parse_psf and owns nothing, so that vector must
// outlive this and stay unchanged.
struct psf_font {
    const uint8_t* glyphs = nullptr;
    uint32_t count = 0, bytes_per_glyph = 0;
    // The first glyph of each code point the table names (single code points only;
    // sequences are skipped).
    std::vector<std::pair<uint32_t, uint32_t>> map;
    // A linear search in file order, so when several glyphs claim a code point the first wins; -1
    // means the font lacks it.
    int glyph_of(uint32_t cp) const {
        for (const auto& e : map)
            if (e.first == cp) return int(e.second);
        return -1;
    }
};

bool parse_psf(const std::vector<uint8_t>& d, psf_font& font, std::string& error) {
    const uint8_t* end = d.data() + d.size();
    const uint8_t* table;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {  // PSF 1: always 8 wide
        const uint8_t mode = d[2];
        font.count = (mode & 0x01) ? 512 : 256;
        font.bytes_per_glyph = d[3];
        // In PSF 1 a row is one byte, so the bytes per glyph are also the height.
        if (font.bytes_per_glyph != GLYPH_HEIGHT) return error = "not an 8x16 font", false;
        if (!(mode & 0x06)) return error = "the font has no Unicode table", false;
        font.glyphs = d.data() + 4;
        // With 256 glyphs of 16 bytes the table starts at byte 4 + 4096 = 4100.
        table = font.glyphs + size_t(font.count) * font.bytes_per_glyph;
        if (table > end) return error = "the file is cut short", false;
        uint32_t g = 0;
        bool in_sequence = false;
        // Each glyph has a list of 16-bit values closed by 0xFFFF; after 0xFFFE the rest of that
        // list is sequences. Stopping at count keeps every mapped index inside the glyph data, and
        // a table that ends early just leaves the later glyphs unmapped.
        for (const uint8_t* p = table; g < font.count && p + 1 < end; p += 2) {
            uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            if (u == 0xFFFF) {
                ++g;
                in_sequence = false;
            } else if (u == 0xFFFE) in_sequence = true;
            else if (!in_sequence) font.map.emplace_back(u, g);
        }
        return true;
    }
    if (d.size() >= 32 && le32(d.data()) == 0x864AB572) {  // PSF 2
        const uint32_t header = le32(&d[8]), flags = le32(&d[12]);
        font.count = le32(&d[16]);
        font.bytes_per_glyph = le32(&d[20]);
        const uint32_t height = le32(&d[24]), width = le32(&d[28]);
        if (width != GLYPH_WIDTH || height != GLYPH_HEIGHT || font.bytes_per_glyph != GLYPH_HEIGHT)
            return error = "not an 8x16 font", false;
        if (!(flags & 1)) return error = "the font has no Unicode table", false;
        // Once this passes, all count glyphs lie inside the file, which the copy in
        // load_console_font relies on, as it checks no bounds itself.
        if (header > d.size() || font.count > 65536 ||
            uint64_t(header) + uint64_t(font.count) * font.bytes_per_glyph > d.size())
            return error = "the file is cut short", false;
        font.glyphs = d.data() + header;
        table = font.glyphs + size_t(font.count) * font.bytes_per_glyph;
        uint32_t g = 0;
        bool in_sequence = false;
        // The same lists as in PSF 1 but in UTF-8, where 0xFF and 0xFE can serve as markers
        // because neither byte occurs in valid UTF-8.
        for (const uint8_t* p = table; g < font.count && p < end;) {
            if (*p == 0xFF) {
                ++g;
                in_sequence = false;
                ++p;
                continue;
            }
            if (*p == 0xFE) {
                in_sequence = true;
                ++p;
                continue;
            }
            uint32_t u = 0;
            const int length = utf8_decode(reinterpret_cast<const char*>(p), size_t(end - p), u);
            // Always moves at least one byte on, so the loop ends even on malformed text.
            p += length > 0 ? length : 1;  // a malformed byte maps nothing
            if (!in_sequence && length > 0) font.map.emplace_back(u, g);
        }
        return true;
    }
    error = "not a PSF console font";
    return false;
}

std::string font_path = DEFAULT_CONSOLE_FONT;
// Also set after a failed load, so a missing file is tried once and not at every call.
bool font_loaded = false;
console_font loaded_font;

}  // namespace

void builtin_console_font(console_font& f) {
    // Needed because drawing only adds dots; a font filled before would show through.
    std::memset(f.glyphs, 0, sizeof f.glyphs);
    f.from_file = 0;
    f.source = "built-in";
    // This chain leaves 0xB0..0xB2 and 0xDB..0xDF empty for the shades and blocks further down.
    for (int c = 0; c < 256; ++c) {
        if (c == 0 || c == ' ' || c == 0xFF) continue;  // blanks
        if (c > ' ' && c < 0x7F) draw_letter(f, c, char(c), false);
        else if (c >= 0xB3 && c <= 0xDA) draw_box(f, c, BOX_ARMS[c - 0xB3]);
        else if (c < 0xB0 || c > 0xDF) draw_placeholder(f, c);
    }
    for (const composed_letter& l : COMPOSED) {
        // The first loop put a hollow box in these cells, and it has to go before the letter is
        // drawn.
        std::memset(f.glyphs[l.code], 0, GLYPH_HEIGHT);
        draw_composed(f, l);
    }
    for (int y = 0; y < GLYPH_HEIGHT; ++y)
        for (int x = 0; x < GLYPH_WIDTH; ++x) {
            // Two dots in each row of eight, a quarter of the cell: columns 0 and 4 on even rows,
            // 2 and 6 on odd ones. 0xB1 gets half the dots and 0xB2 the exact inverse of this
            // pattern. All repeat within the cell size, so adjoining cells show no seam.
            const bool light = (y % 2 == 0 && x % 4 == 0) || (y % 2 == 1 && x % 4 == 2);
            // clang-format off
            if (light) set_dot(f, 0xB0, x, y);                // ░
            if ((x + y) % 2 == 0) set_dot(f, 0xB1, x, y);     // ▒
            if (!light) set_dot(f, 0xB2, x, y);               // ▓
            // clang-format on
        }
    // clang-format off
    fill(f, 0xDB, 0, 0, 7, 15);   // █
    fill(f, 0xDC, 0, 8, 7, 15);   // ▄
    fill(f, 0xDD, 0, 0, 3, 15);   // ▌
    fill(f, 0xDE, 4, 0, 7, 15);   // ▐
    fill(f, 0xDF, 0, 0, 7, 7);    // ▀
    std::memset(f.glyphs[0xFE], 0, GLYPH_HEIGHT);
    fill(f, 0xFE, 1, 5, 6, 10);   // ■
    // clang-format on
}

bool load_console_font(const std::string& path, console_font& font, std::string& error) {
    // Comes first so that every early return leaves a complete font with from_file at 0.
    builtin_console_font(font);
    std::vector<uint8_t> bytes;
    psf_font psf;
    if (!read_font_file(path, bytes, error)) return false;
    if (!parse_psf(bytes, psf, error)) {
        // Parser messages lack the path, while those of read_font_file already carry it.
        error = path + ": " + error;
        return false;
    }
    int taken = 0;
    for (int c = 1; c < 256; ++c) {
        const int g = psf.glyph_of(shown_code_point(c));
        // The built-in glyph drawn above stays in place.
        if (g < 0) continue;
        // PSF rows have the layout of ours, one byte each with the leftmost pixel in bit 7, so the
        // 16 bytes are copied as they are.
        std::memcpy(font.glyphs[c], psf.glyphs + size_t(g) * psf.bytes_per_glyph, GLYPH_HEIGHT);
        ++taken;
    }
    font.from_file = taken;
    font.source = path;
    return true;
}

// The reference is to one shared object: after a change of path, the next call refills it, and
// references handed out earlier then show the new glyphs. The reason for a failed load is dropped
// here; callers can tell from source being "built-in".
const console_font& text_font() {
    if (!font_loaded) {
        std::string error;
        if (!load_console_font(font_path, loaded_font, error)) builtin_console_font(loaded_font);
        font_loaded = true;
    }
    return loaded_font;
}

// Opens nothing itself, so a bad path shows only at the next text_font call, as the built-in
// glyphs.
void set_console_font_path(const std::string& path) {
    font_path = path;
    font_loaded = false;
}

}  // namespace pc
