// quarlen: parses the platform options, binds the PC and runs the station.
#include "pc/platform.h"
#include "pc/sim/printer_backends.h"
#include "probe.h"
#include "shell/lifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

namespace {

// Exit status for every complaint that goes through bad_option, including a binding that main
// cannot make. The help text promises the 2 as a literal, so the two must change together.
constexpr int STATUS_BAD_OPTIONS = 2;

// Writes the fixed text first, then the bindings this machine would get by default. Both go to the
// stream passed in, so the whole of the help can be piped or paged.
void usage(std::FILE* out) {
    std::fputs(
        "Usage: quarlen [OPTION]...\n"
        "The QUARLEN measuring station. The options choose the PC under it; each may be\n"
        "abbreviated while unambiguous, and takes its value as --opt=VALUE or --opt VALUE:\n"
        "  --video window|headless   an SDL2 window (default) or an in-memory screen\n"
        "  --scale N                 window scale factor (default: largest that fits)\n"
        "  --fullscreen              full-screen window\n"
        "  --keys FILE               take every key from a key script\n"
        "  --screenshot FILE.png     the screen as it stood when graphics closed\n"
        "  --lpt1 B, --lpt2 B        sim[:SIGNAL] | ppdev[:/dev/parportN] | io | none\n"
        "  --printer P               file:PATH[,paper=N][,stuck][,error] | device:PATH | png:DIR\n"
        "                            | cups[:QUEUE][,raw][,paper=a4|letter]\n"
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
        "  -h, --help                this text\n"
        "  -V, --version             the version\n"
        "SIGNAL of a simulated card: wave (default), const:N, ramp, sine:PERIOD_MS, file:PATH.\n"
        "Without a parallel port a port is none (no converter); a simulated card is bound only\n"
        "when asked for, and then named on stderr and in the window's title.\n"
        "Exit status: 0 or 1 from the station, 2 for bad options, 3 when a key script\n"
        "(or the input of a headless run) ran out before the station ended.\n",
        out);
    // Kept in a variable because both its binding and its reason are printed. The port bindings
    // below are temporaries, which last until fprintf returns, long enough for their c_str
    // pointers.
    pc::printer_choice printer = pc::default_printer_choice();
    std::fprintf(out, "On this machine: --lpt1 %s, --lpt2 %s, --printer %s unless given\n  (%s).\n",
                 pc::default_port_binding(1).c_str(), pc::default_port_binding(2).c_str(), printer.binding.c_str(),
                 printer.reason.c_str());
}

// Shown after an error in place of the long help. The options are listed by hand here, in usage
// and in LONG_OPTIONS, so a new one needs an entry in each, besides its option_id and its case in
// parse_options.
const char* const USAGE_LINE =
    "Usage: quarlen [-h|--help] [-V|--version] [--probe] [--video window|headless] [--scale N]\n"
    "               [--fullscreen] [--keys FILE] [--screenshot FILE.png] [--lpt1 B] [--lpt2 B]\n"
    "               [--printer P] [--date YYYY-MM-DD] [--publish URL] [--publish-ca FILE]\n"
    "               [--publish-password-file FILE] [--publish-queue N] [--journal]\n";

// Every bad platform option ends here: what was wrong, how the command line goes, status 2.
[[noreturn]] void bad_option(const std::string& why) {
    std::fprintf(stderr, "quarlen: %s\n", why.c_str());
    std::fputs(USAGE_LINE, stderr);
    std::fputs("Try 'quarlen --help' for what the options mean.\n", stderr);
    // std::exit flushes the stdio streams but does not unwind the stack, so destructors of locals
    // in the calling functions do not run.
    std::exit(STATUS_BAD_OPTIONS);
}

// A password in the --publish URL is blanked in the process's argument list once read,
// which shortens the time other users can see it there.
void hide_url_password(char* url) {
    // The URL is changed in place and keeps its length. In user:pw@host the two characters of pw
    // become two stars; without a scheme separator, an '@' or a colon before it, nothing is
    // touched.
    char* scheme_end = std::strstr(url, "://");
    if (!scheme_end) return;
    char* authority = scheme_end + 3;
    char* slash = std::strchr(authority, '/');
    char* at = nullptr;
    // The last '@' before the first slash ends the credentials, so a password that itself holds an
    // '@' is blanked whole. If there is no slash, the scan runs to the end of the string.
    for (char* p = authority; *p && p != slash; ++p)
        if (*p == '@') at = p;
    if (!at) return;
    // The search stops at the '@', so the colon before a port number is not taken for the start of
    // a password.
    char* colon = static_cast<char*>(std::memchr(authority, ':', size_t(at - authority)));
    if (!colon) return;
    for (char* p = colon + 1; p < at; ++p) *p = '*';
}

// Options with a short form use its letter as their value; the long-only ones start at 256, above
// any character. That lets refused tell a long option from a short one by the number alone.
enum option_id {
    OPT_HELP = 'h',
    OPT_VERSION = 'V',
    OPT_PROBE = 256,
    OPT_VIDEO,
    OPT_SCALE,
    OPT_FULLSCREEN,
    OPT_KEYS,
    OPT_SCREENSHOT,
    OPT_LPT1,
    OPT_LPT2,
    OPT_PRINTER,
    OPT_DATE,
    OPT_PUBLISH,
    OPT_PUBLISH_CA,
    OPT_PUBLISH_PASSWORD_FILE,
    OPT_PUBLISH_QUEUE,
    OPT_JOURNAL,
};

// getopt_long takes --opt=value and --opt value, and any unambiguous abbreviation.
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"probe", no_argument, nullptr, OPT_PROBE},
    {"video", required_argument, nullptr, OPT_VIDEO},
    {"scale", required_argument, nullptr, OPT_SCALE},
    {"fullscreen", no_argument, nullptr, OPT_FULLSCREEN},
    {"keys", required_argument, nullptr, OPT_KEYS},
    {"screenshot", required_argument, nullptr, OPT_SCREENSHOT},
    {"lpt1", required_argument, nullptr, OPT_LPT1},
    {"lpt2", required_argument, nullptr, OPT_LPT2},
    {"printer", required_argument, nullptr, OPT_PRINTER},
    {"date", required_argument, nullptr, OPT_DATE},
    {"publish", required_argument, nullptr, OPT_PUBLISH},
    {"publish-ca", required_argument, nullptr, OPT_PUBLISH_CA},
    {"publish-password-file", required_argument, nullptr, OPT_PUBLISH_PASSWORD_FILE},
    {"publish-queue", required_argument, nullptr, OPT_PUBLISH_QUEUE},
    {"journal", no_argument, nullptr, OPT_JOURNAL},
    {nullptr, 0, nullptr, 0},
};
// Short options: -h and -V; the leading ':' has a missing value reported as ':'.
const char* const SHORT_OPTIONS = ":hV";

