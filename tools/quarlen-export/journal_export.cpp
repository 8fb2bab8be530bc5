/*
 * Turns a journal already parsed into memory into CSV text or into a timing report of "key: value"
 * lines. Both walk the readings in order beside the list of settings changes, so each reading is
 * judged by the settings in force when it was taken. The CSV scales raw counts to values, and its
 * options can override the unit and the multiplier. The report derives intervals from the
 * readings' offsets, not from their wall times.
 */
#include "journal_export.h"

#include "pc/reading_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quarlen_export {
namespace {

namespace jf = pc::journal_format;

// The divisor applied after the multiplier: a raw 255 with multiplier 1 gives 255 * 1 / 51 =
// 5.000.
constexpr double COUNTS_PER_UNIT = 51.0;
constexpr double LATE_MARGIN = 0.10;  // a reading more than 10 % of its interval past due is late

// to_chars ignores the locale, so the point is a point everywhere; a number too long for the
// buffer comes out as "nan".
std::string fixed(double v, int decimals) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "nan";
    return std::string(buf, end);
}

// Up to `decimals` decimals with the trailing zeros dropped.
std::string shortest(double v, int decimals) {
    std::string s = fixed(v, decimals);
    // Only digits after a point may go: 9.000 becomes 9, but a 100 written without decimals must
    // keep its zeros.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

// Drops spaces at both ends, and zero bytes at the back only.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first);
}

std::string unit_of(const jf::station_settings& s, const std::function<std::string(std::string_view)>& to_utf8) {
    // The unit field need not be terminated when all three bytes are used, so the length is capped
    // at 3.
    const std::string_view raw(s.unit, strnlen(s.unit, 3));
    return trimmed(to_utf8 ? to_utf8(raw) : std::string(raw));
}

// The settings in force at each reading: the header's, then each change from its reading on.
struct settings_walk {
    // Held by reference, so the journal must outlive the walk.
    const jf::contents& journal;
    size_t next_change = 0;
    jf::station_settings now;
    explicit settings_walk(const jf::contents& j) : journal(j), now(j.head.settings) {}
    // Moves only forward, so indexes must be asked for in ascending order. A change with
    // before_index 5 already applies to reading 5; when several are due, the last one wins. The
    // reference returned is to now, which a later call may overwrite.
    const jf::station_settings& at(uint32_t index) {
        while (next_change < journal.changes.size() && journal.changes[next_change].before_index <= index)
            now = journal.changes[next_change++].settings;
        return now;
    }
};

}  // namespace

