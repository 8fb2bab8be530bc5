// Where a printout ends in an ESC/P stream: at a form feed, but not at a byte of 12 that
// is a parameter or bit-image byte of an escape sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class printout_end {
public:
    // Takes the stream's next byte; true when it is a form feed that ends the printout.
    bool take(uint8_t byte);
    // A new printout starts (the printer was initialised).
    void reset();

private:
    std::vector<uint8_t> escape_;  // the sequence being received while its length is open
    size_t remaining_ = 0;  // bytes still to come of a sequence whose length is known
};

}  // namespace pc
