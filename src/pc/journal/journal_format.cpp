/*
 * Turns the journal's header and records into fixed-size byte blocks and reads a whole journal
 * image back from memory. Each encoder zeroes its block, places the fields at fixed offsets and
 * seals the block last, because the check sum covers everything before it. The parser reverses
 * this: it verifies the header, then walks the slots, checking each seal before it looks at the
 * fields. Nothing here touches a file or keeps state between calls.
 */
#include "pc/journal/journal_format.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace pc::journal_format {
namespace {

// Built at compile time for the bit-reversed CRC-32 polynomial, low bit first. Entry 128, for
// example, shifts right seven times to 1, and the eighth round turns that into 0xEDB88320.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = make_crc_table();

// Shifting instead of copying fixes the byte order whatever the host's, and p needs no alignment:
// 0x0102 is stored as 02 01.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
// Copies the bit pattern, so the value comes back exactly, with no rounding through text.
void put_double(uint8_t* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    put64(p, bits);
}
double get_double(const uint8_t* p) {
    uint64_t bits = get64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Must be the last write to a block: a byte changed afterwards makes sealed() fail.
void seal(uint8_t* block, size_t size) { put32(block + size - 4, crc32(block, size - 4)); }
bool sealed(const uint8_t* block, size_t size) { return get32(block + size - 4) == crc32(block, size - 4); }

void put_unit(uint8_t* p, const char unit[4]) { std::memcpy(p, unit, 4); }
// The fourth byte is overwritten, so a label read from a journal is always terminated and has at
// most three characters.
void get_unit(const uint8_t* p, char unit[4]) {
    std::memcpy(unit, p, 4);
    unit[3] = '\0';
}

}  // namespace

// Starting from all ones makes leading zeros count, so a slot filled with zeros does not pass as
// sealed. The nine bytes "123456789" give 0xCBF43926.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = CRC_TABLE[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void encode_header(const header& h, uint8_t out[HEADER_SIZE]) {
    std::memset(out, 0, HEADER_SIZE);
    std::memcpy(out, MAGIC, sizeof MAGIC);
    put16(out + 8, VERSION);
    put16(out + 10, HEADER_SIZE);
    put16(out + 12, RECORD_SIZE);
    out[14] = h.clock;
    out[15] = h.settings.speed;
    put64(out + 16, uint64_t(h.start_wall_us));
    put16(out + 24, h.settings.port_base);
    put_unit(out + 26, h.settings.unit);
    put_double(out + 32, h.settings.multiplier);
    seal(out, HEADER_SIZE);
}

void encode_reading(const reading& r, uint8_t out[RECORD_SIZE]) {
    std::memset(out, 0, RECORD_SIZE);
    put32(out, r.index);
    out[4] = READING;
    out[5] = r.value;
    put64(out + 8, uint64_t(r.wall_us));
    put64(out + 16, r.offset_us);
    seal(out, RECORD_SIZE);
}

// The time starts at 20, right after the four label bytes, and ends at 27, just before the check
// sum; put64 works bytewise, so the odd offset does no harm.
void encode_settings(const settings_change& c, uint8_t out[RECORD_SIZE]) {
    std::memset(out, 0, RECORD_SIZE);
    put32(out, c.before_index);
    out[4] = SETTINGS;
    out[5] = c.settings.speed;
    put16(out + 6, c.settings.port_base);
    put_double(out + 8, c.settings.multiplier);
    put_unit(out + 16, c.settings.unit);
    put64(out + 20, uint64_t(c.wall_us));
    seal(out, RECORD_SIZE);
}

void encode_end(record_type type, const end_mark& e, uint8_t out[RECORD_SIZE]) {
    std::memset(out, 0, RECORD_SIZE);
    put32(out, e.count);
    out[4] = type;
    out[5] = e.how;
    put64(out + 8, uint64_t(e.wall_us));
    put64(out + 16, e.offset_us);
    seal(out, RECORD_SIZE);
}

// out is reset first, so a refused journal leaves it empty; error is written only on failure. A
// damaged record is not a failure: it just ends the walk.
bool parse(const uint8_t* data, size_t size, contents& out, std::string& error) {
    out = contents{};
    if (size < sizeof MAGIC || std::memcmp(data, MAGIC, sizeof MAGIC) != 0) {
        error = "not a journal (no QUARLENJ at its start)";
        return false;
    }
    if (size < HEADER_SIZE) {
        error = "its header is cut short (" + std::to_string(size) + " of 64 bytes)";
        return false;
    }
    // Compared before the seal, whose position depends on the header size.
    if (get16(data + 8) != VERSION || get16(data + 10) != HEADER_SIZE || get16(data + 12) != RECORD_SIZE) {
        error = "journal version " + std::to_string(get16(data + 8)) + ", this program reads version 1";
        return false;
    }
    if (!sealed(data, HEADER_SIZE)) {
        error = "its header is damaged (check sum)";
        return false;
    }
    out.head.clock = data[14];
    out.head.settings.speed = data[15];
    out.head.start_wall_us = int64_t(get64(data + 16));
    out.head.settings.port_base = get16(data + 24);
    get_unit(data + 26, out.head.settings.unit);
    out.head.settings.multiplier = get_double(data + 32);

    size_t at = HEADER_SIZE;
    // A break skips the increment, so at stays on the first slot not kept. With 150 bytes, slots
    // 64 and 96 fit but 128 does not: valid_bytes is 128 and trailing_bytes 22.
    for (; at + RECORD_SIZE <= size; at += RECORD_SIZE) {
        const uint8_t* r = data + at;
        if (!sealed(r, RECORD_SIZE) || out.closed.present) break;
        const uint32_t index = get32(r);
        const uint32_t count = uint32_t(out.readings.size());
        const auto end_of = [&](end_mark& e) { e = {true, index, r[5], int64_t(get64(r + 8)), get64(r + 16)}; };
        if (r[4] == READING) {
            // Readings count from 0 without gaps, so a repeated or skipped index ends the walk, as
            // does a reading after the stop mark.
            if (index != count || out.stopped.present) break;
            out.readings.push_back({index, r[5], int64_t(get64(r + 8)), get64(r + 16)});
        } else if (r[4] == SETTINGS) {
            // A settings change adds no reading, so several in a row may carry the same index.
            if (index != count || out.stopped.present) break;
            settings_change c;
            c.before_index = index;
            c.settings.speed = r[5];
            c.settings.port_base = get16(r + 6);
            c.settings.multiplier = get_double(r + 8);
            get_unit(r + 16, c.settings.unit);
            c.wall_us = int64_t(get64(r + 20));
            out.changes.push_back(c);
        } else if (r[4] == STOPPED) {
            if (out.stopped.present) break;
            end_of(out.stopped);
        } else if (r[4] == CLOSED) {
            // Accepted with or without a stop mark before it; whatever follows it counts as
            // trailing.
            end_of(out.closed);
        } else {
            break;
        }
    }
    out.valid_bytes = at;
    out.trailing_bytes = size - at;
    return true;
}

}  // namespace pc::journal_format
