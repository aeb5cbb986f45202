// The built program's start-up as a user meets it: command lines and environments, and exactly
// what comes out on standard output and error, with the exit status.
//
// Outcomes are observed without a window: --help, --version, the listing and the errors end the
// run before the display is opened, and --selftest runs against an empty /sys (a private mount
// namespace) with no GPU tool on PATH, so its report does not depend on this machine.
#include <gtest/gtest.h>

#include "tests/support/expected_theme_listing.h"
#include "tests/support/run_binary.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace calorix {

namespace {

namespace fs = std::filesystem;

// What the user reads at --help (the theme listing is in expected_theme_listing.h).
constexpr const char* kUsage =
    "calorix [--theme NAME] [--interval SECONDS] [--graph line|bars|both]\n"
    "                    [--layout stacked|grid|overlay] [--sensors gpu,cpu,motherboard,other,all] [--selftest]\n"
    "Dropdown array selects sensors; slider sets update interval (0.25-10s).\n";

// Walks PATH left to right and returns the first entry that holds `name`, or an empty string when
// none does. Only existence is tested, not execute permission. An unset PATH falls back to
// /usr/bin:/bin, while an empty entry gives a bare relative name, looked up in the current
// directory.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // `<=` lets a trailing empty entry be tried: for "/a:" the second pass starts at 3, equal to
    // the size, finds no colon and sets end to 3; start then becomes 4 and the loop ends.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        // With an error code, a directory that cannot be examined counts as not holding the tool
        // instead of throwing.
        std::error_code ec;
        if (!candidate.empty() && fs::exists(candidate, ec)) return candidate.string();
        start = end + 1;
    }
    return {};
}

// A temporary directory with an empty fixture to stand in for /sys and a bin/ holding only the
// tools the namespace wrapper needs, so PATH lacks nvidia-smi.
struct Sandbox {
    fs::path root;
    // Empty when the sandbox is usable; each test asserts this before running a case, so the
    // reason appears in the failure message.
    std::string why_not;

    Sandbox() {
        // A writable array, because mkdtemp replaces the X's in place with the name it created.
        char pattern[] = "/tmp/calorix-startup-XXXXXX";
        if (!mkdtemp(pattern)) {
            why_not = "mkdtemp failed";
            return;
        }
        // Set only once the directory exists, and before it is filled: after a failed mkdtemp the
        // destructor has nothing to remove, and after a missing tool it still removes the partly
        // built tree.
        root = pattern;
        fs::create_directories(root / "sys");
        fs::create_directories(root / "bin");
        for (const char* tool : {"sh", "mount", "unshare"}) {
            std::string found = find_on_path(tool);
            if (found.empty()) {
                why_not = std::string("no ") + tool + " on PATH";
                return;
            }
            // Links keep the tools at their real location, and remove_all deletes the links
            // without following them to their targets.
            fs::create_symlink(found, root / "bin" / tool);
        }
    }
    // A copy would share the directory, and whichever object died first would delete it under the
    // other.
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() {
        // An exception leaving a destructor would terminate the test program, so a failed clean-up
        // is ignored.
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    std::string bin() const { return (root / "bin").string(); }
    std::string sys() const { return (root / "sys").string(); }
};

// One run and its complete expected result: both streams are compared whole, so an empty `out` or
// `err` demands silence there. `args` leaves out the program name, which with_binary puts in
// front.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;   // QUORVEL_* set for this run
    std::string out;
    std::string err;
    int status;
};

// The toolkit's variables are cleared so the caller's environment does not leak into a case.
RunOptions options_for(const Case& c, const Sandbox& sandbox) {
    RunOptions options;
    options.unset_env = {"QUORVEL_THEME", "QUORVEL_RENDER_MODE", "QUORVEL_ROUNDED", "QUORVEL_NO_CACHE"};
    options.set_env = c.env;
    // The case's own variables go in first and PATH is appended to them. A case that sets
    // QUORVEL_THEME has that name in unset_env too, so its value must survive the clearing.
    options.set_env.emplace_back("PATH", sandbox.bin());
    options.timeout_seconds = 10;
    return options;
}

