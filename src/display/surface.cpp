// The graphics surface: every drawing operation rasterises straight into the PC's
// 640x480 framebuffer of colour numbers. One line rasteriser serves every line, with the
// dash pattern and the thickness as its inputs; horizontal and vertical lines take a
// direct path over the framebuffer rows, and fill_bar is a memset per row.
#include "display/surface.h"

#include "display/fonts.h"
#include "pc/pc.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int W = PC_SCREEN_WIDTH;
constexpr int H = PC_SCREEN_HEIGHT;
constexpr uint16_t SOLID_PATTERN = 0xFFFF;
constexpr uint16_t DOTTED_PATTERN = 0xCCCC;  // low bit first: two clear, two set
constexpr int MAX_POLYGON_POINTS = 64;

struct drawing_state {
    uint8_t colour;
    uint8_t fill_colour;
    uint16_t pattern;
    int thickness;  // 1 or 3
    int font;
    int size;
    int valign;
    int pen_x;
    int pen_y;
};

drawing_state g;

void reset_state() {
    g.colour = 15;
    g.fill_colour = 15;
    g.pattern = SOLID_PATTERN;
    g.thickness = 1;
    g.font = DEFAULT_FONT;
    g.size = 1;
    g.valign = TOP_TEXT;
    g.pen_x = 0;
    g.pen_y = 0;
}

inline uint8_t* frame() { return pc_framebuffer(); }

inline void plot(uint8_t* fb, int x, int y, uint8_t c) {
    if (unsigned(x) < unsigned(W) && unsigned(y) < unsigned(H)) fb[y * W + x] = c;
}

inline bool pattern_bit(uint16_t pattern, int i) { return (pattern >> (i & 15)) & 1; }

// Pixels i0..i1 of a run of n pixels whose pixel i lies at start + i * step (step along
// one axis), limited to the part inside 0..limit-1.
inline bool clip_run(int start, int step, int n, int limit, int& i0, int& i1) {
    i0 = 0;
    i1 = n - 1;
    if (step > 0) {
        if (start < 0) i0 = -start;
        if (start + i1 > limit - 1) i1 = limit - 1 - start;
    } else {
        if (start > limit - 1) i0 = start - (limit - 1);
        if (start - i1 < 0) i1 = start;
    }
    return i0 <= i1;
}

// A row from x (pixel 0 of the pattern) towards x + (n - 1) * step.
void horizontal_run(uint8_t* fb, int x, int y, int n, int step, uint16_t pattern, uint8_t c) {
    if (unsigned(y) >= unsigned(H)) return;
    int i0, i1;
    if (!clip_run(x, step, n, W, i0, i1)) return;
    uint8_t* row = fb + y * W;
    if (pattern == SOLID_PATTERN) {
        int a = x + i0 * step, b = x + i1 * step;
        if (a > b) std::swap(a, b);
        std::memset(row + a, c, size_t(b - a + 1));
        return;
    }
    for (int i = i0; i <= i1; ++i)
        if (pattern_bit(pattern, i)) row[x + i * step] = c;
}

// A column from y (pixel 0 of the pattern) downwards over n pixels.
void vertical_run(uint8_t* fb, int x, int y, int n, uint16_t pattern, uint8_t c) {
    if (unsigned(x) >= unsigned(W)) return;
    int i0, i1;
    if (!clip_run(y, 1, n, H, i0, i1)) return;
    uint8_t* p = fb + (y + i0) * W + x;
    if (pattern == SOLID_PATTERN) {
        for (int i = i0; i <= i1; ++i, p += W) *p = c;
        return;
    }
    for (int i = i0; i <= i1; ++i, p += W)
        if (pattern_bit(pattern, i)) *p = c;
}

