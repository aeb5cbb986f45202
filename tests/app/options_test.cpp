// calorix's own options, the self-test report and the start-up passes, in process.
#include <gtest/gtest.h>

#include "app/options.h"
#include "app/selftest.h"
#include "app/startup.h"
#include "tests/support/captured_io.h"
#include "tests/support/toolkit_reset.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <optional>
#include <string>
#include <vector>

namespace calorix {

namespace {

// Checks the option code from the inside out: reading one option's value, walking a whole command
// line into settings, and running the complete start-up sequence, with the self-test report
// compared as exact text beside them. The table-driven tests give each row its own settings and
// captured stream, so rows cannot affect one another. The start-up tests also change the toolkit's
// process-wide theme, rounded style and render mode, so their fixture resets those around each
// test. The usage text is spelled out again here, so a change to the program's wording has to be
// repeated in this literal.
const char* const kUsage =
    "calorix [--theme NAME] [--interval SECONDS] [--graph line|bars|both]\n"
    "                    [--layout stacked|grid|overlay] [--sensors gpu,cpu,motherboard,other,all] [--selftest]\n"
    "Dropdown array selects sensors; slider sets update interval (0.25-10s).\n";

// Puts the program name at index 0, so the tables list what follows it: {"--grid"} becomes
// {"calorix", "--grid"}. The vector is taken by value, which leaves the caller's row untouched by
// the insert.
std::vector<std::string> command(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "calorix");
    return rest;
}

// Compares field by field with EXPECT, so one mismatch does not hide the next. A field added to
// AppSettings goes unchecked until it gets a line here. A NaN interval fails the comparison, since
// NaN equals nothing.
void expect_settings(const AppSettings& got, const AppSettings& want) {
    EXPECT_DOUBLE_EQ(got.interval, want.interval);
    EXPECT_EQ(got.graph_mode, want.graph_mode);
    EXPECT_EQ(got.layout, want.layout);
    EXPECT_EQ(got.sensor_filter, want.sensor_filter);
    EXPECT_EQ(got.selftest, want.selftest);
}

// One call of option_value. Here args holds the program name too, so index 1 is the first real
// argument.
struct ValueCase {
    std::vector<std::string> args;
    std::size_t index;
    const char* name;
    // An empty string stands both for an empty value and for no value at all; index_after is what
    // separates "--graph" "" (1 to 2) from a trailing "--graph" (1 to 1).
    std::string value;
    // One more than index when the following argument was used up as the value, otherwise equal to
    // index.
    std::size_t index_after;
};

// The name has to match in full, so "--graphs" and "--grap" yield nothing and leave the index
// alone. The text splits at the first equals sign after the name: "--graph==x" gives "=x". With
// "--graph=" the value is empty and the "bars" behind it is not taken instead.
TEST(OptionValue, TakesTheNextArgumentOrTheTextAfterEquals) {
    const std::string p = "calorix";
    const ValueCase cases[] = {
        {{p, "--graph", "bars"}, 1, "--graph", "bars", 2},
        {{p, "--graph", "-x"}, 1, "--graph", "-x", 2},              // taken whatever it looks like
        {{p, "--graph", "--selftest"}, 1, "--graph", "--selftest", 2},
        {{p, "--graph", ""}, 1, "--graph", "", 2},                  // empty, but used up
        {{p, "--graph"}, 1, "--graph", "", 1},                      // last argument
        {{p, "--graph=bars"}, 1, "--graph", "bars", 1},
        {{p, "--graph=", "bars"}, 1, "--graph", "", 1},
        {{p, "--graph==x"}, 1, "--graph", "=x", 1},
        {{p, "--graph=a=b"}, 1, "--graph", "a=b", 1},
        {{p, "--graphs", "bars"}, 1, "--graph", "", 1},
        {{p, "--grap", "bars"}, 1, "--graph", "", 1},
        {{p, "-graph=bars"}, 1, "--graph", "", 1},
        {{p, "x", "--graph", "line"}, 2, "--graph", "line", 3},
    };
    for (const ValueCase& c : cases) {
        // A copy, because option_value moves the index it is given and the row's starting value is
        // const.
        std::size_t index = c.index;
        const std::string arg = c.args[index];
        EXPECT_EQ(option_value(arg, index, c.args, c.name), c.value) << arg;
        // Depends on the call above having run: a wrong index here would make the walk skip an
        // argument or read a value as an option.
        EXPECT_EQ(index, c.index_after) << arg;
    }
}

// One command line and what the walk leaves behind. The last two members have defaults, so rows
// where the walk reaches its end without printing can omit them.
struct WalkCase {
    std::vector<std::string> args;   // after the program name
    // Also checked when the walk stops early: "--grid --version --overlay" ends with Grid, because
    // --overlay is not reached.
    AppSettings settings;            // the settings after the walk
    // Empty means the program goes on; 0 means the help or version text was printed and the run is
    // over.
    std::optional<int> status = std::nullopt;
    const char* out = "";
};

// Options apply from left to right, the later one winning, and an empty value leaves the setting
// as it was. For "--interval" "" "3" the empty string is consumed, then 3 matches no option, so
// the interval stays at its default. An unknown --graph word is different from an empty one: after
// "--graph line", the word "--selftest" turns the mode to Both, while "--graph=" keeps Line.
TEST(WalkAppOptions, AppliesTheOptionTableInItsOrder) {
    const AppSettings d;   // defaults
    // This and the next three helpers name one field and leave the others at their defaults, so a
    // row also asserts that its option changed nothing else.
    const auto with_interval = [](double seconds) { return AppSettings{.interval = seconds}; };
    const auto with_graph = [](GraphMode mode) { return AppSettings{.graph_mode = mode}; };
    const auto with_layout = [](LayoutMode layout) { return AppSettings{.layout = layout}; };
    const auto with_filter = [](const char* filter) { return AppSettings{.sensor_filter = filter}; };
    const AppSettings selftest{.selftest = true};
    const WalkCase cases[] = {
        {{}, d},
        // --interval and --update-interval: atof, then held to 0.25..10.
        {{"--interval", "0.1"}, with_interval(0.25)},
        {{"--interval", "30"}, with_interval(10)},
        {{"--interval", "abc"}, with_interval(0.25)},
        {{"--interval", "nan"}, with_interval(0.25)},
        {{"--interval", "-inf"}, with_interval(0.25)},
        {{"--interval", "inf"}, with_interval(10)},
        {{"--interval", "1e999"}, with_interval(10)},
        {{"--interval", "-3"}, with_interval(0.25)},
        {{"--interval", "0.25"}, with_interval(0.25)},
        {{"--interval", "0.26"}, with_interval(0.26)},
        {{"--interval", "9.99"}, with_interval(9.99)},
        {{"--interval", "10"}, with_interval(10)},
        {{"--interval", "2abc"}, with_interval(2)},
        {{"--interval=2.5"}, with_interval(2.5)},
        {{"--update-interval", "3"}, with_interval(3)},
        {{"--update-interval=4"}, with_interval(4)},
        {{"--interval"}, d},                                          // trailing: not given
        {{"--interval", "5", "--interval"}, with_interval(5)},
        {{"--interval="}, d},
        {{"--interval", "", "3"}, d},                                 // "" is used up, 3 is skipped
        {{"--interval", "", "--grid"}, with_layout(LayoutMode::Grid)},
        {{"--interval=", "--grid"}, with_layout(LayoutMode::Grid)},
        {{"--update-interval", "3", "--interval", "2"}, with_interval(2)},
        {{"--intervalx", "3"}, d},
        {{"--interval", "--help"}, with_interval(0.25)},              // --help is the value
        // --graph: exact words.
        {{"--graph", "bars"}, with_graph(GraphMode::Bars)},
        {{"--graph", "line"}, with_graph(GraphMode::Line)},
        {{"--graph=line"}, with_graph(GraphMode::Line)},
        {{"--graph", "BARS"}, with_graph(GraphMode::Both)},
        {{"--graph", "line", "--graph", "both"}, with_graph(GraphMode::Both)},
        {{"--graph", "line", "--graph="}, with_graph(GraphMode::Line)},
        {{"--graph", "--selftest"}, d},                               // no self-test: it was the value
        {{"--graph", "line", "--graph", "--selftest"}, with_graph(GraphMode::Both)},
        // --layout: lower-cased; then the flags.
        {{"--layout", "GRID"}, with_layout(LayoutMode::Grid)},
        {{"--layout=Overlay"}, with_layout(LayoutMode::Overlay)},
        {{"--layout", "bogus", "--sensors", "x"}, AppSettings{.sensor_filter = "x"}},
        {{"--grid", "--layout", "stacked"}, with_layout(LayoutMode::Stacked)},
        {{"--layout", "stacked", "--overlay"}, with_layout(LayoutMode::Overlay)},
        {{"--grid", "--layout="}, with_layout(LayoutMode::Grid)},
        {{"--overlay", "--separate"}, with_layout(LayoutMode::Stacked)},
        {{"--grid", "--stacked"}, with_layout(LayoutMode::Stacked)},
        {{"--overlay", "--grid"}, with_layout(LayoutMode::Grid)},
        {{"--grid=1", "--overlay=yes", "--Grid"}, d},
        // --sensors: lower-cased, replaces the whole filter.
        {{"--sensors", "ALL"}, with_filter("all")},
        {{"--sensors=GPU,Cpu"}, with_filter("gpu,cpu")},
        {{"--sensors="}, d},
        {{"--sensors", "--grid"}, with_filter("--grid")},
        // Arguments that match no row.
        {{"--selftest=1", "-v", "--Help", "-help", "--versions", "x"}, d},
        // The run ends inside the walk.
        {{"--selftest", "--help"}, selftest, 0, kUsage},
        {{"-h", "--version"}, d, 0, kUsage},
        {{"--version", "--help"}, d, 0, "calorix 2.1.0\n"},
        {{"--grid", "--version", "--overlay"}, with_layout(LayoutMode::Grid), 0, "calorix 2.1.0\n"},
        {{"--selftest"}, selftest},
        {{"--selftest", "--interval", "2", "--graph", "bars", "--layout", "overlay", "--sensors", "Other"},
         AppSettings{.interval = 2,
                     .graph_mode = GraphMode::Bars,
                     .layout = LayoutMode::Overlay,
                     .sensor_filter = "other",
                     .selftest = true}},
    };
    for (const WalkCase& c : cases) {
        // Brackets keep an empty argument visible in a failure message: "--interval" "" reads as
        // [--interval] [].
        std::string trace;
        for (const std::string& a : c.args) trace += "[" + a + "] ";
        // Failures inside expect_settings report that helper's lines, which are the same for all
        // rows; the trace tells which row failed.
        SCOPED_TRACE(trace);
        AppSettings settings;
        CapturedStream out;
        // Has to come before the two checks below, since this call fills both the stream and the
        // settings.
        EXPECT_EQ(walk_app_options(command(c.args), settings, out.file), c.status);
        // Rows that give no text expect an empty stream, so stray output from an ordinary option
        // fails too.
        EXPECT_EQ(out.text(), c.out);
        expect_settings(settings, c.settings);
    }
}

// Builds a sensor without discovery. With from_tool set, the report is expected to print
// "nvidia-smi" in place of the path.
Sensor sensor(const char* name, SensorCategory category, double value, const char* path, bool from_tool = false) {
    Sensor s;
    s.name = name;
    s.category = category;
    s.value = value;
    s.path = path;
    s.from_nvidia_smi = from_tool;
    return s;
}

// The category figures are flags, not counts: two CPU sensors still give cpu=1. Temperatures are
// rounded to one decimal, so 51.26 prints as 51.3 and 38.04 as 38.0. A sensor without a reading is
// listed with -999.0. The "%s" in one name must come out literally, which fails if a name is ever
// used as a format string.
TEST(SelftestReport, ListsEverySensorAndTheCategoriesFound) {
    struct Case {
        const char* what;
        AppSettings settings;
        std::vector<Sensor> sensors;
        const char* text;
        // 1 for an empty sensor list; a list holding just Other sensors gives 0, although all
        // three category flags are 0.
        int status;
    };
    const Case cases[] = {
        {"no sensors", AppSettings{}, {},
         "sensors=0 interval=1.00 graph=2 layout=stacked\n"
         "categories gpu=0 cpu=0 motherboard=0\n",
         1},
        {"one of each",
         AppSettings{.interval = 2.5, .graph_mode = GraphMode::Bars, .layout = LayoutMode::Overlay},
         {sensor("RTX 4070", SensorCategory::GPU, 45, "ignored for the tool", true),
          sensor("k10temp Tctl", SensorCategory::CPU, 51.26, "/sys/class/hwmon/hwmon2/temp1_input"),
          sensor("it8686 temp1", SensorCategory::Motherboard, 38.04, "/sys/class/hwmon/hwmon3/temp1_input"),
          sensor("acpitz", SensorCategory::Other, kNoReading, "/sys/class/thermal/thermal_zone0/temp")},
         "sensors=4 interval=2.50 graph=1 layout=overlay\n"
         "[GPU] RTX 4070 45.0C nvidia-smi\n"
         "[CPU] k10temp Tctl 51.3C /sys/class/hwmon/hwmon2/temp1_input\n"
         "[Motherboard] it8686 temp1 38.0C /sys/class/hwmon/hwmon3/temp1_input\n"
         "[Other] acpitz -999.0C /sys/class/thermal/thermal_zone0/temp\n"
         "categories gpu=1 cpu=1 motherboard=1\n",
         0},
        {"other only: found, but not reported as a category",
         AppSettings{.interval = 10, .graph_mode = GraphMode::Line, .layout = LayoutMode::Grid},
         {sensor("nvme Composite %s", SensorCategory::Other, 33.5, "/sys/x/temp1_input"),
          sensor("nvme Sensor 1", SensorCategory::Other, 0, "/sys/y/temp2_input")},
         "sensors=2 interval=10.00 graph=0 layout=grid\n"
         "[Other] nvme Composite %s 33.5C /sys/x/temp1_input\n"
         "[Other] nvme Sensor 1 0.0C /sys/y/temp2_input\n"
         "categories gpu=0 cpu=0 motherboard=0\n",
         0},
        {"two CPUs, interval 0.25", AppSettings{.interval = 0.25},
         {sensor("coretemp Core 0", SensorCategory::CPU, 60, "/a"),
          sensor("coretemp Core 1", SensorCategory::CPU, 61, "/b")},
         "sensors=2 interval=0.25 graph=2 layout=stacked\n"
         "[CPU] coretemp Core 0 60.0C /a\n"
         "[CPU] coretemp Core 1 61.0C /b\n"
         "categories gpu=0 cpu=1 motherboard=0\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedStream out;
        // Prints the report into the stream that the next check reads.
        EXPECT_EQ(print_selftest_report(out.file, c.settings, c.sensors), c.status);
        EXPECT_EQ(out.text(), c.text);
    }
}

// Runs the start-up passes on captured streams, with the two environment variables and the
// toolkit's global state under the test's control.
class StartupPasses : public ::testing::Test {
protected:
    // As members, both variable guards are built before SetUp and destroyed after TearDown, so
    // they cover the two resets as well as the test body.
    ScopedEnv theme_env{"QUORVEL_THEME", nullptr};
    ScopedEnv rounded_env{"QUORVEL_ROUNDED", nullptr};
    // Reset on both sides: here against state left by an earlier test in the process, in TearDown
    // so that later tests do not inherit a theme or render mode.
    void SetUp() override { reset_toolkit_state_for_tests(); }
    void TearDown() override { reset_toolkit_state_for_tests(); }

    // Holds copies of the captured text, because the streams themselves end with run().
    struct Outcome {
        std::optional<int> status;
        std::string out;
        std::string err;
        AppSettings settings;
    };
    // Does not call the reset helper, so consecutive runs in one test share the toolkit's global
    // state. Tests use this to see what a run carries over, or reset between runs themselves.
    Outcome run(const std::vector<std::string>& rest) {
        Outcome outcome;
        CapturedStream out;
        CapturedStream err;
        // Start from settings that are not the defaults: the passes must reset them.
        outcome.settings = AppSettings{.interval = 7, .layout = LayoutMode::Grid, .selftest = true};
        // The two streams are kept apart so a test can tell that errors went to err and requested
        // text to out.
        outcome.status = run_startup_passes(command(rest), outcome.settings, out.file, err.file);
        outcome.out = out.text();
        outcome.err = err.text();
        return outcome;
    }
};

// The theme and render-mode options sit in front of --selftest and --grid, so their values must be
// skipped correctly for the last two to take effect.
TEST_F(StartupPasses, EachPassTakesItsOwnOptionsAndTheRestReachTheWalk) {
    Outcome o = run({"--theme", "nord", "--render-mode", "dirty", "--selftest", "--grid"});
    EXPECT_EQ(o.status, std::nullopt);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    // The interval of 7 set by run() has to be gone; Grid and selftest hold because the command
    // line asks for them again.
    expect_settings(o.settings, AppSettings{.layout = LayoutMode::Grid, .selftest = true});
    // ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(current_theme(), nullptr);
    EXPECT_STREQ(current_theme()->name, "nord");
    // No option asked for this: choosing a theme is enough to turn the rounded style on.
    EXPECT_TRUE(rounded_style().enabled);
    EXPECT_EQ(render_mode(), RenderMode::dirty);

    // A second run in the same process starts again from the defaults.
    o = run({"--prerender"});
    EXPECT_EQ(o.status, std::nullopt);
    // Here Grid, selftest and the interval of 7 must all disappear, as this command line names
    // none of them.
    expect_settings(o.settings, AppSettings{});
    // No toolkit reset lies between the two runs, so this shows that the first run's dirty mode
    // does not persist.
    EXPECT_EQ(render_mode(), RenderMode::retained);
}

// Each of the first two command lines holds several reasons to stop, and the expected output shows
// which pass got there first: render mode, then theme, then the walk that handles --help.
TEST_F(StartupPasses, EndsWithTheStatusOfTheFirstPassThatEndsTheRun) {
    CapturedStream listing;
    // The listing is taken from the toolkit instead of being written out, so adding a theme does
    // not break these checks.
    print_theme_listing(listing.file);
    const std::string themes = listing.text();

    Outcome o = run({"--render-mode", "bogus", "--theme=nope", "--help"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    // An exact match, so it also proves that the unknown theme was not reported and no usage text
    // followed.
    EXPECT_EQ(o.err, "error: invalid --render-mode 'bogus' (want immediate|dirty|retained)\n");

    o = run({"--theme=nope", "--help"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    // With an unknown theme the listing follows the error on err; asking for it with a bare
    // --theme, as below, sends it to out with status 0.
    EXPECT_EQ(o.err, "error: unknown theme 'nope'\n" + themes);

    o = run({"--selftest", "--theme"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, themes);
    EXPECT_EQ(o.err, "");

    // A valid theme does not end the run, so the walk is reached and prints the help.
    o = run({"--theme", "nord", "--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kUsage);

    // Without a theme the rounded style stays off; QUORVEL_ROUNDED=off keeps it off with one.
    reset_toolkit_state_for_tests();
    // The nord run before it had a theme, which would turn the rounded style on, hence the reset
    // ahead of this run.
    o = run({"--version"});
    EXPECT_EQ(o.out, "calorix 2.1.0\n");
    EXPECT_FALSE(rounded_style().enabled);
    // Has to be set before the run that should see it, and stays in force for the rest of the
    // test.
    rounded_env.set("off");
    o = run({"--theme", "dracula"});
    EXPECT_EQ(o.status, std::nullopt);
    // Proves that a theme is active, so the rounded style being off must come from the variable
    // and not from a missing theme.
    ASSERT_NE(current_theme(), nullptr);
    EXPECT_FALSE(rounded_style().enabled);
}

// The list lacks even the program name, so a walk that assumes index 0 exists would read past the
// end. The run() helper cannot produce this case, because command() inserts a name.
TEST_F(StartupPasses, AnEmptyArgumentListGoesOnWithTheDefaults) {
    // A value other than the default, so the last check fails if the passes return early without
    // resetting the settings.
    AppSettings settings{.interval = 3};
    // Uses the real streams, so this test makes no claim about what is printed.
    EXPECT_EQ(run_startup_passes({}, settings, stdout, stderr), std::nullopt);
    expect_settings(settings, AppSettings{});
}

}  // namespace

}  // namespace calorix
