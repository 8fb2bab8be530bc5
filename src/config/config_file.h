// QUARLEN.CFG: read and validated at start, rewritten at exit on request.
#pragma once

void read_config();
void write_config();
