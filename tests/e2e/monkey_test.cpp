// A monkey at the mouse and keyboard: thousands of random presses with buttons 1 to 5, drags (also
// out of the window), wheel turns, pointer motion and keys other than Esc and q, sent through the
// X server (xdotool, XTest) into calorix running on 24 sensors with changing readings at
// --interval 0.25. Afterwards q must still quit with status 0 and nothing on standard error; in the
// AddressSanitizer build that also means no sanitizer report and no leak at exit.
//
// CALORIX_MONKEY_EVENTS sets the number of events (2,000 by default; make stress uses 10,000),
// CALORIX_MONKEY_SEED repeats a run: the seed is printed at the start and named in every failure.
#include "tests/e2e/calorix_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace calorix {

using namespace reliability;

namespace {

int env_int(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// The seed from CALORIX_MONKEY_SEED (decimal, 0 to 4294967295), else a random one. False when the
// variable holds anything else.
bool monkey_seed(unsigned& seed) {
    const char* text = std::getenv("CALORIX_MONKEY_SEED");
    if (text == nullptr || *text == '\0') {
        seed = std::random_device{}();
        return true;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || *text == '-' || value > std::numeric_limits<unsigned>::max()) return false;
    seed = static_cast<unsigned>(value);
    return true;
}

// Keys a user might hit; Esc and q quit and are left out. Shift+q gives "Q", which must not quit.
constexpr const char* kKeys[] = {"a", "z", "1", "space", "Return", "Tab", "BackSpace", "Left", "Right", "Up",
                                 "Down", "F1", "shift+q", "ctrl+a", "Shift_L", "KP_Enter", "Delete", "Home"};

class Monkey {
public:
    Monkey(unsigned seed, const WindowProbe& probe) : rng_(seed), probe_(probe) {}

    // Appends one random event (a drag counts its moves) to `args`; gives how many events it made.
    int add_event(std::vector<std::string>& args) {
        const int kind = pick(0, 99);
        if (kind < 45) {
            move(args, point());
            press_and_release(args, button());
            return 1;
        }
        if (kind < 62) {
            // A drag, mostly over the sliders' rows, with moves that may leave the window.
            int x = pick(20, 320);
            int y = pick(0, 1) == 0 ? pick(306, 352) : pick(398, 444);
            if (pick(0, 3) == 0) {
                x = pick(0, 1179);
                y = pick(0, 759);
            }
            move(args, {x, y});
            args.insert(args.end(), {"mousedown", "1"});
            const int moves = pick(1, 8);
            for (int i = 0; i < moves; ++i) move(args, {pick(-200, 1380), pick(-100, 860)});
            args.insert(args.end(), {"mouseup", "1"});
            return moves + 2;
        }
        if (kind < 80) {
            move(args, point());
            return 1;
        }
        if (kind < 90) {
            // The wheel, over the sliders more often than not.
            move(args, pick(0, 1) == 0 ? Point{pick(36, 288), pick(0, 1) == 0 ? pick(312, 348) : pick(404, 440)}
                                       : point());
            press_and_release(args, pick(4, 5));
            return 1;
        }
        // Keys go to the window under the pointer: keep it inside.
        move(args, point());
        args.insert(args.end(), {"key", "--delay", "0", kKeys[pick(0, std::size(kKeys) - 1)]});
        return 1;
    }

private:
    struct Point {
        int x, y;
    };

    // xdotool's "click" pauses 100 ms after each click; separate press and release do not.
    static void press_and_release(std::vector<std::string>& args, int button) {
        args.insert(args.end(), {"mousedown", std::to_string(button), "mouseup", std::to_string(button)});
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Anywhere in the window, with extra weight on the control column and on the strip where the
    // panels' graph-style drop-downs sit.
    Point point() {
        const int where = pick(0, 99);
        if (where < 45) return {pick(0, 1179), pick(0, 759)};
        if (where < 85) return {pick(20, 320), pick(92, 759)};
        return {pick(960, 1170), pick(240, 700)};
    }

    int button() {
        const int b = pick(0, 9);
        if (b < 6) return 1;
        if (b < 8) return pick(2, 3);
        return pick(4, 5);
    }

    // The pointer stays on the 1280 x 1024 screen; outside the window only during a drag.
    void move(std::vector<std::string>& args, Point p) {
        const int x = std::clamp(probe_.origin_x + p.x, 0, 1279);
        const int y = std::clamp(probe_.origin_y + p.y, 0, 1023);
        args.insert(args.end(), {"mousemove", std::to_string(x), std::to_string(y)});
    }

    std::mt19937 rng_;
    WindowProbe probe_;
};

}  // namespace

TEST(Monkey, RandomInputThenCleanQuit) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    const int events = env_int("CALORIX_MONKEY_EVENTS", 2000);
    unsigned seed = 0;
    ASSERT_TRUE(monkey_seed(seed)) << "CALORIX_MONKEY_SEED must be a number from 0 to 4294967295, not '"
                                   << std::getenv("CALORIX_MONKEY_SEED") << "'";
    // Every failure below names the seed that repeats the run.
    SCOPED_TRACE("monkey seed " + std::to_string(seed) + ": CALORIX_MONKEY_SEED=" + std::to_string(seed) +
                 " repeats this run");

    // The seed also picks the start-up options, so runs cover themes and layouts.
    std::mt19937 setup(seed);
    static constexpr const char* kThemeChoice[] = {"", "", "nord", "github-light", "dracula"};
    static constexpr const char* kLayouts[] = {"stacked", "grid", "overlay"};
    const std::string theme = kThemeChoice[setup() % std::size(kThemeChoice)];
    const std::string layout = kLayouts[setup() % std::size(kLayouts)];
    const bool all_sensors = setup() % 2 == 0;
    std::printf("monkey: %d events, seed %u (CALORIX_MONKEY_SEED=%u repeats it), theme '%s', layout %s, %s\n", events,
                seed, seed, theme.c_str(), layout.c_str(), all_sensors ? "all sensors" : "default sensors");
    std::fflush(stdout);
    RecordProperty("seed", static_cast<int>(seed));

    SysfsFixture sysfs;
    const GeneratedInputs inputs = add_generated_hwmon_inputs(sysfs, 23);
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));   // 24 sensors with the GPU
    CalorixRun run;
    CalorixLaunch launch;
    launch.sysfs_root = sysfs.root();
    launch.gpu_tool = &tool;
    launch.args = {"--interval", "0.25", "--layout", layout};
    if (all_sensors) launch.args.insert(launch.args.end(), {"--sensors", "all"});
    if (!theme.empty()) launch.args.insert(launch.args.end(), {"--theme", theme});
    ASSERT_TRUE(start_calorix(run, launch));

    Monkey monkey(seed, run.probe);
    int sent = 0;
    int step = 1;
    while (sent < events) {
        std::vector<std::string> args;
        for (int batch = 0; batch < 50 && sent < events;) {
            const int n = monkey.add_event(args);
            batch += n;
            sent += n;
        }
        RunResult xdotool = run_xdotool(args);
        ASSERT_EQ(xdotool.status, 0) << "xdotool failed: " << xdotool.err;
        ASSERT_TRUE(still_running(run)) << "calorix ended after " << sent << " events, status "
                                        << run.child.result.status << ", stderr:\n"
                                        << run.child.result.err;
        ASSERT_TRUE(write_generated_readings(inputs, step++));
    }
    // The events may still be queued at the program; q comes after them.
    expect_clean_quit(run, true, 60.0 + events / 50.0);
}

}  // namespace calorix
