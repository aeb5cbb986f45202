// Sampling sysfs sensors: readings into value and history, the 240-reading bound, failures.
#include <gtest/gtest.h>

#include "sensors/discovery.h"
#include "sensors/sampling.h"
#include "tests/support/sysfs_fixture.h"
#include "tests/support/whole_pass.h"

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace calorix {

namespace {

using namespace std::chrono_literals;

// Each test gets its own tree holding one chip with one input that reads 40000 millidegrees, so
// discovery yields exactly one sensor and sensors[0] is the one under test. The tests change what
// it reads by rewriting that file between passes.
class Sampling : public ::testing::Test {
protected:
    // Declared first, so PATH already lacks the GPU tool when SetUp and the test body run. A real
    // tool on the test machine could otherwise add sensors and break the size checks.
    ScopedPath no_tool{path_without_gpu_tool()};
    SysfsFixture sys;
    std::string input;

    void SetUp() override {
        ASSERT_FALSE(sys.root().empty());
        // The full path of the input file is kept because the tests rewrite, empty or remove that
        // file to steer the next pass.
        input = add_hwmon_chip(sys, {"hwmon0", "k10temp\n", {{"temp1_input", "40000\n", "Tctl\n"}}}) + "/temp1_input";
    }
};

TEST_F(Sampling, KeepsTheLast240ReadingsOldestFirst) {
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 1u);
    // Writes 1000 to 300000 millidegrees, one value per pass. With room for 240 readings the first
    // 60 must drop out, so the oldest one left is 61.0 and the newest 300.0.
    for (int reading = 1; reading <= 300; ++reading) {
        ASSERT_TRUE(write_file(input, std::to_string(reading * 1000) + "\n"));
        sample_sensors(sensors);
        // Checked inside the loop as well, so a history that outgrows its bound for a while and is
        // trimmed later still fails.
        ASSERT_LE(sensors[0].history.size(), kHistoryLength);
    }
    const Sensor& s = sensors[0];
    ASSERT_EQ(s.history.size(), 240u);
    EXPECT_DOUBLE_EQ(s.history.front(), 61.0);
    EXPECT_DOUBLE_EQ(s.history.back(), 300.0);
    EXPECT_DOUBLE_EQ(s.value, 300.0);
    // The ends alone would not show a lost, doubled or swapped reading in the middle; steps of
    // exactly 1.0 do.
    for (std::size_t i = 1; i < s.history.size(); ++i) EXPECT_DOUBLE_EQ(s.history[i], s.history[i - 1] + 1.0);
}

TEST_F(Sampling, AFailedReadingKeepsValueAndHistoryAndTheNextGoodOneIsAppended) {
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 1u);
    // Discovery reads the file once and sets the value to 40.0, but puts nothing in the history:
    // after the first pass below the history holds 45.0 alone.
    EXPECT_DOUBLE_EQ(sensors[0].value, 40.0);
    ASSERT_TRUE(write_file(input, "45000\n"));
    sample_sensors(sensors);
    EXPECT_EQ(sensors[0].history, std::deque<double>{45.0});

    // The file can still be read but holds no number, unlike the removal further down, where there
    // is no file to open. Both must leave value and history as they were.
    ASSERT_TRUE(write_file(input, "abc\n"));
    sample_sensors(sensors);
    EXPECT_DOUBLE_EQ(sensors[0].value, 45.0);
    EXPECT_EQ(sensors[0].history, std::deque<double>{45.0});

    ASSERT_TRUE(remove_file(input));
    sample_sensors(sensors);
    EXPECT_DOUBLE_EQ(sensors[0].value, 45.0);
    EXPECT_EQ(sensors[0].history, std::deque<double>{45.0});

    // The file comes back under the same path and the same sensor picks it up without a new
    // discovery. The two failed passes leave no gap or placeholder between 45.0 and 50.0.
    ASSERT_TRUE(write_file(input, "50000\n"));
    sample_sensors(sensors);
    EXPECT_DOUBLE_EQ(sensors[0].value, 50.0);
    EXPECT_EQ(sensors[0].history, (std::deque<double>{45.0, 50.0}));
}

