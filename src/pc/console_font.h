// The character generator of the text screen: 8 x 16 glyphs for the 256 Mazovia codes,
// as a VGA card's ROM font would hold them.
//
// The glyphs come from a Linux console font (PSF 1 or 2, gzip-compressed or plain) through
// its Unicode table; every code the font lacks, and every code when no such font is
// installed, is drawn from the built-in glyphs below it.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;

struct console_font {
    // Row by row from the top; bit 7 is the leftmost pixel.
    uint8_t glyphs[256][GLYPH_HEIGHT] = {};
    int from_file = 0;  // how many codes the font file gave (the rest are built in)
    std::string source;  // the file the glyphs came from, or "built-in"
};

// The console font of the VGA look with the widest cover of the Mazovia code page:
// console-setup's Uni2-VGA16 (all Polish letters, the box drawing and most of the rest).
extern const char* const DEFAULT_CONSOLE_FONT;

// The built-in glyphs: the letters of the printer model's 5 x 9 dot matrix with the
// accents and Polish marks drawn on, blocks, shades and box drawing as lines, and a hollow
// box for every other code, so no character ever vanishes.
void builtin_console_font(console_font& font);

// Fills font from the PSF file at path, the built-in glyphs standing in for codes it
// lacks. False with the reason in error when the file cannot be read or is not an 8 x 16
// console font with a Unicode table (font then holds the built-in glyphs alone).
bool load_console_font(const std::string& path, console_font& font, std::string& error);

// The font of the text screen, loaded at its first use from the console font path (the
// default unless a test set another); the built-in glyphs when that fails.
const console_font& text_font();
void set_console_font_path(const std::string& path);  // forgets the font loaded so far

}  // namespace pc
