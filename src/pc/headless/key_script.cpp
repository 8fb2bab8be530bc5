// STUB: replaced by the key-script parser.
#include "pc/platform.h"

namespace pc {
std::unique_ptr<key_source> make_script_keys(const std::string&, const std::string&, std::string& error) {
    error = "key scripts are not built yet";
    return nullptr;
}
}  // namespace pc
