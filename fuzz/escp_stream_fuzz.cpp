// The ESC/P renderer on streams far longer than the input: a prefix, one piece repeated
// up to 65535 times (at most 256 KiB in all) and a suffix, so moves, feeds, form lengths
// and images add up to the numbers a hostile .prn file reaches, under UBSan's eye. The
// stream is drawn whole and read in pieces of varying size; both give the same pages,
// each a blank sheet or a whole page image, at most MAX_PAGES of them, in order.
//
// Input: two bytes of repeat count (little-endian), two split bytes, a seed for the
// piece sizes, then the bytes that the splits cut into prefix, piece and suffix (the
// first split byte is the prefix's share of them in 255ths, the second the piece's share
// of what follows).
#include "pc/sim/escp_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t STREAM_CAP = size_t(256) << 10;

// A short fingerprint of a page, so the two drawings compare without holding two pages.
// Left out of the coverage tracing and ASan's checks: a loop over every byte of a page says nothing of
// the renderer and would cost most of the run.
#if defined(__clang__)
#define UNTRACED __attribute__((no_sanitize("coverage", "address")))
#else
#define UNTRACED __attribute__((no_sanitize("address")))  // the seed replay's gcc build has no coverage tracing
#endif
UNTRACED uint64_t fingerprint(const pc::escp::page& p) {
    if (p.ink.empty()) return 0;
    if (p.ink.size() != size_t(pc::escp::PAGE_WIDTH) * pc::escp::PAGE_HEIGHT) std::abort();
    const uint8_t* ink = p.ink.data();
    const size_t size = p.ink.size();
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t word;
        __builtin_memcpy(&word, ink + i, 8);
        h = (h ^ word ^ i) * 1099511628211ull;
    }
    return h | 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pc::escp;
    if (size < 5) return 0;
    size_t count = size_t(data[0]) | size_t(data[1]) << 8;
    const std::string rest(reinterpret_cast<const char*>(data + 5), size - 5);
    // The splits as fractions of the rest, 0/255 to 255/255.
    const size_t a = data[2] * rest.size() / 255;
    const size_t b = a + data[3] * (rest.size() - a) / 255;
    const std::string prefix = rest.substr(0, a), piece = rest.substr(a, b - a), suffix = rest.substr(b);
    if (!piece.empty()) count = std::min(count, STREAM_CAP / piece.size());
    std::string stream = prefix;
    for (size_t i = 0; i < count; ++i) stream += piece;
    stream += suffix;

    std::vector<uint64_t> whole;
    problems first =
        render_pages(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), [&](size_t index, page& sheet) {
            if (index != whole.size()) std::abort();
            whole.push_back(fingerprint(sheet));
            return true;
        });
    if (whole.empty() || whole.size() > size_t(MAX_PAGES)) std::abort();

    uint32_t seed = data[4] | 1u;
    size_t at = 0, next = 0;
    problems second = render_pages(
        [&](uint8_t* buffer, size_t room) {
            seed = seed * 1103515245u + 12345u;
            size_t n = std::min({room, size_t(seed >> 16) % 70000 + 1, stream.size() - at});
            std::memcpy(buffer, stream.data() + at, n);
            at += n;
            return n;
        },
        [&](size_t index, page& sheet) {
            if (index != next || index >= whole.size() || fingerprint(sheet) != whole[index]) std::abort();
            ++next;
            return true;
        });
    if (next != whole.size() || describe(first) != describe(second)) std::abort();
    return 0;
}
