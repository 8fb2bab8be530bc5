// STUB: replaced when this part is built.
#include "config/config_file.h"

void read_config() {}
void write_config() {}
