// What sits behind LPT1_BASE and LPT2_BASE: the binding names of --lpt1/--lpt2.
//   none                    an absent port: writes vanish, reads give 0xFF
//   sim[:SIGNAL]            the converter card in software (pc/sim/converter_card.h)
//   ppdev[:/dev/parportN]   a real port through Linux ppdev
//   io                      a real port through direct port I/O (root only)
// Without a binding, LPT1 is /dev/parport0 through ppdev if it exists and LPT2 is
// /dev/parport1 if it exists; otherwise each is absent. A simulated card is bound only when
// asked for, so simulated readings are never taken for a measurement.
#include "pc/platform.h"
#include "pc/linux/ppdev_port.h"
#include "pc/sim/converter_card.h"

#include <sys/stat.h>

namespace pc {

std::unique_ptr<port_device> make_null_port();
std::unique_ptr<port_device> make_direct_io_port(uint16_t base, std::string& error);

namespace {

bool exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

std::unique_ptr<port_device> bind_port(int lpt, const std::string& binding_text, std::string& error) {
    if (binding_text == "none") return make_null_port();
    if (binding_text.rfind("sim", 0) == 0) return make_sim_card(binding_text.substr(3), error);
    if (binding_text == "ppdev") return make_ppdev_port(lpt == 2 ? "/dev/parport1" : "/dev/parport0", error);
    if (binding_text.rfind("ppdev:", 0) == 0 && binding_text.size() > 6)
        return make_ppdev_port(binding_text.substr(6), error);
    if (binding_text == "io") return make_direct_io_port(lpt == 2 ? LPT2_BASE : LPT1_BASE, error);
    error = "unknown binding '" + binding_text + "' (sim[:SIGNAL], ppdev[:/dev/parportN], io or none)";
    return nullptr;
}

}  // namespace

std::string default_port_binding(int lpt) {
    if (lpt == 2) return exists("/dev/parport1") ? "ppdev:/dev/parport1" : "none";
    return exists("/dev/parport0") ? "ppdev:/dev/parport0" : "none";
}

bool is_simulated_binding(const std::string& binding_text) { return binding_text.rfind("sim", 0) == 0; }

std::unique_ptr<port_device> make_port(int lpt, const std::string& binding_text, std::string& error) {
    const std::string chosen = binding_text.empty() ? default_port_binding(lpt) : binding_text;
    std::string why;
    std::unique_ptr<port_device> port = bind_port(lpt, chosen, why);
    if (!port) error = (lpt == 2 ? "--lpt2: " : "--lpt1: ") + why;
    return port;
}

}  // namespace pc
