#include "csv_reader.h"

#include "pc/text.h"
#include "shell/app_state.h"

#include <charconv>
#include <cmath>

namespace quarlen_export {

namespace {

constexpr size_t RECORDING_CAPACITY = SAMPLE_CAPACITY;

// Calls take(index, field) for each field of one CSV line in turn; quoted fields may hold
// the separator and "" for a quote. Only the field being read is held, in field. Returns
// the number of fields, or -1 on an unterminated quote.
template <typename Take>
long for_each_field(std::string_view line, char separator, std::string& field, Take take) {
    long index = 0;
    bool quoted = false;
    field.clear();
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
            take(index++, std::string_view(field));
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted) return -1;
    take(index++, std::string_view(field));
    return index;
}

// The code point of a capital letter's small letter; other code points as they are.
uint32_t small_letter(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    // Latin Extended-A pairs its letters capital then small, the run from U+0139 to
    // U+0148 and the one from U+0179 to U+017E one place later.
    const bool odd_capitals = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x138 && cp != 0x149 && cp != 0x17F &&
        (cp % 2 == 1) == odd_capitals)
        return cp + 1;
    return cp;
}

// text with its capitals made small; malformed UTF-8 stays as its bytes.
std::string folded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        int length = pc::utf8_decode(text.data() + i, text.size() - i, cp);
        if (length == 0) {
            out += text[i++];
            continue;
        }
        char bytes[4];
        out.append(bytes, size_t(pc::utf8_encode(small_letter(cp), bytes)));
        i += size_t(length);
    }
    return out;
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<double> parse_number(std::string_view text, bool decimal_comma) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::string with_point;
    if (decimal_comma) {
        if (text.find('.') != std::string_view::npos) return std::nullopt;
        with_point.assign(text);
        if (size_t comma = with_point.find(','); comma != std::string::npos) with_point[comma] = '.';
        text = with_point;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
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

std::string separator_problem(char c, bool decimal_comma) {
    if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') return "it is part of numbers";
    if (c == ',' && decimal_comma) return "it is the decimal comma of --decimal-comma";
    if (c == '"' || c == '\'') return "quotes enclose fields";
    if (c == '\n' || c == '\r') return "it ends lines";
    if (c == '\0') return "it is no character of text";
    return "";
}

bool same_name(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

bool csv_to_recording(const std::string& text, char separator, bool decimal_comma, const std::string& column_name,
                      const std::string& name, std::string& out, std::string& error) {
    out.clear();
    std::string_view line;
    // The reason, and for a line that reads as fields separated by ';' a hint to say so.
    const auto fail = [&](const std::string& why) {
        error = why;
        if (separator != ';' && line.find(';') != std::string_view::npos)
            error += std::string("; the fields seem to be separated by ';': try -s ';'") +
                     (line.find(',') != std::string_view::npos ? " or --decimal-comma" : "");
        return false;
    };
    std::string field;
    long column = -1;  // 0-based once known
    bool first_row = true;
    bool one_column_rule = false;

    if (!column_name.empty()) {
        // A column number of 0 is refused among the options, before the text is read.
        if (auto n = parse_count(column_name, 100000); n && *n >= 1) column = *n - 1;
    }

    size_t line_no = 0;
    size_t pos = 0;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) pos = 3;  // a spreadsheet's UTF-8 byte order mark
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line = std::string_view(text.data() + pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string where = name + ": line " + std::to_string(line_no) + ": ";
        if (line.find('\0') != std::string_view::npos) return fail(where + "not text");
        if (trim(line).empty() || trim(line).front() == '#') continue;

        if (first_row) {
            first_row = false;
            // A header row has a field that is no number; the counts' column is then found
            // by its name.
            const std::string wanted = column_name.empty() || column >= 0 ? "raw" : column_name;
            bool header = false;
            long named = -1;
            long fields = for_each_field(line, separator, field, [&](long i, std::string_view f) {
                header = header || !parse_number(f, decimal_comma);
                if (named < 0 && same_name(trim(f), wanted)) named = i;
            });
            if (fields < 0) return fail(where + "a quoted field is not closed");
            if (header) {
                if (column < 0) {
                    if (named < 0) return fail(where + "no column headed \"" + wanted + "\" in the header row");
                    column = named;
                }
                continue;
            }
            if (column < 0) {
                if (!column_name.empty())
                    return fail(where + "no header row to find column \"" + column_name + "\" in");
                if (fields != 1)
                    return fail(where +
                                "more than one column and no header: say which one holds the raw counts with --column");
                column = 0;
                one_column_rule = true;
            }
        }
        std::string value;
        long fields = for_each_field(line, separator, field, [&](long i, std::string_view f) {
            if (i == column) value.assign(f);
        });
        if (fields < 0) return fail(where + "a quoted field is not closed");
        if (one_column_rule && fields != 1)
            return fail(where + "more than one column: say which one holds the raw counts with --column");
        if (column >= fields) return fail(where + "no column " + std::to_string(column + 1));
        auto count = parse_count(value, 255);
        if (!count) return fail(where + "\"" + std::string(trim(value)) + "\" is not a count 0..255");
        if (out.size() == RECORDING_CAPACITY)
            return fail(where + "more than " + std::to_string(RECORDING_CAPACITY) +
                        " readings; a recording holds at most " + std::to_string(RECORDING_CAPACITY));
        out += static_cast<char>(*count);
    }
    return true;
}

}  // namespace quarlen_export
