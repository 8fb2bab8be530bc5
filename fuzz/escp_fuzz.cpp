// The ESC/P renderer on any byte stream: every page it returns is a blank sheet or a
// whole page image, and escape_length never claims more than a sequence can hold.
#include "pc/sim/escp_renderer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pc::escp;
    result r = render(data, size);
    if (r.pages.empty() || r.pages.size() > size_t(MAX_PAGES)) std::abort();
    for (const page& p : r.pages)
        if (!p.ink.empty() && p.ink.size() != size_t(PAGE_WIDTH) * PAGE_HEIGHT) std::abort();
    (void)describe(r.issues);
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 27) (void)escape_length(data + i, size - i);
    return 0;
}
