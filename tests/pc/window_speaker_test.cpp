// The SDL speaker: the square wave it plays, an audio stream only while a tone sounds,
// and silence without an audio device.
#include "pc/platform.h"
#include "pc/sdl/sdl_window.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

TEST(WindowSpeaker, SquareWaveHasThePitchAndRepeatsWithoutASeam) {
    struct tone_case {
        unsigned hz;
        double expected_hz;  // what the wave sounds: above half the rate it is clipped there
    };
    const tone_case cases[] = {{100, 100}, {440, 440}, {1000, 1000}, {37, 37}, {1, 1}, {30000, 22050}};
    const int rate = 44100;
    std::vector<int16_t> wave(rate + rate / 10);
    for (const tone_case& c : cases) {
        int n = pc::sdl::fill_square_wave(c.hz, rate, 1000, wave.data(), int(wave.size()));
        ASSERT_GT(n, 0) << c.hz;
        int edges = 0;  // sign changes, counting the wrap from the last sample to the first
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(wave[i] == 1000 || wave[i] == -1000) << c.hz << " at " << i;
            if (wave[i] != wave[(i + 1) % n]) ++edges;
        }
        ASSERT_EQ(edges % 2, 0) << c.hz << ": a repeated wave would break its rhythm";
        ASSERT_GT(edges, 0) << c.hz;
        double sounded = double(edges / 2) * rate / n;
        EXPECT_NEAR(sounded, c.expected_hz, c.expected_hz * 0.01) << c.hz;
        EXPECT_GE(n, rate / 20) << c.hz << ": too short to queue";
    }
}

// The threads of this process (an open audio device has one of its own).
int threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A device left open between tones, even paused, keeps a thread waking ~90 times a
// second: the stream must run only while a tone sounds.
TEST(WindowSpeaker, AudioStreamRunsOnlyWhileAToneSounds) {
    test::scoped_env driver("SDL_AUDIODRIVER", "dummy");
    const int before = threads();
    auto speaker = pc::make_audio_speaker();
    ASSERT_TRUE(pc::sdl::speaker_present());
    EXPECT_FALSE(pc::sdl::speaker_streaming());
    EXPECT_EQ(threads(), before);
    speaker->tone(100);
    EXPECT_TRUE(pc::sdl::speaker_streaming());
    EXPECT_EQ(threads(), before + 1);
    speaker->tone(440);  // a new pitch while sounding: the same stream
    EXPECT_EQ(threads(), before + 1);
    speaker->off();
    EXPECT_FALSE(pc::sdl::speaker_streaming());
    pc::sdl::speaker_settle();  // the device is closed off the program's thread
    EXPECT_EQ(threads(), before);
    speaker->tone(1000);
    EXPECT_TRUE(pc::sdl::speaker_streaming());
    speaker->tone(0);  // no frequency is silence
    EXPECT_FALSE(pc::sdl::speaker_streaming());
    pc::sdl::speaker_settle();
    EXPECT_EQ(threads(), before);
}

TEST(WindowSpeaker, WithoutAnAudioDeviceTonesAreSilent) {
    test::scoped_env driver("SDL_AUDIODRIVER", "no-such-driver");
    const int before = threads();
    auto speaker = pc::make_audio_speaker();
    ASSERT_NE(speaker, nullptr);
    EXPECT_FALSE(pc::sdl::speaker_present());
    speaker->tone(100);
    EXPECT_FALSE(pc::sdl::speaker_streaming());
    EXPECT_EQ(threads(), before);
    speaker->off();
}
