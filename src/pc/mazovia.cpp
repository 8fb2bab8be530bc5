// STUB: replaced by the full Mazovia table.
#include "pc/platform.h"

namespace pc {
uint32_t mazovia_to_unicode(uint8_t code) { return code < 0x80 ? code : 0xFFFD; }
int unicode_to_mazovia(uint32_t cp) { return cp < 0x80 ? int(cp) : -1; }
}  // namespace pc
