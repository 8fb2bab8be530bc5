// The journal of a recording (QUARLEN.JNL): a 64-byte header, then fixed 32-byte
// records, every field little-endian, each block closed by the CRC-32 of its other bytes.
// A reader walks the records in their fixed slots and keeps those up to the first slot
// that is short, fails its check or breaks the sequence, so a write torn by a crash
// costs at most the record it tore. docs/quarlen-journal.5 describes the layout.
//
// Header:   0 magic "QUARLENJ"   8 version (u16)   10 header size (u16, 64)
//          12 record size (u16, 32)   14 clock (u8: 0 real, 1 virtual)   15 pace (u8)
//          16 start, wall-clock UTC, microseconds since 1970 (i64)   24 port base (u16)
//          26 unit label (4 bytes, Mazovia, NUL-padded)   30 zero (u16)
//          32 multiplier (IEEE 754 double)   40 zero (20 bytes)   60 CRC-32 of 0..59
// Record:   0 index or count (u32)   4 type (u8)   5 value or detail (u8)
//           6 type-specific (u16)   8 .. 27 type-specific   28 CRC-32 of 0..27
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::journal_format {

constexpr char MAGIC[8] = {'Q', 'U', 'A', 'R', 'L', 'E', 'N', 'J'};
constexpr uint16_t VERSION = 1;
constexpr size_t HEADER_SIZE = 64;
constexpr size_t RECORD_SIZE = 32;

enum record_type : uint8_t {
    READING = 'R',  // index, value; 8 wall-clock us (i64), 16 offset from the start us (u64)
    SETTINGS = 'P',  // readings before it; 5 pace, 6 port, 8 multiplier, 16 unit, 20 wall us
    STOPPED = 'S',  // readings recorded; 5 how (STOP_*); 8 wall us, 16 offset us
    CLOSED = 'C',  // readings in the journal; 5 how (CLOSE_*); 8 wall us, 16 offset us
};
enum stop_how : uint8_t { STOP_BY_KEY = 0, STOP_AT_END = 1 };  // F4, or the program ended in RECORD
enum close_how : uint8_t { CLOSE_AT_END = 0, CLOSE_FOR_NEW_RECORDING = 1 };  // clean end, or a new RECORD
enum clock_kind : uint8_t { REAL_CLOCK = 0, VIRTUAL_CLOCK = 1 };

struct station_settings {
    uint16_t port_base = 0;
    uint8_t speed = 0;  // 0 recorder, 1 slow, 2 fast
    double multiplier = 0;
    char unit[4] = {};  // Mazovia, NUL-padded
    bool operator==(const station_settings&) const = default;
};

struct header {
    uint8_t clock = REAL_CLOCK;
    int64_t start_wall_us = 0;
    station_settings settings;
};

struct reading {
    uint32_t index = 0;
    uint8_t value = 0;
    int64_t wall_us = 0;
    uint64_t offset_us = 0;  // from RECORD's start, on the station's clock
};

struct settings_change {
    uint32_t before_index = 0;  // in force from this reading on
    int64_t wall_us = 0;
    station_settings settings;
};

struct end_mark {
    bool present = false;
    uint32_t count = 0;
    uint8_t how = 0;
    int64_t wall_us = 0;
    uint64_t offset_us = 0;
};

// What a journal holds, as far as its records are whole and in order.
struct contents {
    header head;
    std::vector<reading> readings;
    std::vector<settings_change> changes;
    end_mark stopped;
    end_mark closed;
    size_t valid_bytes = 0;  // the header and every record kept
    size_t trailing_bytes = 0;  // what follows them: a torn or damaged tail
};

uint32_t crc32(const uint8_t* data, size_t size);

void encode_header(const header& h, uint8_t out[HEADER_SIZE]);
void encode_reading(const reading& r, uint8_t out[RECORD_SIZE]);
void encode_settings(const settings_change& c, uint8_t out[RECORD_SIZE]);
void encode_end(record_type type, const end_mark& e, uint8_t out[RECORD_SIZE]);

// True when data starts with a journal header of this version; the records are then
// read up to the first that is not whole and in order. False with the reason otherwise.
bool parse(const uint8_t* data, size_t size, contents& out, std::string& error);

// A time in microseconds since 1970 as ISO 8601 UTC, "2026-05-07T12:34:56.123456Z".
std::string iso8601_utc(int64_t wall_us);

}  // namespace pc::journal_format
