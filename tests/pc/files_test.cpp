// The file helpers under every write and whole-file read of the station and its tools:
// the order of the steps to the disk, the link rule, devices and FIFOs that never hold
// the caller, caps and folders, and the names that reach QUARLEN.CFG.
#include "pc/files.h"
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace files = pc::files;

constexpr uid_t OTHER_USER = 12345;  // a user who is neither the tester nor root
constexpr uid_t NOBODY = 65534;

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> steps_seen;
void note_step(const char* step, const std::string& path) { steps_seen.push_back(std::string(step) + " " + path); }

// The wait policy a test sets, put back afterwards.
struct policy_scope {
    files::wait_policy saved = files::policy();
    explicit policy_scope(files::wait_policy p) { files::set_policy(p); }
    ~policy_scope() { files::set_policy(saved); }
};

// SIGPIPE set aside while a test writes to a FIFO whose reader goes away.
struct no_sigpipe {
    void (*saved)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~no_sigpipe() { std::signal(SIGPIPE, saved); }
};

// The new bytes go to a temporary in the target's folder, reach the disk, replace the
// target, and the folder reaches the disk, in this order; the target is the old file
// until the rename, and nothing else is left in the folder.
TEST(Replacement, TemporaryFsyncRenameFsyncFolderInThisOrder) {
    test::temp_dir dir;
    const std::string target = dir.file("run1.dat");
    test::write_file(target, "old");
    files::observe_steps(note_step);
    steps_seen.clear();
    files::replacement r;
    ASSERT_TRUE(r.open(target)) << r.why();
    ASSERT_TRUE(r.write("new bytes", 9));
    EXPECT_EQ(test::read_file(target), "old");
    ASSERT_EQ(entries(dir.path).size(), 2u);
    const std::string temp = dir.file(entries(dir.path)[0]);  // ".run1.dat.XXXXXX" sorts first
    ASSERT_TRUE(r.commit()) << r.why();
    files::observe_steps(nullptr);

    EXPECT_EQ(steps_seen, (std::vector<std::string>{"create " + temp, "fsync " + temp, "rename " + target,
                                                    "fsync folder " + dir.path + "/"}));
    EXPECT_EQ(temp.substr(0, dir.file(".run1.dat.").size()), dir.file(".run1.dat."));
    EXPECT_EQ(test::read_file(target), "new bytes");
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"run1.dat"}));

    // Names nobody can guess: ten temporaries, ten names.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        files::replacement t;
        ASSERT_TRUE(t.open(target));
        for (const std::string& e : entries(dir.path))
            if (e != "run1.dat") names.push_back(e);
        t.abandon();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"run1.dat"})) << "abandon leaves nothing";
}

