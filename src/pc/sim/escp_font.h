// The renderer's dot-matrix character set: codes 32..126 as 5 x 9 dot matrices, rows
// from the top pin down, '#' a dot. Rows 0..6 hold capitals and digits; descenders use
// rows 7 and 8. Rows left out are blank.
#pragma once

namespace pc::escp {

struct glyph {
    const char* rows[9];
};

// Glyph of code c (32..126) at c - 32.
extern const glyph font[95];

}  // namespace pc::escp
