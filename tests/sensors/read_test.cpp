// read_first_line and read_millidegrees over what sysfs files hold on real machines and what
// broken ones might hold.
#include <gtest/gtest.h>

#include "sensors/sysfs_files.h"
#include "tests/support/sysfs_fixture.h"

#include <climits>
#include <string>

namespace calorix {

namespace {

using namespace std::string_literals;

// One row is the bytes put into a file and what both readers must make of them. Where reads is
// false, degrees is not compared, since the test then expects the caller's own value back.
struct FileCase {
    const char* what;
    std::optional<std::string> contents;   // none: the file does not exist
    std::string line;                      // read_first_line
    bool reads;                            // read_millidegrees
    double degrees;                        // its result when it reads
};

// The s suffix keeps the bytes behind a NUL, which a conversion from a plain literal would drop.
// "\0" stands apart from "45000" because an octal escape would otherwise take the digits 4 and 5
// into itself. Conversion stops at the first character that is no digit, so 45.5 is read as 45 and
// gives 0.045.
const FileCase kFileCases[] = {
    {"millidegrees with a newline", "45000\n", "45000", true, 45.0},
    {"no newline", "45000", "45000", true, 45.0},
    {"negative", "-5000", "-5000", true, -5.0},
    {"plus sign", "+7\n", "+7", true, 0.007},
    {"zero", "0\n", "0", true, 0.0},
    {"CR LF", "45000\r\n", "45000", true, 45.0},
    {"trailing blanks of every kind", "Tctl \t\r\n", "Tctl", false, 0.0},
    {"leading blanks stay in the line, strtol skips them", "  45000\n", "  45000", true, 45.0},
    {"text after the digits", "45000 mC\n", "45000 mC", true, 45.0},
    {"only the first line counts", "45000\n52000\n", "45000", true, 45.0},
    {"a sign without digits", " - 5\n", " - 5", false, 0.0},
    {"decimal point ends the number", "45.5\n", "45.5", true, 0.045},
    {"not a number", "abc", "abc", false, 0.0},
    {"empty file", "", "", false, 0.0},
    {"blank first line", "\n45000\n", "", false, 0.0},
    {"only blanks", " \t\r\n", "", false, 0.0},
    {"NUL after the digits", "45000\0junk\n"s, "45000\0junk"s, true, 45.0},
    {"NUL before the digits", "\0" "45000\n"s, "\0" "45000"s, false, 0.0},
    {"too large for a long saturates", "99999999999999999999999\n", "99999999999999999999999", true,
     static_cast<double>(LONG_MAX) / 1000.0},
    {"too small for a long saturates", "-99999999999999999999999\n", "-99999999999999999999999", true,
     static_cast<double>(LONG_MIN) / 1000.0},
    {"missing file", std::nullopt, "", false, 0.0},
};

TEST(ReadSysfsFile, FirstLineAndMillidegreesFollowTheFileContents) {
    TempDir dir("read");
    ASSERT_FALSE(dir.path.empty());
    int n = 0;
    for (const FileCase& c : kFileCases) {
        // Every row gets its own path, so the missing file row cannot find what an earlier row
        // wrote.
        const std::string path = dir.path + "/file" + std::to_string(n++);
        if (c.contents) {
            ASSERT_TRUE(write_file(path, *c.contents)) << c.what;
        }
        EXPECT_EQ(read_first_line(path), c.line) << c.what;
        // No row yields 12.5, so finding it afterwards shows that a failed read wrote nothing.
        double out = 12.5;
        EXPECT_EQ(read_millidegrees(path, out), c.reads) << c.what;
        EXPECT_DOUBLE_EQ(out, c.reads ? c.degrees : 12.5) << c.what << ": a failed read leaves the value alone";
    }
}

TEST(ReadSysfsFile, LinesLongerThanOnePageAreReadWhole) {
    TempDir dir("read");
    const std::string path = dir.path + "/long";
    const std::string label(10000, 'x');
    ASSERT_TRUE(write_file(path, label + "\nsecond line\n"));
    EXPECT_EQ(read_first_line(path), label);
    // With no newline the whole file is one line, and its 70000 nines overflow a long, so the
    // result saturates at LONG_MAX just as in the shorter table row.
    ASSERT_TRUE(write_file(path, std::string(70000, '9')));
    double out = 0.0;
    EXPECT_TRUE(read_millidegrees(path, out));
    EXPECT_DOUBLE_EQ(out, static_cast<double>(LONG_MAX) / 1000.0);
}

// A directory can be opened for reading on Linux, but reading from it fails, so the error arrives
// one step later than for a missing file. The outcome must be the same: an empty line and an
// untouched output.
TEST(ReadSysfsFile, ADirectoryOpensButGivesNoLine) {
    TempDir dir("read");
    double out = 3.0;
    EXPECT_EQ(read_first_line(dir.path), "");
    EXPECT_FALSE(read_millidegrees(dir.path, out));
    EXPECT_EQ(out, 3.0);
}

}  // namespace

}  // namespace calorix
