// A machine with 1,000 temperature inputs, every one ticked (--sensors all), in each layout:
// discovery finds them, every sample re-reads them and every frame draws them (a thousand graph
// panels in the stacked and grid layouts, rows far thinner than a graph), and the window still
// answers a click and quits with q. How long a sample and a frame take at this size is measured
// by `scripts/soak --scale`, not here.
#include "tests/e2e/calorix_session.h"

#include <string>

namespace calorix {

using namespace reliability;

namespace {

constexpr int kSensorCount = 1000;

bool write_all(const GeneratedInputs& inputs, const std::string& contents) {
    for (const std::string& path : inputs.paths) {
        if (!write_file(path, contents)) return false;
    }
    return true;
}

}  // namespace

TEST(Scale, ThousandSensorsInEachLayout) {
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    SysfsFixture sysfs;
    const GeneratedInputs inputs = add_generated_hwmon_inputs(sysfs, kSensorCount);
    ASSERT_EQ(inputs.paths.size(), static_cast<std::size_t>(kSensorCount));

    for (const char* layout : {"stacked", "grid", "overlay"}) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(write_all(inputs, "40000\n"));
        CalorixRun run;
        CalorixLaunch launch;
        launch.sysfs_root = sysfs.root();
        launch.args = {"--sensors", "all", "--layout", layout, "--interval", "0.25"};
        launch.window_timeout = 60.0;
        ASSERT_TRUE(start_calorix(run, launch));

        // Sampling and frames go on: every input turns hot, so the first card turns alert, and back.
        ASSERT_TRUE(wait_card_alert(run.probe, 0, false, 30.0));
        ASSERT_TRUE(write_all(inputs, "95000\n"));
        EXPECT_TRUE(wait_card_alert(run.probe, 0, true, 30.0)) << "new readings never reached the cards";
        ASSERT_TRUE(write_all(inputs, "40000\n"));
        EXPECT_TRUE(wait_card_alert(run.probe, 0, false, 30.0));

        // The window answers input between the heavy passes.
        ASSERT_FALSE(layout_list_open(run.probe));
        ASSERT_TRUE(click_at(run.probe, kLayoutArrowX, kLayoutArrowY));
        EXPECT_TRUE(wait_until([&] { return layout_list_open(run.probe); }, 30.0)) << "no answer to a click";
        expect_clean_quit(run, true, 60.0);
    }
}

}  // namespace calorix
