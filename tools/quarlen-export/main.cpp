// quarlen-export: a station recording file as CSV for a spreadsheet or gnuplot, and a CSV
// column of raw counts back into a recording file that the station loads with F3.
//
// A recording file is raw bytes, one reading per byte, 0 to 10000 of them. The CSV has one
// row per reading: its index from 0, optionally its time from the pace, the raw count and
// the scaled value (raw x multiplier / 51 to three decimals, of which the readout shows
// the first four digits). Numbers are read and written in the C locale whatever the
// environment says, with a decimal comma only when --decimal-comma asks: the program
// never sets a locale, and parsing and formatting go through from_chars / to_chars.
//
// Nothing is written under a target name until the whole output is ready: the output is
// built in memory, written to a temporary file in the target's folder, put on the disk
// and renamed over the target at the end.
#include "../option_error.h"
#include "config/config_file.h"
#include "csv_reader.h"
#include "journal_export.h"
#include "pc/files.h"
#include "pc/platform.h"
#include "shell/app_state.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using quarlen_export::csv_field;
using quarlen_export::parse_count;
using quarlen_export::parse_number;
using quarlen_export::trim;

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;
constexpr size_t RECORDING_CAPACITY = SAMPLE_CAPACITY;
constexpr size_t JOURNAL_LIMIT = 64u << 20;  // far beyond any journal of 10000 readings
constexpr double COUNTS_PER_UNIT = 51.0;
// The help text and the messages name the station's limits.
static_assert(SAMPLE_CAPACITY == 10000 && MULTIPLIER_MIN == 0.1 && MULTIPLIER_MAX == 39.9);

const char* const HELP_TEXT =
    "Usage: quarlen-export [-m X] [-u TEXT] [-c FILE] [-p SECONDS] [-s C] [--decimal-comma]\n"
    "                      [--no-header] [-o FILE] RECORDING|JOURNAL\n"
    "       quarlen-export --timing [-o FILE] JOURNAL\n"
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
    "Journal to CSV: a station journal (QUARLEN.JNL, QUARLEN.JNL.1) carries the time of\n"
    "every reading and the settings of its recording:\n"
    "  index,time,elapsed_s,raw,value\n"
    "  time       when the reading was taken, ISO 8601 UTC with microseconds\n"
    "  elapsed_s  seconds since RECORD started, on the station's clock\n"
    "  The multiplier and unit are the journal's unless -m, -u or -c say otherwise;\n"
    "  a unit column follows when the unit label changed during the recording.\n"
    "  --timing   instead of CSV, how regularly the readings came: the achieved rate,\n"
    "             the shortest, longest and mean interval, its standard deviation,\n"
    "             and the readings more than 10 % of the pace's interval past due\n"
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
    bool timing = false;
    char separator = ',';
    bool decimal_comma = false;  // numbers written and read with a decimal comma
    bool header = true;
    std::string output_path;  // empty: standard output
    std::string column;  // empty: the default rule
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

// Reads a whole file (or standard input for "-") into data, at most limit + 1 bytes, so
// an overlong file shows by its length without being read to the end.
bool read_input(const std::string& path, size_t limit, std::string& data, std::string& error) {
    bool longer = false;
    std::string why;
    int err = 0;
    const int fd = path == "-" ? STDIN_FILENO : pc::files::open_read(path, why, err);
    if (fd < 0) {
        error = display_name(path) + (err == EISDIR ? ": cannot read: " : ": cannot open: ") + why;
        return false;
    }
    const bool ok = pc::files::read_whole_fd(fd, limit, data, longer, why);
    if (fd != STDIN_FILENO) ::close(fd);
    if (!ok) {
        error = display_name(path) + ": cannot read: " + why;
        return false;
    }
    if (longer) data.push_back('\0');  // one byte past the limit tells the caller
    return true;
}

// What a configuration field must hold, by the fault that refuses it.
struct field_rule {
    config_fault fault;
    int position;
    int width;
    const char* name;
    const char* rule;
};
constexpr field_rule FIELD_RULES[] = {
    {CONFIG_BAD_PORT, POS_PORT, 1, "port", "1 or 2"},
    {CONFIG_BAD_DISPLAY, POS_DISPLAY, 1, "display", "0..2"},
    {CONFIG_BAD_CHART, POS_CHART, 1, "chart kind", "1 or 2"},
    {CONFIG_BAD_SPEED, POS_SPEED, 1, "speed", "0..2"},
    {CONFIG_BAD_MULTIPLIER, POS_MULTIPLIER, 3, "multiplier", "0.1..39.9"},
};

// The multiplier and the selected unit label of a QUARLEN.CFG, read by the station's own
// reader: a file the station refuses is refused here, naming the field and its line.
void read_config(const std::string& path, double& multiplier, std::string& unit) {
    std::string raw;
    std::string error;
    if (!read_input(path, 4096, raw, error)) fail(error);
    config_text text;
    read_config_text(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), &text);

    config_settings settings;
    const config_fault fault = parse_config_text(text, &settings);
    if (fault == CONFIG_TOO_LONG)
        fail(display_name(path) + ": not a station configuration (longer than " +
             std::to_string(CONFIG_TEXT_SLOTS - 1) + " characters)");
    if (fault == CONFIG_TOO_SHORT)
        fail(display_name(path) + ": not a station configuration (shorter than " + std::to_string(CONFIG_TEXT_LENGTH) +
             " characters)");
    for (const field_rule& r : FIELD_RULES) {
        if (r.fault != fault) continue;
        const char* chars = reinterpret_cast<const char*>(text.chars);
        const long line = 1 + std::count(chars, chars + r.position, '\n');
        fail(display_name(path) + ": line " + std::to_string(line) + ": " + r.name + " \"" +
             std::string(chars + r.position, chars + r.position + r.width) + "\" is not " + r.rule);
    }
    multiplier = settings.multiplier;
    unit = mazovia_to_utf8(std::string_view(settings.units[settings.unit_index], UNIT_LENGTH));
}

