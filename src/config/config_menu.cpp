// STUB: replaced when this part is built.
#include "config/config_menu.h"

void config_menu() {}
void pick_port() {}
void pick_display() {}
void pick_speed() {}
