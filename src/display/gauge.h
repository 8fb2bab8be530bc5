// The analog gauge's needle.
#pragma once

void build_needle_table();
void gauge_show();
void gauge_wipe();
