// scripts/try, as a newcomer runs it (make try): calorix's window on the display in DISPLAY (here
// the test's Xvfb), on the made-up machine of the demo, which becomes the program's /sys in a
// private mount namespace: an unprivileged one where the system allows it, one as root otherwise,
// and a plain refusal when neither works.
#include "tests/e2e/session.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace calorix {

namespace {

namespace fs = std::filesystem;

// The made-up machine's nine sensors, in the order calorix lists them.
constexpr int kMadeUpSensors = 9;

// Whether some private mount namespace (unprivileged or as root) can put a tree over /sys here.
bool some_mount_namespace(std::string& why) {
    RunResult probe = run_program({"sh", "-c",
                                   "unshare --user --map-root-user --mount mount --bind /sys /sys 2>/dev/null || "
                                   "unshare --mount mount --bind /sys /sys"},
                                  {{}, {}, 10.0});
    why = "no private mount namespace is permitted here, neither unprivileged nor as root: " + probe.err;
    return probe.status == 0;
}

// One run of scripts/try on the build that holds the tested binary. On the way out the script is
// asked to end with SIGTERM, which it passes on to calorix before removing the machine.
struct TryRun {
    ChildProcess child;
    TryRun(const std::vector<std::string>& args, const std::string& path_first = "") {
        std::vector<std::string> argv = {"sh", std::string(CALORIX_SOURCE_DIR) + "/scripts/try",
                                         fs::path(calorix_binary()).parent_path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.unset_env = {"QUORVEL_THEME", "QUORVEL_ROUNDED", "QUORVEL_RENDER_MODE", "QUORVEL_NO_CACHE"};
        if (!path_first.empty()) options.set_env = {{"PATH", path_first + ":" + std::getenv("PATH")}};
        start_child(child, argv, options);
    }
    ~TryRun() {
        if (child.pid > 0 && !child.reaped) stop_child(child, SIGTERM);
    }
};

// A directory whose `unshare` refuses the namespaces named in `refused` ("user": any user
// namespace, "all": every one) and hands everything else to the real one.
struct RefusingUnshare {
    fs::path dir;
    explicit RefusingUnshare(const std::string& refused) {
        char pattern[] = "/tmp/calorix-unshare-XXXXXX";
        dir = mkdtemp(pattern);
        RunResult real = run_program({"sh", "-c", "command -v unshare"});
        std::string real_path = real.out.substr(0, real.out.find('\n'));
        std::ofstream script(dir / "unshare");
        script << "#!/bin/sh\n";
        if (refused == "all") {
            script << "echo 'unshare: unshare failed: Operation not permitted' >&2; exit 1\n";
        } else {
            script << "for a; do case \"$a\" in -U|-r|--user|--map-root-user)\n"
                      "    echo 'unshare: unshare failed: Operation not permitted' >&2; exit 1;; esac; done\n";
        }
        script << "exec '" << real_path << "' \"$@\"\n";
        script.close();
        chmod((dir / "unshare").c_str(), 0755);
    }
    ~RefusingUnshare() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

class TryTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_tolerant_x_error_handler();
        std::string why;
        if (!some_mount_namespace(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(wait_for_no_window(5.0)) << "a window of an earlier run is still there";
    }
    void TearDown() override { wait_for_no_window(5.0); }
};

TEST_F(TryTest, OpensTheWindowOnTheMadeUpMachineUntilCalorixQuits) {
    TryRun run({});
    ASSERT_GT(run.child.pid, 0);
    Display* display = test_display();
    Window window = wait_for_viewable_window(display, kTitle, 20.0);
    ASSERT_NE(window, 0u) << "no window titled '" << kTitle << "'; stderr: " << child_stderr(run.child);
    WindowProbe probe;
    ASSERT_TRUE(make_window_probe(display, window, probe));
    ASSERT_TRUE(wait_for_pixel_colour(probe, kColumnProbeX, kColumnProbeY, kSurface, 10.0)) << "no first frame";

    // The default choice ticks the first GPU, CPU and Motherboard sensor of the made-up machine
    // (this one has none of its own to show): three cards, each with the colour of its place in
    // the list: 0 "Example RTX 4070", 2 "k10temp Tctl", 5 "nct6798 SYSTIN".
    const int ticked[3] = {0, 2, 5};
    for (int k = 0; k < 3; ++k) {
        unsigned long swatch = 0;
        EXPECT_TRUE(wait_for_pixel_colour(probe, card_x(k) + 23, 115, kSensorColours[ticked[k]], 5.0, &swatch))
            << "card " << k << " shows " << std::hex << swatch;
    }
    EXPECT_EQ(probe.pixel(card_x(3) + 23, 115), kWhitePixel) << "a fourth card";

    // The sensor picker lists the nine sensors: the last row has its check square, no row follows.
    ASSERT_TRUE(click_at(probe, kPickerBoxX, kPickerBoxY));
    ASSERT_TRUE(wait_for_pixel_colour(probe, picker_check_x(), picker_check_y(0), kAccent, 5.0));
    EXPECT_EQ(probe.pixel(picker_check_x(), picker_check_y(kMadeUpSensors - 1)), kAccent);
    EXPECT_NE(probe.pixel(picker_check_x(), picker_check_y(kMadeUpSensors)), kAccent);

    // q in the window quits calorix, and with it the script, which says how it ran.
    ASSERT_TRUE(move_to(probe, 700, 500));
    ASSERT_EQ(run_xdotool({"key", "q"}).status, 0);
    ASSERT_TRUE(wait_child(run.child, 10.0)) << "the script did not end when calorix quit";
    EXPECT_EQ(run.child.result.status, 0) << run.child.result.err;
    EXPECT_NE(run.child.result.out.find("try: calorix on the made-up machine ("), std::string::npos)
        << run.child.result.out;
    EXPECT_TRUE(wait_for_no_window(5.0));
}

// The script ended from outside ends calorix too: no window is left behind.
TEST_F(TryTest, EndingTheScriptClosesTheWindow) {
    TryRun run({});
    ASSERT_GT(run.child.pid, 0);
    ASSERT_NE(wait_for_viewable_window(test_display(), kTitle, 20.0), 0u) << child_stderr(run.child);
    stop_child(run.child, SIGTERM);
    EXPECT_EQ(run.child.result.status, 143) << run.child.result.err;
    EXPECT_TRUE(wait_for_no_window(5.0)) << "calorix outlived the script";
}

struct NamespaceCase {
    const char* name;
    const char* refused;       // what the fake unshare refuses
    bool needs_root;           // the case is only open to root
    int status;                // of the script
    const char* said;          // a line the script prints (stdout or stderr)
    bool runs_calorix;         // whether calorix ran on the made-up machine
};

class TryNamespaces : public TryTest, public ::testing::WithParamInterface<NamespaceCase> {};

// Where user namespaces are refused, root still gets a plain mount namespace; where that is
// refused too, the script says why and what to do, and starts nothing.
TEST_P(TryNamespaces, FallBackToRootOrSayWhy) {
    const NamespaceCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "a mount namespace without a user namespace needs root";
    RefusingUnshare unshare(c.refused);
    TryRun run({"--selftest"}, unshare.dir.string());
    ASSERT_TRUE(wait_child(run.child, 30.0));
    const RunResult& result = run.child.result;
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_NE((result.out + result.err).find(c.said), std::string::npos) << result.out << result.err;
    const bool ran = result.out.find("sensors=9 ") != std::string::npos &&
                     result.out.find("\n[GPU] Example RTX 4070 ") != std::string::npos;
    EXPECT_EQ(ran, c.runs_calorix) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, TryNamespaces,
    ::testing::Values(
        NamespaceCase{"NoUserNamespace", "user", true, 0, "try: calorix on the made-up machine (root namespace)", true},
        NamespaceCase{"NoNamespace", "all", false, 1,
                      "try: cannot show the made-up machine here: it becomes calorix's /sys in a private mount\n"
                      "namespace, and this system gives neither an unprivileged one nor, to this user, one as root\n"
                      "(user namespace: unshare: unshare failed: Operation not permitted; root namespace: unshare: "
                      "unshare failed: Operation not permitted).\n"
                      "Run it as root (sudo make try)",
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace calorix
