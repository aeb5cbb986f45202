// Discovery over fake sysfs trees laid out as the kernel does it (class entries are symlinks),
// with no GPU tool on PATH unless a test puts one there.
#include <gtest/gtest.h>

#include "sensors/discovery.h"
#include "tests/support/sysfs_fixture.h"

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace calorix {

namespace {

// Keeps the list order and duplicates, so one comparison with an expected vector checks order,
// count and names together.
std::vector<std::string> names_of(const std::vector<Sensor>& sensors) {
    std::vector<std::string> names;
    for (const Sensor& s : sensors) names.push_back(s.name);
    return names;
}

// Returns a pointer into the given vector, valid while that vector lives unchanged. With duplicate
// names the first one wins, and nullptr means no exact match.
const Sensor* find_named(const std::vector<Sensor>& sensors, const std::string& name) {
    for (const Sensor& s : sensors) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// A name of std::nullopt stands for a chip without a name file, which differs from "\n", a name
// file holding an empty line.
HwmonChip chip(const std::string& dir, std::optional<std::string> name, std::vector<HwmonInput> inputs) {
    return {dir, std::move(name), std::move(inputs)};
}

// GoogleTest builds a new fixture object for each test, so chips and zones added to sys in one
// test do not show up in another.
class Discovery : public ::testing::Test {
protected:
    // Held as a member so that it covers the whole test body. A GPU tool installed on the host
    // could otherwise add sensors and upset the exact counts and orders below.
    ScopedPath no_tool{path_without_gpu_tool()};
    SysfsFixture sys;

    // A fatal failure in SetUp keeps the test body from running, so no test builds paths on an
    // empty root.
    void SetUp() override { ASSERT_FALSE(sys.root().empty()); }
    // Call this after the tree is filled, since the result is a list returned by value that later
    // additions to the tree do not change.
    std::vector<Sensor> discover() { return discover_sensors(sys.hwmon_dir(), sys.thermal_dir()); }
};

TEST_F(Discovery, HwmonInputRecord) {
    add_hwmon_chip(sys, chip("hwmon1", "k10temp\n", {{"temp1_input", "52125\n", "Tctl\n"}}));
    const auto sensors = discover();
    ASSERT_EQ(sensors.size(), 1u);
    const Sensor& s = sensors[0];
    EXPECT_EQ(s.name, "k10temp Tctl");
    EXPECT_EQ(s.category, SensorCategory::CPU);
    // The path is expected to run through the class directory that was passed in, not through the
    // target of the chip's symlink.
    EXPECT_EQ(s.path, sys.hwmon_dir() + "/hwmon1/temp1_input");
    EXPECT_FALSE(s.from_nvidia_smi);
    // The file holds thousandths of a degree: 52125 / 1000 = 52.125, so the fraction must survive
    // the conversion.
    EXPECT_DOUBLE_EQ(s.value, 52.125);
    EXPECT_TRUE(s.history.empty());
}

struct NameCase {
    const char* what;
    HwmonChip chip;
    std::vector<std::string> names;   // in list order; all these chips classify as Other
};

// With every chip classed as Other and no special name, the ranks are equal and the discovery
// order shows through. "temp10_input" comes before "temp1_input" because '0' is a smaller byte
// than '_'. "temp1_input_old" fails on its ending and "in0_input" on its beginning.
TEST_F(Discovery, HwmonNamesAndWhichFilesAreInputs) {
    const std::vector<NameCase> cases = {
        {"no name file: the directory names the chip", chip("hwmon3", std::nullopt, {{"temp1_input", "40000\n"}}),
         {"hwmon3 temp1"}},
        {"empty name file", chip("hwmon3", "\n", {{"temp1_input", "40000\n"}}), {"hwmon3 temp1"}},
        {"label with CR LF", chip("hwmon0", "drv\n", {{"temp1_input", "40000\n", "Package id 0\r\n"}}),
         {"drv Package id 0"}},
        {"empty label file falls back to the stem", chip("hwmon0", "drv\n", {{"temp1_input", "40000\n", "\n"}}),
         {"drv temp1"}},
        {"byte order of file names",
         chip("hwmon0", "drv\n", {{"temp2_input", "1000"}, {"temp1_input", "1000"}, {"temp10_input", "1000"}}),
         {"drv temp10", "drv temp1", "drv temp2"}},
        {"'temp_input' is an input with the stem 'temp'", chip("hwmon0", "drv\n", {{"temp_input", "1000"}}),
         {"drv temp"}},
        {"files that are not temperature inputs",
         chip("hwmon0", "drv\n",
              {{"temp1_max", "90000"}, {"in0_input", "1000"}, {"temp1_label", "x"}, {"fan1_input", "900"},
               {"temp1_input_old", "1000"}}),
         {}},
        {"unreadable inputs are skipped",
         chip("hwmon0", "drv\n", {{"temp1_input", "abc"}, {"temp2_input", ""}, {"temp3_input", "33000\n"}}),
         {"drv temp3"}},
        {"the stem is not classified", chip("hwmon0", "drv\n", {{"tempcpu_input", "1000"}}), {"drv tempcpu"}},
    };
    for (const NameCase& c : cases) {
        // A fresh tree for each case lets the cases reuse hwmon0. The fixture's discover() reads
        // sys, so discover_sensors is called directly here.
        SysfsFixture tree;
        add_hwmon_chip(tree, c.chip);
        const auto sensors = discover_sensors(tree.hwmon_dir(), tree.thermal_dir());
        EXPECT_EQ(names_of(sensors), c.names) << c.what;
        // This check gives the "tempcpu" case its point: the stem holds "cpu" and appears in the
        // name, yet must not make the sensor a CPU one.
        for (const Sensor& s : sensors) EXPECT_EQ(s.category, SensorCategory::Other) << c.what << ": " << s.name;
    }
}

// The label can override what the driver alone would give: nct6798 is Motherboard with SYSTIN but
// CPU with CPUTIN. "Cpu" matches despite its case, while the shown name keeps its spelling. The
// two CPU sensors share rank 11, so hwmon0 stays ahead of hwmon1.
TEST_F(Discovery, HwmonLabelTakesPartInTheCategory) {
    add_hwmon_chip(sys, chip("hwmon0", "nct6798\n", {{"temp1_input", "30000\n", "CPUTIN\n"},
                                                      {"temp2_input", "31000\n", "SYSTIN\n"}}));
    add_hwmon_chip(sys, chip("hwmon1", "thinkpad\n", {{"temp1_input", "32000\n", "GPU\n"},
                                                       {"temp2_input", "33000\n", "Cpu\n"},
                                                       {"temp3_input", "34000\n"}}));
    const auto sensors = discover();
    const std::vector<std::pair<std::string, SensorCategory>> expected = {
        {"thinkpad GPU", SensorCategory::GPU},        {"nct6798 CPUTIN", SensorCategory::CPU},
        {"thinkpad Cpu", SensorCategory::CPU},        {"nct6798 SYSTIN", SensorCategory::Motherboard},
        {"thinkpad temp3", SensorCategory::Other},
    };
    // A wrong size stops the test here, which keeps the indexing below within both lists.
    ASSERT_EQ(sensors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sensors[i].name, expected[i].first);
        EXPECT_EQ(sensors[i].category, expected[i].second) << sensors[i].name;
    }
}

// The chips are added out of order on purpose. In byte order hwmon1 is a prefix of hwmon10 and
// comes first, and hwmon10 precedes hwmon2 because '1' is smaller than '2'.
TEST_F(Discovery, HwmonChipsInByteOrderOfTheirDirectories) {
    add_hwmon_chip(sys, chip("hwmon2", "two\n", {{"temp1_input", "1000"}}));
    add_hwmon_chip(sys, chip("hwmon10", "ten\n", {{"temp1_input", "1000"}}));
    add_hwmon_chip(sys, chip("hwmon1", "one\n", {{"temp1_input", "1000"}}));
    EXPECT_EQ(names_of(discover()), (std::vector<std::string>{"one temp1", "ten temp1", "two temp1"}));
}

// The link other0 leads to a chip with a readable input, so its name alone has to rule it out; if
// it were followed, "drv temp1" would be listed twice.
TEST_F(Discovery, HwmonEntriesThatAreNotChipsAreSkipped) {
    const std::string real = add_hwmon_chip(sys, chip("hwmon0", "drv\n", {{"temp1_input", "1000"}}));
    // A link under another name to the same chip, a dangling link and a plain file.
    ASSERT_EQ(symlink("hwmon0", (sys.hwmon_dir() + "/other0").c_str()), 0);
    // The name fits the hwmon pattern, so this entry must be skipped because its target does not
    // exist, without an error ending the scan.
    ASSERT_EQ(symlink("../../devices/gone", (sys.hwmon_dir() + "/hwmon5").c_str()), 0);
    ASSERT_TRUE(write_file(sys.hwmon_dir() + "/hwmon6", "not a directory\n"));
    const auto sensors = discover();
    ASSERT_EQ(names_of(sensors), std::vector<std::string>{"drv temp1"});
    // Shows that the one sensor left was reached through hwmon0 and not through other0.
    EXPECT_EQ(sensors[0].path, real + "/temp1_input");
}

// Three of the eight entries survive. Zones 1, 3 and 11 drop out because their type holds "acpitz"
// in some mix of case, even in the middle of the text. Zone 4 has no numeric reading, and
// cooling_device0 is not a zone although its reading is a number.
TEST_F(Discovery, ThermalZones) {
    // Without a type file the zone takes the name of its directory, as a chip without a name file
    // does.
    add_thermal_zone(sys, "thermal_zone0", std::nullopt, "41000\n");
    add_thermal_zone(sys, "thermal_zone1", "acpitz\n", "27800\n");
    add_thermal_zone(sys, "thermal_zone2", "x86_pkg_temp\n", "55000\n");
    add_thermal_zone(sys, "thermal_zone3", "ACPItz\n", "27800\n");
    add_thermal_zone(sys, "thermal_zone4", "iwlwifi_1\n", "abc\n");
    add_thermal_zone(sys, "thermal_zone10", "pch_skylake\n", "50000\n");
    add_thermal_zone(sys, "thermal_zone11", "board-AcpiTz-1\n", "27800\n");
    add_thermal_zone(sys, "cooling_device0", "Processor\n", "0\n");
    const auto sensors = discover();
    // Motherboard (pch) sorts before the Other zones; thermal_zone0 before thermal_zone2.
    ASSERT_EQ(names_of(sensors), (std::vector<std::string>{"pch_skylake", "thermal_zone0", "x86_pkg_temp"}));
    EXPECT_EQ(sensors[0].category, SensorCategory::Motherboard);
    EXPECT_EQ(sensors[1].category, SensorCategory::Other);
    EXPECT_EQ(sensors[1].path, sys.thermal_dir() + "/thermal_zone0/temp");
    EXPECT_DOUBLE_EQ(sensors[1].value, 41.0);
    EXPECT_EQ(sensors[2].category, SensorCategory::Other);
    EXPECT_DOUBLE_EQ(sensors[2].value, 55.0);
}

// thermal_zone10 precedes thermal_zone2 because the bytes are compared one by one, not the
// numbers. Both zones are Other with equal ranks, so the sort leaves this order alone.
TEST_F(Discovery, ThermalZonesInByteOrder) {
    add_thermal_zone(sys, "thermal_zone2", "two\n", "1000");
    add_thermal_zone(sys, "thermal_zone10", "ten\n", "1000");
    EXPECT_EQ(names_of(discover()), (std::vector<std::string>{"ten", "two"}));
}

// A zone has just its type to go by, and the name is that type with nothing appended. The GPU zone
// is found second but has rank 1 against 11 for the CPU zone, so it moves to the front.
TEST_F(Discovery, ThermalZoneTypeIsClassifiedWithAnEmptyLabel) {
    add_thermal_zone(sys, "thermal_zone0", "cpu-thermal\n", "48000\n");
    add_thermal_zone(sys, "thermal_zone1", "gpu-thermal\n", "47000\n");
    const auto sensors = discover();
    ASSERT_EQ(names_of(sensors), (std::vector<std::string>{"gpu-thermal", "cpu-thermal"}));
    EXPECT_EQ(sensors[0].category, SensorCategory::GPU);
    EXPECT_EQ(sensors[1].category, SensorCategory::CPU);
}

// In directory order the ranks are 22, 11, 21, 20, 31 and 1, so the sort has to move chips in both
// directions. An acpitz hwmon chip is kept and sorted behind the other boards, whereas an acpitz
// thermal zone is dropped.
TEST_F(Discovery, FinalOrderByCategoryThenNameThenDiscovery) {
    add_hwmon_chip(sys, chip("hwmon0", "acpitz\n", {{"temp1_input", "27800\n"}}));
    add_hwmon_chip(sys, chip("hwmon1", "k10temp\n", {{"temp1_input", "52000\n", "Tctl\n"}}));
    add_hwmon_chip(sys, chip("hwmon2", "nct6798\n", {{"temp1_input", "33000\n", "SYSTIN\n"}}));
    add_hwmon_chip(sys, chip("hwmon3", "gigabyte_wmi\n", {{"temp1_input", "35000\n"}}));
    add_hwmon_chip(sys, chip("hwmon4", "nvme\n", {{"temp1_input", "38000\n", "Composite\n"}}));
    add_hwmon_chip(sys, chip("hwmon5", "amdgpu\n", {{"temp1_input", "44000\n", "edge\n"}}));
    const auto sensors = discover();
    EXPECT_EQ(names_of(sensors), (std::vector<std::string>{"amdgpu edge", "k10temp Tctl", "gigabyte_wmi temp1",
                                                           "nct6798 SYSTIN", "acpitz temp1", "nvme Composite"}));
}

// The three sensors all have rank 1, so their order comes from the order of the sources. The zone
// is added before the chip to show that the order of creation plays no part.
TEST_F(Discovery, WithinOneRankGpuToolThenHwmonThenThermal) {
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    // This takes over from the fixture's no_tool for the rest of the test. It is declared after
    // the tool, so it is destroyed first and PATH does not outlast what it points to.
    ScopedPath with_tool(path_with_gpu_tool(tool));
    add_thermal_zone(sys, "thermal_zone0", "gpu-thermal\n", "47000\n");
    add_hwmon_chip(sys, chip("hwmon0", "amdgpu\n", {{"temp1_input", "44000\n", "edge\n"}}));
    const auto sensors = discover();
    ASSERT_EQ(names_of(sensors), (std::vector<std::string>{"Example GPU 1", "amdgpu edge", "gpu-thermal"}));
    EXPECT_TRUE(sensors[0].from_nvidia_smi);
    EXPECT_FALSE(sensors[1].from_nvidia_smi);
}

TEST_F(Discovery, NothingAnywhereGivesAnEmptyList) {
    EXPECT_TRUE(discover().empty());
    // Directories that do not exist must give the same empty list as directories without entries.
    EXPECT_TRUE(discover_sensors(sys.root() + "/no/hwmon", sys.root() + "/no/thermal").empty());
}

// Every generated input is one of the sensors, with the reading it was written with.
void expect_each_found_with_its_reading(const std::vector<Sensor>& sensors, const GeneratedInputs& generated) {
    // The index ties each path to its reading, so the generator must list the paths in the order
    // in which it numbers the inputs.
    for (std::size_t i = 0; i < generated.paths.size(); ++i) {
        const Sensor* found = nullptr;
        for (const Sensor& s : sensors) {
            if (s.path == generated.paths[i]) found = &s;
        }
        // A failed ASSERT returns from this helper only; the calling test goes on with its own
        // checks.
        ASSERT_NE(found, nullptr) << generated.paths[i];
        EXPECT_DOUBLE_EQ(found->value, static_cast<double>(generated_millidegrees(i, 0)) / 1000.0);
    }
}

TEST_F(Discovery, ThousandGeneratedInputsAllFoundWithTheirReadings) {
    const GeneratedInputs generated = add_generated_hwmon_inputs(sys, 1000);
    ASSERT_EQ(generated.paths.size(), 1000u);
    const auto sensors = discover();
    // The helper looks for missing inputs but would not notice extra sensors, so the count is
    // checked separately.
    ASSERT_EQ(sensors.size(), 1000u);
    expect_each_found_with_its_reading(sensors, generated);
    // Ranks never go down along the list, and within one rank the discovery order stays, which
    // here is the byte order of the paths (chip directories, then file names).
    for (std::size_t i = 1; i < sensors.size(); ++i) {
        // Comparing neighbours is enough to prove the order of the whole list.
        const int before = sensor_rank(sensors[i - 1]);
        const int rank = sensor_rank(sensors[i]);
        EXPECT_LE(before, rank);
        if (before == rank) {
            // The strict comparison also fails if the same input is listed twice in a row.
            EXPECT_LT(sensors[i - 1].path, sensors[i].path);
        }
    }
    EXPECT_NE(find_named(sensors, "k10temp Sensor 0"), nullptr);
}

// The desktop tree mixes hwmon chips and thermal zones, so names with a label and bare zone types
// are both looked up in one list.
TEST_F(Discovery, DesktopFixtureIsFoundWithItsDriversNamesAndReadings) {
    const GeneratedInputs generated = add_desktop_inputs(sys, 40);
    ASSERT_EQ(generated.paths.size(), 40u);
    const auto sensors = discover();
    ASSERT_EQ(sensors.size(), 40u);
    expect_each_found_with_its_reading(sensors, generated);
    struct Named {
        const char* name;
        SensorCategory category;
    };
    // Writing out Named for the first element is enough to deduce the list's type; the other rows
    // can then be plain braces. "nct6798 PECI Agent 0" stays Motherboard because its label holds
    // no word that selects CPU.
    for (const Named& n : {Named{"coretemp Package id 0", SensorCategory::CPU}, {"coretemp Core 0", SensorCategory::CPU},
                           {"coretemp Core 23", SensorCategory::CPU}, {"nct6798 SYSTIN", SensorCategory::Motherboard},
                           {"nct6798 PECI Agent 0", SensorCategory::Motherboard}, {"nvme Composite", SensorCategory::Other},
                           {"amdgpu junction", SensorCategory::GPU}, {"x86_pkg_temp", SensorCategory::Other},
                           {"iwlwifi_1", SensorCategory::Other}}) {
        const Sensor* found = find_named(sensors, n.name);
        // Has to be fatal, as found is dereferenced on the next line.
        ASSERT_NE(found, nullptr) << n.name;
        EXPECT_EQ(found->category, n.category) << n.name;
    }
    // Core 23 is found above and Core 24 must be absent, which pins where the fixture's core
    // labels end.
    EXPECT_EQ(find_named(sensors, "coretemp Core 24"), nullptr);
}

}  // namespace

}  // namespace calorix