// A read that fails marks the sensor in that very pass (its reading is then not current), and the
// next good read clears the mark, whatever made the read fail.
TEST_F(Sampling, AFailedReadIsMarkedUntilAReadSucceedsAgain) {
    struct Fault {
        const char* what;
        std::function<bool(const std::string&)> apply;
    };
    const Fault faults[] = {
        {"file vanished", [](const std::string& file) { return remove_file(file); }},
        {"file reads abc", [](const std::string& file) { return write_file(file, "abc\n"); }},
        {"file emptied", [](const std::string& file) { return write_file(file, ""); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        // Puts back a good file first, since the previous fault may have removed or spoiled it.
        // Discovering anew after that gives each fault a sensor with an empty history and no mark.
        ASSERT_TRUE(write_file(input, "45000\n"));
        std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
        ASSERT_EQ(sensors.size(), 1u);
        EXPECT_FALSE(sensors[0].read_failed) << "a discovered sensor was read";
        sample_sensors(sensors);
        EXPECT_FALSE(sensors[0].read_failed);

        ASSERT_TRUE(fault.apply(input));
        sample_sensors(sensors);
        EXPECT_TRUE(sensors[0].read_failed) << "not marked in the pass whose read failed";
        EXPECT_DOUBLE_EQ(sensors[0].value, 45.0);
        EXPECT_EQ(sensors[0].history, std::deque<double>{45.0});
        // A second failing pass shows that the mark depends on the read itself and does not flip
        // or expire from one pass to the next.
        sample_sensors(sensors);
        EXPECT_TRUE(sensors[0].read_failed) << "the mark went while the read still fails";

        ASSERT_TRUE(write_file(input, "50000\n"));
        sample_sensors(sensors);
        EXPECT_FALSE(sensors[0].read_failed) << "still marked after a good read";
        EXPECT_EQ(sensors[0].history, (std::deque<double>{45.0, 50.0}));
    }
}

TEST_F(Sampling, ASensorThatNeverReadsKeepsItsDiscoveryValue) {
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 1u);
    // Emptied after discovery but before the first pass, so the value read at discovery is the
    // only one this sensor ever gets.
    ASSERT_TRUE(write_file(input, ""));
    for (int pass = 0; pass < 3; ++pass) sample_sensors(sensors);
    EXPECT_DOUBLE_EQ(sensors[0].value, 40.0);
    EXPECT_TRUE(sensors[0].history.empty());
}

TEST_F(Sampling, EmptyListRunsNothing) {
    // Replaces the fixture's PATH with one that does hold a tool, and that tool records its calls.
    // An empty record therefore shows that the pass did not run it, not that there was none to
    // run.
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    ScopedPath path(path_with_gpu_tool(tool));
    std::vector<Sensor> sensors;
    sample_sensors(sensors);
    EXPECT_TRUE(sensors.empty());
    EXPECT_TRUE(gpu_tool_calls(tool).empty());
}

TEST(SamplingScale, ThousandInputsFollowTheirFilesEveryPass) {
    ScopedPath no_tool(path_without_gpu_tool());
    SysfsFixture sys;
    const GeneratedInputs generated = add_generated_hwmon_inputs(sys, 1000);
    std::vector<Sensor> sensors = discover_sensors(sys.hwmon_dir(), sys.thermal_dir());
    ASSERT_EQ(sensors.size(), 1000u);
    // The test does not rely on discovery returning the inputs in the order they were generated,
    // so it matches them by path.
    std::vector<std::size_t> index_of(sensors.size());   // list position -> generated index
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        for (std::size_t g = 0; g < generated.paths.size(); ++g) {
            if (generated.paths[g] == sensors[i].path) index_of[i] = g;
        }
    }
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(write_generated_readings(generated, step));
        sample_sensors(sensors);
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            const double expected = static_cast<double>(generated_millidegrees(index_of[i], step)) / 1000.0;
            ASSERT_DOUBLE_EQ(sensors[i].value, expected) << sensors[i].path << " step " << step;
            // One entry per pass and none from discovery, so after step 2 the history holds two
            // readings.
            ASSERT_EQ(sensors[i].history.size(), static_cast<std::size_t>(step));
            ASSERT_DOUBLE_EQ(sensors[i].history.back(), expected);
        }
    }
}

// The moment a GPU reading becomes overdue: two intervals after it arrived, never sooner than 2 s.
TEST(GpuOverdue, AGpuReadingIsOverdueAfterTwoIntervalsAndNeverSoonerThanTwoSeconds) {
    struct Case {
        double interval;
        std::chrono::milliseconds overdue_after;
    };
    // Twice the interval counts only above the floor: 0.25 s would give 0.5 s and is raised to 2
    // s, 1.0 s lands exactly on 2 s, and 1.5 s gives 3 s.
    for (const Case c : {Case{0.25, 2000ms}, Case{0.5, 2000ms}, Case{1.0, 2000ms}, Case{1.5, 3000ms}, Case{10.0, 20000ms}}) {
        SCOPED_TRACE(c.interval);
        std::vector<Sensor> sensors(3);
        const std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
        sensors[0].from_nvidia_smi = true;
        sensors[0].reading_arrived = arrived;
        sensors[1].from_nvidia_smi = true;   // no reading ever arrived: nothing to grow overdue
        sensors[2].reading_arrived = arrived;   // a sysfs sensor: its reads tell whether they failed
        EXPECT_EQ(next_gpu_overdue(sensors, c.interval), arrived + c.overdue_after);
        // One millisecond early nothing is marked, while at the exact moment the reading is, so
        // the limit itself already counts as overdue. The return value tells whether this call
        // marked something new.
        EXPECT_FALSE(mark_overdue_gpu_readings(sensors, arrived + c.overdue_after - 1ms, c.interval));
        EXPECT_FALSE(sensors[0].read_failed);
        EXPECT_TRUE(mark_overdue_gpu_readings(sensors, arrived + c.overdue_after, c.interval));
        EXPECT_TRUE(sensors[0].read_failed);
        EXPECT_FALSE(sensors[1].read_failed);
        EXPECT_FALSE(sensors[2].read_failed);
        // Marked already: nothing new, and no moment left to wake for.
        EXPECT_FALSE(mark_overdue_gpu_readings(sensors, arrived + 2 * c.overdue_after, c.interval));
        EXPECT_EQ(next_gpu_overdue(sensors, c.interval), std::chrono::steady_clock::time_point::max());
    }
}

}  // namespace

}  // namespace calorix
