#include "shell/app_state.h"

#include "display/chart.h"
#include "display/readout.h"

#include <cstring>

app_state_record app_state;
needle_points needle_table;
char file_name[FILE_NAME_LENGTH + 1];
const uint8_t* saved_glyph_source;

void reset_app_state() {
    app_state = app_state_record{};
    needle_table = needle_points{};
    std::memset(file_name, 0, sizeof file_name);
    saved_glyph_source = nullptr;
    // What the displays remember of the screen belongs to the run that drew it.
    reset_chart_cache();
    reset_readout_cache();
}
