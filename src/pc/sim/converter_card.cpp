#include "pc/sim/converter_card.h"

#include "pc/files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pc {
namespace {

// The lines the card listens to and drives are LINE_* and STATUS_* of pc/codes.h.
constexpr int FIRST_BIT_EDGE = 2;  // the edge after which weight 128 is on the line
constexpr int LAST_BIT_EDGE = 9;  // weight 1

constexpr double TWO_PI = 6.283185307179586;
constexpr int64_t BUS_CYCLE_NS = 1000;  // one ISA bus cycle, the time of one port access

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// On the real clock an access of the card lasts as long as one on a real ISA port, so a
// window run reads no faster than the hardware would (10000 readings of 25 accesses take
// a quarter of a second). The virtual clock counts the cycle by itself.
void take_bus_cycle() {
    if (!real_time_clock()) return;
    const int64_t until = monotonic_ns() + BUS_CYCLE_NS;
    while (monotonic_ns() < until) {
    }
}

uint8_t clamp_byte(double v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<uint8_t>(std::lround(v));
}

// A whole decimal number and nothing else.
bool parse_number(const std::string& text, long min, long max, long& out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::strtol(text.c_str(), nullptr, 10);
    return out >= min && out <= max;
}

// A recording holds at most 10000 readings; any file up to this plays, cycling.
constexpr size_t SIGNAL_FILE_CAP = 16u << 20;

bool read_bytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::string text;
    bool longer = false;
    std::string why;
    if (!files::read_whole(path, SIGNAL_FILE_CAP, text, longer, why)) {
        error = "sim:file: cannot read " + path + ": " + why;
        return false;
    }
    if (longer) {
        error = "sim:file: " + path + " is larger than " + std::to_string(SIGNAL_FILE_CAP >> 20) +
                " MiB; the card plays a recording's bytes";
        return false;
    }
    if (text.empty()) {
        error = "sim:file: " + path + " is empty; the card needs at least one byte to play";
        return false;
    }
    bytes.assign(text.begin(), text.end());
    return true;
}

}  // namespace

uint8_t sim_signal::convert(uint64_t t_us) {
    const double t = static_cast<double>(t_us) / 1e6;
    switch (what) {
        case CONSTANT: return static_cast<uint8_t>(constant);
        case RAMP: last_ramp = (last_ramp + 2) & 0xFF; return static_cast<uint8_t>(last_ramp);
        case SINE: {
            const double phase = static_cast<double>(t_us % period_us) / static_cast<double>(period_us);
            return clamp_byte(127.5 + 127.5 * std::sin(TWO_PI * phase));
        }
        case FILE_BYTES: {
            uint8_t b = bytes[next_byte];
            next_byte = (next_byte + 1) % bytes.size();
            return b;
        }
        case WAVE:
        default: {
            // Two slow sines for the drift, a little seeded noise on top (xorshift32).
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double jitter = static_cast<double>(noise % 17) - 8.0;
            return clamp_byte(128.0 + 80.0 * std::sin(TWO_PI * t / 47.0) + 30.0 * std::sin(TWO_PI * t / 11.3) + jitter);
        }
    }
}

bool parse_sim_signal(const std::string& text, sim_signal& signal, std::string& error) {
    long n = 0;
    if (text.empty() || text == "wave") {
        signal.what = sim_signal::WAVE;
    } else if (text == "ramp") {
        signal.what = sim_signal::RAMP;
    } else if (text.rfind("const:", 0) == 0) {
        if (!parse_number(text.substr(6), 0, 255, n)) {
            error = "sim:const:N takes a whole number 0..255, not '" + text.substr(6) + "'";
            return false;
        }
        signal.what = sim_signal::CONSTANT;
        signal.constant = static_cast<int>(n);
    } else if (text.rfind("sine:", 0) == 0) {
        if (!parse_number(text.substr(5), 1, 86400000, n)) {
            error = "sim:sine:PERIOD_MS takes a period of 1 ms or more, not '" + text.substr(5) + "'";
            return false;
        }
        signal.what = sim_signal::SINE;
        signal.period_us = static_cast<uint64_t>(n) * 1000;
    } else if (text.rfind("file:", 0) == 0) {
        if (!read_bytes(text.substr(5), signal.bytes, error)) return false;
        signal.what = sim_signal::FILE_BYTES;
    } else {
        error = "unknown signal '" + text + "' for sim (wave, const:N, ramp, sine:PERIOD_MS, file:PATH)";
        return false;
    }
    return true;
}

void converter_card::out(int reg, uint8_t value) {
    take_bus_cycle();
    if (reg != LPT_DATA) return;
    const uint8_t was = lines;
    lines = value;
    if (value & LINE_SELECT) {
        data_line = false;  // deselected: the card lets go of the data line
        return;
    }
    if (was & LINE_SELECT) {
        shift = signal.convert(now_us());
        falling_edges = 0;
        data_line = false;
        ++conversions;
        return;
    }
    if ((was & LINE_CLOCK) && !(value & LINE_CLOCK)) {
        ++falling_edges;
        if (falling_edges >= FIRST_BIT_EDGE && falling_edges <= LAST_BIT_EDGE)
            data_line = (shift >> (LAST_BIT_EDGE - falling_edges)) & 1;
        else data_line = false;
    }
}

uint8_t converter_card::in(int reg) {
    take_bus_cycle();
    if (reg == LPT_DATA) return lines;
    uint8_t status = STATUS_UNDRIVEN;
    if (data_line) status |= STATUS_DATA;
    if (lines & LINE_LOOPBACK) status |= STATUS_LOOPBACK;
    return status;
}

std::unique_ptr<port_device> make_sim_card(const std::string& signal, std::string& error) {
    std::string text = signal;
    if (!text.empty()) {
        if (text[0] != ':') {
            error = "unknown binding 'sim" + text + "'";
            return nullptr;
        }
        text.erase(0, 1);
    }
    sim_signal s;
    if (!parse_sim_signal(text, s, error)) return nullptr;
    return std::make_unique<converter_card>(std::move(s));
}

}  // namespace pc