std::string csv_field(const std::string& text, char separator) {
    // A field is quoted only when it holds the separator, a quote or a line end; quotes inside are
    // doubled, so a"b becomes "a""b".
    if (text.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool is_journal(const std::string& data) {
    // The size is tested first, so that memcmp never reads past the end of short data.
    return data.size() >= sizeof jf::MAGIC && std::memcmp(data.data(), jf::MAGIC, sizeof jf::MAGIC) == 0;
}

// Seconds between readings at this speed; 0 means no fixed interval, which callers test for with >
// 0.
double pace_interval_s(int speed) {
    switch (speed) {
        case 0: return 9.0;
        case 1: return 0.9;
        default: return 0.0;
    }
}

std::string journal_to_csv(const jf::contents& journal, const journal_csv_options& o) {
    const std::string sep(1, o.separator);
    // Numbers are not quoted, so with decimal_comma the separator must not be a comma.
    const auto number = [&](std::string text) {
        if (o.decimal_comma) std::replace(text.begin(), text.end(), '.', ',');
        return text;
    };
    const auto name = [&](const std::string& text) { return csv_field(text, o.separator); };
    bool unit_changes = false;
    for (const jf::settings_change& c : journal.changes)
        unit_changes = unit_changes || std::memcmp(c.settings.unit, journal.head.settings.unit, 3) != 0;
    // A unit given in the options holds for every row, so changes in the journal then need no
    // column of their own.
    unit_changes = unit_changes && !o.unit;

    std::string out;
    out.reserve(journal.readings.size() * 64 + 96);
    if (o.header) {
        const std::string unit = o.unit ? trimmed(*o.unit) : unit_of(journal.head.settings, o.unit_to_utf8);
        // One heading cannot name several units: when they change, it is plain "value" and each
        // row carries its unit in an extra last column.
        std::string value_name = unit.empty() || unit_changes ? "value" : "value (" + unit + ")";
        out +=
            name("index") + sep + name("time") + sep + name("elapsed_s") + sep + name("raw") + sep + name(value_name);
        if (unit_changes) out += sep + name("unit");
        out += "\n";
    }
    settings_walk walk(journal);
    for (const jf::reading& r : journal.readings) {
        const jf::station_settings& s = walk.at(r.index);
        const double multiplier = o.multiplier ? *o.multiplier : s.multiplier;
        out += std::to_string(r.index) + sep + name(pc::iso8601_utc(r.wall_us)) + sep +
               number(fixed(double(r.offset_us) / 1e6, 6)) + sep + std::to_string(r.value) + sep +
               number(fixed(r.value * multiplier / COUNTS_PER_UNIT, 3));
        if (unit_changes) out += sep + csv_field(unit_of(s, o.unit_to_utf8), o.separator);
        out += "\n";
    }
    return out;
}

std::string timing_report(const jf::contents& journal, const std::string& name,
                          const std::function<std::string(std::string_view)>& unit_to_utf8) {
    const jf::header& h = journal.head;
    const std::vector<jf::reading>& r = journal.readings;
    std::string out;
    auto line = [&](const char* key, const std::string& value) { out += std::string(key) + ": " + value + "\n"; };

    line("journal", name);
    line("start", pc::iso8601_utc(h.start_wall_us));
    line("clock", h.clock == jf::VIRTUAL_CLOCK ? "virtual (a headless run: offsets on its clock, times real)" : "real");
    const double nominal = pace_interval_s(h.settings.speed);
    line("pace", std::string(pc::pace_name(h.settings.speed)) +
                     (nominal > 0 ? ", a reading every " + shortest(nominal, 3) + " s" : ", as fast as the loop runs"));
    char base[16];
    std::snprintf(base, sizeof base, "0x%X", unsigned(h.settings.port_base));
    const std::string port = pc::port_name(h.settings.port_base);
    // Where the name is just the hex address, it is not repeated in brackets.
    line("port", port == base ? port : port + " (" + base + ")");
    line("multiplier", shortest(h.settings.multiplier, 3));
    line("unit", unit_of(h.settings, unit_to_utf8));
    if (!journal.changes.empty())
        line("settings changed",
             std::to_string(journal.changes.size()) + (journal.changes.size() == 1 ? " time" : " times"));
    std::string end =
        journal.stopped.present
            ? (journal.stopped.how == jf::STOP_AT_END ? "the station ended during RECORD" : "RECORD stopped")
            : "not stopped (the station was killed during RECORD, or the journal stopped)";
    // The count noted at the stop is mentioned only when it differs from the number of readings
    // present here.
    if (journal.stopped.present && journal.stopped.count != r.size())
        end += ", " + std::to_string(journal.stopped.count) + " readings recorded";
    end += journal.closed.present ? "; journal closed" : "; journal not closed";
    if (journal.trailing_bytes > 0)
        end += "; " + std::to_string(journal.trailing_bytes) + " bytes of a torn end left out";
    line("end", end);
    line("readings", std::to_string(r.size()));
    // The statistics below divide by the number of intervals and read intervals[0], so at least
    // one interval is needed.
    if (r.size() < 2) {
        line("intervals", "none (fewer than two readings)");
        return out;
    }

    std::vector<double> intervals;
    intervals.reserve(r.size() - 1);
    // intervals[i - 1] is the time from reading i - 1 to reading i, in seconds.
    for (size_t i = 1; i < r.size(); ++i) intervals.push_back(double(r[i].offset_us - r[i - 1].offset_us) / 1e6);
    double sum = 0, shortest_s = intervals[0], longest_s = intervals[0];
    for (double d : intervals) {
        sum += d;
        shortest_s = std::min(shortest_s, d);
        longest_s = std::max(longest_s, d);
    }
    const double mean = sum / double(intervals.size());
    double squares = 0;
    for (double d : intervals) squares += (d - mean) * (d - mean);
    // Divides by the number of intervals, not one less: this is the deviation of these intervals
    // themselves, and a single interval gives 0.
    const double sd = std::sqrt(squares / double(intervals.size()));
    const double span = double(r.back().offset_us - r.front().offset_us) / 1e6;

    // A reading is due one interval of the pace in force after the one before it; the
    // fast pace has none, so there the mean interval stands for it.
    // Early ones are those a key cut short: a key pressed during the wait ends it.
    settings_walk walk(journal);
    size_t late = 0, early = 0;
    for (size_t i = 1; i < r.size(); ++i) {
        // The pace is taken at the later reading of the pair. At 9 s a reading is late above 9.9 s
        // and early below 8.1 s; at 0.9 s the bounds are 0.99 s and 0.81 s.
        const double due = pace_interval_s(walk.at(r[i].index).speed);
        const double interval = due > 0 ? due : mean;
        if (intervals[i - 1] > interval * (1 + LATE_MARGIN)) ++late;
        // Without a set pace there is no wait to cut short, so nothing counts as early.
        if (due > 0 && intervals[i - 1] < interval * (1 - LATE_MARGIN)) ++early;
    }

    line("span", fixed(span, 6) + " s");
    // Counts intervals, not readings: three readings over 18 s give 2 / 18 = 0.111111 per second.
    // Equal first and last offsets would divide by zero, hence the other text.
    line("achieved rate", span > 0 ? shortest(double(intervals.size()) / span, 6) + " readings/s"
                                   : std::string("unknown (no time passed)"));
    line("shortest interval", fixed(shortest_s, 6) + " s");
    line("longest interval", fixed(longest_s, 6) + " s");
    line("mean interval", fixed(mean, 6) + " s");
    line("standard deviation", fixed(sd, 6) + " s");
    line("late readings", std::to_string(late) + " (more than 10 % past due: an interval over " +
                              (nominal > 0 ? shortest(nominal * (1 + LATE_MARGIN), 6)
                                           : shortest(mean * (1 + LATE_MARGIN), 6) + " (the mean + 10 %)") +
                              " s)");
    if (nominal > 0)
        line("early readings", std::to_string(early) + " (an interval under " +
                                   shortest(nominal * (1 - LATE_MARGIN), 6) + " s: a key ended the wait)");
    return out;
}

}  // namespace quarlen_export
