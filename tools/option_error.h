// The companion programs' messages for options that getopt_long refuses. They parse with
// opterr = 0 and an option string that starts with ':', so a missing value comes back
// as ':' and every other refusal as '?', and the message names the program, not the path
// it was started by.
#pragma once

#include <getopt.h>

#include <string>
#include <string_view>

namespace tools {

// The option that lacks its value (getopt_long returned ':'), as the user wrote it.
inline std::string option_without_value(char** argv) {
    const std::string word = argv[optind - 1] ? argv[optind - 1] : "";
    if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
    return std::string("-") + char(optopt);
}

// What was wrong with the option refused with '?': an unknown one, an abbreviation of
// more than one long option, or a value given to a long option that takes none.
inline std::string option_error(char** argv, const option* options) {
    const std::string word = argv[optind - 1] ? argv[optind - 1] : "";
    bool long_with_value = false;
    for (const option* o = options; o->name; ++o)
        long_with_value = long_with_value || (optopt != 0 && o->val == optopt);
    if (optopt != 0 && !long_with_value) return std::string("unknown option '-") + char(optopt) + "'";
    const std::string given = word.substr(0, word.find('='));
    if (long_with_value) return "option '" + given + "' takes no value";
    std::string matches;
    int count = 0;
    for (const option* o = options; o->name; ++o)
        if (given.size() > 2 && std::string_view(o->name).rfind(given.substr(2), 0) == 0) {
            matches += std::string(" --") + o->name;
            ++count;
        }
    if (count > 1) return "option '" + given + "' is ambiguous; it may be" + matches;
    return "unknown option '" + given + "'";
}

}  // namespace tools
