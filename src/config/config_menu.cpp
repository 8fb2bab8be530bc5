// The configuration menu (F1 of the main loop) and its three option pickers. Every
// choice changes app_state at once; the file is written only at exit.
#include "config/config_menu.h"

#include "config/editors.h"
#include "display/gauge.h"
#include "display/status_panel.h"
#include "shell/app_state.h"
#include "shell/keyboard.h"

namespace {

// Every menu loop starts with no key in hand.
void clear_key() {
    app_state.key_char = 0;
    app_state.key_scan = 0;
}

bool escape_pressed() { return app_state.key_char == KEY_ESC; }

// The scan code of the function key just read, or 0 for any other key.
int function_key() { return app_state.key_char == KEY_EXTENDED ? app_state.key_scan : 0; }

}  // namespace

void config_menu() {
    for (;;) {
        // Status panel first: the settings just chosen show before the bar returns. It
        // also puts the solid 1-pixel line back, so this bar's frame is always thin.
        status_panel_update();
        show_command_bar(CONFIG_BAR_KEYS, CONFIG_BAR_NAMES);
        clear_key();
        bool chosen = false;
        while (!chosen) {
            read_key();
            if (escape_pressed()) {
                show_main_bar();
                return;
            }
            chosen = true;
            switch (function_key()) {
                case SCAN_F1: pick_port(); break;
                case SCAN_F2: pick_display(); break;
                case SCAN_F3: edit_multiplier(); break;
                case SCAN_F4: pick_unit(); break;
                case SCAN_F5: pick_speed(); break;
                default: chosen = false; break;
            }
        }
    }
}

void pick_port() {
    show_command_bar(PORT_BAR_KEYS, PORT_BAR_NAMES);
    clear_key();
    for (;;) {
        read_key();
        if (escape_pressed()) return;
        switch (function_key()) {
            case SCAN_F1: app_state.port_base = LPT1_BASE; return;
            case SCAN_F2: app_state.port_base = LPT2_BASE; return;
            default: break;
        }
    }
}

void pick_display() {
    show_command_bar(DISPLAY_BAR_KEYS, DISPLAY_BAR_NAMES);
    clear_key();
    for (;;) {
        read_key();
        if (escape_pressed()) return;
        switch (function_key()) {
            case SCAN_F1:
                // The readout; chart_kind stays for the next time the chart is chosen.
                app_state.display_mode = DISPLAY_READOUT;
                return;
            case SCAN_F2:
                app_state.display_mode = DISPLAY_CHART;
                app_state.chart_kind = CHART_POINTS;
                return;
            case SCAN_F3:
                app_state.display_mode = DISPLAY_CHART;
                app_state.chart_kind = CHART_LINES;
                return;
            case SCAN_F4:
                // The needle stood still while another display ran: wipe every position
                // and draw the current one, also when the gauge was already selected.
                app_state.display_mode = DISPLAY_GAUGE;
                gauge_wipe();
                return;
            default: break;
        }
    }
}

void pick_speed() {
    show_command_bar(SPEED_BAR_KEYS, SPEED_BAR_NAMES);
    clear_key();
    for (;;) {
        read_key();
        if (escape_pressed()) return;
        switch (function_key()) {
            case SCAN_F1: app_state.speed = SPEED_RECORDER; return;
            case SCAN_F2: app_state.speed = SPEED_SLOW; return;
            case SCAN_F3: app_state.speed = SPEED_FAST; return;
            default: break;
        }
    }
}
