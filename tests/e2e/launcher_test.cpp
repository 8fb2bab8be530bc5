// quarlen-station, the desktop entry's command, in an installed tree of its own: its
// options, the data folder it chooses and the arguments it hands to quarlen.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// PREFIX/bin/quarlen-station beside PREFIX/bin/quarlen, the sample settings in
// PREFIX/share/quarlen, and a home folder of its own.
struct installed_launcher {
    test::temp_dir dir;
    std::string home = dir.file("home");
    std::string sample = test::read_file(QUARLEN_SOURCE_DIR "/packaging/QUARLEN.CFG.sample");
    installed_launcher() {
        fs::create_directories(dir.file("usr/bin"));
        fs::create_directories(dir.file("usr/share/quarlen"));
        fs::create_directories(home);
        fs::copy_file(QUARLEN_BUILD_DIR "/quarlen-station", dir.file("usr/bin/quarlen-station"));
        fs::create_symlink(QUARLEN_BINARY, dir.file("usr/bin/quarlen"));
        test::write_file(dir.file("usr/share/quarlen/QUARLEN.CFG.sample"), sample);
        test::write_file(dir.file("end.keys"), "F10 \"n\"\n");
    }
    // Runs the launcher from dir with stdin not a terminal, HOME set and XDG_CONFIG_HOME unset.
    test::run_result run(const std::vector<std::string>& args) const {
        std::vector<std::string> words = {"-u", "XDG_CONFIG_HOME", "HOME=" + home, dir.file("usr/bin/quarlen-station")};
        words.insert(words.end(), args.begin(), args.end());
        return test::run_binary("/usr/bin/env", dir.path, words);
    }
    std::vector<std::string> station(std::vector<std::string> before) const {
        for (const char* a :
             {"--video", "headless", "--lpt1", "none", "--lpt2", "none", "--printer", "file:/dev/null", "--keys"})
            before.push_back(a);
        before.push_back(dir.file("end.keys"));
        return before;
    }
};

TEST(Launcher, HelpAndVersionAreItsOwn) {
    installed_launcher l;
    test::run_result help = l.run({"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: quarlen-station [--folder DIR]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find(l.dir.file("usr/share/quarlen/QUARLEN.CFG.sample")), std::string::npos) << help.out;
    EXPECT_EQ(l.run({"-h"}).out, help.out);
    for (const char* form : {"--version", "-V"}) {
        test::run_result r = l.run({form});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "quarlen-station " QUARLEN_VERSION "\n") << form;
    }
    test::run_result bad = l.run({"--folder"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("quarlen-station: option --folder needs a value\nUsage: quarlen-station ", 0), 0u)
        << bad.err;
    EXPECT_EQ(l.run({"--folder="}).status, 2);
    EXPECT_FALSE(fs::exists(l.home + "/quarlen"));
    // After -- (as from the first argument not its own) the options are quarlen's.
    EXPECT_NE(l.run({"--", "--version"}).out.find("\nquarlen " QUARLEN_VERSION "\n"), std::string::npos);
}

TEST(Launcher, TakesTheFolderFromItsOptionOrItsDefaultAndPassesTheRestToQuarlen) {
    installed_launcher l;
    // Without --folder and with no terminal to ask on: ~/quarlen, remembered for the next time.
    test::run_result first = l.run(l.station({}));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(test::read_file(l.home + "/quarlen/QUARLEN.CFG"), l.sample);
    EXPECT_NE(first.out.find("Created " + l.home + "/quarlen/QUARLEN.CFG from the sample settings."), std::string::npos)
        << first.out;
    EXPECT_EQ(test::read_file(l.home + "/.config/quarlen/folder"), l.home + "/quarlen\n");

    // --folder, with ~ expanded, for this run only; the remembered folder stays.
    test::run_result chosen = l.run(l.station({"--folder", "~/lab/run 2"}));
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(test::read_file(l.home + "/lab/run 2/QUARLEN.CFG"), l.sample);
    EXPECT_EQ(l.run(l.station({"--folder=~"})).status, 0);
    EXPECT_EQ(test::read_file(l.home + "/QUARLEN.CFG"), l.sample);
    EXPECT_EQ(test::read_file(l.home + "/.config/quarlen/folder"), l.home + "/quarlen\n");

    // A remembered folder written as ~/... is the home folder's.
    test::write_file(l.home + "/.config/quarlen/folder", "~/kept\n");
    EXPECT_EQ(l.run(l.station({})).status, 0);
    EXPECT_TRUE(fs::exists(l.home + "/kept/QUARLEN.CFG"));

    // quarlen's own answers come back untouched: its message and its exit status.
    test::run_result refused = l.run({"--video", "headless", "--bogus"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind("quarlen: unknown option '--bogus'", 0), 0u) << refused.err;

    // A folder that cannot be made is named, with the reason.
    test::write_file(l.dir.file("plain"), "");
    test::run_result blocked = l.run(l.station({"--folder", l.dir.file("plain/sub")}));
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err,
              "quarlen-station: cannot make the folder " + l.dir.file("plain/sub") + ": Not a directory\n");
}

}  // namespace
