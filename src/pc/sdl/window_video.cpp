// STUB: replaced by the SDL2 window, its keyboard and its speaker.
#include "pc/platform.h"

namespace pc {
std::unique_ptr<video_device> make_window_video(const options&, std::string& error) {
    error = "the window is not built yet; use --video headless";
    return nullptr;
}
std::unique_ptr<key_source> make_window_keys() { return nullptr; }
std::unique_ptr<speaker_device> make_audio_speaker() { return make_log_speaker(); }
}  // namespace pc