// The one line rasteriser. The pattern starts at the line's upper end (on a horizontal
// line at the first point given); a thickness of 3 adds one pixel on either side across
// the minor axis (above and below on lines at most 45 degrees steep).
void raster_line(int x1, int y1, int x2, int y2, uint16_t pattern, int thickness, uint8_t c) {
    uint8_t* fb = frame();
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int extra = thickness >= 3 ? 1 : 0;
    if (y1 == y2) {
        const int step = x2 >= x1 ? 1 : -1;
        const int n = (x2 - x1) * step + 1;
        for (int d = -extra; d <= extra; ++d) horizontal_run(fb, x1, y1 + d, n, step, pattern, c);
        return;
    }
    if (x1 == x2) {
        for (int d = -extra; d <= extra; ++d) vertical_run(fb, x1 + d, y1, y2 - y1 + 1, pattern, c);
        return;
    }
    const int dx = std::abs(x2 - x1), dy = y2 - y1;
    const int sx = x2 > x1 ? 1 : -1;
    const bool x_major = dx >= dy;
    int x = x1, y = y1, err = dx - dy;
    for (int i = 0;; ++i) {
        if (pattern_bit(pattern, i)) {
            plot(fb, x, y, c);
            if (extra) {
                if (x_major) {
                    plot(fb, x, y - 1, c);
                    plot(fb, x, y + 1, c);
                } else {
                    plot(fb, x - 1, y, c);
                    plot(fb, x + 1, y, c);
                }
            }
        }
        if (x == x2 && y == y2) break;
        const int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += 1;
        }
    }
}

void styled_line(int x1, int y1, int x2, int y2) { raster_line(x1, y1, x2, y2, g.pattern, g.thickness, g.colour); }

void fill_span(uint8_t* fb, int y, int a, int b, uint8_t c) {
    if (unsigned(y) >= unsigned(H)) return;
    if (a < 0) a = 0;
    if (b > W - 1) b = W - 1;
    if (a <= b) std::memset(fb + y * W + a, c, size_t(b - a + 1));
}

// ---- arcs and sectors ----------------------------------------------------------------

struct angle_range {
    double start;  // 0..360
    double end;  // start..start+360
};

angle_range make_range(int start, int end) {
    double s = std::fmod(double(start), 360.0);
    if (s < 0) s += 360.0;
    int span = end - start;
    double e;
    if (span >= 360 || span <= -360) {
        e = s + 360.0;
    } else {
        double sp = std::fmod(double(span), 360.0);
        if (sp < 0) sp += 360.0;
        e = s + sp;
    }
    return {s, e};
}

// The angle of (dx, dy) counter-clockwise from 3 o'clock, y up on the screen.
double angle_of(int dx, int dy) {
    double a = std::atan2(double(-dy), double(dx)) * (180.0 / M_PI);
    if (a < 0) a += 360.0;
    return a;
}

bool in_range(const angle_range& r, double a) {
    if (a < r.start) a += 360.0;
    return a <= r.end + 1e-9;
}

void plot_arc(uint8_t* fb, int xc, int yc, const angle_range& range, int r, uint8_t c) {
    if (r <= 0) {
        plot(fb, xc, yc, c);
        return;
    }
    // Midpoint circle, all eight octants, each pixel kept when its angle is in range.
    int x = r, y = 0, err = 1 - r;
    while (x >= y) {
        const int px[8] = {x, y, -y, -x, -x, -y, y, x};
        const int py[8] = {y, x, x, y, -y, -x, -x, -y};
        for (int k = 0; k < 8; ++k)
            if (in_range(range, angle_of(px[k], py[k]))) plot(fb, xc + px[k], yc + py[k], c);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

void styled_arc(int x, int y, const angle_range& range, int r) {
    uint8_t* fb = frame();
    plot_arc(fb, x, y, range, r, g.colour);
    if (g.thickness >= 3) {
        plot_arc(fb, x, y, range, r - 1, g.colour);
        plot_arc(fb, x, y, range, r + 1, g.colour);
    }
}

point arc_end(int x, int y, double degrees, int r) {
    const double a = degrees * (M_PI / 180.0);
    return {x + int(std::lround(r * std::cos(a))), y - int(std::lround(r * std::sin(a)))};
}

// ---- text ------------------------------------------------------------------------------

const uint8_t* glyph_rows(unsigned char code) {
    if (code < 128) return bitmap_font[code];
    const uint8_t* upper = pc_glyph_source();
    return upper ? upper + (code - 128) * 8 : nullptr;
}

void bitmap_text(int x, int y, const char* text) {
    uint8_t* fb = frame();
    const int s = g.size;
    const int top = g.valign == CENTER_TEXT ? y - 4 * s : y;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, x += 8 * s) {
        const uint8_t* rows = glyph_rows(*p);
        if (!rows) continue;
        for (int r = 0; r < 8; ++r) {
            const uint8_t bits = rows[r];
            if (!bits) continue;
            for (int col = 0; col < 8; ++col) {
                if (!(bits & (0x80 >> col))) continue;
                for (int dy = 0; dy < s; ++dy)
                    for (int dx = 0; dx < s; ++dx) plot(fb, x + col * s + dx, top + r * s + dy, g.colour);
            }
        }
    }
}

// The stroked font's box: with top alignment its row 0 (the top of the capitals) lies
// on y; centred, the middle row of the capitals (row 3) lies on y, so capitals cover
// y - 3 .. y + 3 and descenders reach y + 5.
void stroked_text(int x, int y, const char* text) {
    const int top = g.valign == CENTER_TEXT ? y - (STROKED_CAP_HEIGHT - 1) / 2 : y;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const char* s = stroked_glyph(*p);
        if (!s) continue;
        int last_x = 0, last_y = 0, points = 0;
        for (;; ++s) {
            if (*s == '|' || *s == '\0') {
                if (points == 1) plot(frame(), last_x, last_y, g.colour);  // a dot
                points = 0;
                if (*s == '\0') break;
            } else if (int dx = 0, dy = 0; stroke_point(s, &dx, &dy)) {
                const int px = x + dx, py = top + dy;
                if (points > 0) raster_line(last_x, last_y, px, py, SOLID_PATTERN, 1, g.colour);
                last_x = px;
                last_y = py;
                ++points;
                ++s;
            }
        }
        x += stroked_advance(*p);
    }
}

}  // namespace

