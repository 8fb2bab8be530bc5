// quarlen --probe: what the parallel ports and the printer of this machine can do.
#pragma once

#include "pc/platform.h"

#include <string>
#include <vector>

// A port worth probing: which LPT it would serve as and its binding.
struct probe_candidate {
    int lpt;
    std::string binding;
    std::string where;  // e.g. "/dev/parport0 at 0x378"
};

// The ports to probe: the bindings given on the command line, else every ppdev device
// below dev_dir and, for root, direct I/O at the two legacy bases.
std::vector<probe_candidate> probe_candidates(const pc::options& opts, const std::string& dev_dir, bool root);

// Prints the report on stdout; returns the exit status (0).
int run_probe(const pc::options& opts);
