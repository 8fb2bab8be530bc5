// quarlen-print: draws an ESC/P printout (a .prn byte stream) as the page a 9-pin
// printer would put on paper.
//   quarlen-print FILE.prn -o PAGE.png
// Further pages, if the stream has them, go to PAGE-2.png, PAGE-3.png and so on. The
// stream is read and drawn one page at a time: each page is written as soon as the head
// has left it, so memory stays that of one page whatever the stream's length.
// Exit status: 0 when the pages were written (problems in the stream are reported in one
// line on stderr), 1 when the input cannot be read, is larger than any printout or a page
// cannot be written, 2 for bad arguments.
#include "../option_error.h"
#include "pc/files.h"
#include "pc/platform.h"
#include "pc/sim/escp_renderer.h"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>

namespace {

// A hundred pages of 120-dpi bit images from edge to edge take 10 MiB (a page of the
// station's chart printout takes 11 KB); a longer stream (/dev/zero, a file that is no
// printout) is refused at the cap rather than read and drawn for ever.
constexpr size_t INPUT_CAP = size_t(16) << 20;

const char* const USAGE =
    "Usage: quarlen-print -o PAGE.png FILE.prn\n"
    "       quarlen-print -h | -V\n";

void usage(std::FILE* out) {
    std::fputs(USAGE, out);
    std::fputs(
        "Draws an ESC/P printout as a 9-pin printer would print it: an A4 page at\n"
        "240 dpi, black on white. Pages after the first go to PAGE-2.png and so on, at\n"
        "most 100. Unknown escape sequences are skipped and a truncated one is drawn as\n"
        "far as it goes, with one warning on standard error. A FILE of - reads standard\n"
        "input; a stream over 16 MiB is refused there.\n"
        "  -o, --output PAGE.png   the page to write\n"
        "  -h, --help              this text\n"
        "  -V, --version           the version\n"
        "Long options may be shortened to any unambiguous beginning.\n"
        "Exit status: 0 done, 1 a file that cannot be read or written, 2 bad arguments.\n",
        out);
}

int bad_arguments(const std::string& why) {
    std::fprintf(stderr, "quarlen-print: %s\n%sTry 'quarlen-print --help'.\n", why.c_str(), USAGE);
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

// The input stream, read in pieces as the renderer asks, up to INPUT_CAP bytes.
struct capped_input {
    int fd;
    size_t read = 0;
    bool failed = false;
    int error = 0;
    bool too_long = false;

    // Up to size bytes; 0 at the end, on a failure or at the cap.
    size_t take(uint8_t* buffer, size_t size) {
        for (;;) {
            ssize_t got = ::read(fd, buffer, size);
            if (got >= 0) return size_t(got);
            if (errno == EINTR) continue;
            failed = true;
            error = errno;
            return 0;
        }
    }

    size_t operator()(uint8_t* buffer, size_t size) {
        if (failed || too_long) return 0;
        if (read == INPUT_CAP) {
            // One byte more tells a stream of exactly the cap from a longer one.
            uint8_t extra;
            too_long = take(&extra, 1) == 1;
            return 0;
        }
        size_t got = take(buffer, std::min(size, INPUT_CAP - read));
        read += got;
        return got;
    }
};

const option LONG_OPTIONS[] = {
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
    pc::prepare_process("quarlen-print", false);
    pc::files::set_policy(pc::files::waiting_policy);  // a filter waits for its pipes
    std::string input, output;
    opterr = 0;  // the messages name this program, not the path it was run by
    int c;
    while ((c = getopt_long(argc, argv, ":o:hV", LONG_OPTIONS, nullptr)) != -1) {
        switch (c) {
            case 'h': usage(stdout); return 0;
            case 'V': std::fputs("quarlen-print " QUARLEN_VERSION "\n", stdout); return 0;
            case 'o':
                output = optarg;
                if (output.empty()) return bad_arguments("--output needs a file name");
                break;
            case ':': return bad_arguments("option " + tools::option_without_value(argv) + " needs a file name");
            default: return bad_arguments(tools::option_error(argv, LONG_OPTIONS));
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (!input.empty()) return bad_arguments("one input file only");
        input = argv[i];
        if (input.empty()) return bad_arguments("an input file name is empty");
    }
    if (input.empty() || output.empty()) return bad_arguments("needs FILE.prn and -o PAGE.png");

    std::string why;
    int error = 0;
    const int fd = input == "-" ? STDIN_FILENO : pc::files::open_read(input, why, error);
    if (fd < 0) {
        std::fprintf(stderr, "quarlen-print: cannot read %s: %s\n", input.c_str(), why.c_str());
        return 1;
    }
    capped_input source{fd};
    bool written = true;
    size_t pages = 0;
    pc::escp::problems issues = pc::escp::render_pages(
        [&](uint8_t* buffer, size_t size) { return source(buffer, size); },
        [&](size_t index, pc::escp::page& sheet) {
            // A stream refused at its end leaves the pages finished before its end.
            if (source.failed || source.too_long) return false;
            std::string name = page_name(output, index);
            std::string why;
            if (!pc::escp::write_page_png(name, sheet, &why)) {
                std::fprintf(stderr, "quarlen-print: cannot write %s: %s\n", name.c_str(), why.c_str());
                written = false;
            }
            pages += written;
            return written;
        });
    if (fd != STDIN_FILENO) ::close(fd);
    if (!written) return 1;
    if (source.failed) {
        std::fprintf(stderr, "quarlen-print: cannot read %s: %s\n", input.c_str(), std::strerror(source.error));
        return 1;
    }
    if (source.too_long) {
        std::fprintf(stderr, "quarlen-print: %s: larger than %zu MiB, not a printout (%zu page%s written)\n",
                     input.c_str(), INPUT_CAP >> 20, pages, pages == 1 ? "" : "s");
        return 1;
    }
    if (issues.any())
        std::fprintf(stderr, "quarlen-print: warning: %s: %s\n", input.c_str(), pc::escp::describe(issues).c_str());
    return 0;
}