const char* open_graphics() {
    // Both fonts are compiled in, so there is nothing to load and no allocation that can
    // fail before the mode is entered.
    const char* failure = pc_open_graphics();
    if (failure) return failure;
    reset_state();
    clear_screen();
    return nullptr;
}

void close_graphics() { pc_close_graphics(); }

void clear_screen() {
    std::memset(frame(), 0, size_t(W) * H);
    g.pen_x = 0;
    g.pen_y = 0;
}

void set_color(int c) { g.colour = uint8_t(c & 15); }

void set_fill(int, int c) { g.fill_colour = uint8_t(c & 15); }

void set_line(int style, int thickness) {
    g.pattern = style == DOTTED_LINE ? DOTTED_PATTERN : SOLID_PATTERN;
    g.thickness = thickness >= THICK_WIDTH ? 3 : 1;
}

void set_text(int font, int size) {
    g.font = font == SMALL_FONT ? SMALL_FONT : DEFAULT_FONT;
    g.size = size < 1 ? 1 : size > 10 ? 10 : size;
}

void set_text_align(int, int v) { g.valign = v == CENTER_TEXT ? CENTER_TEXT : TOP_TEXT; }

void fill_bar(int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (t < 0) t = 0;
    if (b > H - 1) b = H - 1;
    uint8_t* fb = frame();
    for (int y = t; y <= b; ++y) fill_span(fb, y, l, r, g.fill_colour);
}

void draw_rect(int l, int t, int r, int b) {
    styled_line(l, t, r, t);
    styled_line(r, t, r, b);
    styled_line(r, b, l, b);
    styled_line(l, b, l, t);
}

void draw_line(int x1, int y1, int x2, int y2) { styled_line(x1, y1, x2, y2); }

void move_to(int x, int y) {
    g.pen_x = x;
    g.pen_y = y;
}

void line_to(int x, int y) {
    styled_line(g.pen_x, g.pen_y, x, y);
    g.pen_x = x;
    g.pen_y = y;
}

int pen_x() { return g.pen_x; }
int pen_y() { return g.pen_y; }

void fill_polygon(const point* points, int count) {
    if (!points || count <= 0) return;
    if (count > MAX_POLYGON_POINTS) count = MAX_POLYGON_POINTS;
    // The edges: each point to the next, and back to the first when the list is open.
    int n = count;
    if (n > 1 && points[n - 1].x == points[0].x && points[n - 1].y == points[0].y) --n;
    uint8_t* fb = frame();
    int top = points[0].y, bottom = points[0].y;
    for (int i = 1; i < n; ++i) {
        if (points[i].y < top) top = points[i].y;
        if (points[i].y > bottom) bottom = points[i].y;
    }
    if (top < 0) top = 0;
    if (bottom > H - 1) bottom = H - 1;
    // Scanline fill, even-odd rule, sampling each row at the pixel centres: an edge
    // counts on rows from its upper end up to (not including) its lower end.
    double crossings[MAX_POLYGON_POINTS];
    for (int y = top; y <= bottom; ++y) {
        int k = 0;
        for (int i = 0; i < n; ++i) {
            const point a = points[i], b = points[(i + 1) % n];
            if (a.y == b.y) continue;
            const int lo = a.y < b.y ? a.y : b.y, hi = a.y < b.y ? b.y : a.y;
            if (y < lo || y >= hi) continue;
            crossings[k++] = a.x + double(y - a.y) * (b.x - a.x) / double(b.y - a.y);
        }
        for (int i = 1; i < k; ++i)
            for (int j = i; j > 0 && crossings[j - 1] > crossings[j]; --j) std::swap(crossings[j - 1], crossings[j]);
        for (int i = 0; i + 1 < k; i += 2)
            fill_span(fb, y, int(std::ceil(crossings[i] - 1e-9)), int(std::floor(crossings[i + 1] + 1e-9)),
                      g.fill_colour);
    }
    for (int i = 0; i < n && n > 1; ++i) {
        const point a = points[i], b = points[(i + 1) % n];
        styled_line(a.x, a.y, b.x, b.y);
    }
    if (n == 1) styled_line(points[0].x, points[0].y, points[0].x, points[0].y);
}

