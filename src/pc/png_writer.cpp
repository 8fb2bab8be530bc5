// Screenshots: the framebuffer as an indexed PNG whose palette is the 16 VGA colours, so
// each pixel's index is its colour number. The file replaces its name safely (pc/files.h),
// so a reader never sees half a picture.
#include "pc/files.h"
#include "pc/platform.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace pc {

const uint32_t vga_palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                  0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

constexpr int W = PC_SCREEN_WIDTH;
constexpr int H = PC_SCREEN_HEIGHT;

// libpng reports errors by longjmp, so the two below keep to plain C objects. The caller
// says what failed; libpng's own words stay quiet.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

// libpng hands its bytes to the replacement; a write that fails ends the picture.
void write_to_file(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<files::replacement*>(png_get_io_ptr(png));
    if (!out->write(data, size)) png_longjmp(png, 1);
}
void nothing_to_flush(png_structp) {}

bool write_png(files::replacement& out, const uint8_t* frame) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, write_to_file, nothing_to_flush);
    png_set_IHDR(png, info, W, H, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        palette[i].red = png_byte(vga_palette[i] >> 16);
        palette[i].green = png_byte(vga_palette[i] >> 8);
        palette[i].blue = png_byte(vga_palette[i]);
    }
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    png_byte row[W / 2];
    for (int y = 0; y < H; ++y) {
        const uint8_t* p = frame + y * W;
        for (int x = 0; x < W / 2; ++x) row[x] = png_byte(((p[2 * x] & 15) << 4) | (p[2 * x + 1] & 15));
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool read_png(std::FILE* f, uint8_t* frame) {
    png_byte signature[8];
    if (std::fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    static png_bytep rows[H];
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour_type, nullptr, nullptr, nullptr);
    png_colorp palette = nullptr;
    int entries = 0;
    if (width != W || height != H || colour_type != PNG_COLOR_TYPE_PALETTE ||
        png_get_PLTE(png, info, &palette, &entries) != PNG_INFO_PLTE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Each palette entry must be one of the 16 colours; its number is what the pixel means.
    uint8_t colour_of[256];
    for (int i = 0; i < entries; ++i) {
        const uint32_t rgb = (uint32_t(palette[i].red) << 16) | (uint32_t(palette[i].green) << 8) | palette[i].blue;
        int found = -1;
        for (int c = 0; c < 16 && found < 0; ++c)
            if (vga_palette[c] == rgb) found = c;
        if (found < 0) {
            png_destroy_read_struct(&png, &info, nullptr);
            return false;
        }
        colour_of[i] = uint8_t(found);
    }
    if (depth < 8) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != W) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    for (int y = 0; y < H; ++y) rows[y] = frame + y * W;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    for (int i = 0; i < W * H; ++i) {
        if (frame[i] >= entries) return false;
        frame[i] = colour_of[frame[i]];
    }
    return true;
}

}  // namespace

bool write_screenshot(const std::string& path, const uint8_t* framebuffer) {
    files::replacement out;
    const bool ok = out.open(path) && write_png(out, framebuffer) && out.commit();
    if (!ok) {
        report_file(path, out.why().empty() ? "the picture could not be made" : out.why());
        out.abandon();
    }
    return ok;
}

bool read_screenshot(const std::string& path, uint8_t* framebuffer) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool ok = read_png(f, framebuffer);
    std::fclose(f);
    return ok;
}

bool check_screenshot_path(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "the screenshot needs a file name";
        return false;
    }
    // The picture is made the way it will be written at the end, and dropped.
    files::replacement probe;
    if (!probe.open(path)) {
        error = "cannot write screenshot " + path + ": " + probe.why();
        return false;
    }
    probe.abandon();
    return true;
}

}  // namespace pc
