// The --publish URL and the options beside it.
#include "pc/mqtt/publisher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc::mqtt {
namespace {

const char* const URL_FORM = "mqtt://[USER[:PASSWORD]@]HOST[:PORT]/TOPIC or mqtts://...";

// Works on plain ASCII ranges and gives -1 for anything else; percent_decode and the IPv6 check in
// parse_url both rely on the negative value as "not a hex digit".
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences to bytes; false on a malformed one or a NUL.
bool percent_decode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must lie inside the string: in "%41" i + 2 is 2 and the size 3, so it
        // decodes to 'A', while "%4" fails here.
        if (i + 2 >= in.size()) return false;
        const int hi = hex_digit(in[i + 1]), lo = hex_digit(in[i + 2]);
        // %00 is refused because a NUL would end the text early wherever it is later read as a C
        // string.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// The first line of a file, its line end dropped.
bool read_first_line(const std::string& path, std::string& line, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "--publish-password-file: cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    line.clear();
    // int, not char, so that a byte 0xFF in the file is not taken for EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') line += char(c);
    // fgetc returns EOF for a read error as well as for the end of the file; only ferror, asked
    // before fclose, tells them apart.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        error = "--publish-password-file: cannot read " + path;
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

std::string target::where() const {
    // parse_url leaves a colon only in a bracketed address, whose brackets it strips, so a colon
    // is enough to know when to put them back: ::1 with port 1883 gives "[::1]:1883".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool parse_url(const std::string& url, target& t, bool& password_in_url, std::string& error) {
    password_in_url = false;
    // Returns false so that each check can be a single return. The reasons passed in are fixed
    // texts without any piece of the URL, which keeps a password out of the message. After a
    // failure t may be partly filled.
    auto fail = [&](const std::string& why) {
        error = "--publish: " + why + " (" + URL_FORM + ")";
        return false;
    };
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        t.tls = false;
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        t.tls = true;
        rest = url.substr(8);
    } else {
        return fail("the address must start with mqtt:// or mqtts://");
    }
    // The first slash ends the authority, so a slash in a user name or password has to be written
    // %2F. Later slashes belong to the topic: "host/a/b" gives the topic "a/b", taken as written,
    // without percent-decoding.
    const size_t slash = rest.find('/');
    if (slash == std::string::npos || slash + 1 == rest.size()) return fail("a topic is needed after the host");
    std::string authority = rest.substr(0, slash);
    t.topic = rest.substr(slash + 1);
    if (t.topic.find_first_of("+#") != std::string::npos)
        return fail("a topic to publish to cannot hold the wildcards + or #");
    if (t.topic.size() > 60000) return fail("the topic is too long");

    t.user.clear();
    t.password.clear();
    t.has_password = false;
    // The last @ separates the login from the host and the first colon splits the login, so in
    // "u:p@s:s@host" the user is "u" and the password "p@s:s". A colon in the user name needs %3A.
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const size_t colon = userinfo.find(':');
        if (!percent_decode(userinfo.substr(0, colon), t.user)) return fail("the user name has a bad %-escape");
        if (t.user.empty()) return fail("the user name before @ is empty");
        // A colon with nothing after it still counts as a password, an empty one, which keeps the
        // environment variable from being consulted later.
        if (colon != std::string::npos) {
            if (!percent_decode(userinfo.substr(colon + 1), t.password)) return fail("the password has a bad %-escape");
            t.has_password = true;
            password_in_url = true;
        }
    }

    std::string port_text;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return fail("an IPv6 address needs its closing ]");
        // For "[::1]:1884" close is 4, so three characters are taken and the port text starts at
        // close + 2.
        t.host = authority.substr(1, close - 1);
        for (char c : t.host)
            if (hex_digit(c) < 0 && c != ':' && c != '.') return fail("the IPv6 address is not one");
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return fail("only :PORT may follow the IPv6 address");
            port_text = authority.substr(close + 2);
            if (port_text.empty()) return fail("a port is needed after the colon");
        }
    } else {
        // An IPv6 address without brackets is cut at its first colon and then refused: "fe80::1"
        // leaves the port text ":1", which is not a number.
        const size_t colon = authority.find(':');
        t.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) return fail("a port is needed after the colon");
        }
        for (char c : t.host)
            if (!host_char(c)) return fail("the host name holds a character a host name cannot have");
    }
    if (t.host.empty()) return fail("a host is needed");
    t.port = t.tls ? 8883 : 1883;
    if (!port_text.empty()) {
        long n = 0;
        for (char c : port_text) {
            // Testing n before it grows keeps it below 655360 however many digits follow, so it
            // cannot overflow. A last digit that takes it past the limit, as in "70000", is caught
            // after the loop, as is 0.
            if (c < '0' || c > '9' || n > 65535) return fail("the port must be a number 1..65535");
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 65535) return fail("the port must be a number 1..65535");
        t.port = int(n);
    }
    return true;
}

bool target_from_options(const options& opts, const char* password_variable, target& t, std::string& warning,
                         std::string& error) {
    warning.clear();
    bool password_in_url = false;
    if (!parse_url(opts.publish, t, password_in_url, error)) return false;
    if (!opts.publish_password_file.empty()) {
        if (password_in_url) {
            error = "--publish: give the password in the URL or in --publish-password-file, not both";
            return false;
        }
        // Replaces the empty password parse_url left. An empty first line is accepted and counts
        // as an empty password.
        if (!read_first_line(opts.publish_password_file, t.password, error)) return false;
        t.has_password = true;
    } else if (!password_in_url) {
        // A variable that is set but empty counts as not set, and a null password_variable skips
        // the lookup.
        if (const char* p = password_variable ? std::getenv(password_variable) : nullptr; p && *p) {
            t.password = p;
            t.has_password = true;
        }
    }
    if (password_in_url)
        warning = std::string("the password in --publish can be read by every user of this machine; give it in ") +
                  password_variable + " or --publish-password-file instead";
    // A URL password always comes with a user name, since parse_url refuses an empty one, so this
    // catches a password from the file or the environment.
    if (t.has_password && t.user.empty()) {
        error = "--publish: a password needs a user name in the URL (mqtt://USER@HOST/TOPIC)";
        return false;
    }
    if (!opts.publish_ca.empty()) {
        if (!t.tls) {
            error = "--publish-ca is for mqtts:// addresses";
            return false;
        }
        // Opened only to find out now whether it can be read; the target keeps the path, not the
        // contents.
        if (std::FILE* f = std::fopen(opts.publish_ca.c_str(), "rb")) {
            std::fclose(f);
        } else {
            error = "--publish-ca: cannot read " + opts.publish_ca + ": " + std::strerror(errno);
            return false;
        }
        t.ca_file = opts.publish_ca;
    }
    // Tested before the cast to size_t, so a value of 0 or less selects the default instead of
    // being converted.
    t.queue = opts.publish_queue > 0 ? size_t(opts.publish_queue) : DEFAULT_QUEUE;
    return true;
}

}  // namespace pc::mqtt