void draw_text(int x, int y, const char* text) {
    if (!text) return;
    if (g.font == SMALL_FONT) stroked_text(x, y, text);
    else bitmap_text(x, y, text);
}

int get_pixel(int x, int y) {
    if (unsigned(x) >= unsigned(W) || unsigned(y) >= unsigned(H)) return 0;
    return frame()[y * W + x] & 15;
}

void put_pixel(int x, int y, int c) { plot(frame(), x, y, uint8_t(c & 15)); }

void draw_arc(int x, int y, int start, int end, int r) { styled_arc(x, y, make_range(start, end), r); }

void fill_sector(int x, int y, int start, int end, int r) {
    const angle_range range = make_range(start, end);
    uint8_t* fb = frame();
    // Interior: the pixels within half a pixel of the radius whose angle is in range.
    const int limit = r * r + r;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= limit && ((dx == 0 && dy == 0) || in_range(range, angle_of(dx, dy))))
                plot(fb, x + dx, y + dy, g.fill_colour);
    // Outline: the arc and, unless the sector is a whole disc, the two radii.
    styled_arc(x, y, range, r);
    if (range.end - range.start < 360.0) {
        const point a = arc_end(x, y, range.start, r), b = arc_end(x, y, range.end, r);
        styled_line(x, y, a.x, a.y);
        styled_line(x, y, b.x, b.y);
    }
}

namespace {

// A rectangle limited to the screen; false when nothing of it is left.
bool clip_rect(int& l, int& t, int& r, int& b, int& skip_x, int& skip_y) {
    skip_x = l < 0 ? -l : 0;
    skip_y = t < 0 ? -t : 0;
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > W - 1) r = W - 1;
    if (b > H - 1) b = H - 1;
    return l <= r && t <= b;
}

}  // namespace

void save_image(int l, int t, int r, int b, uint8_t* pixels, int pitch) {
    int skip_x, skip_y;
    if (!pixels || !clip_rect(l, t, r, b, skip_x, skip_y)) return;
    const uint8_t* fb = frame();
    for (int y = t; y <= b; ++y)
        std::memcpy(pixels + (y - t + skip_y) * pitch + skip_x, fb + y * W + l, size_t(r - l + 1));
}

void put_image(int l, int t, int r, int b, const uint8_t* pixels, int pitch) {
    int skip_x, skip_y;
    if (!pixels || !clip_rect(l, t, r, b, skip_x, skip_y)) return;
    uint8_t* fb = frame();
    for (int y = t; y <= b; ++y)
        std::memcpy(fb + y * W + l, pixels + (y - t + skip_y) * pitch + skip_x, size_t(r - l + 1));
}

bool image_equals(int l, int t, int r, int b, const uint8_t* pixels, int pitch) {
    int skip_x, skip_y;
    if (!pixels || !clip_rect(l, t, r, b, skip_x, skip_y)) return true;
    const uint8_t* fb = frame();
    for (int y = t; y <= b; ++y)
        if (std::memcmp(fb + y * W + l, pixels + (y - t + skip_y) * pitch + skip_x, size_t(r - l + 1)) != 0)
            return false;
    return true;
}

int text_width(const char* text) {
    if (!text) return 0;
    const int n = int(std::strlen(text));
    if (g.font != SMALL_FONT) return 8 * g.size * n;
    // The stroked font's width is the span its pixels can cover: every advance but the
    // last, whose blank column after the glyph is not counted (a blank counts whole).
    int width = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int ink = stroked_ink_width(c);
        width += i + 1 < n || ink == 0 ? stroked_advance(c) : ink;
    }
    return width;
}
