/*
 * Declares the print menu and the chart printout it starts.
 */
#pragma once

void print_menu();
void print_chart();
