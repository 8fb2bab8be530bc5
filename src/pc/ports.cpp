// STUB: replaced by the port bindings (none, sim, ppdev, io).
#include "pc/platform.h"

namespace pc {
std::unique_ptr<port_device> make_null_port();

std::unique_ptr<port_device> make_port(int, const std::string& spec, std::string& error) {
    if (spec.empty() || spec == "none") return make_null_port();
    error = "port binding '" + spec + "' is not built yet";
    return nullptr;
}
}  // namespace pc
