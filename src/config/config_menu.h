/*
 * Entry points of the key-driven menus that set app_state's settings directly.
 */
#pragma once

void config_menu();
void pick_port();
void pick_display();
void pick_speed();