// A symbolic link is followed only when it belongs to the user or to root; another user's
// link, anywhere in a chain, is refused and its destination stays as it was. A name in
// the way of the old fixed temporaries (X.new, X.tmp) is no obstacle and is left alone.
TEST(Replacement, FollowsOnlyTheUsersOwnLinks) {
    test::c_messages english;
    if (geteuid() != 0) GTEST_SKIP() << "lchown to another user needs root";
    test::temp_dir dir;
    test::write_file(dir.file("victim"), "the operator's file");
    test::write_file(dir.file("mine"), "old settings");
    auto link_of = [&](const std::string& name, const std::string& to, uid_t owner) {
        ASSERT_EQ(symlink(to.c_str(), dir.file(name).c_str()), 0);
        ASSERT_EQ(lchown(dir.file(name).c_str(), owner, owner), 0);
    };
    link_of("foreign", "victim", OTHER_USER);
    link_of("own", "mine", geteuid());
    link_of("own-to-foreign", "foreign", geteuid());
    link_of("own-to-missing", "created", geteuid());
    ASSERT_EQ(mkdir(dir.file("own.new").c_str(), 0755), 0);
    test::write_file(dir.file("own.tmp"), "someone's file");

    struct link_case {
        const char* name;
        bool written;
        const char* lands_in;  // the file that must hold the new bytes
    };
    const link_case cases[] = {
        {"foreign", false, nullptr},
        {"own-to-foreign", false, nullptr},
        {"own", true, "mine"},
        {"own-to-missing", true, "created"},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        files::replacement r;
        const bool ok = r.open(dir.file(c.name)) && r.write("NEW", 3) && r.commit();
        EXPECT_EQ(ok, c.written) << r.why();
        if (!c.written) {
            EXPECT_EQ(r.why(), "a symbolic link of another user (uid 12345), not followed");
        }
        if (c.lands_in) {
            EXPECT_EQ(test::read_file(dir.file(c.lands_in)), "NEW");
        }
        struct stat st {};
        ASSERT_EQ(lstat(dir.file(c.name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays a link";
    }
    EXPECT_EQ(test::read_file(dir.file("victim")), "the operator's file");
    EXPECT_EQ(test::read_file(dir.file("own.tmp")), "someone's file");
    struct stat st {};
    EXPECT_TRUE(stat(dir.file("own.new").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// The replacement keeps the replaced file's permissions and (for root) its owner; a new
// file gets the umask's.
TEST(Replacement, KeepsModeAndOwner) {
    test::temp_dir dir;
    const std::string secret = dir.file("secret.csv");
    test::write_file(secret, "x");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(secret.c_str(), OTHER_USER, OTHER_USER), 0);
    }
    files::replacement r;
    ASSERT_TRUE(r.open(secret) && r.write("y", 1) && r.commit()) << r.why();
    struct stat st {};
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, OTHER_USER);
    }

    const mode_t mask = umask(022);
    ASSERT_TRUE(r.open(dir.file("fresh")) && r.commit()) << r.why();
    umask(mask);
    ASSERT_EQ(stat(dir.file("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// What is refused, with the reason, before a byte is written: the target stays.
TEST(Replacement, RefusesFoldersAndWhatTheUserMayNotReplace) {
    test::c_messages english;
    test::temp_dir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    files::replacement r;
    EXPECT_FALSE(r.open(dir.file("folder")));
    EXPECT_EQ(r.error(), EISDIR);
    EXPECT_FALSE(r.open(dir.file("missing/x")));
    EXPECT_EQ(r.why(), "No such file or directory");
    EXPECT_FALSE(r.open(""));

    if (geteuid() != 0) GTEST_SKIP() << "the rest runs as another user, which needs root";
    // As an ordinary user: a read-only file, and a writable file in a folder that takes no
    // new file (where the old writer truncated the file in place).
    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0755), 0);
    test::write_file(dir.file("locked/open.cfg"), "whole");
    test::write_file(dir.file("read-only"), "whole");
    ASSERT_EQ(chmod(dir.file("locked/open.cfg").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.file("read-only").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string base = dir.path;
    test::run_result result = test::run_in_child([&] {
        if (setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0) _exit(2);
        for (const char* name : {"/read-only", "/locked/open.cfg"}) {
            files::replacement w;
            const bool ok = w.open(base + name) && w.write("cut", 3) && w.commit();
            std::printf("%s %s: %s\n", name, ok ? "written" : "refused", w.why().c_str());
        }
    });
    EXPECT_EQ(result.out, "/read-only refused: Permission denied\n/locked/open.cfg refused: Permission denied\n");
    EXPECT_EQ(test::read_file(dir.file("read-only")), "whole");
    EXPECT_EQ(test::read_file(dir.file("locked/open.cfg")), "whole");
    EXPECT_EQ(entries(dir.file("locked")), (std::vector<std::string>{"open.cfg"}));
}

// A device or a FIFO is written in place and never replaced; none of them holds the
// caller: a FIFO nobody reads fails at once, one that stops taking bytes fails once the
// policy's stall has passed, and a close request ends such a wait at once.
TEST(Replacement, DevicesAndFifosAreWrittenInPlaceWithoutHanging) {
    test::c_messages english;
    test::temp_dir dir;
    no_sigpipe quiet;
    policy_scope short_stall({200, nullptr});
    files::replacement r;
    ASSERT_TRUE(r.open("/dev/null") && r.in_place() && r.write("x", 1) && r.commit()) << r.why();
    ASSERT_TRUE(r.open("/dev/full"));
    EXPECT_FALSE(r.write("x", 1));
    EXPECT_EQ(r.why(), "No space left on device");
    EXPECT_FALSE(r.commit());
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(r.open(fifo));
    EXPECT_EQ(r.why(), "No such device or address (no process reads from the FIFO)");

    // A reader that takes everything.
    std::string received;
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY);
        char buf[256];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) received.append(buf, size_t(n));
        close(fd);
    });
    bool opened = false;
    for (int i = 0; i < 2000 && !opened; ++i) {  // until the reader's open is there
        opened = r.open(fifo);
        if (!opened) usleep(1000);
    }
    ASSERT_TRUE(opened) << r.why();
    EXPECT_TRUE(r.write("through the pipe", 16) && r.commit()) << r.why();
    reader.join();
    EXPECT_EQ(received, "through the pipe");

    // A reader that never reads: the pipe fills, then the write gives up.
    int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    const std::string block(65536, 'z');
    while (write(held, block.data(), block.size()) > 0) {
    }
    ASSERT_TRUE(r.open(fifo)) << r.why();
    EXPECT_FALSE(r.write("more", 4));
    EXPECT_EQ(r.why(), "nothing was taken for 200 ms");
    r.abandon();
    {
        policy_scope closing({-1, [] { return false; }});
        ASSERT_TRUE(r.open(fifo)) << r.why();
        EXPECT_FALSE(r.write("more", 4));
        EXPECT_EQ(r.why(), "the wait was cut short: the station is closing");
        r.abandon();
    }
    close(held);
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"fifo"}));
}