// Uses EXPECT rather than ASSERT, so one run reports every mismatch and the remaining cases still
// execute; the trace names the case that failed.
void expect_outcome(const Case& c, const RunResult& result) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

std::vector<std::string> with_binary(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {calorix_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Cases that end before discovery: help, version, the listing and the option errors.
TEST(StartupBlackBox, OptionPassesEndTheRunInOrderWithExactTexts) {
    Sandbox sandbox;
    ASSERT_EQ(sandbox.why_not, "");
    const std::string usage = kUsage;
    const std::string version = "calorix 2.1.0\n";
    const std::string themes = kExpectedThemeListing;
    const std::string want = " (want immediate|dirty|retained)\n";
    const std::string needs = "error: --render-mode needs immediate|dirty|retained\n";
    // The same listing serves two outcomes: after an unknown name it follows the error line on
    // standard error with status 2, while a bare --theme prints it alone on standard output with
    // status 0.
    const auto unknown = [&](const std::string& name) { return "error: unknown theme '" + name + "'\n" + themes; };

    // Several cases hold two competing options to pin down which wins. With --theme=nope
    // --render-mode x --help, only the 'x' error appears: the theme is not reported and no usage
    // is printed. A missing theme name is told by the double dash: --interval after --theme yields
    // the listing, but -x is taken as a name and rejected.
    const Case cases[] = {
        {"--help", {"--help"}, {}, usage, "", 0},
        {"-h", {"-h"}, {}, usage, "", 0},
        {"--version", {"--version"}, {}, version, "", 0},
        {"version before help", {"--version", "--help"}, {}, version, "", 0},
        {"help ends the self-test run", {"--selftest", "--help"}, {}, usage, "", 0},
        // Render-mode options come first of all.
        {"render mode without value", {"--render-mode"}, {}, "", needs, 2},
        {"render mode empty attached value", {"--render-mode="}, {}, "", "error: invalid --render-mode ''" + want, 2},
        {"render mode value is case-sensitive", {"--render-mode", "Dirty"}, {}, "",
         "error: invalid --render-mode 'Dirty'" + want, 2},
        {"render-mode error before --help", {"--help", "--render-mode=bogus"}, {}, "",
         "error: invalid --render-mode 'bogus'" + want, 2},
        {"render-mode error before theme error", {"--theme=nope", "--render-mode", "x", "--help"}, {}, "",
         "error: invalid --render-mode 'x'" + want, 2},
        {"first render-mode failure is reported", {"--render-mode", "bad", "--render-mode"}, {}, "",
         "error: invalid --render-mode 'bad'" + want, 2},
        {"valid render modes are taken out", {"--render-mode", "dirty", "--prerender", "--render-mode=immediate", "--help"},
         {}, usage, "", 0},
        {"render-mode option beside a bogus environment", {"--render-mode", "nope"}, {{"QUORVEL_RENDER_MODE", "dirty"}},
         "", "error: invalid --render-mode 'nope'" + want, 2},
        {"bogus environment render mode is silent", {"--version"}, {{"QUORVEL_RENDER_MODE", "bogus"}}, version, "", 0},
        // Theme options next.
        {"--theme alone lists the themes", {"--theme"}, {}, themes, "", 0},
        {"--theme last, after --selftest", {"--selftest", "--theme"}, {}, themes, "", 0},
        {"--theme followed by an option", {"--theme", "--interval", "2", "--help"}, {}, themes, "", 0},
        {"unknown theme before --selftest and --help", {"--theme", "nope", "--selftest", "--help"}, {}, "",
         unknown("nope"), 2},
        {"single-dash name", {"--theme", "-x"}, {}, "", unknown("-x"), 2},
        {"theme names are case-sensitive", {"--theme=GitHub-Dark", "--version"}, {}, "", unknown("GitHub-Dark"), 2},
        {"empty attached theme", {"--theme=", "--help"}, {}, "", unknown(""), 2},
        {"empty attached theme wins over an earlier one", {"--theme=nord", "--theme=", "--version"}, {}, "",
         unknown(""), 2},
        {"theme options never reach the walk", {"--theme", "nord", "--help"}, {}, usage, "", 0},
        {"theme error after help in the list", {"--help", "--theme", "nope"}, {}, "", unknown("nope"), 2},
        {"environment theme read when none is named", {"--help"}, {{"QUORVEL_THEME", "nope"}}, "", unknown("nope"), 2},
        {"environment theme not read when one is named", {"--theme", "nord", "--help"}, {{"QUORVEL_THEME", "nope"}},
         usage, "", 0},
        {"environment theme not read when the value is missing", {"--theme", "--help"}, {{"QUORVEL_THEME", "nope"}},
         themes, "", 0},
        {"empty environment theme", {"--version"}, {{"QUORVEL_THEME", ""}}, version, "", 0},
        {"valid environment theme", {"--version"}, {{"QUORVEL_THEME", "gruvbox-dark"}, {"QUORVEL_ROUNDED", "off"}},
         version, "", 0},
    };
    for (const Case& c : cases) expect_outcome(c, run_program(with_binary(c.args), options_for(c, sandbox)));
}

// Cases that reach the self-test, with no sensor to find.
TEST(StartupBlackBox, SelftestRunsWithTheSettingsLeftByThePasses) {
    std::string why;
    // Without the private mount the self-test would read the machine's real /sys and the expected
    // zero counts could fail, so the test is skipped, with the reason.
    if (!can_use_mount_namespace(why)) GTEST_SKIP() << why;
    Sandbox sandbox;
    ASSERT_EQ(sandbox.why_not, "");
    const auto report = [](const char* header) {
        return std::string(header) + "\ncategories gpu=0 cpu=0 motherboard=0\n";
    };
    // Intervals are held to 0.25-10: 30 reports 10.00, and --help, swallowed as the value of
    // --interval, reports 0.25 instead of printing usage. The layout value GRID is accepted in
    // capitals, unlike theme and render-mode values. All cases expect status 1 along with zero
    // sensors.
    const Case cases[] = {
        {"defaults", {"--selftest"}, {}, report("sensors=0 interval=1.00 graph=2 layout=stacked"), "", 1},
        {"a theme and the self-test", {"--theme", "nord", "--selftest"}, {},
         report("sensors=0 interval=1.00 graph=2 layout=stacked"), "", 1},
        {"toolkit options anywhere",
         {"--interval=2.5", "--render-mode", "dirty", "--selftest", "--theme=github-light", "--layout", "GRID",
          "--prerender", "--graph", "bars"},
         {{"QUORVEL_THEME", "nope"}}, report("sensors=0 interval=2.50 graph=1 layout=grid"), "", 1},
        {"--help as an interval value", {"--interval", "--help", "--selftest", "--overlay"}, {},
         report("sensors=0 interval=0.25 graph=2 layout=overlay"), "", 1},
        {"clamped interval, environment theme", {"--update-interval", "30", "--selftest"}, {{"QUORVEL_THEME", "nord"}},
         report("sensors=0 interval=10.00 graph=2 layout=stacked"), "", 1},
    };
    for (const Case& c : cases) {
        // The wrapper command runs under the sandbox's PATH as well, which is why bin/ links sh,
        // mount and unshare.
        expect_outcome(c, run_program(with_fixture_as_sys(sandbox.sys(), with_binary(c.args)), options_for(c, sandbox)));
    }
}

TEST(StartupBlackBox, WithoutADisplayTheRunEndsWithStatusOne) {
    Sandbox sandbox;
    ASSERT_EQ(sandbox.why_not, "");
    // Neither case names an option that ends the run early, so both get as far as opening the
    // display; a valid theme and render mode add no output of their own.
    const Case cases[] = {
        {"no options", {}, {}, "", "no display\n", 1},
        {"with a theme", {"--theme", "nord", "--render-mode", "dirty"}, {}, "", "no display\n", 1},
    };
    for (const Case& c : cases) {
        RunOptions options = options_for(c, sandbox);
        // options_for leaves DISPLAY alone, so it is removed here; otherwise a caller's running X
        // server would let the window open.
        options.unset_env.push_back("DISPLAY");
        expect_outcome(c, run_program(with_binary(c.args), options));
    }
}

}  // namespace

}  // namespace calorix
