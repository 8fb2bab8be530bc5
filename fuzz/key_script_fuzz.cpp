// Key scripts: any text through the parser; a script it takes is played to its end,
// where the run would end with status 3.
#include "key_script_pc.h"

#include "pc/platform.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::unique_ptr<pc::key_source> keys = pc::make_script_keys(text, "fuzz.keys", error);
    if (!keys) {
        if (error.rfind("fuzz.keys:", 0) != 0) std::abort();
        return 0;
    }
    if (!error.empty()) std::abort();
    // Every item gives at most two codes and takes at least one byte of text; a quoted
    // character takes at least one byte and gives one code.
    size_t codes = 0;
    try {
        for (;;) {
            fuzz_clock_settle();
            if (codes % 2) (void)keys->waiting();
            (void)keys->read();
            if (++codes > 2 * size) std::abort();
        }
    } catch (const script_ended& end) {
        if (end.status != 3) std::abort();
    }
    return 0;
}
