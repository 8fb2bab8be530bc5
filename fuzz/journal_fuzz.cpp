// A journal as the next start and quarlen-export read it: any bytes. What the reader
// takes is whole records in order: its valid part ends on a record's boundary, the rest
// is told as the tail, the readings count from 0, and the same bytes cut at the end of
// the valid part read the same.
#include "pc/journal/journal_format.h"
#include "pc/reading_text.h"

#include <cstdlib>
#include <string>

namespace jf = pc::journal_format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    jf::contents c;
    std::string error;
    if (!jf::parse(data, size, c, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (c.valid_bytes + c.trailing_bytes != size) std::abort();
    if (c.valid_bytes < jf::HEADER_SIZE || (c.valid_bytes - jf::HEADER_SIZE) % jf::RECORD_SIZE != 0) std::abort();
    if (c.readings.size() > (c.valid_bytes - jf::HEADER_SIZE) / jf::RECORD_SIZE) std::abort();
    for (size_t i = 0; i < c.readings.size(); ++i)
        if (c.readings[i].index != i) std::abort();
    for (const jf::settings_change& s : c.changes)
        if (s.before_index > c.readings.size()) std::abort();
    jf::contents again;
    if (!jf::parse(data, c.valid_bytes, again, error) || again.readings.size() != c.readings.size() ||
        again.trailing_bytes != 0 || again.closed.present != c.closed.present)
        std::abort();
    (void)pc::iso8601_utc(c.head.start_wall_us);
    return 0;
}
