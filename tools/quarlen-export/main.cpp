// quarlen-export: a station recording file as CSV for a spreadsheet or gnuplot, and a CSV
// column of raw counts back into a recording file that the station loads with F3.
//
// A recording file is raw bytes, one reading per byte, 0 to 10000 of them. The CSV has one
// row per reading: its index from 0, optionally its time from the pace, the raw count and
// the scaled value the readout shows (raw x multiplier / 51, three decimals). Numbers are
// read and written in the C locale whatever the environment says: the program never sets
// a locale, and parsing and formatting go through from_chars / to_chars.
//
// Nothing is written under a target name until the whole output is ready: the output is
// built in memory, written to a temporary file in the target's folder and renamed over
// the target at the end.
#include "../option_error.h"
#include "csv_reader.h"
#include "pc/platform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using quarlen_export::parse_count;
using quarlen_export::parse_number;
using quarlen_export::trim;

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;
constexpr size_t RECORDING_CAPACITY = 10000;
constexpr double MULTIPLIER_MIN = 0.1;
constexpr double MULTIPLIER_MAX = 39.9;
constexpr double COUNTS_PER_UNIT = 51.0;

const char* const HELP_TEXT =
    "Usage: quarlen-export [-m X] [-u TEXT] [-c FILE] [-p SECONDS] [-s C] [--decimal-comma]\n"
    "                      [--no-header] [-o FILE] RECORDING\n"
    "       quarlen-export -t [-k COL] [-s C] [--decimal-comma] [-o FILE] CSV\n"
    "       quarlen-export -h | -V\n"
    "\n"
    "Turns a QUARLEN recording file (one byte per reading, as F2 saves it) into CSV,\n"
    "or, with --to-recording, a CSV column of raw counts back into a recording file\n"
    "that F3 loads. A file name of - reads standard input.\n"
    "\n"
    "Recording to CSV: one row per reading, after a header row:\n"
    "  index,raw,value            or, with --pace,   index,time_s,raw,value\n"
    "  index   the reading's position in the recording, from 0\n"
    "  time_s  index x the pace, in seconds\n"
    "  raw     the converter count, 0..255\n"
    "  value   the scaled value raw x multiplier / 51, to three decimals (the\n"
    "          readout shows its first four digits); the header names the unit as\n"
    "          \"value (UNIT)\" when one is known\n"
    "\n"
    "Options:\n"
    "  -m, --multiplier X   scale factor, 0.1..39.9 (default 1, or the configuration's)\n"
    "  -u, --unit TEXT      unit label for the header (default: the configuration's)\n"
    "  -c, --config FILE    take the multiplier and the selected unit label from a\n"
    "                       QUARLEN.CFG; -m and -u given as well take precedence\n"
    "  -p, --pace SECONDS   add the time column: seconds per reading (about 9 at\n"
    "                       \"Rejestrator\", 0.9 at \"Wolno\")\n"
    "  -s, --separator C    field separator, one character, or tab (default , or,\n"
    "                       with --decimal-comma, ;); not a digit, . - + or a quote\n"
    "      --decimal-comma  numbers with a decimal comma and ; between the fields,\n"
    "                       as a spreadsheet in a Polish locale writes and reads them\n"
    "      --no-header      leave out the header row\n"
    "  -o, --output FILE    write to FILE instead of standard output\n"
    "\n"
    "CSV to recording (--to-recording):\n"
    "  -t, --to-recording   read CSV, write a recording file\n"
    "  -k, --column COL     the column of raw counts: a number from 1 or a header\n"
    "                       name in any letter case. Default: the column headed \"raw\"\n"
    "                       when the first row is a header, else the only column\n"
    "  -s, --decimal-comma, -o  as above\n"
    "  Blank lines and lines starting with # are skipped. Every other row must hold a\n"
    "  whole count 0..255 in that column; at most 10000 rows.\n"
    "\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n"
    "Long options may be shortened to any unambiguous beginning.\n"
    "\n"
    "Exit status: 0 done, 1 bad or unreadable input or a failed write (nothing is\n"
    "written under the output name then), 2 bad options.\n";