// Turns a getopt value back into what the user would recognise. Because the table is searched
// first, 'h' comes out as --help even when -h was typed; a value not in the table is shown as a
// short option.
std::string option_name(int id) {
    for (const option* o = LONG_OPTIONS; o->name; ++o)
        if (o->val == id) return std::string("--") + o->name;
    return std::string("-") + char(id);
}

// What getopt_long refused in the element just taken (arg): an option that needs a value
// and has none, a value given to a flag, an ambiguous abbreviation or an unknown option.
[[noreturn]] void refused(int result, const char* arg) {
    if (result == ':') bad_option("option " + option_name(optopt) + " needs a value");
    // A nonzero optopt means a flag was given a value, or a short option is unknown. The test on
    // arg is needed for --help=x: its optopt is 'h', below 256, and would otherwise be reported as
    // an unknown letter.
    if (optopt != 0) {
        if (optopt >= OPT_PROBE || std::strncmp(arg, "--", 2) == 0)
            bad_option("option " + option_name(optopt) + " takes no value");
        bad_option(std::string("unknown option '-") + char(optopt) + "'");
    }
    // With optopt 0 the long name matched nothing or too much, so the name is cut out again. For
    // --s=3 the '=' is at 3, giving a length of 1 and the name "s", which fits scale and
    // screenshot and is reported as ambiguous.
    std::string given = arg;
    std::string name = given.substr(2, given.find('=') == std::string::npos ? std::string::npos : given.find('=') - 2);
    std::string matches;
    int count = 0;
    for (const option* o = LONG_OPTIONS; o->name; ++o) {
        if (name.empty() || std::strncmp(o->name, name.c_str(), name.size()) != 0) continue;
        matches += (count++ ? ", --" : "--") + std::string(o->name);
    }
    if (count > 1) bad_option("option '--" + name + "' is ambiguous: " + matches);
    bad_option("unknown option '" + given.substr(0, given.find('=')) + "'");
}

