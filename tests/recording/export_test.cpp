// quarlen-export, run as the built binary: recording to CSV, CSV back to a recording, and
// every refusal naming the file and line, with nothing left under the output name.
#include "support/headless_pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace {

const std::string EXPORT = std::string(QUARLEN_BUILD_DIR) + "/quarlen-export";

// Gives each test a fresh folder, in which the binary runs. Options can therefore name files
// without a path, and the messages expected below hold the same short names.
struct Export : ::testing::Test {
    test::temp_dir dir;
    // The second argument becomes the standard input, which the program reads when the file name
    // is "-".
    test::run_result run(const std::vector<std::string>& args, const std::string& stdin_text = "") {
        return test::run_binary(EXPORT, dir.path, args, stdin_text);
    }
    void put(const std::string& name, const std::string& bytes) { test::write_file(dir.file(name), bytes); }
    std::string get(const std::string& name) { return test::read_file(dir.file(name)); }
    // Lists the folder's names without the two dot entries. They are sorted because readdir
    // promises no order, so two lists can be compared to see whether a run left a temporary file
    // behind.
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        DIR* d = opendir(dir.path.c_str());
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The length is given because the first byte is zero and would end a plain C string. The counts
// are 0, 2, 254, 255 and 128: both ends of the range and values over 127, which a signed char
// would turn negative.
const std::string RECORDING("\x00\x02\xFE\xFF\x80", 5);

// LPT1, readout, points, recorder, multiplier 1.5, labels, the third one selected.
const std::string CONFIG =
    test::config_text().multiplier("015").units("V  ", "mA ", "kPa", "C  ", "X  ").unit_index('2');

TEST(ExportHelp, DescribesBothDirections) {
    test::temp_dir dir;
    test::run_result r = test::run_binary(EXPORT, dir.path, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"--to-recording", "--config", "--pace", "--multiplier", "--unit", "-o", "--column"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

// A value is raw * 5 * multiplier / 255, with three decimals: 2 gives 10 / 255 = 0.039 at
// multiplier 1 and 0.392 at 10, and 255 gives 5 times the multiplier.
TEST_F(Export, RecordingBecomesCsv) {
    put("rec", RECORDING);
    put("QUARLEN.CFG", CONFIG);
    struct csv_case {
        const char* what;
        std::vector<std::string> args;
        std::string csv;
    };
    // The time of a row is its index times the pace, 3 * 0.9 = 2.7, written with no more digits
    // than it needs. An option wins over the configuration only for what it sets: with
    // --multiplier=39.9 the unit is still the configuration's kPa. The decimal comma moves the
    // separator to ';' unless -s names another.
    const csv_case cases[] = {
        {"defaults: multiplier 1, no unit",
         {"rec"},
         "index,raw,value\n0,0,0.000\n1,2,0.039\n2,254,4.980\n3,255,5.000\n4,128,2.510\n"},
        {"multiplier, unit and pace",
         {"-m", "10", "-u", "mA", "--pace", "0.9", "rec"},
         "index,time_s,raw,value (mA)\n0,0,0,0.000\n1,0.9,2,0.392\n2,1.8,254,49.804\n3,2.7,255,50.000\n"
         "4,3.6,128,25.098\n"},
        {"the configuration's multiplier and selected label",
         {"--config", "QUARLEN.CFG", "rec"},
         "index,raw,value (kPa)\n0,0,0.000\n1,2,0.059\n2,254,7.471\n3,255,7.500\n4,128,3.765\n"},
        {"options before the configuration",
         {"--config=QUARLEN.CFG", "--multiplier=39.9", "rec"},
         "index,raw,value (kPa)\n0,0,0.000\n1,2,1.565\n2,254,198.718\n3,255,199.500\n4,128,100.141\n"},
        {"separator, no header, pace of the recorder",
         {"-s", ";", "--no-header", "-p", "9", "rec"},
         "0;0;0;0.000\n1;9;2;0.039\n2;18;254;4.980\n3;27;255;5.000\n4;36;128;2.510\n"},
        {"a Polish spreadsheet's decimal comma, and its semicolons",
         {"--decimal-comma", "-m", "10", "-u", "mA", "--pace", "0.9", "rec"},
         "index;time_s;raw;value (mA)\n0;0;0;0,000\n1;0,9;2;0,392\n2;1,8;254;49,804\n3;2,7;255;50,000\n"
         "4;3,6;128;25,098\n"},
        {"a decimal comma with a separator of one's own",
         {"--decimal-comma", "-s", "tab", "--no-header", "rec"},
         "0\t0\t0,000\n1\t2\t0,039\n2\t254\t4,980\n3\t255\t5,000\n4\t128\t2,510\n"},
        {"a letter as separator: the header names that hold it are quoted",
         {"-s", "a", "rec"},
         "indexa\"raw\"a\"value\"\n0a0a0.000\n1a2a0.039\n2a254a4.980\n3a255a5.000\n4a128a2.510\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::run_result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.csv);
    }
    // A label in Mazovia comes out in UTF-8.
    put("pl.cfg", test::config_text().units("V  ", "\x9C\x86x", "A  ", "B  ", "C  ").unit_index('1'));
    test::run_result polish = run({"-c", "pl.cfg", "rec"});
    // Just the header row is cut out and compared, since the label appears nowhere else in this
    // layout.
    EXPECT_EQ(polish.out.substr(0, polish.out.find('\n')), "index,raw,value (\xC5\x81\xC4\x85x)");  // Łąx
    // A selected label outside 0..4 is the first label, as the station shows it.
    put("seven.cfg", test::config_text().units("V  ", "mA ", "kPa", "C  ", "X  ").unit_index('7').line_end("\n"));
    test::run_result seven = run({"-c", "seven.cfg", "rec"});
    // The label is stored padded to three characters, "V  ", and appears here without the padding.
    EXPECT_EQ(seven.out.substr(0, seven.out.find('\n')), "index,raw,value (V)");
    // A comma inside the unit would split the last heading in two, so that field is quoted and the
    // row keeps three fields.
    test::run_result quoted = run({"-u", "a,b", "rec"});
    EXPECT_EQ(quoted.out.substr(0, quoted.out.find('\n')), "index,raw,\"value (a,b)\"");
    // An empty recording is valid: the header comes out alone and the status is 0.
    test::run_result empty = run({"-"}, "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "index,raw,value\n");
}

// In a Polish locale the C library's number functions would expect and write a decimal comma. The
// program must read "1.5" and print "0.059" with a point all the same.
TEST_F(Export, NumbersStayInTheCLocale) {
    put("rec", RECORDING);
    // Declared outside the block so that the results outlive the two locale variables, which are
    // set for these runs alone.
    test::run_result r, comma;
    {
        test::scoped_env all("LC_ALL", "pl_PL.UTF-8"), numeric("LC_NUMERIC", "pl_PL.UTF-8");
        r = run({"-m", "1.5", "-p", "0.5", "rec"});
        comma = run({"-m", "1,5", "rec"});
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "index,time_s,raw,value\n0,0,0,0.000\n1,0.5,2,0.059\n2,1,254,7.471\n3,1.5,255,7.500\n"
              "4,2,128,3.765\n");
    // "1,5" is refused as a bad option even where the locale would allow it, instead of being cut
    // to 1.
    EXPECT_EQ(comma.status, 2);
}

TEST_F(Export, CsvBecomesTheSameBytes) {
    std::string all;
    // All 256 byte values in order, among them the codes of line feed, carriage return, comma and
    // quote, which must travel as numbers.
    for (int v = 0; v < 256; ++v) all += char(v);
    put("all.rec", all);
    // The pace puts a time column before the counts: index, time_s, raw, value. The way back is
    // given no column, so it has to find "raw" by its heading and not by its place.
    ASSERT_EQ(run({"all.rec", "-p", "0.9", "-u", "V", "-o", "all.csv"}).status, 0);
    test::run_result back = run({"--to-recording", "all.csv", "-o", "back.rec"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(get("back.rec"), all);

    // A spreadsheet's own file: a byte order mark, semicolons, CR LF, a quoted header,
    // decimal commas, the counts in column 2.
    // clang-format off
    put("sheet.csv", "\xEF\xBB\xBF\"Czas\";\"Odczyt\";\"Napi\xC4\x99" "cie\"\r\n0;12;0,235\r\n\r\n# note\r\n9;254;4,980\r\n");
    // clang-format on
    test::run_result sheet = run({"-t", "-s", ";", "--column", "2", "sheet.csv"});
    EXPECT_EQ(sheet.status, 0) << sheet.err;
    // 12 is 0x0C and 254 is 0xFE. The heading, the empty line and the line starting with # add no
    // byte. The decimal commas do no harm without --decimal-comma, because with ';' as separator
    // they stay inside the third field, which is not read.
    EXPECT_EQ(sheet.out, std::string("\x0C\xFE", 2));
    // -k takes a heading as well as a number. The name is given without the quotes and the byte
    // order mark that the file has.
    test::run_result named = run({"-t", "-s", ";", "-k", "Odczyt", "sheet.csv"});
    EXPECT_EQ(named.out, std::string("\x0C\xFE", 2));
    // clang-format off
    test::run_result column = run({"-t", "-"}, "\xEF\xBB\xBF" "7\n 8 \n255\n");
    // clang-format on
    EXPECT_EQ(column.out, std::string("\x07\x08\xFF", 3));
    // A heading without rows is an empty recording and not an error, as an empty recording gives a
    // heading without rows in the other direction.
    test::run_result header_only = run({"-t", "-"}, "index,raw,value\n");
    EXPECT_EQ(header_only.status, 0);
    EXPECT_EQ(header_only.out, "");

    // Header names in any letter case, Polish letters too.
    EXPECT_EQ(run({"-t", "-"}, "INDEX,Raw,VALUE (V)\n0,7,0.137\n").out, "\x07");
    EXPECT_EQ(run({"-t", "-s", ";", "-k", "odczyt", "sheet.csv"}).out, std::string("\x0C\xFE", 2));
    // clang-format off
    put("pl.csv", "czas;\xC5\x82\xC4\x85" "cznie\n0;12\n");                                  // łącznie
    // The capital and small letters differ in their UTF-8 bytes (C5 81 against C5 82 for the first
    // one), so folding only ASCII letters would miss this heading.
    EXPECT_EQ(run({"-t", "-s", ";", "-k", "\xC5\x81\xC4\x84" "CZNIE", "pl.csv"}).out, "\x0C");  // ŁĄCZNIE
    // clang-format on

    // Every separator that can work carries all 256 counts there and back, and so does
    // the decimal comma, the way a Polish spreadsheet writes and reads it.
    const std::vector<std::string> formats[] = {
        {"-s", ";"},
        {"-s", "tab"},
        {"-s", "|"},
        {"-s", " "},
        {"-s", "a"},
        {"--decimal-comma"},
        {"--decimal-comma", "-s", "tab"},
    };
    // Writing and reading get the same format options. With "a" as separator the heading "raw" is
    // written in quotes, and it has to be unquoted again before it can be found.
    for (const auto& format : formats) {
        SCOPED_TRACE(testing::PrintToString(format));
        std::vector<std::string> out = {"all.rec", "-p", "0.9", "-u", "V", "-o", "fmt.csv"};
        std::vector<std::string> in = {"-t", "fmt.csv"};
        out.insert(out.end(), format.begin(), format.end());
        in.insert(in.end(), format.begin(), format.end());
        // A failed export must stop the test here: otherwise fmt.csv from the format before could
        // be read back and hide it.
        ASSERT_EQ(run(out).status, 0);
        test::run_result again = run(in);
        EXPECT_EQ(again.status, 0) << again.err;
        // Compared inside EXPECT_TRUE, so a failure does not print two strings of 256 raw bytes.
        EXPECT_TRUE(again.out == all);
    }
    // A spreadsheet's rows with no header: with --decimal-comma the first row is numbers.
    put("rows.csv", "0;12;0,235\r\n1;254;4,980\r\n");
    // Both rows give a byte, 12 and 254, so the first was not taken for a heading. Without the
    // option "0,235" is no number, and such a row is read as one.
    EXPECT_EQ(run({"-t", "--decimal-comma", "-k", "2", "rows.csv"}).out, std::string("\x0C\xFE", 2));
}

// sigrok reads the CSV as one analog channel named with its unit, with the command line
// that quarlen-export(1) gives, the time column setting the sample rate.
TEST_F(Export, SigrokReadsTheCsvAsAnAnalogChannelWithItsUnit) {
    test::run_result which = test::run_binary("/bin/sh", dir.path, {"-c", "command -v sigrok-cli"});
    // The command lookup goes through the shell because "command" is built into it; a status other
    // than 0 means that no such program is on the path.
    if (which.status != 0) GTEST_SKIP() << "sigrok-cli is not installed";
    // The printed path ends in a line break, which has to go before the path can be run.
    const std::string sigrok = which.out.substr(0, which.out.find('\n'));
    put("rec", RECORDING);
    put("QUARLEN.CFG", CONFIG);
    ASSERT_EQ(run({"-c", "QUARLEN.CFG", "-p", "0.9", "rec", "-o", "run.csv"}).status, 0);
    // One format for each of the four columns: skip the index, take time_s as the time, skip raw,
    // and read the value as analog with 3 digits.
    const std::string input = "csv:column_formats=-,t,-,a3";
    test::run_result show = test::run_binary(sigrok, dir.path, {"-I", input, "-i", "run.csv", "--show"});
    EXPECT_EQ(show.status, 0) << show.err;
    // Steps of 0.9 s are 1.11 readings a second, which sigrok shows as the whole number 1. The
    // channel takes its name from the heading, which is how the unit gets there.
    EXPECT_EQ(show.out, "Samplerate: 1\nChannels: 1\n- value (kPa): analog\nAnalog sample count: 5\n");
    test::run_result values =
        test::run_binary(sigrok, dir.path, {"-I", input, "-i", "run.csv", "-O", "csv:label=channel:header=false"});
    EXPECT_EQ(values.status, 0) << values.err;
    // sigrok writes the numbers anew, 7.500 as 7.5 and 0.000 as 0, so the rows are not those of
    // the CSV read in.
    EXPECT_NE(values.out.find("value (kPa)\n0\n0.059\n7.471\n7.5\n3.765\n"), std::string::npos) << values.out;
}

TEST_F(Export, BadInputIsRefusedWithFileAndLineAndNoOutput) {
    std::string rows = "index,raw,value\n";
    for (int i = 0; i < 10001; ++i) rows += std::to_string(i) + ",1,0.02\n";
    put("long.csv", rows);
    put("long.rec", std::string(10001, 'x'));
    put("ok.rec", RECORDING);
    // On Linux a folder can be opened for reading and fails only when read, hence "cannot read"
    // for it and "cannot open" for a name that does not exist.
    ASSERT_EQ(mkdir(dir.file("a_folder").c_str(), 0755), 0);
    // The last of the three digits is the tenths: "015" is 1.5, so "400" is 40.0. That is out of
    // range, just as -m 40 is, while 39.9 is accepted.
    put("bad.cfg",
        test::config_text().multiplier("400").units("V  ", "mA ", "kPa", "C  ", "X  ").unit_index('2').line_end("\n"));
    // The CSV does not use the port, yet the configuration is refused whole, as the station would
    // refuse it.
    put("port.cfg",
        test::config_text().port('3').units("V  ", "mA ", "kPa", "C  ", "X  ").unit_index('2').line_end("\n"));
    put("short.cfg", test::config_text().str().substr(0, 27));  // ends inside the labels
    // One refused run. The message is looked for anywhere in the error text, so a row may give
    // only the part that matters to it.
    struct refusal {
        const char* what;
        std::vector<std::string> args;
        std::string input;  // CSV in in.csv when not empty
        std::string message;
    };
    // clang-format off
    const refusal cases[] = {
        {"a recording over 10000 bytes", {"long.rec", "-o", "out"}, "", "long.rec: longer than 10000 bytes"},
        {"no such file", {"missing.rec", "-o", "out"}, "", "missing.rec: cannot open"},
        {"a folder", {"a_folder", "-o", "out"}, "", "a_folder: cannot read"},
        {"a bad configuration", {"-c", "bad.cfg", "ok.rec", "-o", "out"}, "", "bad.cfg: line 5: multiplier"},
        {"a port the station refuses", {"-c", "port.cfg", "ok.rec", "-o", "out"}, "", "port.cfg: line 1: port \"3\" is not 1 or 2"},
        {"a configuration cut short", {"-c", "short.cfg", "ok.rec", "-o", "out"}, "", "short.cfg: not a station configuration (shorter"},
        {"a configuration that is a folder", {"-c", "a_folder", "ok.rec", "-o", "out"}, "", "a_folder: cannot read"},
        {"a count over 255", {"-t", "in.csv", "-o", "out"}, "raw\n1\n256\n", "in.csv: line 3: \"256\" is not a count 0..255"},
        {"a negative count", {"-t", "in.csv", "-o", "out"}, "index,raw\n0,1\n1,-1\n", "in.csv: line 3: \"-1\""},
        {"a fraction", {"-t", "in.csv", "-o", "out"}, "1\n2\n12.5\n", "in.csv: line 3: \"12.5\""},
        {"a word among counts", {"-t", "in.csv", "-o", "out"}, "1\r\nabc\r\n", "in.csv: line 2: \"abc\""},
        {"a missing column", {"-t", "in.csv", "-o", "out"}, "index,raw\n0,1\n1\n", "in.csv: line 3: no column 2"},
        {"no raw column", {"-t", "in.csv", "-o", "out"}, "a,b\n1,2\n", "in.csv: line 1: no column headed \"raw\""},
        {"two columns, no header", {"-t", "in.csv", "-o", "out"}, "1,2\n", "in.csv: line 1: more than one column"},
        {"10001 readings", {"-t", "long.csv", "-o", "out"}, "", "long.csv: line 10002: more than 10000 readings"},
        // A file separated by ';' read without saying so: the message says how.
        {"semicolons", {"-t", "in.csv", "-o", "out"}, "index;raw\n0;1\n",
         "in.csv: line 1: no column headed \"raw\" in the header row; the fields seem to be separated by ';': try -s ';'\n"},
        {"semicolons and decimal commas", {"-t", "in.csv", "-o", "out"}, "0;12;0,235\n",
         "in.csv: line 1: no column headed \"raw\" in the header row; the fields seem to be separated by ';': "
         "try -s ';' or --decimal-comma\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows without CSV text name a file of their own and leave in.csv from an earlier row
        // where it is.
        if (!c.input.empty()) put("in.csv", c.input);
        // The output exists beforehand with known text, so opening it for writing too early would
        // show as lost contents and not just as a missing file.
        put("out", "previous contents");
        // Taken after both files are written, so any difference after the run is the program's
        // doing.
        auto before = entries();
        test::run_result r = run(c.args);
        // Status 1 stands for input or output that fails; bad options give 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(get("out"), "previous contents");
        EXPECT_EQ(entries(), before) << "a temporary file was left behind";
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Export, FailedWritesAreReported) {
    put("ok.rec", RECORDING);
    ASSERT_EQ(mkdir(dir.file("a_folder").c_str(), 0755), 0);
    struct write_case {
        const char* what;
        std::string target;
        std::string message;
    };
    // Three different moments of failure: /dev/full opens and refuses the bytes with ENOSPC, a
    // folder is recognised as such, and a file in a folder that does not exist cannot be created.
    const write_case cases[] = {
        {"a device with no space", "/dev/full", "/dev/full: cannot write: No space left on device"},
        {"a folder", "a_folder", "a_folder: is a folder"},
        {"a folder that does not exist", "nodir/out.csv", "nodir/out.csv: cannot create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::run_result r = run({"ok.rec", "-o", c.target});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Writing a temporary file and renaming it over the target would, when run as root, put a
    // regular file in place of the device. The type of the node is therefore checked after the
    // runs.
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is written in place, never replaced";
    // The exact list shows that no temporary file remains and that the missing folder was not
    // created along the way.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a_folder", "ok.rec"}));
}

// The output replaces a file whole, keeping its permissions (a 0600 file stays 0600),
// and never through another user's link, whose destination stays as it was.
TEST_F(Export, OutputKeepsItsModeAndNeverFollowsAnotherUsersLink) {
    put("ok.rec", RECORDING);
    put("private.csv", "old");
    ASSERT_EQ(chmod(dir.file("private.csv").c_str(), 0600), 0);
    test::run_result r = run({"ok.rec", "-o", "private.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("private.csv").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so the comparison is with the plain 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Shows that the file was really rewritten; an untouched one would have kept its mode as well.
    EXPECT_EQ(get("private.csv").substr(0, 6), "index,");

    // Giving a link to another owner needs root. The checks above have already run by then and
    // still count when the rest is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
    put("victim", "the operator's file");
    ASSERT_EQ(symlink("victim", dir.file("out.csv").c_str()), 0);
    // lchown changes the link itself, where chown would follow it and change the owner of
    // "victim".
    ASSERT_EQ(lchown(dir.file("out.csv").c_str(), 12345, 12345), 0);
    r = run({"ok.rec", "-o", "out.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "quarlen-export: out.csv: cannot create: a symbolic link of another user (uid 12345), not followed\n");
    // The refusal must come before anything is written, so the file at the end of the link keeps
    // its text.
    EXPECT_EQ(get("victim"), "the operator's file");
}

// A line of 60 million empty fields costs the memory of the line, not of 60 million
// fields: the run is refused for its count at once within an address space of 1 GiB
// (before, it grew a vector of 60 million strings and died of bad_alloc).
TEST_F(Export, ALineOfManyFieldsCostsTheMemoryOfTheLine) {
    // 60u << 20 is 62,914,560 commas, and one field more than that. As strings of 32 bytes each
    // they would take about 2 GB, twice the limit, while the line itself is 60 MiB.
    put("wide.csv", "raw\n" + std::string(60u << 20, ',') + "\n");
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "";  // AddressSanitizer reserves terabytes of address space
#else
    // ulimit -v counts in KiB: 1048576 KiB is 1 GiB. The limit holds for the shell and is
    // inherited by the program that replaces it.
    const std::string limit = "ulimit -v 1048576 && ";
#endif
    // After the script, sh takes the next argument as $0 and the others as "$@", so exec runs the
    // binary with "-t wide.csv" and no quoting is needed inside the script.
    test::run_result r =
        test::run_binary("/bin/sh", dir.path, {"-c", limit + "exec \"$0\" \"$@\"", EXPORT, "-t", "wide.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarlen-export: wide.csv: line 2: \"\" is not a count 0..255\n");
}

// Options as getopt_long takes them: values attached or apart, long options shortened,
// options after the file name, -- before a name that starts with a dash.
TEST_F(Export, TakesItsOptionsAsGnuProgramsDo) {
    put("rec", RECORDING);
    // A name that looks like the options -r, -e and so on; it can be given only after "--".
    put("-rec", RECORDING);
    const std::string scaled = "index,raw,value\n0,0,0.000\n1,2,0.059\n2,254,7.471\n3,255,7.500\n4,128,3.765\n";
    // Every row asks for multiplier 1.5 in another spelling and must give the same output. "--mul"
    // is enough because no other long option starts that way, and "-s," names the separator that
    // is the default anyway.
    const std::vector<std::string> same[] = {
        {"-m1.5", "rec"},     {"-m", "1.5", "rec"}, {"--multiplier=1.5", "rec"}, {"--multiplier", "1.5", "rec"},
        {"--mul=1.5", "rec"}, {"rec", "-m", "1.5"}, {"-m", "1.5", "--", "-rec"}, {"-m1.5", "-s,", "rec"},
    };
    for (const auto& args : same) {
        SCOPED_TRACE(testing::PrintToString(args));
        test::run_result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, scaled);
    }
    // Two shortened switches together: no heading, and a decimal comma that brings its ';' with
    // it.
    EXPECT_EQ(run({"--no", "--dec", "rec"}).out, "0;0;0,000\n1;2;0,039\n2;254;4,980\n3;255;5,000\n4;128;2,510\n");
    for (const char* version : {"-V", "--version", "--vers"}) {
        test::run_result r = run({version});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "quarlen-export " QUARLEN_VERSION "\n");
    }
    // The usage lines name every option.
    test::run_result help = run({"--he"});
    EXPECT_EQ(help.status, 0);
    // The usage ends at the first empty line. Cutting there means that an option named only in the
    // longer descriptions below does not pass.
    const std::string usage = help.out.substr(0, help.out.find("\n\n"));
    for (const char* option : {"-m X", "-u TEXT", "-c FILE", "-p SECONDS", "-s C", "--decimal-comma", "--no-header",
                               "-o FILE", "--timing", "-t", "-k COL", "-h", "-V"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST_F(Export, BadOptionsGiveStatus2) {
    put("ok.rec", RECORDING);
    // No file at all, an unknown option, values out of range, a separator of two characters, a
    // second file, options that belong to the other direction, and a value left out. ok.rec
    // exists, so a status of 2 comes from the options and not from a missing file.
    const std::vector<std::string> cases[] = {
        {},
        {"--frobnicate", "ok.rec"},
        {"-m", "40", "ok.rec"},
        {"-m", "0.05", "ok.rec"},
        {"-p", "0", "ok.rec"},
        {"-s", ";;", "ok.rec"},
        {"ok.rec", "other.rec"},
        {"-t", "-m", "2", "in.csv"},
        {"--column", "2", "ok.rec"},
        {"ok.rec", "-o"},
    };
    for (const auto& args : cases) {
        test::run_result r = run(args);
        // The empty list is one of the cases and has no first argument to print.
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("quarlen-export: "), std::string::npos);
    }
    // What is wrong, in words: the option as it was written, and a separator that
    // cannot work (a part of numbers, a quote, the decimal comma itself).
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    };
    // "--co" begins both --config and --column, so it is refused and both are named. An unknown
    // option is reported without the value attached to it: "--frobnicate=1" as '--frobnicate'.
    const refusal refused[] = {
        {{"--co", "x", "ok.rec"}, "option '--co' is ambiguous; it may be --config --column"},
        {{"--frobnicate=1", "ok.rec"}, "unknown option '--frobnicate'"},
        {{"-q", "ok.rec"}, "unknown option '-q'"},
        {{"--no-header=yes", "ok.rec"}, "option '--no-header' takes no value"},
        {{"ok.rec", "--output"}, "option --output needs a value"},
        {{"ok.rec", "-o"}, "option -o needs a value"},
        {{"-s", "0", "ok.rec"}, "--separator cannot be '0': it is part of numbers"},
        {{"-s", "7", "ok.rec"}, "--separator cannot be '7': it is part of numbers"},
        {{"-s", ".", "ok.rec"}, "--separator cannot be '.': it is part of numbers"},
        {{"-s", "-", "ok.rec"}, "--separator cannot be '-': it is part of numbers"},
        {{"-s", "+", "ok.rec"}, "--separator cannot be '+': it is part of numbers"},
        {{"-s", "\"", "ok.rec"}, "--separator cannot be '\"': quotes enclose fields"},
        {{"-s", "'", "ok.rec"}, "--separator cannot be ''': quotes enclose fields"},
        {{"--decimal-comma", "-s", ",", "ok.rec"},
         "--separator cannot be ',': it is the decimal comma of --decimal-comma"},
        {{"-t", "-s", ".", "in.csv"}, "--separator cannot be '.': it is part of numbers"},
    };
    for (const refusal& c : refused) {
        test::run_result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        // The complete error text: one message, then the hint, and nothing else.
        EXPECT_EQ(r.err, "quarlen-export: " + c.message + "\nTry 'quarlen-export --help'.\n");
    }
}

}  // namespace
