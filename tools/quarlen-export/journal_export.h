// A station journal (QUARLEN.JNL) as CSV with the time of every reading, and the timing
// report of --timing: how regularly the readings came.
#pragma once

#include "pc/journal/journal_format.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarlen_export {

bool is_journal(const std::string& data);

struct journal_csv_options {
    std::optional<double> multiplier;  // over the journal's own
    std::optional<std::string> unit;  // UTF-8, over the journal's own
    char separator = ',';
    bool decimal_comma = false;  // elapsed_s and value with a decimal comma
    bool header = true;
    std::function<std::string(std::string_view)> unit_to_utf8;  // a Mazovia label as UTF-8
};

// index, time (ISO 8601 UTC), elapsed_s (from RECORD's start), raw, value; and unit when
// the unit label changed during the recording.
std::string journal_to_csv(const pc::journal_format::contents& journal, const journal_csv_options& options);

// The achieved rate, the intervals' shortest, longest, mean and standard deviation, and
// the readings that came more than 10 % past their due time.
std::string timing_report(const pc::journal_format::contents& journal, const std::string& name,
                          const std::function<std::string(std::string_view)>& unit_to_utf8);

// The seconds between readings at a pace (0 recorder, 1 slow); 0 for the fast pace,
// which has no set interval.
double pace_interval_s(int speed);

}  // namespace quarlen_export