TEST(ReadWhole, CapsFoldersAndFifos) {
    test::c_messages english;
    test::temp_dir dir;
    policy_scope short_stall({200, nullptr});
    test::write_file(dir.file("ten"), "0123456789");
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct read_case {
        std::string path;
        size_t cap;
        bool ok;
        std::string bytes;
        bool longer;
        std::string why;
    };
    const read_case cases[] = {
        {dir.file("ten"), 10, true, "0123456789", false, ""},
        {dir.file("ten"), 9, true, "012345678", true, ""},
        {dir.file("ten"), 100, true, "0123456789", false, ""},
        {"/dev/zero", 5, true, std::string(5, '\0'), true, ""},
        {"/dev/null", 5, true, "", false, ""},
        {dir.file("folder"), 5, false, "", false, "Is a directory"},
        {dir.file("missing"), 5, false, "", false, "No such file or directory"},
        {dir.file("fifo"), 5, false, "", false, "no process writes to the FIFO"},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
        std::string out, why;
        bool longer = false;
        EXPECT_EQ(files::read_whole(c.path, c.cap, out, longer, why), c.ok);
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(longer, c.longer);
        EXPECT_EQ(why, c.why);
        char buffer[16];
        size_t size = 99;
        why.clear();
        EXPECT_EQ(files::read_whole(c.path, buffer, c.cap, size, longer, why), c.ok);
        EXPECT_EQ(std::string(buffer, size), c.bytes);
        EXPECT_EQ(longer, c.longer);
        EXPECT_EQ(why, c.why);
    }

    // A FIFO with a writer is read to the writer's end.
    std::thread writer([&] {
        int fd = open(dir.file("fifo").c_str(), O_WRONLY);
        (void)!write(fd, "abc", 3);
        usleep(20000);  // a pause between two writes is no end
        (void)!write(fd, "def", 3);
        close(fd);
    });
    std::string out, why;
    bool longer = false;
    bool ok = false;
    for (int i = 0; i < 2000; ++i) {  // until the writer's open is there
        ok = files::read_whole(dir.file("fifo"), 100, out, longer, why);
        if (ok || why != "no process writes to the FIFO") break;
        usleep(1000);
    }
    writer.join();
    EXPECT_TRUE(ok) << why;
    EXPECT_EQ(out, "abcdef");
}

TEST(NamesFile, TheNameInAnyCaseTheSameFileAndWhereLinksLead) {
    test::working_dir dir;
    test::write_file("QUARLEN.CFG", "settings");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(symlink("QUARLEN.CFG", "to-cfg"), 0);
    ASSERT_EQ(symlink("../quarlen.cfg", "sub/to-lower"), 0);
    ASSERT_EQ(link("QUARLEN.CFG", "hard"), 0);
    test::write_file("other", "x");
    struct name_case {
        const char* path;
        bool names;
    };
    // clang-format off
    const name_case cases[] = {
        {"QUARLEN.CFG", true}, {"quarlen.cfg", true}, {"./Quarlen.Cfg", true}, {"sub/QUARLEN.CFG", true},
        {"to-cfg", true},      {"sub/to-lower", true}, {"hard", true},          {"sub/../hard", true},
        {"other", false},      {"QUARLEN.CF", false},  {"QUARLEN.CFG.bak", false}, {"", false},
    };
    // clang-format on
    for (const name_case& c : cases) EXPECT_EQ(files::names_file(c.path, "QUARLEN.CFG"), c.names) << c.path;
}

}  // namespace
