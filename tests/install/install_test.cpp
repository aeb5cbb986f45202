// Installing calorix as a desktop program: the tree `cmake --install` lays out, the desktop entry,
// the man page, the copyright file, the Debian package and what lintian says of it, and the
// installed binary.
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
    "share/man/man1/calorix.1.gz",
    "share/doc/calorix/copyright",
    "share/doc/calorix/changelog.gz",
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

// The text of a file compressed with gzip; empty when it is not one.
std::string read_gzip(const fs::path& path) { return run_program({"gzip", "-dc", path.string()}).out; }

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
    fs::path page = installed("share/man/man1/calorix.1.gz");
    RunOptions options;
    options.set_env = {{"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", "0"}};
    RunResult man = run_program({"man", "--warnings", "-l", page.string()}, options);
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    std::string text = read_gzip(page);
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
    const std::string page = read_gzip(installed("share/man/man1/calorix.1.gz"));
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

// Debian wants the man page and the changelog compressed with gzip -9n: no name, no time stamp,
// the best compression (the third byte of the header's flags is 0, the ninth says "best").
TEST_F(InstallTest, ManPageAndChangelogAreCompressedWithoutNameOrTimeStamp) {
    ASSERT_EQ(install_->status, 0) << install_->err;
    for (const char* file : {"share/man/man1/calorix.1.gz", "share/doc/calorix/changelog.gz"}) {
        std::string head = read_file(installed(file)).substr(0, 10);
        ASSERT_EQ(head.size(), 10u) << file;
        EXPECT_EQ(head.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << file << ": not gzip";
        EXPECT_EQ(head[3], '\0') << file << ": has a name";
        EXPECT_EQ(head.substr(4, 4), std::string(4, '\0')) << file << ": has a time stamp";
        EXPECT_EQ(head[8], '\x02') << file << ": not compressed with -9";
    }
}

// The copyright file is in Debian's machine-readable format and carries the licence of LICENSE,
// every line of it: its copyright line as the Copyright field, its text indented as the
// licence's, an empty line as " .".
TEST_F(InstallTest, CopyrightFileIsMachineReadableAndCarriesTheLicence) {
    ASSERT_EQ(install_->status, 0) << install_->err;
    const std::string copyright = read_file(installed("share/doc/calorix/copyright"));
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                              "Upstream-Name: calorix\n\nFiles: *\nCopyright: 2026 calorix developers\nLicense: Expat\n",
                              0),
              0u)
        << copyright;
    std::istringstream licence(read_file(fs::path(CALORIX_SOURCE_DIR) / "LICENSE"));
    std::string line;
    int carried = 0;
    for (int skipped = 0; skipped < 4 && std::getline(licence, line); ++skipped) {
    }   // "MIT License", an empty line, the copyright line, an empty line
    std::size_t at = copyright.find("License: Expat\n") + 15;
    while (std::getline(licence, line)) {
        std::string expected = line.empty() ? " .\n" : " " + line + "\n";
        ASSERT_EQ(copyright.compare(at, expected.size(), expected), 0) << "LICENSE line: " << line;
        at += expected.size();
        ++carried;
    }
    EXPECT_EQ(at, copyright.size()) << "more after the licence";
    EXPECT_EQ(carried, 17);
}

// `make install` puts the program in place stripped, as the package holds it.
TEST(MakeInstallTest, InstallsTheProgramStripped) {
    TempDir root;
    RunOptions options;
    // The test's own make (if any) must not reach this one, nor its flags.
    options.unset_env = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "CMAKE_FLAGS"};
    options.timeout_seconds = 240;
    RunResult make = run_program({"make", "-C", CALORIX_SOURCE_DIR, "install", "BUILD=" + std::string(CALORIX_BUILD_DIR),
                                  "PREFIX=/usr", "DESTDIR=" + root.path.string()},
                                 options);
    ASSERT_EQ(make.status, 0) << make.out << make.err;
    const std::string binary = (root.path / "usr/bin/calorix").string();
    RunResult sections = run_program({"readelf", "--section-headers", "--wide", binary});
    ASSERT_EQ(sections.status, 0) << sections.err;
    EXPECT_NE(sections.out.find(" .text "), std::string::npos) << sections.out;
    EXPECT_EQ(sections.out.find(" .symtab "), std::string::npos) << "the installed calorix has its symbols";
    EXPECT_EQ(sections.out.find(" .debug_info "), std::string::npos) << "the installed calorix has debug information";
    EXPECT_EQ(run_program({binary, "--version"}).out, "calorix 2.1.0\n");
}

