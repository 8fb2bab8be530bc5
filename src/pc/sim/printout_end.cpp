/*
 * Gathers an escape sequence until escape_length settles its length, then just counts down the
 * rest, so a 12 inside it ends nothing.
 */
#include "pc/sim/printout_end.h"

#include "pc/sim/escp_renderer.h"

namespace pc {

bool printout_end::take(uint8_t byte) {
    if (!escape_.empty()) {
        escape_.push_back(byte);
        size_t length = escp::escape_length(escape_.data(), escape_.size());
        if (length == 0) return false;
        const bool beyond = length < escape_.size();  // this byte is no longer part of it
        remaining_ = beyond ? 0 : length - escape_.size();
        escape_.clear();
        // A byte beyond the sequence falls through, to be judged afresh as ESC or form feed.
        if (!beyond) return false;
    } else if (remaining_ > 0) {
        --remaining_;
        return false;
    }
    if (byte == 27) {
        escape_.assign(1, byte);
        return false;
    }
    return byte == 12;
}

void printout_end::reset() {
    escape_.clear();
    remaining_ = 0;
}

}  // namespace pc
