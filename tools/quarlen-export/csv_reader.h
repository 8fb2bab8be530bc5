// Reading the CSV column of raw counts that quarlen-export --to-recording turns into a
// recording file, and the number parsing the options share with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarlen_export {

std::string_view trim(std::string_view s);
// A decimal number in the C locale, the whole text and nothing else; with decimal_comma
// a comma stands for the point (as a Polish spreadsheet writes "0,235").
std::optional<double> parse_number(std::string_view text, bool decimal_comma = false);
// A whole number 0..limit written in plain digits.
std::optional<long> parse_count(std::string_view text, long limit);

// Why c cannot separate the fields of the CSV this tool writes and reads (it is part of
// a number, a quote or a line end), or empty when it can.
std::string separator_problem(char c, bool decimal_comma);

// Header names compare the same in any letter case: ASCII and the Latin letters of
// Latin-1 and Latin Extended-A (the Polish ones among them) in UTF-8.
bool same_name(std::string_view a, std::string_view b);

// The counts of the CSV text as recording bytes. column is empty for the default rule,
// else a number from 1 or a header name; name is the input's name in messages. With
// decimal_comma numbers are read with a decimal comma. False with the reason
// ("NAME: line N: ...") when the text is not such a CSV. Memory beyond the text is that
// of the field being read, whatever the number of fields on a line.
bool csv_to_recording(const std::string& text, char separator, bool decimal_comma, const std::string& column,
                      const std::string& name, std::string& recording, std::string& error);

}  // namespace quarlen_export
