// quarlen-export --to-recording: any text as the CSV, with each column rule. The first
// byte picks the separator, the decimal comma and the column option; the rest is the
// text. What the reader accepts is a recording: at most 10000 bytes.
#include "quarlen-export/csv_reader.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char separators[] = {',', ';', '\t', ' ', '|', 'a', '.', '"'};
    static const char* const columns[] = {"", "1", "2", "raw", "value", "100000", "x", "RAW"};
    const char separator = separators[data[0] & 7];
    const bool decimal_comma = (data[0] & 8) != 0;
    const std::string column = columns[(data[0] >> 4) & 7];
    // The tool refuses these separators among its options; the reader never sees them.
    if (!quarlen_export::separator_problem(separator, decimal_comma).empty()) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string recording, error;
    bool ok = quarlen_export::csv_to_recording(text, separator, decimal_comma, column, "in.csv", recording, error);
    if (ok && recording.size() > 10000) std::abort();
    if (!ok && error.rfind("in.csv: line ", 0) != 0) std::abort();
    return 0;
}
