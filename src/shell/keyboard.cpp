// STUB: replaced when this part is built.
#include "shell/keyboard.h"

void read_key() {}
void wait_for_key() {}
void show_command_bar(const char*, const char*) {}
void show_main_bar() {}
const char* const MAIN_BAR_KEYS = "";
const char* const MAIN_BAR_NAMES = "";
const char* const CONFIG_BAR_KEYS = "";
const char* const CONFIG_BAR_NAMES = "";
const char* const PORT_BAR_KEYS = "";
const char* const PORT_BAR_NAMES = "";
const char* const DISPLAY_BAR_KEYS = "";
const char* const DISPLAY_BAR_NAMES = "";
const char* const SPEED_BAR_KEYS = "";
const char* const SPEED_BAR_NAMES = "";
const char* const PRINT_BAR_KEYS = "";
const char* const PRINT_BAR_NAMES = "";
