// Watching a window from outside on an X server, as a person at the screen would: keys
// pressed through the XTest extension, and the window's pixels read back (through shared
// memory where the server offers it) to see when a change reaches the screen. Xlib stays
// inside xtest_probe.cpp, so its macros never meet the benchmark headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class x_probe {
public:
    x_probe();  // connects to $DISPLAY
    ~x_probe();
    x_probe(const x_probe&) = delete;
    x_probe& operator=(const x_probe&) = delete;

    bool ok() const;
    // The first mapped top-level window whose name starts with prefix, waiting up to
    // seconds for it; 0 if none appeared.
    unsigned long find_window(const std::string& prefix, double seconds);
    // Gives the window the keyboard focus; false when it would not take it.
    bool focus(unsigned long window);
    // One press and release of the key with this keysym name ("F4", "Escape", "n"),
    // handed to the server at once. False when the key has no keycode.
    bool tap(const std::string& keysym_name);
    // The pixels of the rectangle (window coordinates) as 0xRRGGBB, row major. False when
    // the window could not be read (gone, unmapped, rectangle outside it).
    bool grab(unsigned long window, int x, int y, int width, int height, std::vector<uint32_t>& out);

private:
    struct impl;
    std::unique_ptr<impl> p_;
};

}  // namespace bench
