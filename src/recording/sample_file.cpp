// STUB: replaced when this part is built.
#include "recording/sample_file.h"

void prompt_file_name() {}
void save_samples() {}
void load_samples() {}
