// quarlen-export --to-recording: any text as the CSV, with each column rule. The first
// byte picks the separator and the column option; the rest is the text. What the reader
// accepts is a recording: at most 10000 bytes.
#include "quarlen-export/csv_reader.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char separators[] = {',', ';', '\t', ' '};
    static const char* const columns[] = {"", "1", "2", "raw", "value", "100000", "x"};
    const char separator = separators[data[0] & 3];
    const std::string column = columns[(data[0] >> 2) % 7];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string recording, error;
    bool ok = quarlen_export::csv_to_recording(text, separator, column, "in.csv", recording, error);
    if (ok && recording.size() > 10000) std::abort();
    if (!ok && error.rfind("in.csv: line ", 0) != 0) std::abort();
    return 0;
}
