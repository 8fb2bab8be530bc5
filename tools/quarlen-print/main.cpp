// quarlen-print: draws an ESC/P printout (a .prn byte stream) as the page a 9-pin
// printer would put on paper.
//   quarlen-print FILE.prn -o PAGE.png
// Further pages, if the stream has them, go to PAGE-2.png, PAGE-3.png and so on.
// Exit status: 0 when the page was written (problems in the stream are reported in one
// line on stderr), 1 when the input cannot be read or a page cannot be written, 2 for
// bad arguments.
#include "pc/files.h"
#include "pc/platform.h"
#include "pc/sim/escp_renderer.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void usage(std::FILE* out) {
    std::fputs("Usage: quarlen-print FILE.prn -o PAGE.png\n"
               "Draws an ESC/P printout as a 9-pin printer would print it: an A4 page at\n"
               "240 dpi, black on white. Pages after the first go to PAGE-2.png and so on.\n"
               "Unknown escape sequences are skipped and a truncated one is drawn as far as it\n"
               "goes, with one warning on standard error. A FILE of - reads standard input.\n"
               "  -o, --output PAGE.png   the page to write\n"
               "  -h, --help              this text\n"
               "      --version           the version\n"
               "Exit status: 0 done, 1 a file that cannot be read or written, 2 bad arguments.\n",
               out);
}

int bad_arguments(const std::string& why) {
    std::fprintf(stderr, "quarlen-print: %s\n", why.c_str());
    usage(stderr);
    return 2;
}

std::string page_name(const std::string& first, size_t index) {
    if (index == 0) return first;
    std::string suffix = "-" + std::to_string(index + 1);
    size_t dot = first.rfind('.');
    size_t slash = first.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return first + suffix;
    return first.substr(0, dot) + suffix + first.substr(dot);
}

}  // namespace

int main(int argc, char** argv) {
    pc::prepare_process("quarlen-print", false);
    pc::files::set_policy(pc::files::waiting_policy);  // a filter waits for its pipes
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::fputs("quarlen-print " QUARLEN_VERSION "\n", stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            if (i + 1 >= argc) return bad_arguments(arg + " needs a file name");
            output = argv[++i];
        } else if (arg.rfind("--output=", 0) == 0) {
            output = arg.substr(9);
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return bad_arguments("unknown option '" + arg + "'");
        } else if (input.empty()) {
            input = arg;
        } else {
            return bad_arguments("one input file only");
        }
    }
    if (input.empty() || output.empty()) return bad_arguments("needs FILE.prn and -o PAGE.png");

    // The whole stream, however long (a cap for hostile input belongs here).
    std::string stream, why;
    bool longer = false;
    int err = 0;
    const int fd = input == "-" ? 0 : pc::files::open_read(input, why, err);
    const bool read = fd >= 0 && pc::files::read_whole_fd(fd, std::string().max_size() - 1, stream, longer, why);
    if (fd > 0) ::close(fd);
    if (!read) {
        std::fprintf(stderr, "quarlen-print: cannot read %s: %s\n", input.c_str(), why.c_str());
        return 1;
    }

    pc::escp::result drawn = pc::escp::render(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    if (drawn.issues.any())
        std::fprintf(stderr, "quarlen-print: warning: %s: %s\n", input.c_str(),
                     pc::escp::describe(drawn.issues).c_str());
    for (size_t i = 0; i < drawn.pages.size(); ++i) {
        std::string name = page_name(output, i);
        std::string why;
        if (!pc::escp::write_page_png(name, drawn.pages[i], &why)) {
            std::fprintf(stderr, "quarlen-print: cannot write %s: %s\n", name.c_str(), why.c_str());
            return 1;
        }
    }
    return 0;
}
