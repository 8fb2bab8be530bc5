// quarlen: parses the platform options, binds the PC and runs the station.
#include "pc/platform.h"
#include "probe.h"
#include "shell/lifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int STATUS_BAD_OPTIONS = 2;

void usage(std::FILE* out) {
    std::fputs(
        "Usage: quarlen [OPTION]...\n"
        "The QUARLEN measuring station. The options choose the PC under it:\n"
        "  --video window|headless   an SDL2 window (default) or an in-memory screen\n"
        "  --scale N                 window scale factor (default: largest that fits)\n"
        "  --fullscreen              full-screen window\n"
        "  --keys FILE               take every key from a key script\n"
        "  --screenshot FILE.png     the screen as it stood when graphics closed\n"
        "  --lpt1 B, --lpt2 B        sim[:SIGNAL] | ppdev[:/dev/parportN] | io | none\n"
        "  --printer P               file:PATH[,paper=N][,stuck][,error] | device:PATH | png:DIR\n"
        "  --date YYYY-MM-DD         the date the program reads\n"
        "  --journal                 keep the journal QUARLEN.JNL in a headless run too\n"
        "                            (a window run always keeps it)\n"
        "  --publish URL             send the readings to an MQTT broker:\n"
        "                            mqtt[s]://[USER@]HOST[:PORT]/TOPIC (password from\n"
        "                            QUARLEN_MQTT_PASSWORD or --publish-password-file)\n"
        "  --publish-ca FILE         mqtts: trust the CAs in FILE instead of the system's\n"
        "  --publish-password-file FILE  the broker password is the file's first line\n"
        "  --publish-queue N         messages kept while the broker is away (default 10000)\n"
        "  --probe                   check the parallel ports, the printer and the broker, then exit\n"
        "  --help                    this text\n"
        "  --version                 the version\n"
        "SIGNAL of a simulated card: wave (default), const:N, ramp, sine:PERIOD_MS, file:PATH.\n"
        "Without a parallel port a port is none (no converter); a simulated card is bound only\n"
        "when asked for, and then named on stderr and in the window's title.\n"
        "Exit status: 0 or 1 from the station, 2 for bad options, 3 when a key script\n"
        "(or the input of a headless run) ran out before the station ended.\n",
        out);
    std::fprintf(out, "On this machine: --lpt1 %s, --lpt2 %s, --printer %s unless given.\n",
                 pc::default_port_binding(1).c_str(), pc::default_port_binding(2).c_str(),
                 pc::default_printer_binding().c_str());
}

const char* const USAGE_LINE =
    "Usage: quarlen [--video window|headless] [--scale N] [--fullscreen] [--keys FILE]\n"
    "               [--screenshot FILE.png] [--lpt1 B] [--lpt2 B] [--printer P] [--date YYYY-MM-DD]\n"
    "               [--publish URL] [--publish-ca FILE] [--publish-password-file FILE] [--publish-queue N]\n"
    "               [--journal]\n";

// Every bad platform option ends here: what was wrong, how the command line goes, status 2.
[[noreturn]] void bad_option(const std::string& why) {
    std::fprintf(stderr, "quarlen: %s\n", why.c_str());
    std::fputs(USAGE_LINE, stderr);
    std::fputs("Try 'quarlen --help' for what the options mean.\n", stderr);
    std::exit(STATUS_BAD_OPTIONS);
}

// A password in the --publish URL is blanked in the process's argument list once read,
// which shortens the time other users can see it there.
void hide_url_password(char* url) {
    char* scheme_end = std::strstr(url, "://");
    if (!scheme_end) return;
    char* authority = scheme_end + 3;
    char* slash = std::strchr(authority, '/');
    char* at = nullptr;
    for (char* p = authority; *p && p != slash; ++p)
        if (*p == '@') at = p;
    if (!at) return;
    char* colon = static_cast<char*>(std::memchr(authority, ':', size_t(at - authority)));
    if (!colon) return;
    for (char* p = colon + 1; p < at; ++p) *p = '*';
}

pc::options parse_options(int argc, char** argv) {
    pc::options opts;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_inline = false;
        if (arg.rfind("--", 0) != 0) bad_option("unexpected argument '" + arg + "'");
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_inline = true;
        }
        auto take = [&]() -> std::string {
            if (!has_inline) {
                if (i + 1 >= argc) bad_option("option " + arg + " needs a value");
                value = argv[++i];
            }
            if (value.empty()) bad_option("option " + arg + " needs a value, not an empty one");
            return value;
        };
        auto flag = [&]() {
            if (has_inline) bad_option("option " + arg + " takes no value");
        };
        if (arg == "--help") {
            flag();
            usage(stdout);
            std::exit(0);
        } else if (arg == "--version") {
            flag();
            std::fputs("quarlen " QUARLEN_VERSION "\n"
                       "The QUARLEN measuring station for Linux.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n",
                       stdout);
            std::exit(0);
        } else if (arg == "--journal") {
            flag();
            opts.journal = true;
        } else if (arg == "--probe") {
            flag();
            opts.probe = true;
        } else if (arg == "--video") {
            opts.video = take();
            if (opts.video != "window" && opts.video != "headless")
                bad_option("--video takes window or headless, not '" + opts.video + "'");
        } else if (arg == "--scale") {
            std::string v = take();
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (*end || v[0] < '0' || v[0] > '9' || n < 1 || n > 16)
                bad_option("--scale takes a whole number 1..16, not '" + v + "'");
            opts.scale = static_cast<int>(n);
        } else if (arg == "--fullscreen") {
            flag();
            opts.fullscreen = true;
        } else if (arg == "--keys") {
            opts.keys_path = take();
        } else if (arg == "--screenshot") {
            opts.screenshot_path = take();
        } else if (arg == "--lpt1") {
            opts.lpt1 = take();
        } else if (arg == "--lpt2") {
            opts.lpt2 = take();
        } else if (arg == "--printer") {
            opts.printer = take();
        } else if (arg == "--date") {
            opts.date = take();
        } else if (arg == "--publish") {
            opts.publish = take();
            hide_url_password(has_inline ? argv[i] + std::strlen("--publish=") : argv[i]);
        } else if (arg == "--publish-ca") {
            opts.publish_ca = take();
        } else if (arg == "--publish-password-file") {
            opts.publish_password_file = take();
        } else if (arg == "--publish-queue") {
            std::string v = take();
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (*end || v[0] < '0' || v[0] > '9' || n < 1 || n > 1000000)
                bad_option("--publish-queue takes a whole number 1..1000000, not '" + v + "'");
            opts.publish_queue = static_cast<int>(n);
        } else {
            bad_option("unknown option '" + arg + "'");
        }
    }
    if (opts.publish.empty() &&
        (!opts.publish_ca.empty() || !opts.publish_password_file.empty() || opts.publish_queue != 0))
        bad_option("--publish-ca, --publish-password-file and --publish-queue go with --publish");
    return opts;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a file: descriptors 0..2 taken, write errors never deaths.
    pc::prepare_process("quarlen", true);
    pc::options opts = parse_options(argc, argv);
    if (opts.probe) return run_probe(opts);
    std::string error;
    if (!pc::bind(opts, error)) bad_option(error);
    run_program();
}
