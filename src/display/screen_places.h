// The places of the main screen that the screen build leaves to others, or that more than
// one part of the station draws in or reads back: the chart window and its grid, the
// readout's window, the dial's centres, the reading counter, the mode badge, the
// converter warning and the command-bar box. Pixels of the 640x480 screen, x to the
// right, y downwards, rectangle corners included.
#pragma once

struct screen_box {
    int left, top, right, bottom;
    constexpr int width() const { return right - left + 1; }
    constexpr int height() const { return bottom - top + 1; }
};

// ---- the strip chart ----------------------------------------------------------------
// The window: light grey background, dotted frame and grid, and the area the printout
// reads back.
constexpr screen_box CHART_WINDOW = {265, 90, 595, 350};
// Ten grid lines of each direction: vertical ones at left + 30 i (295 .. 565) from the
// window's top to its bottom, horizontal ones at top + 26 i (116 .. 350) across it.
constexpr int GRID_LINES = 10;
constexpr int GRID_COLUMN_PITCH = 30;
constexpr int GRID_ROW_PITCH = 26;
// chart_x runs from CHART_FIRST_X to CHART_LAST_X; each reading is plotted in column
// chart_x - 1 (266 .. 592), whose span PLOT_TOP .. PLOT_BOTTOM is wiped first.
constexpr int CHART_FIRST_X = 267;
constexpr int CHART_LAST_X = 593;
constexpr int PLOT_TOP = 91;
constexpr int PLOT_BOTTOM = 349;
// The row of a reading 0..255: 0 on 349, 255 on 94.
constexpr int reading_row(int value) { return PLOT_BOTTOM - value; }

// ---- the seven-segment readout ------------------------------------------------------
constexpr screen_box READOUT_WINDOW = {50, 290, 200, 350};  // erased by every redraw
constexpr screen_box READOUT_FRAME = {49, 289, 201, 351};  // the bevel around it
// The lower-left reference point of the first digit cell; the others follow 35 apart.
constexpr int READOUT_X = 60;
constexpr int READOUT_Y = 340;
constexpr int READOUT_CELL_PITCH = 35;

// ---- the dial -------------------------------------------------------------------------
// The needle's inner end circles the hub's centre, its outer end the scale arc's centre.
constexpr int DIAL_CENTRE_X = 130;
constexpr int HUB_CENTRE_Y = 197;
constexpr int ARC_CENTRE_Y = 215;

// ---- the reading counter, the mode badge and the converter warning -------------------
constexpr screen_box COUNTER_BOX = {290, 45, 350, 60};
constexpr screen_box COUNTER_FRAME = {289, 44, 351, 61};
constexpr int COUNTER_TEXT_X = 300;
constexpr int COUNTER_TEXT_Y = 53;
constexpr screen_box BADGE_BOX = {500, 60, 580, 72};
constexpr int BADGE_TEXT_X = 510;
constexpr int BADGE_TEXT_Y = 67;
constexpr screen_box WARNING_BOX = {410, 43, 560, 58};
constexpr screen_box WARNING_FRAME = {409, 42, 561, 59};
constexpr int WARNING_TEXT_X = 420;
constexpr int WARNING_TEXT_Y = 51;

// ---- the command bar -------------------------------------------------------------------
// Every menu, dialog and message draws in this box; a bar's key names stand on the upper
// line and their meanings on the lower one, both from BAR_TEXT_X.
constexpr screen_box COMMAND_BAR = {20, 400, 620, 440};
constexpr int BAR_TEXT_X = 30;
constexpr int BAR_KEYS_Y = 410;
constexpr int BAR_NAMES_Y = 425;
