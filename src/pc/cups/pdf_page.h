// Rendered printer pages as a PDF document, each page at its real size: the 240 dpi
// sheet of the page renderer laid on paper of the given size from its top left corner,
// every dot where the 9-pin head would have struck it.
#pragma once

#include "pc/sim/escp_renderer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pc::cups {

struct paper_size {
    double width_pt;  // 1/72 inch
    double height_pt;
};
constexpr paper_size PAPER_A4{210 / 25.4 * 72, 297 / 25.4 * 72};
constexpr paper_size PAPER_LETTER{8.5 * 72, 11 * 72};

// The pages as PDF bytes, titled; false with the reason in error.
bool write_pdf(const std::vector<escp::page>& pages, const paper_size& paper, const std::string& title,
               std::vector<uint8_t>& pdf, std::string& error);

}  // namespace pc::cups