struct settings {
    bool to_recording = false;
    std::optional<double> multiplier;
    std::optional<std::string> unit;  // UTF-8
    std::string config_path;
    std::optional<double> pace;
    char separator = ',';
    bool decimal_comma = false;  // numbers written and read with a decimal comma
    bool header = true;
    std::string output_path;  // empty: standard output
    std::string column;       // empty: the default rule
    std::string input_path;
};

[[noreturn]] void usage_error(const std::string& why) {
    std::fprintf(stderr, "quarlen-export: %s\nTry 'quarlen-export --help'.\n", why.c_str());
    std::exit(STATUS_USAGE);
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "quarlen-export: %s\n", why.c_str());
    std::exit(STATUS_FAILED);
}

std::string display_name(const std::string& path) { return path == "-" ? "standard input" : path; }

// Fixed notation with the given decimals, in the C locale.
std::string fixed(double v, int decimals) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "nan";
    return std::string(buf, end);
}

// A time in seconds: up to nine decimals, trailing zeros dropped (3 x 0.9 is 2.7).
std::string seconds(double v) {
    std::string s = fixed(v, 9);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

std::string mazovia_to_utf8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        char bytes[4];
        out.append(bytes, size_t(pc::utf8_encode(pc::mazovia_to_unicode(c), bytes)));
    }
    return out;
}

// A CSV field, quoted when it holds the separator, a quote or a line end.
std::string csv_field(const std::string& text, char separator) {
    if (text.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Reads a whole file (or standard input for "-") into data, at most limit + 1 bytes, so
// an overlong file shows by its length without being read to the end.
bool read_input(const std::string& path, size_t limit, std::string& data, std::string& error) {
    std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        error = display_name(path) + ": cannot open: " + std::strerror(errno);
        return false;
    }
    data.clear();
    char buf[8192];
    bool ok = true;
    while (data.size() <= limit) {
        size_t want = std::min(sizeof buf, limit + 1 - data.size());
        size_t got = std::fread(buf, 1, want, f);
        data.append(buf, got);
        if (got < want) {
            if (std::ferror(f)) {
                error = display_name(path) + ": cannot read: " + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    if (f != stdin) std::fclose(f);
    return ok;
}

// The multiplier and the selected unit label of a QUARLEN.CFG, read the way the station
// reads it: carriage returns dropped, 0x1A or 0xFF ends the text, at most 59 characters,
// the fields at their fixed positions.
void read_config(const std::string& path, double& multiplier, std::string& unit) {
    std::string raw;
    std::string error;
    if (!read_input(path, 4096, raw, error)) fail(error);
    std::string text;
    for (char c : raw) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == 0x1A || u == 0xFF) break;
        if (u == 0x0D) continue;
        text += c;
    }
    if (text.size() > 59) fail(display_name(path) + ": not a station configuration (longer than 59 characters)");
    if (text.size() < 33) fail(display_name(path) + ": not a station configuration (shorter than 33 characters)");
    auto digit = [&](size_t pos) { return static_cast<signed char>(text[pos]) - 48; };
    auto line_of = [&](size_t pos) {
        return ": line " + std::to_string(1 + std::count(text.begin(), text.begin() + pos, '\n')) + ": ";
    };
    double m = 10.0 * digit(8) + digit(9) + 0.1 * digit(10);
    if (m < MULTIPLIER_MIN || m > MULTIPLIER_MAX)
        fail(display_name(path) + line_of(8) + "multiplier \"" + text.substr(8, 3) + "\" is not 0.1..39.9");
    int index = text[32] - '0';
    if (index < 0 || index > 4)
        fail(display_name(path) + line_of(32) + "selected unit \"" + text.substr(32, 1) + "\" is not 0..4");
    multiplier = m;
    unit = mazovia_to_utf8(text.substr(12 + 4 * index, 3));
}

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes data under path. A regular file (or a new name) gets a temporary file in the
// same folder that is renamed over it once complete, so a failure leaves no partial file;
// a device or pipe (/dev/stdout, a FIFO) is written in place, never replaced. An empty
// path is standard output.
void write_output(std::string path, const std::string& data) {
    if (path.empty()) {
        bool ok = std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
        ok = std::fflush(stdout) == 0 && ok;
        if (!ok) fail(std::string("standard output: cannot write: ") + std::strerror(errno));
        return;
    }
    const std::string shown = path;
    struct stat st;
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;  // a new file's, as open(2) would make it
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) fail(shown + ": is a folder");
        if (!S_ISREG(st.st_mode)) {
            int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            bool ok = fd >= 0 && write_all(fd, data);
            int saved = errno;
            if (fd >= 0 && ::close(fd) != 0 && ok) {
                ok = false;
                saved = errno;
            }
            if (!ok) fail(shown + ": cannot write: " + std::strerror(saved));
            return;
        }
        mode = st.st_mode & 07777;  // the file replaced keeps its permissions
        // Through a symbolic link the file it names is replaced, not the link.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) fail(shown + ": not a file name");
    std::string temp = folder + "." + base + ".XXXXXX";
    std::vector<char> temp_name(temp.begin(), temp.end());
    temp_name.push_back('\0');
    int fd = mkstemp(temp_name.data());
    if (fd < 0) fail(shown + ": cannot create: " + std::strerror(errno));
    temp.assign(temp_name.data());

    bool ok = fchmod(fd, mode) == 0 && write_all(fd, data);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        fail(shown + ": cannot write: " + std::strerror(saved));
    }
}