// Every file and link under `root`, relative to it, in order.
std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || entry.is_symlink()) files.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// `make uninstall` with the DESTDIR and prefix of `make install` removes every file it put there,
// and the program's own documentation folder; a file of another program in a shared folder stays.
TEST(MakeInstallTest, UninstallRemovesWhatInstallPut) {
    TempDir root;
    RunOptions options;
    options.unset_env = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "CMAKE_FLAGS"};
    options.timeout_seconds = 240;
    auto make = [&](const char* target) {
        return run_program({"make", "-C", CALORIX_SOURCE_DIR, target, "BUILD=" + std::string(CALORIX_BUILD_DIR),
                            "PREFIX=/usr", "DESTDIR=" + root.path.string()},
                           options);
    };
    const RunResult install = make("install");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    std::vector<std::string> expected;
    for (const std::string& file : kInstalledFiles) expected.push_back("usr/" + file);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(files_under(root.path), expected);
    const fs::path other = root.path / "usr/share/applications/other.desktop";
    std::ofstream(other) << "[Desktop Entry]\n";

    const RunResult uninstall = make("uninstall");
    ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
    EXPECT_EQ(files_under(root.path), std::vector<std::string>{"usr/share/applications/other.desktop"});
    EXPECT_FALSE(fs::exists(root.path / "usr/share/doc/calorix")) << "the program's documentation folder stayed";
    EXPECT_TRUE(fs::is_directory(root.path / "usr/share/doc")) << "a shared folder went";
}

// Two `make package` runs from one clone, each with a build tree of its own (one outside the
// clone, one inside it), give the same bytes: every time stamp is the last commit's, the archive's
// members are in one order, and no build path is inside. The package's binary is hardened as
// Debian's own are.
TEST(PackageReproducibility, TwoMakePackageRunsFromOneCloneGiveTheSameDeb) {
    TempDir dir;
    RunOptions options;
    options.unset_env = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "CMAKE_FLAGS", "SOURCE_DATE_EPOCH"};
    options.timeout_seconds = 600;
    const fs::path clone = dir.path / "clone";
    const RunResult cloned =
        run_program({"git", "clone", "--quiet", "--no-hardlinks", CALORIX_SOURCE_DIR, clone.string()}, options);
    ASSERT_EQ(cloned.status, 0) << cloned.err;
    std::vector<std::string> debs;
    for (const fs::path& build : {dir.path / "first", clone / "build"}) {
        const RunResult made = run_program(
            {"make", "-C", clone.string(), "package", "BUILD=" + build.string(), "JOBS=4"}, options);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        debs.push_back(read_file(build / "calorix_2.1.0_amd64.deb"));
        ASSERT_GT(debs.back().size(), 10000u) << build;
    }
    if (debs[0] != debs[1]) {
        std::size_t at = 0;
        while (at < debs[0].size() && at < debs[1].size() && debs[0][at] == debs[1][at]) ++at;
        ADD_FAILURE() << "the two packages differ from byte " << at;
    }

    // The archive's members and every file in it carry the commit's time.
    const std::string commit_time =
        run_program({"git", "-C", clone.string(), "log", "-1", "--format=%ct"}, options).out;
    ASSERT_FALSE(commit_time.empty());
    const fs::path deb = dir.path / "first/calorix_2.1.0_amd64.deb";
    const RunResult members = run_program({"ar", "tv", "-U", deb.string()});
    ASSERT_EQ(members.status, 0) << members.err;
    const RunResult tar = run_program({"sh", "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -t -v --full-time --utc", deb.string()});
    ASSERT_EQ(tar.status, 0) << tar.err;
    const std::string stamp =
        run_program({"date", "-u", "-d", "@" + commit_time.substr(0, commit_time.size() - 1), "+%Y-%m-%d %H:%M:%S"}).out;
    ASSERT_FALSE(stamp.empty());
    std::istringstream lines(tar.out);
    int files = 0;
    for (std::string line; std::getline(lines, line); ++files) {
        EXPECT_NE(line.find(" " + stamp.substr(0, stamp.size() - 1) + " "), std::string::npos) << line;
    }
    EXPECT_GT(files, 6);
    EXPECT_EQ(run_program({"sh", "-c", "ar tv \"$0\" | sed 's/.* \\([^ ]*\\)$/\\1/'", deb.string()}).out,
              "debian-binary\ncontrol.tar.gz\ndata.tar.gz\n");

    // No path of either build tree or of the clone in the binary.
    const fs::path unpacked = dir.path / "unpacked";
    ASSERT_EQ(run_program({"dpkg-deb", "-x", deb.string(), unpacked.string()}).status, 0);
    const std::string binary = read_file(unpacked / "usr/bin/calorix");
    ASSERT_GT(binary.size(), 10000u);
    EXPECT_EQ(binary.find(dir.path.string()), std::string::npos) << "a build path in the binary";

    // Hardened: relocations bound at start, fortified calls, a stack protector.
    const std::string dynamic = run_program({"readelf", "--dynamic", "--wide", (unpacked / "usr/bin/calorix").string()}).out;
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    const std::string symbols = run_program({"readelf", "--dyn-syms", "--wide", (unpacked / "usr/bin/calorix").string()}).out;
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos);
    EXPECT_NE(symbols.find("_chk@"), symbols.find("__stack_chk_fail@")) << "no fortified function";
}

