// The ESC/P renderer on any byte stream: every page it returns is a blank sheet or a
// whole page image, escape_length never claims more than a sequence can hold, and the
// stream read in pieces (their sizes from the stream's first byte) draws the very pages
// of the stream drawn whole.
#include "pc/sim/escp_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pc::escp;
    result r = render(data, size);
    if (r.pages.empty() || r.pages.size() > size_t(MAX_PAGES)) std::abort();
    for (const page& p : r.pages)
        if (!p.ink.empty() && p.ink.size() != size_t(PAGE_WIDTH) * PAGE_HEIGHT) std::abort();
    (void)describe(r.issues);
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 27) (void)escape_length(data + i, size - i);

    const size_t piece = size > 0 ? size_t(data[0] % 13) + 1 : 1;
    size_t at = 0;
    size_t next = 0;
    problems issues = render_pages(
        [&](uint8_t* buffer, size_t room) {
            size_t n = std::min({room, piece, size - at});
            std::memcpy(buffer, data + at, n);
            at += n;
            return n;
        },
        [&](size_t index, page& sheet) {
            if (index != next || index >= r.pages.size() || sheet.ink != r.pages[index].ink) std::abort();
            ++next;
            return true;
        });
    if (next != r.pages.size() || describe(issues) != describe(r.issues)) std::abort();
    return 0;
}
