// Printed pages as 1-bit grey PNG files: black ink on white paper, 240 dpi.
#include "pc/sim/escp_renderer.h"

#include "pc/files.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace pc::escp {
namespace {

// 240 / 0.0254 m is 9448.8, rounded because pHYs holds whole pixels per metre.
constexpr png_uint_32 PIXELS_PER_METRE = 9449;  // 240 dpi
// 1984 / 8 = 248 bytes exactly, so a row has no padding bits at this width.
constexpr size_t ROW_BYTES = (PAGE_WIDTH + 7) / 8;

struct file_closer {
    std::FILE* f;
    ~file_closer() {
        if (f) std::fclose(f);
    }
};

// libpng hands its bytes to the replacement; a write that fails ends the page.
void write_to_file(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<files::replacement*>(png_get_io_ptr(png));
    // Jumps to the setjmp in write_png, so no further rows are encoded after a failed write.
    if (!out->write(data, size)) png_longjmp(png, 1);
}
void nothing_to_flush(png_structp) {}
// An error handler must not return to libpng; this one jumps without printing the message.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

bool write_png(files::replacement& out, const page& sheet) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Built before setjmp, so a jump back skips no destructor and the return frees it.
    std::vector<png_byte> row(ROW_BYTES);
    // Reached a second time, with a nonzero result, when libpng or write_to_file jumps; a failed
    // info allocation shares the cleanup.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, write_to_file, nothing_to_flush);
    png_set_IHDR(png, info, PAGE_WIDTH, PAGE_HEIGHT, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, PIXELS_PER_METRE, PIXELS_PER_METRE, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < PAGE_HEIGHT; ++y) {
        // Bit 7 is the leftmost pixel; 1 is white paper.
        std::fill(row.begin(), row.end(), png_byte(0xFF));
        // A blank sheet has no ink to index, so its rows stay white.
        if (!sheet.ink.empty()) {
            const uint8_t* ink = &sheet.ink[size_t(y) * PAGE_WIDTH];
            // Pixel 10 is in byte 1 (10 >> 3) under mask 0x80 >> 2 = 0x20; ink there turns 0xFF
            // into 0xDF.
            for (int x = 0; x < PAGE_WIDTH; ++x)
                if (ink[x]) row[size_t(x) >> 3] &= png_byte(~(0x80u >> (x & 7)));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_page_png(const std::string& path, const page& sheet, std::string* why) {
    files::replacement out;
    // The && order matters: commit is reached only after the whole PNG was written.
    const bool ok = out.open(path) && write_png(out, sheet) && out.commit();
    // The replacement has no reason to give when libpng itself failed, hence the general text.
    if (!ok && why) *why = out.why().empty() ? "the page could not be made" : out.why();
    return ok;
}

bool read_page_png(const std::string& path, page& sheet) {
    file_closer in{std::fopen(path.c_str(), "rb")};
    if (!in.f) return false;
    // Null handlers leave libpng's defaults, which print the message and then jump to the setjmp
    // below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(ROW_BYTES);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, in.f);
    png_read_info(png, info);
    // The row buffer holds 248 bytes and is read in one pass, so a larger, deeper or interlaced
    // image must be refused before any row is read.
    if (png_get_image_width(png, info) != PAGE_WIDTH || png_get_image_height(png, info) != PAGE_HEIGHT ||
        png_get_bit_depth(png, info) != 1 || png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // A refused header leaves sheet untouched; an error in a later row returns false with the
    // sheet partly filled.
    sheet.ink.assign(size_t(PAGE_WIDTH) * PAGE_HEIGHT, 0);
    for (int y = 0; y < PAGE_HEIGHT; ++y) {
        png_read_row(png, row.data(), nullptr);
        uint8_t* ink = &sheet.ink[size_t(y) * PAGE_WIDTH];
        for (int x = 0; x < PAGE_WIDTH; ++x) ink[x] = (row[size_t(x) >> 3] & (0x80u >> (x & 7))) ? 0 : 1;
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace pc::escp
