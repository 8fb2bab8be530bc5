// The multiplier editor and the unit labels.
#pragma once

void edit_multiplier();
void pick_unit();
void edit_unit();