pc::options parse_options(int argc, char** argv) {
    pc::options opts;
    opterr = 0;  // the messages are the station's own
    for (;;) {
        // Normally the element just taken is the one before optind. In a cluster such as -xh,
        // optind stays put while letters remain, so the index from before the call is the right
        // one for the message.
        int index_before = optind;
        int id = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        // When the options are used up, optind stands at the first operand, which the check after
        // the loop relies on.
        if (id == -1) break;
        if (id == '?' || id == ':') refused(id, argv[optind > index_before ? optind - 1 : index_before]);
        const std::string name = option_name(id);
        // Used by each option that requires a value. A missing value has already gone to refused
        // as ':', so optarg is set here and only an empty one, as in --keys=, is left to turn
        // away. The result is a copy, independent of argv.
        auto take = [&]() -> std::string {
            if (!*optarg) bad_option("option " + name + " needs a value, not an empty one");
            return optarg;
        };
        // Options are handled in the order given, and a repeated one overwrites its earlier value.
        // Help and version exit at once: a bad option before --help still ends with status 2, one
        // after it is never seen.
        switch (id) {
            case OPT_HELP: usage(stdout); std::exit(0);
            case OPT_VERSION:
                // clang-format off
                std::fputs("quarlen " QUARLEN_VERSION "\n"
                           "The QUARLEN measuring station for Linux.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n",
                           stdout);
                // clang-format on
                std::exit(0);
            case OPT_JOURNAL: opts.journal = true; break;
            case OPT_PROBE: opts.probe = true; break;
            case OPT_VIDEO:
                opts.video = take();
                if (opts.video != "window" && opts.video != "headless")
                    bad_option("--video takes window or headless, not '" + opts.video + "'");
                break;
            case OPT_SCALE: {
                std::string v = take();
                char* end = nullptr;
                long n = std::strtol(v.c_str(), &end, 10);
                // strtol would accept leading blanks and signs, so the first character must be a
                // digit, and *end catches trailing text such as 3x. A number too big for long
                // comes back as LONG_MAX and fails the upper limit.
                if (*end || v[0] < '0' || v[0] > '9' || n < 1 || n > 16)
                    bad_option("--scale takes a whole number 1..16, not '" + v + "'");
                opts.scale = static_cast<int>(n);
                break;
            }
            case OPT_FULLSCREEN: opts.fullscreen = true; break;
            case OPT_KEYS: opts.keys_path = take(); break;
            case OPT_SCREENSHOT: opts.screenshot_path = take(); break;
            case OPT_LPT1: opts.lpt1 = take(); break;
            case OPT_LPT2: opts.lpt2 = take(); break;
            case OPT_PRINTER: opts.printer = take(); break;
            case OPT_DATE: opts.date = take(); break;
            case OPT_PUBLISH:
                opts.publish = take();
                // Must follow take, which has copied the URL: opts.publish keeps the password
                // while optarg, which points into argv, loses it.
                hide_url_password(optarg);
                break;
            case OPT_PUBLISH_CA: opts.publish_ca = take(); break;
            case OPT_PUBLISH_PASSWORD_FILE: opts.publish_password_file = take(); break;
            case OPT_PUBLISH_QUEUE: {
                std::string v = take();
                char* end = nullptr;
                long n = std::strtol(v.c_str(), &end, 10);
                // The same tests as for --scale. The upper limit also keeps the conversion to int
                // exact.
                if (*end || v[0] < '0' || v[0] > '9' || n < 1 || n > 1000000)
                    bad_option("--publish-queue takes a whole number 1..1000000, not '" + v + "'");
                opts.publish_queue = static_cast<int>(n);
                break;
            }
        }
    }
    // The station takes no operands; after "--" everything is one.
    if (optind < argc) bad_option(std::string("unexpected argument '") + argv[optind] + "'");
    // Checked after the loop, so --publish may come before or after the options that depend on it.
    // A queue of 0 counts as not given, which works because the parser refuses 0 as a value.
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
    // The probe runs on the parsed options before anything is bound, and its result becomes the
    // exit status.
    if (opts.probe) return run_probe(opts);
    std::string error;
    // Values the parser only stored, such as a port binding or a date, can still be refused here;
    // the reason is then reported like any other bad option. The station must not start before
    // bind has succeeded.
    if (!pc::bind(opts, error)) bad_option(error);
    run_program();
}
