// Saving and loading a recording under a typed name.
#pragma once

void prompt_file_name();
void save_samples();
void load_samples();
