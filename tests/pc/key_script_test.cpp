// Key scripts: items to codes, parse errors, timing on the virtual clock, shots, running out.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Takes each code with a blocking read, so a script holding fewer than n codes ends the process
// with status 3 instead of returning a short vector.
std::vector<int> read_codes(size_t n) {
    std::vector<int> codes;
    for (size_t i = 0; i < n; ++i) codes.push_back(pc_read_key());
    return codes;
}

struct item_case {
    const char* script;
    std::vector<int> codes;
};

TEST(KeyScript, ItemsGiveTheirCodes) {
    // Function and arrow keys give two codes, a 0 and then the key's own number, so F1 reads as 0,
    // 59. An empty quoted text gives nothing, which is why the case with "a b", "" and Enter
    // expects four codes. Letters beyond ASCII give one Mazovia code each, however many UTF-8
    // bytes they take.
    const item_case cases[] = {
        {"F1 F2 F3 F4 F5 F6 F7 F8 F9 F10", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
        {"Up Down Left Right Home End PgUp PgDn Ins Del",
         {0, 72, 0, 80, 0, 75, 0, 77, 0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
        {"Esc Enter Backspace Tab Space", {27, 13, 8, 9, 32}},
        {"\"a b\" \"\" Enter", {'a', ' ', 'b', 13}},
        {R"("\"q\"" "\\")", {'"', 'q', '"', '\\'}},
        {"\"ąĄćĆęĘłŁńŃóÓśŚźŹżŻ\"",
         {0x86, 0x8F, 0x8D, 0x95, 0x91, 0x90, 0x92, 0x9C, 0xA4, 0xA5, 0xA2, 0xA3, 0x9E, 0x98, 0xA6, 0xA0, 0xA7, 0xA1}},
        {"\"─│┌█\"", {0xC4, 0xB3, 0xDA, 0xDB}},
        {"code:0 code:255 code:007", {0, 255, 7}},
        {"# F1 in a comment\nF2 # F3\n\t\"#\" #x\r\nEsc\r\n", {0, 60, '#', 27}},
        {"wait:0 Esc wait:10 wait:20 Enter", {27, 13}},
    };
    for (const item_case& c : cases) {
        SCOPED_TRACE(c.script);
        test::start_headless(c.script, false);
        // The expected list sets how many reads are made, since one read past the script's end
        // would exit the test program.
        EXPECT_EQ(read_codes(c.codes.size()), c.codes);
    }
}

TEST(KeyScript, ErrorsNameTheLineAndTheItem) {
    test::temp_dir dir;
    const std::string missing_folder = "shot:" + dir.file("no/such/folder.png");
    struct error_case {
        std::string script;
        std::string where;  // what the message must begin with
    };
    const error_case cases[] = {
        {"F1\nF11", "keys:2: 'F11'"},
        {"esc", "keys:1: 'esc'"},
        {"Enter\n\ncode:256", "keys:3: 'code:256'"},
        {"code:", "keys:1: 'code:'"},
        {"code:-1", "keys:1: 'code:-1'"},
        {"code:1x", "keys:1: 'code:1x'"},
        {"wait:soon", "keys:1: 'wait:soon'"},
        {"wait:99999999999999999999", "keys:1: 'wait:99999999999999999999'"},
        {"Esc\n  \"abc\nEnter", "keys:2: '\"abc'"},
        {"# \"quoted\" in a comment\n\"a\\n\"", "keys:2: '\"a\\n\"'"},
        {"\"abc\"def", "keys:1: '\"abc\"def'"},
        {"ab\"c\"", "keys:1: 'ab\"c\"'"},
        {"\"€\"", "keys:1: '\"€\"'"},
        {"\"\xC5\"", "keys:1: '\"\xC5\"'"},
        {"shot:", "keys:1: 'shot:'"},
        {missing_folder, "keys:1: '" + missing_folder + "'"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string error;
        EXPECT_EQ(pc::make_script_keys(c.script, "keys", error), nullptr);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The ": " added to the expected text makes sure the quoted item ends there.
        EXPECT_EQ(error.rfind(c.where + ": ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // Rejecting the shot path must leave nothing behind, neither the missing folder nor a picture.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(KeyScript, BindNamesTheScriptFile) {
    test::temp_dir dir;
    const std::string path = dir.file("run.keys");
    test::write_file(path, "Esc\nEnter F13\n");
    pc::options o;
    o.video = "headless";
    o.keys_path = path;
    std::string error;
    EXPECT_FALSE(pc::bind(o, error));
    // A script read from a file puts its path where the other cases have "keys".
    EXPECT_EQ(error.rfind(path + ":2: 'F13': ", 0), 0u) << error;
}

TEST(KeyScript, WaitOffersTheNextKeyAfterThePreviousWasTaken) {
    test::start_headless("wait:5000 F1 wait:300 Esc", false);
    pc_delay(4999);
    EXPECT_FALSE(pc_key_waiting());
    pc_delay(1);
    EXPECT_TRUE(pc_key_waiting());
    pc_delay(50);  // F1 is taken 50 ms after it was offered
    EXPECT_EQ(pc_read_key(), 0);
    EXPECT_TRUE(pc_key_waiting());  // the second code of the extended key is there at once
    EXPECT_EQ(pc_read_key(), 59);
    // The second wait counts from the moment F1 was taken, at 5050 ms, not from when it was
    // offered at 5000. Esc is therefore due at 5350, and this stops at 5349.
    pc_delay(299);
    EXPECT_FALSE(pc_key_waiting());
    pc_delay(1);
    EXPECT_TRUE(pc_key_waiting());
    EXPECT_EQ(pc_read_key(), 27);
}

TEST(KeyScript, BlockingReadAdvancesTheVirtualClock) {
    test::start_headless("Esc wait:2000 Enter", false);
    EXPECT_EQ(pc_read_key(), 27);
    EXPECT_EQ(pc::now_us(), 0u);
    EXPECT_EQ(pc_read_key(), 13);
    // Waits are in milliseconds and the clock is in microseconds, so wait:2000 moves it by
    // 2000000. Esc has no wait and leaves it at 0.
    EXPECT_EQ(pc::now_us(), 2000000u);
}

TEST(KeyScript, ShotIsWrittenByTheKeyTestThatReachesIt) {
    test::temp_dir dir;
    const std::string first = dir.file("first.png"), second = dir.file("second.png");
    test::start_headless("wait:1000 shot:" + first + " Esc shot:" + second + " Enter", false);
    ASSERT_EQ(pc_open_graphics(), nullptr);  // a shot in graphics shows the framebuffer
    // The pixel changes before each possible moment of the shot, so the colour found in the
    // picture tells when it was taken: 12 means at the key test, 4 would mean earlier.
    pc_framebuffer()[0] = 4;
    EXPECT_FALSE(pc_key_waiting());
    pc_delay(1000);
    EXPECT_FALSE(std::filesystem::exists(first));  // its time has come, but nothing asked yet
    pc_framebuffer()[0] = 12;
    EXPECT_TRUE(pc_key_waiting());
    ASSERT_TRUE(std::filesystem::exists(first));
    EXPECT_EQ(test::load_picture(first).at(0, 0), 12);

    EXPECT_EQ(pc_read_key(), 27);
    // Taking Esc does not run on to the item behind it; the second shot waits for the next request
    // for a key.
    EXPECT_FALSE(std::filesystem::exists(second));
    pc_framebuffer()[0] = 9;
    EXPECT_EQ(pc_read_key(), 13);  // a blocking read passes the shot on its way
    EXPECT_EQ(test::load_picture(second).at(0, 0), 9);
}

TEST(KeyScriptDeathTest, RunningOutEndsWithStatus3AfterTheScreenshot) {
    test::temp_dir dir;
    const std::string shot = dir.file("end.png");
    pc::options o;
    o.video = "headless";
    o.keys_text = "Esc wait:500";
    o.screenshot_path = shot;
    std::string error;
    ASSERT_TRUE(pc::bind(o, error)) << error;
    ASSERT_EQ(pc_open_graphics(), nullptr);
    // Offset of one row plus one pixel, which is the point (1, 1) checked in the picture below.
    pc_framebuffer()[PC_SCREEN_WIDTH + 1] = 14;
    // The statement runs in a child process, so the parent can see its effect only through the
    // exit status, stderr and the screenshot file. The closing wait keeps the script alive: at 499
    // ms the key test still returns, which the printed line proves, and at 500 ms the next one
    // ends the program.
    EXPECT_EXIT(
        {
            pc_read_key();
            pc_delay(499);
            pc_key_waiting();
            std::fputs("still running\n", stderr);
            pc_delay(1);
            pc_key_waiting();
        },
        testing::ExitedWithCode(3), "still running\n.*key script keys ran out");
    EXPECT_EQ(test::load_picture(shot).at(1, 1), 14);
}

TEST(KeyScriptDeathTest, BlockingReadPastTheEndEndsWithStatus3) {
    test::start_headless("Esc", false);
    EXPECT_EQ(pc_read_key(), 27);
    EXPECT_EXIT(pc_read_key(), testing::ExitedWithCode(3), "ran out");
}

}  // namespace