// The package built from the build tree, once for the binary, in a directory of its own.
class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = new TempDir();
        RunOptions options;
        options.timeout_seconds = 240;
        cpack_ = new RunResult(run_program({"cpack", "-G", "DEB", "--config",
                                            std::string(CALORIX_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                                            out_->path.string()},
                                           options));
        deb_ = new fs::path();
        for (const auto& entry : fs::directory_iterator(out_->path)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("calorix_", 0) == 0 && entry.path().extension() == ".deb") *deb_ = entry.path();
        }
    }
    static void TearDownTestSuite() {
        delete deb_;
        delete cpack_;
        delete out_;
    }
    void SetUp() override {
        ASSERT_EQ(cpack_->status, 0) << cpack_->out << cpack_->err;
        ASSERT_FALSE(deb_->empty()) << "no calorix_*.deb in " << out_->path;
    }

    static TempDir* out_;
    static RunResult* cpack_;
    static fs::path* deb_;
};

TempDir* PackageTest::out_ = nullptr;
RunResult* PackageTest::cpack_ = nullptr;
fs::path* PackageTest::deb_ = nullptr;

TEST_F(PackageTest, DebianPackageHoldsTheInstalledFilesAndDependsOnLibX11) {
    RunResult contents = run_program({"dpkg-deb", "-c", deb_->string()});
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const auto& file : kInstalledFiles) {
        EXPECT_NE(contents.out.find("./usr/" + file + "\n"), std::string::npos) << file;
    }
    RunResult depends = run_program({"dpkg-deb", "-f", deb_->string(), "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    EXPECT_NE(depends.out.find("libx11-6"), std::string::npos) << depends.out;
}

// Debian's own checks find neither an error nor a warning in the package (what lintian prints
// goes to standard output, one line a finding; its standard error only says it runs as root).
TEST_F(PackageTest, LintianReportsNoErrorAndNoWarning) {
    RunOptions options;
    options.timeout_seconds = 240;
    RunResult lintian = run_program({"lintian", "--fail-on", "error,warning", deb_->string()}, options);
    ASSERT_NE(lintian.status, 127) << "lintian is not installed (scripts/install-deps test)";
    EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
    EXPECT_EQ(lintian.out, "");
}

// With its notes and pedantic checks too, lintian finds only the compiler's note in the binary
// (the .comment section the C runtime's own objects bring): nothing about hardening. A tree built
// without the hardening flags (the sanitizer build, never packaged for users) cannot show that.
TEST_F(PackageTest, LintianNotesNothingButTheCompilersComment) {
    if (!CALORIX_HARDENED) GTEST_SKIP() << "this build tree is not hardened (sanitizer or unoptimised build)";
    RunOptions options;
    options.timeout_seconds = 240;
    RunResult lintian = run_program({"lintian", "-I", "--pedantic", deb_->string()}, options);
    ASSERT_NE(lintian.status, 127) << "lintian is not installed (scripts/install-deps test)";
    EXPECT_EQ(lintian.out, "I: calorix: binary-has-unneeded-section .comment [usr/bin/calorix]\n");
}

}  // namespace

}  // namespace calorix
