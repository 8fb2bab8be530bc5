// STUB: replaced when this part is built.
#include "printing/chart_printout.h"

void print_menu() {}
void print_chart() {}
