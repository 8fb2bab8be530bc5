#pragma once

// What the fuzz target's pc_end_program throws: the script ran out.
struct script_ended {
    int status;
};

extern int fuzz_shots;
// The clock's jumps start small again (after each key).
void fuzz_clock_settle();
