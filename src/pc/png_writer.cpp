// STUB: replaced by the libpng writer and reader.
#include "pc/platform.h"

namespace pc {
const uint32_t vga_palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
bool write_screenshot(const std::string&, const uint8_t*) { return false; }
bool read_screenshot(const std::string&, uint8_t*) { return false; }
}  // namespace pc
