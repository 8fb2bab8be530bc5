// Reading the CSV column of raw counts that quarlen-export --to-recording turns into a
// recording file, and the number parsing the options share with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarlen_export {

std::string_view trim(std::string_view s);
// A decimal number in the C locale, the whole text and nothing else.
std::optional<double> parse_number(std::string_view text);
// A whole number 0..limit written in plain digits.
std::optional<long> parse_count(std::string_view text, long limit);

// The counts of the CSV text as recording bytes. column is empty for the default rule,
// else a number from 1 or a header name; name is the input's name in messages. False
// with the reason ("NAME: line N: ...") when the text is not such a CSV.
bool csv_to_recording(const std::string& text, char separator, const std::string& column,
                      const std::string& name, std::string& recording, std::string& error);

}  // namespace quarlen_export