// Writes data under path, replacing a file whole or not at all (pc/files.h): a failure
// leaves the file that was there, and no partial file; a device or pipe (/dev/stdout, a
// FIFO) is written in place. An empty path is standard output.
void write_output(const std::string& path, const std::string& data) {
    if (path.empty()) {
        bool ok = std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
        ok = std::fflush(stdout) == 0 && ok;
        if (!ok) fail(std::string("standard output: cannot write: ") + std::strerror(errno));
        return;
    }
    pc::files::replacement out;
    if (!out.open(path)) {
        if (out.error() == EISDIR) fail(path + ": is a folder");
        fail(path + ": cannot create: " + out.why());
    }
    if (!out.write(data.data(), data.size()) || !out.commit()) fail(path + ": cannot write: " + out.why());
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

// A journal as CSV (its own multiplier and unit unless the options name others) or, with
// --timing, its timing report. A torn or damaged end is left out and said on stderr.
std::string journal_output(const settings& s, const std::string& input) {
    pc::journal_format::contents journal;
    std::string error;
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    if (input.size() > JOURNAL_LIMIT) fail(display_name(s.input_path) + ": larger than 64 MiB, not a journal");
    if (!pc::journal_format::parse(bytes, input.size(), journal, error))
        fail(display_name(s.input_path) + ": " + error);
    if (s.pace) usage_error("--pace is for recording files: a journal keeps the time of every reading");
    if (journal.trailing_bytes > 0)
        std::fprintf(stderr, "quarlen-export: %s: %zu bytes after reading %zu are torn or damaged and left out\n",
                     display_name(s.input_path).c_str(), journal.trailing_bytes, journal.readings.size());
    if (s.timing) return quarlen_export::timing_report(journal, display_name(s.input_path), mazovia_to_utf8);
    quarlen_export::journal_csv_options o;
    if (!s.config_path.empty()) {
        double multiplier = 1.0;
        std::string unit;
        read_config(s.config_path, multiplier, unit);
        o.multiplier = multiplier;
        o.unit = unit;
    }
    if (s.multiplier) o.multiplier = s.multiplier;
    if (s.unit) o.unit = s.unit;
    o.separator = s.separator;
    o.decimal_comma = s.decimal_comma;
    o.header = s.header;
    o.unit_to_utf8 = mazovia_to_utf8;
    return quarlen_export::journal_to_csv(journal, o);
}

// Long options and their short forms; getopt_long takes unambiguous abbreviations of
// the long ones, --opt=value and --opt value, and -- to end the options.
enum long_only { OPT_NO_HEADER = 256, OPT_DECIMAL_COMMA, OPT_TIMING };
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
    {"timing", no_argument, nullptr, OPT_TIMING},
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
            case 'h': std::fputs(HELP_TEXT, stdout); std::exit(0);
            case 'V': std::fputs("quarlen-export " QUARLEN_VERSION "\n", stdout); std::exit(0);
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
            case OPT_TIMING: s.timing = true; break;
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
    if (s.timing && (s.to_recording || s.multiplier || s.unit || !s.config_path.empty() || s.pace || !s.header ||
                     separator || s.decimal_comma))
        usage_error("--timing takes only a journal and --output");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    pc::prepare_process("quarlen-export", false);
    pc::files::set_policy(pc::files::waiting_policy);  // a filter waits for its pipes
    settings s = parse_options(argc, argv);
    std::string input;
    std::string error;
    if (s.to_recording) {
        // Ten thousand rows of a few columns each; a larger input is refused row by row.
        if (!read_input(s.input_path, 64u << 20, input, error)) fail(error);
        if (input.size() > (64u << 20))
            fail(display_name(s.input_path) + ": larger than 64 MiB, not a recording's CSV");
        if (auto n = parse_count(s.column, 100000); n && *n < 1) usage_error("--column counts from 1");
        std::string recording;
        if (!quarlen_export::csv_to_recording(input, s.separator, s.decimal_comma, s.column, display_name(s.input_path),
                                              recording, error))
            fail(error);
        write_output(s.output_path, recording);
    } else {
        if (!read_input(s.input_path, JOURNAL_LIMIT, input, error)) fail(error);
        if (quarlen_export::is_journal(input)) {
            write_output(s.output_path, journal_output(s, input));
            return 0;
        }
        if (s.timing) fail(display_name(s.input_path) + ": not a journal; --timing needs the times a journal keeps");
        if (input.size() > RECORDING_CAPACITY)
            fail(display_name(s.input_path) + ": longer than " + std::to_string(RECORDING_CAPACITY) +
                 " bytes, not a recording");
        write_output(s.output_path, recording_to_csv(s, input));
    }
    return 0;
}
