#include "csv_reader.h"

#include "shell/app_state.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace quarlen_export {

namespace {

constexpr size_t RECORDING_CAPACITY = SAMPLE_CAPACITY;

// Splits one CSV line into fields; quoted fields may hold the separator and "" for a
// quote. Returns false on an unterminated quote.
bool split_csv(std::string_view line, char separator, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return !quoted;
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<double> parse_number(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<long> parse_count(std::string_view text, long limit) {
    text = trim(text);
    if (text.empty() || text.size() > 9) return std::nullopt;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > limit) return std::nullopt;
    return v;
}

bool csv_to_recording(const std::string& text, char separator, const std::string& column_name,
                      const std::string& name, std::string& out, std::string& error) {
    out.clear();
    const auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    std::vector<std::string> fields;
    int column = -1;  // 0-based once known
    bool first_row = true;
    bool one_column_rule = false;

    if (!column_name.empty()) {
        // A column number of 0 is refused among the options, before the text is read.
        if (auto n = parse_count(column_name, 100000); n && *n >= 1) column = static_cast<int>(*n) - 1;
    }

    size_t line_no = 0;
    size_t pos = 0;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) pos = 3;  // a spreadsheet's UTF-8 byte order mark
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string where = name + ": line " + std::to_string(line_no) + ": ";
        if (line.find('\0') != std::string_view::npos) return fail(where + "not text");
        if (trim(line).empty() || trim(line).front() == '#') continue;
        if (!split_csv(line, separator, fields)) return fail(where + "a quoted field is not closed");

        if (first_row) {
            first_row = false;
            bool header = false;
            for (const auto& f : fields) header = header || !parse_number(f);
            if (header) {
                std::string wanted = column_name.empty() || column >= 0 ? "raw" : column_name;
                if (column < 0) {
                    for (size_t i = 0; i < fields.size(); ++i)
                        if (trim(fields[i]) == wanted) column = static_cast<int>(i);
                    if (column < 0) return fail(where + "no column headed \"" + wanted + "\" in the header row");
                }
                continue;
            }
            if (column < 0) {
                if (!column_name.empty()) return fail(where + "no header row to find column \"" + column_name + "\" in");
                if (fields.size() != 1)
                    return fail(where + "more than one column and no header: say which one holds the raw counts with --column");
                column = 0;
                one_column_rule = true;
            }
        }
        if (one_column_rule && fields.size() != 1)
            return fail(where + "more than one column: say which one holds the raw counts with --column");
        if (static_cast<size_t>(column) >= fields.size())
            return fail(where + "no column " + std::to_string(column + 1));
        auto count = parse_count(fields[column], 255);
        if (!count) return fail(where + "\"" + std::string(trim(fields[column])) + "\" is not a count 0..255");
        if (out.size() == RECORDING_CAPACITY)
            return fail(where + "more than " + std::to_string(RECORDING_CAPACITY) +
                        " readings; a recording holds at most " + std::to_string(RECORDING_CAPACITY));
        out += static_cast<char>(*count);
    }
    return true;
}

}  // namespace quarlen_export
