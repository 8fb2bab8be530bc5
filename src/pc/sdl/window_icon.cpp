// The window's icon: packaging/quarlen.svg drawn into a 64 x 64 bitmap (the picture's
// own size), shape by shape in the picture's order, in its VGA colours: the magenta tile,
// the grey chart with its cyan frame, the dotted yellow grid, the black trace and the
// yellow bar under it.
#include "pc/sdl/sdl_window.h"

#include <initializer_list>

namespace pc::sdl {

namespace {

constexpr uint32_t MAGENTA = 0xFFAA00AA, GREY = 0xFFAAAAAA, CYAN = 0xFF55FFFF, YELLOW = 0xFFFFFF55, BLACK = 0xFF000000;

// Fills the pixels whose centres lie in [left, right) x [top, bottom).
void fill_rect(uint32_t* px, double left, double top, double right, double bottom, uint32_t colour) {
    for (int y = 0; y < STATION_ICON_SIZE; ++y)
        for (int x = 0; x < STATION_ICON_SIZE; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (cx >= left && cx < right && cy >= top && cy < bottom) px[y * STATION_ICON_SIZE + x] = colour;
        }
}

// A segment of the given width: the pixels whose centres are within width / 2 of it.
void stroke_segment(uint32_t* px, double x1, double y1, double x2, double y2, double width, uint32_t colour) {
    const double dx = x2 - x1, dy = y2 - y1, length2 = dx * dx + dy * dy;
    for (int y = 0; y < STATION_ICON_SIZE; ++y)
        for (int x = 0; x < STATION_ICON_SIZE; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            double t = length2 > 0 ? ((cx - x1) * dx + (cy - y1) * dy) / length2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            const double ex = cx - (x1 + t * dx), ey = cy - (y1 + t * dy);
            if (ex * ex + ey * ey <= width * width / 4) px[y * STATION_ICON_SIZE + x] = colour;
        }
}

}  // namespace

void draw_station_icon(uint32_t* px) {
    constexpr int N = STATION_ICON_SIZE;
    // The tile: a 64 x 64 square with corners rounded by 6, transparent outside.
    constexpr double R = 6;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const double kx = cx < R ? R - cx : cx > N - R ? cx - (N - R) : 0;
            const double ky = cy < R ? R - cy : cy > N - R ? cy - (N - R) : 0;
            px[y * N + x] = kx * kx + ky * ky <= R * R ? MAGENTA : 0;
        }
    // The chart: grey, framed by a cyan stroke 2 wide on its edge.
    fill_rect(px, 3, 7, 61, 53, CYAN);
    fill_rect(px, 5, 9, 59, 51, GREY);
    // The grid: yellow lines 1 wide, dashed 2 on, 2 off from each line's start.
    for (double gx : {18.0, 32.0, 46.0})
        for (double y = 8; y < 52; y += 4) fill_rect(px, gx - 0.5, y, gx + 0.5, y + 2, YELLOW);
    for (double x = 4; x < 60; x += 4) fill_rect(px, x, 29.5, x + 2, 30.5, YELLOW);
    // The trace.
    constexpr double trace[][2] = {{6, 44}, {14, 36}, {20, 40}, {28, 22}, {36, 28}, {44, 16}, {50, 24}, {58, 18}};
    for (size_t i = 0; i + 1 < sizeof trace / sizeof trace[0]; ++i)
        stroke_segment(px, trace[i][0], trace[i][1], trace[i + 1][0], trace[i + 1][1], 2, BLACK);
    // The bar.
    fill_rect(px, 4, 55, 60, 61, YELLOW);
}

void set_station_icon(SDL_Window* window) {
    static uint32_t pixels[STATION_ICON_SIZE * STATION_ICON_SIZE];
    draw_station_icon(pixels);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels, STATION_ICON_SIZE, STATION_ICON_SIZE, 32,
                                                           STATION_ICON_SIZE * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;  // a window without its icon is still the station
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace pc::sdl
