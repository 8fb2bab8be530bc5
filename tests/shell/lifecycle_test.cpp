/*
 * Drives start_graphics and end_sequence down the paths that end the program, so those runs take
 * place in a child process and are judged by exit status, captured output and the file left on
 * disk. The start-up tests swap in a fake video device before start_graphics asks for one; the
 * closing tests fill app_state and queue a single key before end_sequence reads it. Everything the
 * child sets stays in the child, so each run starts from the parent's state.
 */
#include "shell/app_state.h"
#include "shell/lifecycle.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// A video device that reports the adapter and mode it is given; at tear-down it tells on
// stderr which glyph source was in force when the program ended.
const uint8_t EARLIER_GLYPHS[128][8] = {};
// The text in failure is what open hands back, and start_graphics prints it as the reason, as "no
// renderer" below shows.
struct fake_video : pc::video_device {
    pc_adapter_kind adapter;
    pc_video_mode mode;
    const char* failure;
    fake_video(pc_adapter_kind a, pc_video_mode m, const char* f = nullptr) : adapter(a), mode(m), failure(f) {}
    void detect(pc_adapter_kind* a, pc_video_mode* m) override {
        *a = adapter;
        *m = mode;
    }
    const char* open() override { return failure; }
    void close() override {}
    void service(bool) override {}
    void shutdown() override {
        // The tables are told apart by address, not by content. The line goes to stderr so that a
        // test can still compare the whole of stdout.
        std::fprintf(stderr, "glyph source %s\n", pc_glyph_source() == &EARLIER_GLYPHS[0][0] ? "restored" : "kept");
    }
};

// The console writes Mazovia as UTF-8 on a pipe, so the Polish messages read back in UTF-8.
TEST(StartGraphics, MessagesForAScreenWithoutVga) {
    test::run_result no_vga = test::run_in_child([] {
        test::start_headless("", false);
        pc::set_video(std::make_unique<fake_video>(PC_ADAPTER_OTHER, PC_MODE_OTHER));
        start_graphics();
    });
    EXPECT_EQ(no_vga.status, 1);
    EXPECT_NE(no_vga.out.find("Program pracuje w trybie graficznym VGA.\n"), std::string::npos);
    EXPECT_NE(no_vga.out.find("Nie wykryto karty VGA!"), std::string::npos);

    test::run_result no_mode = test::run_in_child([] {
        test::start_headless("", false);
        pc::set_video(std::make_unique<fake_video>(PC_ADAPTER_VGA, PC_MODE_OTHER));
        start_graphics();
    });
    EXPECT_EQ(no_mode.status, 1);
    // The message is looked for in plain ASCII pieces, so the check does not depend on the bytes
    // of the Polish letters between them.
    EXPECT_NE(no_mode.out.find("Nie mo"), std::string::npos);
    EXPECT_NE(no_mode.out.find("uruchomi"), std::string::npos);
    EXPECT_NE(no_mode.out.find("trybu 640x480/16c karty VGA!"), std::string::npos);
    // With a VGA adapter present, only the mode is to blame, so the general VGA notice must stay
    // away.
    EXPECT_EQ(no_mode.out.find("Program pracuje"), std::string::npos);
}

// The glyph source in force before start-up is back when the program ends.
TEST(StartGraphics, AFailedModeNamesTheReasonAndRestoresTheGlyphs) {
    test::run_result r = test::run_in_child([] {
        test::start_headless("", false);
        // This has to come before start_graphics, which replaces the source with its own table.
        pc_set_glyph_source(&EARLIER_GLYPHS[0][0]);
        pc::set_video(std::make_unique<fake_video>(PC_ADAPTER_VGA, PC_MODE_640X480X16, "no renderer"));
        start_graphics();
    });
    // The expected text is split before the d because a hex escape takes in every hex digit that
    // follows it.
    EXPECT_EQ(r.status, 1);
    // clang-format off
    EXPECT_EQ(r.out, "B\xC5\x82\xC4\x85" "d karty grafiki  no renderer\n");  // "Błąd"
    // clang-format on
    EXPECT_NE(r.err.find("glyph source restored"), std::string::npos) << r.err;
}

TEST(StartGraphics, InstallsTheGlyphTable) {
    test::start_headless("", false);
    start_graphics();
    EXPECT_EQ(pc_glyph_source(), &glyph_table[0][0]);
}

struct EndSequence : ::testing::Test {
    test::working_dir dir;
    test::run_result end_with(uint8_t answer) {
        return test::run_in_child([=] {
            test::start_headless("", false);
            start_graphics();
            app_state.port_base = LPT2_BASE;
            app_state.display_mode = DISPLAY_CHART;
            app_state.chart_kind = 2;
            app_state.speed = 2;
            app_state.multiplier = 2.5;
            app_state.unit_index = 1;
            // Three letters and the terminating zero fill the four bytes allowed.
            for (auto& u : app_state.units) std::snprintf(u, 4, "abc");
            test::set_key_codes({answer});
            end_sequence();
        });
    }
};

TEST_F(EndSequence, TWritesTheConfigurationAndEndsWithStatus0) {
    for (uint8_t answer : {uint8_t('t'), uint8_t('T')}) {
        // Without this, the file written for 't' could make the round for 'T' pass.
        unlink("QUARLEN.CFG");
        test::run_result r = end_with(answer);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Zapisac aktualna konfiguracje? (Tak/dowolny klawisz)"), std::string::npos);
        // The whole file is compared. The multiplier is kept in tenths with three digits, so 2.5
        // becomes "025".
        EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), test::config_text()
                                                                .port('2')
                                                                .display('2')
                                                                .chart('2')
                                                                .speed('2')
                                                                .multiplier("025")
                                                                .units("abc", "abc", "abc", "abc", "abc")
                                                                .unit_index('1')
                                                                .str());
    }
}

TEST_F(EndSequence, AnyOtherKeyLeavesTheFileUntouched) {
    // Enter (13), Esc (27) and 0, the code that opens an extended key, all count as a refusal.
    for (uint8_t answer : {uint8_t('n'), uint8_t(13), uint8_t(27), uint8_t(0)}) {
        // Written afresh in each round, so each answer is shown on its own to leave it alone.
        test::write_file(dir.file("QUARLEN.CFG"), "old");
        test::run_result r = end_with(answer);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(test::read_file(dir.file("QUARLEN.CFG")), "old");
    }
}

}  // namespace
