// How the PC writes a reading's time and the station's settings out for people and for
// other programs (the journal's readers, the publisher's subscribers, the export): UTC
// times in ISO 8601 with microseconds, and the names of the paces and ports.
#pragma once

#include "pc/codes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace pc {

// The wall clock, UTC, in microseconds since 1970.
inline int64_t wall_clock_us() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A time in microseconds since 1970 as ISO 8601 UTC, "2026-05-07T12:34:56.123456Z", into
// out (ISO8601_SIZE bytes hold any of them); allocates nothing.
constexpr size_t ISO8601_SIZE = 96;
inline void format_iso8601_utc(int64_t wall_us, char (&out)[ISO8601_SIZE]) {
    int64_t seconds = wall_us / 1000000;
    int64_t micros = wall_us % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    const std::time_t t = std::time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::snprintf(out, ISO8601_SIZE, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(micros));
}

inline std::string iso8601_utc(int64_t wall_us) {
    char text[ISO8601_SIZE];
    format_iso8601_utc(wall_us, text);
    return text;
}

// The pace of a speed setting: recorder, slow, fast.
inline const char* pace_name(int speed) {
    switch (speed) {
        case 0: return "recorder";
        case 1: return "slow";
        case 2: return "fast";
        default: return "unknown";
    }
}

// LPT1, LPT2, or the base address of any other port.
inline std::string port_name(uint16_t base) {
    if (base == LPT1_BASE) return "LPT1";
    if (base == LPT2_BASE) return "LPT2";
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(base));
    return text;
}

}  // namespace pc