std::string recording_to_csv(const settings& s, const std::string& bytes) {
    double multiplier = 1.0;
    std::string unit;
    if (!s.config_path.empty()) read_config(s.config_path, multiplier, unit);
    if (s.multiplier) multiplier = *s.multiplier;
    if (s.unit) unit = *s.unit;
    std::string_view unit_text = trim(unit);

    const std::string sep(1, s.separator);
    // A number as the chosen format writes it.
    const auto number = [&](std::string text) {
        if (s.decimal_comma) std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    std::string out;
    out.reserve(bytes.size() * 24 + 64);
    if (s.header) {
        std::string value_name = unit_text.empty() ? "value" : "value (" + std::string(unit_text) + ")";
        out += csv_field("index", s.separator);
        if (s.pace) out += sep + csv_field("time_s", s.separator);
        out += sep + csv_field("raw", s.separator) + sep + csv_field(value_name, s.separator) + "\n";
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        int raw = static_cast<unsigned char>(bytes[i]);
        out += std::to_string(i);
        if (s.pace) out += sep + number(seconds(static_cast<double>(i) * *s.pace));
        out += sep + std::to_string(raw) + sep + number(fixed(raw * multiplier / COUNTS_PER_UNIT, 3)) + "\n";
    }
    return out;
}

// Long options and their short forms; getopt_long takes unambiguous abbreviations of
// the long ones, --opt=value and --opt value, and -- to end the options.
enum long_only { OPT_NO_HEADER = 256, OPT_DECIMAL_COMMA };
const char* const SHORT_OPTIONS = ":m:u:c:p:s:o:tk:hV";
const option LONG_OPTIONS[] = {
    {"multiplier", required_argument, nullptr, 'm'},
    {"unit", required_argument, nullptr, 'u'},
    {"config", required_argument, nullptr, 'c'},
    {"pace", required_argument, nullptr, 'p'},
    {"separator", required_argument, nullptr, 's'},
    {"decimal-comma", no_argument, nullptr, OPT_DECIMAL_COMMA},
    {"no-header", no_argument, nullptr, OPT_NO_HEADER},
    {"output", required_argument, nullptr, 'o'},
    {"to-recording", no_argument, nullptr, 't'},
    {"column", required_argument, nullptr, 'k'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

settings parse_options(int argc, char** argv) {
    settings s;
    std::optional<char> separator;
    opterr = 0;  // the messages below name this program, not the path it was run by
    int c;
    while ((c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1) {
        const std::string value = optarg ? optarg : "";
        switch (c) {
            case 'h':
                std::fputs(HELP_TEXT, stdout);
                std::exit(0);
            case 'V':
                std::fputs("quarlen-export " QUARLEN_VERSION "\n", stdout);
                std::exit(0);
            case 't': s.to_recording = true; break;
            case 'm': {
                auto m = parse_number(value);
                if (!m || *m < MULTIPLIER_MIN || *m > MULTIPLIER_MAX)
                    usage_error("--multiplier takes a number 0.1..39.9, not '" + value + "'");
                s.multiplier = *m;
                break;
            }
            case 'u': s.unit = value; break;
            case 'c': s.config_path = value; break;
            case 'p': {
                auto p = parse_number(value);
                if (!p || *p <= 0) usage_error("--pace takes seconds per reading above 0, not '" + value + "'");
                s.pace = *p;
                break;
            }
            case 's': {
                std::string v = value == "\\t" || value == "tab" ? "\t" : value;
                if (v.size() != 1) usage_error("--separator takes one character, not '" + value + "'");
                separator = v[0];
                break;
            }
            case OPT_DECIMAL_COMMA: s.decimal_comma = true; break;
            case OPT_NO_HEADER: s.header = false; break;
            case 'o':
                if (value.empty()) usage_error("--output needs a file name");
                s.output_path = value;
                break;
            case 'k':
                if (value.empty()) usage_error("--column needs a number or a name");
                s.column = value;
                break;
            case ':': usage_error("option " + tools::option_without_value(argv) + " needs a value");
            default: usage_error(tools::option_error(argv, LONG_OPTIONS));
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (!s.input_path.empty()) usage_error("one input file only ('" + s.input_path + "' and '" + argv[i] + "')");
        s.input_path = argv[i];
        if (s.input_path.empty()) usage_error("an input file name is empty");
    }
    if (s.input_path.empty()) usage_error("no input file");
    s.separator = separator.value_or(s.decimal_comma ? ';' : ',');
    if (std::string why = quarlen_export::separator_problem(s.separator, s.decimal_comma); !why.empty())
        usage_error("--separator cannot be '" + std::string(1, s.separator) + "': " + why);
    if (s.to_recording && (s.multiplier || s.unit || !s.config_path.empty() || s.pace || !s.header))
        usage_error("--to-recording takes only --column, --separator, --decimal-comma and --output");
    if (!s.to_recording && !s.column.empty()) usage_error("--column is for --to-recording");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    settings s = parse_options(argc, argv);
    std::string input;
    std::string error;
    if (s.to_recording) {
        // Ten thousand rows of a few columns each; a larger input is refused row by row.
        if (!read_input(s.input_path, 64u << 20, input, error)) fail(error);
        if (input.size() > (64u << 20)) fail(display_name(s.input_path) + ": larger than 64 MiB, not a recording's CSV");
        if (auto n = parse_count(s.column, 100000); n && *n < 1) usage_error("--column counts from 1");
        std::string recording;
        if (!quarlen_export::csv_to_recording(input, s.separator, s.decimal_comma, s.column, display_name(s.input_path), recording, error))
            fail(error);
        write_output(s.output_path, recording);
    } else {
        if (!read_input(s.input_path, RECORDING_CAPACITY, input, error)) fail(error);
        if (input.size() > RECORDING_CAPACITY)
            fail(display_name(s.input_path) + ": longer than 10000 bytes, not a recording");
        write_output(s.output_path, recording_to_csv(s, input));
    }
    return 0;
}
