// QUARLEN.CFG as the reader takes it: any bytes, read as DOS text and checked. A text
// the reader takes must come back with the same settings once the writer has put them
// out (as the disk holds them, line feeds as CR LF) and the reader has taken them in.
#include "config/config_file.h"
#include "shell/app_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

config_fault parse_bytes(const void* data, size_t size) {
    std::FILE* f = size ? fmemopen(const_cast<void*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    if (!f) std::abort();
    config_settings settings;
    config_fault fault = parse_config(f, &settings);
    std::fclose(f);
    if (fault == CONFIG_TAKEN) apply_config(settings);
    return fault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_app_state();
    config_fault fault = parse_bytes(data, size);
    if (fault < CONFIG_TAKEN || fault > CONFIG_TOO_SHORT) std::abort();
    if (std::strlen(config_fault_message(fault)) == 0 && fault != CONFIG_TAKEN) std::abort();
    if (fault != CONFIG_TAKEN) return 0;

    const app_state_record taken = app_state;
    if (taken.unit_index < 0 || taken.unit_index >= UNIT_COUNT) std::abort();
    if (!(taken.multiplier >= MULTIPLIER_MIN && taken.multiplier <= MULTIPLIER_MAX)) std::abort();

    char text[CONFIG_TEXT_LENGTH];
    compose_config(text);
    std::string disk;
    for (char c : text) disk += c == '\n' ? std::string("\r\n") : std::string(1, c);
    reset_app_state();
    if (parse_bytes(disk.data(), disk.size()) != CONFIG_TAKEN) std::abort();
    if (app_state.port_base != taken.port_base || app_state.display_mode != taken.display_mode ||
        app_state.chart_kind != taken.chart_kind || app_state.speed != taken.speed ||
        app_state.unit_index != taken.unit_index)
        std::abort();
    // The file carries tenths: the value shown is kept, the last bit of the double may not be.
    if (std::lround(app_state.multiplier * 10) != std::lround(taken.multiplier * 10)) std::abort();
    for (int i = 0; i < UNIT_COUNT; ++i)
        if (std::memcmp(app_state.units[i], taken.units[i], UNIT_LENGTH + 1) != 0) std::abort();
    return 0;
}
