// Installing calorix as a desktop program: the tree `cmake --install` lays out, the desktop entry,
// the man page, the Debian package and the installed binary.
#include <gtest/gtest.h>

#include "tests/support/run_binary.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace calorix {

namespace fs = std::filesystem;

namespace {

// Every file the install rules put under the prefix.
const std::vector<std::string> kInstalledFiles = {
    "bin/calorix",
    "share/applications/calorix.desktop",
    "share/icons/hicolor/scalable/apps/calorix.svg",
    "share/man/man1/calorix.1",
};

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/calorix-install-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Installs the build into DESTDIR=root with the prefix /usr, once for the whole suite.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir();
        RunOptions options;
        options.set_env = {{"DESTDIR", root_->path.string()}};
        options.timeout_seconds = 120;
        install_ = new RunResult(
            run_program({"cmake", "--install", CALORIX_BUILD_DIR, "--prefix", "/usr"}, options));
    }
    static void TearDownTestSuite() {
        delete install_;
        delete root_;
    }
    static fs::path installed(const std::string& relative) { return root_->path / "usr" / relative; }

    static TempDir* root_;
    static RunResult* install_;
};

TempDir* InstallTest::root_ = nullptr;
RunResult* InstallTest::install_ = nullptr;

TEST_F(InstallTest, LaysOutTheBinaryDesktopEntryIconAndManPage) {
    ASSERT_EQ(install_->status, 0) << install_->err;
    for (const auto& file : kInstalledFiles) {
        EXPECT_TRUE(fs::is_regular_file(installed(file))) << file;
    }
    auto perms = fs::status(installed("bin/calorix")).permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(InstallTest, InstalledBinaryRuns) {
    ASSERT_EQ(install_->status, 0) << install_->err;
    RunResult version = run_program({installed("bin/calorix").string(), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "calorix 2.1.0\n");
}

TEST_F(InstallTest, DesktopEntryValidatesAndMatchesTheWindowClass) {
    ASSERT_EQ(install_->status, 0) << install_->err;
    fs::path entry = installed("share/applications/calorix.desktop");
    RunResult validate = run_program({"desktop-file-validate", entry.string()});
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    EXPECT_EQ(validate.out + validate.err, "");
    std::string text = read_file(entry);
    for (const char* line : {"Name=Calorix\n", "Exec=calorix\n", "Icon=calorix\n", "Terminal=false\n",
                             "Categories=System;Monitor;\n", "StartupWMClass=Calorix\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text.find("\nComment="), std::string::npos);
}

TEST_F(InstallTest, ManPageFormatsWithoutWarningsAndNamesEveryOption) {
    ASSERT_EQ(install_->status, 0) << install_->err;
    fs::path page = installed("share/man/man1/calorix.1");
    RunOptions options;
    options.set_env = {{"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", "0"}};
    RunResult man = run_program({"man", "--warnings", "-l", page.string()}, options);
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    std::string text = read_file(page);
    // roff escapes the hyphens of option names.
    for (const char* option :
         {"\\-\\-help", "\\-\\-version", "\\-\\-selftest", "\\-\\-interval", "\\-\\-update\\-interval", "\\-\\-graph",
          "\\-\\-layout", "\\-\\-stacked", "\\-\\-separate", "\\-\\-grid", "\\-\\-overlay", "\\-\\-sensors",
          "\\-\\-theme", "\\-\\-render\\-mode", "\\-\\-prerender", "QUORVEL_THEME", "QUORVEL_ROUNDED",
          "QUORVEL_RENDER_MODE", "QUORVEL_NO_CACHE", "EXIT STATUS", "SELF-TEST REPORT"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

// What --help prints, the README and the man page tell the same options.
TEST_F(InstallTest, HelpTextReadmeAndManPageAgree) {
    ASSERT_EQ(install_->status, 0) << install_->err;
    RunResult help = run_program({installed("bin/calorix").string(), "--help"});
    ASSERT_EQ(help.status, 0);
    const std::string readme = read_file(fs::path(CALORIX_SOURCE_DIR) / "README.md");
    const std::string page = read_file(installed("share/man/man1/calorix.1"));
    std::istringstream lines(help.out);
    std::string line;
    int options = 0;
    while (std::getline(lines, line)) {
        EXPECT_NE(readme.find(line + "\n"), std::string::npos) << "README lacks the help line: " << line;
        for (std::size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
            std::size_t end = at + 2;
            while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
            std::string option = line.substr(at, end - at);
            ++options;
            EXPECT_NE(readme.find("`" + option), std::string::npos) << "README does not describe " << option;
            std::string escaped;
            for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(escaped), std::string::npos) << "the man page does not describe " << option;
        }
    }
    EXPECT_EQ(options, 6) << help.out;   // --theme, --interval, --graph, --layout, --sensors, --selftest
}

TEST(PackageTest, DebianPackageHoldsTheInstalledFilesAndDependsOnLibX11) {
    TempDir out;
    RunOptions options;
    options.timeout_seconds = 240;
    RunResult cpack = run_program({"cpack", "-G", "DEB", "--config", std::string(CALORIX_BUILD_DIR) + "/CPackConfig.cmake",
                                   "-B", out.path.string()},
                                  options);
    ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(out.path)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("calorix_", 0) == 0 && entry.path().extension() == ".deb") deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << "no calorix_*.deb in " << out.path;

    RunResult contents = run_program({"dpkg-deb", "-c", deb.string()});
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const auto& file : kInstalledFiles) {
        EXPECT_NE(contents.out.find("./usr/" + file + "\n"), std::string::npos) << file;
    }
    RunResult depends = run_program({"dpkg-deb", "-f", deb.string(), "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    EXPECT_NE(depends.out.find("libx11-6"), std::string::npos) << depends.out;
}

}  // namespace

}  // namespace calorix
