// Discovery over fake sysfs trees laid out as the kernel does it (class entries are symlinks),
// with no GPU tool on PATH unless a test puts one there.
#include <gtest/gtest.h>

#include "sensors/discovery.h"
#include "tests/support/sysfs_fixture.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace calorix {

namespace {

// Keeps the list order, so a comparison against a literal vector checks sorting as well as naming.
std::vector<std::string> names_of(const std::vector<Sensor>& sensors) {
    std::vector<std::string> names;
    for (const Sensor& s : sensors) names.push_back(s.name);
    return names;
}

// Gives the first match, or null if there is none. The pointer goes into the caller's vector, so
// keep that vector in a variable: the result of a call like find_named(discover(), ...) would
// dangle.
const Sensor* find_named(const std::vector<Sensor>& sensors, const std::string& name) {
    for (const Sensor& s : sensors) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// Shorthand for chips without a device link. The fourth field of HwmonChip keeps its default here;
// tests that need a device path spell out the whole initializer instead. A name of std::nullopt
// means no name file at all, which is a different case from an empty one.
HwmonChip chip(const std::string& dir, std::optional<std::string> name, std::vector<HwmonInput> inputs) {
    return {dir, std::move(name), std::move(inputs)};
}

class Discovery : public ::testing::Test {
protected:
    // As a member it is built before SetUp() and outlives the test body, so a second ScopedPath
    // declared inside a test nests within this one. Without it a real GPU on the host would add
    // sensors and upset the exact counts below.
    ScopedPath no_tool{path_without_gpu_tool()};
    SysfsFixture sys;

    // A fatal failure in SetUp() keeps the test body from running. With an empty root, paths such
    // as root() + "/no/hwmon" would start at the real file system root.
    void SetUp() override { ASSERT_FALSE(sys.root().empty()); }
    // Scans the tree afresh on each call, so chips and zones must be added before it is called.
    std::vector<Sensor> discover() { return discover_sensors(sys.hwmon_dir(), sys.thermal_dir()); }
};

TEST_F(Discovery, HwmonInputRecord) {
    add_hwmon_chip(sys, chip("hwmon1", "k10temp\n", {{"temp1_input", "52125\n", "Tctl\n"}}));
    const auto sensors = discover();
    ASSERT_EQ(sensors.size(), 1u);
    const Sensor& s = sensors[0];
    // Chip name, a space, then the label, each without the newline its file ends in.
    EXPECT_EQ(s.name, "k10temp Tctl");
    EXPECT_EQ(s.category, SensorCategory::CPU);
    EXPECT_EQ(s.path, sys.hwmon_dir() + "/hwmon1/temp1_input");
    EXPECT_FALSE(s.from_nvidia_smi);
    // The file holds thousandths of a degree: 52125 / 1000 = 52.125.
    EXPECT_DOUBLE_EQ(s.value, 52.125);
    // The reading made during discovery lands in value only; it is not also the first history
    // entry.
    EXPECT_TRUE(s.history.empty());
}

struct NameCase {
    const char* what;
    HwmonChip chip;
    std::vector<std::string> names;   // in list order; all these chips classify as Other
};

TEST_F(Discovery, HwmonNamesAndWhichFilesAreInputs) {
    // The name part falls back from the name file to the directory, and the label part from the
    // label file to the file's stem, with an empty file treated like a missing one. The order case
    // adds temp2, temp1, temp10 and wants 1, 2, 10, where a plain string sort would put temp10
    // before temp2. In the last case the shown name contains "cpu" but only because of the stem,
    // so the category must stay Other.
    const std::vector<NameCase> cases = {
        {"no name file: the directory names the chip", chip("hwmon3", std::nullopt, {{"temp1_input", "40000\n"}}),
         {"hwmon3 temp1"}},
        {"empty name file", chip("hwmon3", "\n", {{"temp1_input", "40000\n"}}), {"hwmon3 temp1"}},
        {"label with CR LF", chip("hwmon0", "drv\n", {{"temp1_input", "40000\n", "Package id 0\r\n"}}),
         {"drv Package id 0"}},
        {"empty label file falls back to the stem", chip("hwmon0", "drv\n", {{"temp1_input", "40000\n", "\n"}}),
         {"drv temp1"}},
        {"file names in the order of their numbers",
         chip("hwmon0", "drv\n", {{"temp2_input", "1000"}, {"temp1_input", "1000"}, {"temp10_input", "1000"}}),
         {"drv temp1", "drv temp2", "drv temp10"}},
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
        // A tree for each case, because most cases reuse hwmon0 and chips left from an earlier one
        // would show up in the next list.
        SysfsFixture tree;
        add_hwmon_chip(tree, c.chip);
        const auto sensors = discover_sensors(tree.hwmon_dir(), tree.thermal_dir());
        EXPECT_EQ(names_of(sensors), c.names) << c.what;
        // Checked for each sensor because a different category would also move it in the list, and
        // the expected names rely on discovery order. A case that expects no sensors is decided by
        // the name comparison alone.
        for (const Sensor& s : sensors) EXPECT_EQ(s.category, SensorCategory::Other) << c.what << ": " << s.name;
    }
}

TEST_F(Discovery, HwmonLabelTakesPartInTheCategory) {
    // One chip feeds two categories: CPUTIN makes a CPU sensor and SYSTIN a Motherboard one, so
    // the category belongs to the input and not to the chip.
    add_hwmon_chip(sys, chip("hwmon0", "nct6798\n", {{"temp1_input", "30000\n", "CPUTIN\n"},
                                                      {"temp2_input", "31000\n", "SYSTIN\n"}}));
    // The driver name alone says nothing about the category, as temp3 without a label shows by
    // ending in Other. "Cpu" is matched whatever its case.
    add_hwmon_chip(sys, chip("hwmon1", "thinkpad\n", {{"temp1_input", "32000\n", "GPU\n"},
                                                       {"temp2_input", "33000\n", "Cpu\n"},
                                                       {"temp3_input", "34000\n"}}));
    const auto sensors = discover();
    // GPU, CPU, Motherboard, Other. The two CPU entries tie and keep discovery order, hwmon0
    // before hwmon1.
    const std::vector<std::pair<std::string, SensorCategory>> expected = {
        {"thinkpad GPU", SensorCategory::GPU},        {"nct6798 CPUTIN", SensorCategory::CPU},
        {"thinkpad Cpu", SensorCategory::CPU},        {"nct6798 SYSTIN", SensorCategory::Motherboard},
        {"thinkpad temp3", SensorCategory::Other},
    };
    // Has to be fatal: the loop below indexes sensors by the length of expected.
    ASSERT_EQ(sensors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sensors[i].name, expected[i].first);
        EXPECT_EQ(sensors[i].category, expected[i].second) << sensors[i].name;
    }
}

TEST_F(Discovery, HwmonChipsInTheOrderOfTheirNumbers) {
    // Added as 2, 10, 1 so that creation order cannot pass by luck. A string sort of the
    // directories would give one, ten, two, and so would a sort by sensor name.
    add_hwmon_chip(sys, chip("hwmon2", "two\n", {{"temp1_input", "1000"}}));
    add_hwmon_chip(sys, chip("hwmon10", "ten\n", {{"temp1_input", "1000"}}));
    add_hwmon_chip(sys, chip("hwmon1", "one\n", {{"temp1_input", "1000"}}));
    EXPECT_EQ(names_of(discover()), (std::vector<std::string>{"one temp1", "two temp1", "ten temp1"}));
}

TEST_F(Discovery, HwmonEntriesThatAreNotChipsAreSkipped) {
    const std::string real = add_hwmon_chip(sys, chip("hwmon0", "drv\n", {{"temp1_input", "1000"}}));
    // A link under another name to the same chip, a dangling link and a plain file.
    ASSERT_EQ(symlink("hwmon0", (sys.hwmon_dir() + "/other0").c_str()), 0);
    // This link and the plain file below have proper chip names but no directory behind them,
    // while other0 has a good target under the wrong name. Each has to be passed over without
    // ending the scan or losing hwmon0.
    ASSERT_EQ(symlink("../../devices/gone", (sys.hwmon_dir() + "/hwmon5").c_str()), 0);
    ASSERT_TRUE(write_file(sys.hwmon_dir() + "/hwmon6", "not a directory\n"));
    const auto sensors = discover();
    ASSERT_EQ(names_of(sensors), std::vector<std::string>{"drv temp1"});
    // The path shows which entry the sensor was found through: hwmon0 itself, not its alias
    // other0.
    EXPECT_EQ(sensors[0].path, real + "/temp1_input");
}

TEST_F(Discovery, ThermalZones) {
    // Without a type file the zone takes its folder's name.
    add_thermal_zone(sys, "thermal_zone0", std::nullopt, "41000\n");
    // Zones 1, 3 and 11 have valid readings and are still dropped: "acpitz" in the type rules a
    // zone out in any letter case and at any position, as in "board-AcpiTz-1".
    add_thermal_zone(sys, "thermal_zone1", "acpitz\n", "27800\n");
    add_thermal_zone(sys, "thermal_zone2", "x86_pkg_temp\n", "55000\n");
    add_thermal_zone(sys, "thermal_zone3", "ACPItz\n", "27800\n");
    // A temperature that is not a number drops the zone, just as it drops a hwmon input.
    add_thermal_zone(sys, "thermal_zone4", "iwlwifi_1\n", "abc\n");
    add_thermal_zone(sys, "thermal_zone10", "pch_skylake\n", "50000\n");
    add_thermal_zone(sys, "thermal_zone11", "board-AcpiTz-1\n", "27800\n");
    // Has a type and a readable value, so only its folder name keeps it out of the list.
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

TEST_F(Discovery, ThermalZonesInTheOrderOfTheirNumbers) {
    // The types are chosen so that sorting by name would give one, ten, two; only the zone numbers
    // give one, two, ten.
    add_thermal_zone(sys, "thermal_zone10", "ten\n", "1000");
    add_thermal_zone(sys, "thermal_zone2", "two\n", "1000");
    add_thermal_zone(sys, "thermal_zone1", "one\n", "1000");
    EXPECT_EQ(names_of(discover()), (std::vector<std::string>{"one", "two", "ten"}));
}

TEST_F(Discovery, ThermalZoneTypeIsClassifiedWithAnEmptyLabel) {
    add_thermal_zone(sys, "thermal_zone0", "cpu-thermal\n", "48000\n");
    add_thermal_zone(sys, "thermal_zone1", "gpu-thermal\n", "47000\n");
    const auto sensors = discover();
    // The CPU zone has the lower number and is found first, yet GPU ranks ahead of CPU.
    ASSERT_EQ(names_of(sensors), (std::vector<std::string>{"gpu-thermal", "cpu-thermal"}));
    EXPECT_EQ(sensors[0].category, SensorCategory::GPU);
    EXPECT_EQ(sensors[1].category, SensorCategory::CPU);
}

TEST_F(Discovery, FinalOrderByCategoryThenNameThenDiscovery) {
    // The acpitz exclusion is for thermal zones only: a hwmon chip of that name stays in the list,
    // under Other.
    add_hwmon_chip(sys, chip("hwmon0", "acpitz\n", {{"temp1_input", "27800\n"}}));
    add_hwmon_chip(sys, chip("hwmon1", "k10temp\n", {{"temp1_input", "52000\n", "Tctl\n"}}));
    add_hwmon_chip(sys, chip("hwmon2", "nct6798\n", {{"temp1_input", "33000\n", "SYSTIN\n"}}));
    add_hwmon_chip(sys, chip("hwmon3", "gigabyte_wmi\n", {{"temp1_input", "35000\n"}}));
    add_hwmon_chip(sys, chip("hwmon4", "nvme\n", {{"temp1_input", "38000\n", "Composite\n"}}));
    add_hwmon_chip(sys, chip("hwmon5", "amdgpu\n", {{"temp1_input", "44000\n", "edge\n"}}));
    const auto sensors = discover();
    // Discovery order would be hwmon0 to hwmon5. Instead amdgpu from hwmon5 leads, and
    // gigabyte_wmi from hwmon3 comes before nct6798 from hwmon2, so rank decides first and
    // discovery order only settles ties.
    EXPECT_EQ(names_of(sensors), (std::vector<std::string>{"amdgpu edge", "k10temp Tctl", "gigabyte_wmi temp1",
                                                           "nct6798 SYSTIN", "acpitz temp1", "nvme Composite"}));
}

TEST_F(Discovery, WithinOneRankGpuToolThenHwmonThenThermal) {
    // Declared before with_tool, which is built from it, and therefore destroyed after it.
    FakeGpuTool tool(gpu_tool_answers(GpuToolCase::OneGpu));
    ScopedPath with_tool(path_with_gpu_tool(tool));
    // The zone is created before the chip on purpose: the expected order comes from the sequence
    // in which the sources are searched, not from when the entries were made.
    add_thermal_zone(sys, "thermal_zone0", "gpu-thermal\n", "47000\n");
    add_hwmon_chip(sys, chip("hwmon0", "amdgpu\n", {{"temp1_input", "44000\n", "edge\n"}}));
    const auto sensors = discover();
    ASSERT_EQ(names_of(sensors), (std::vector<std::string>{"Example GPU 1", "amdgpu edge", "gpu-thermal"}));
    EXPECT_TRUE(sensors[0].from_nvidia_smi);
    EXPECT_FALSE(sensors[1].from_nvidia_smi);
}

TEST_F(Discovery, NothingAnywhereGivesAnEmptyList) {
    // First the fixture with nothing added, then two directories that do not exist. Neither is an
    // error; both give an empty list.
    EXPECT_TRUE(discover().empty());
    EXPECT_TRUE(discover_sensors(sys.root() + "/no/hwmon", sys.root() + "/no/thermal").empty());
}

// Every generated input is one of the sensors, with the reading it was written with.
void expect_each_found_with_its_reading(const std::vector<Sensor>& sensors, const GeneratedInputs& generated) {
    // The index does double duty: it picks the path and also feeds generated_millidegrees(), so
    // paths must stay in the order they were generated. Sensors that match no generated path go
    // unnoticed here, which is why the callers compare the sizes first.
    for (std::size_t i = 0; i < generated.paths.size(); ++i) {
        const Sensor* found = nullptr;
        for (const Sensor& s : sensors) {
            if (s.path == generated.paths[i]) found = &s;
        }
        // A fatal assertion returns from this helper only, and the calling test carries on. It
        // also requires the helper to return void.
        ASSERT_NE(found, nullptr) << generated.paths[i];
        EXPECT_DOUBLE_EQ(found->value, static_cast<double>(generated_millidegrees(i, 0)) / 1000.0);
    }
}

TEST_F(Discovery, ThousandGeneratedInputsAllFoundWithTheirReadings) {
    const GeneratedInputs generated = add_generated_hwmon_inputs(sys, 1000);
    ASSERT_EQ(generated.paths.size(), 1000u);
    const auto sensors = discover();
    ASSERT_EQ(sensors.size(), 1000u);
    expect_each_found_with_its_reading(sensors, generated);
    // Ranks never go down along the list, and within one rank the discovery order stays, which
    // here is the order of the chips' numbers, then of the inputs' numbers.
    auto numbers = [](const std::string& path) {
        // The added 6 and 5 are the lengths of "/hwmon" and "/temp". Searching from the end skips
        // earlier folders that begin the same way. std::stoi stops at the first character that is
        // not a digit, so ".../hwmon12/temp3_input" gives {12, 3}.
        const std::size_t chip = path.rfind("/hwmon") + 6;
        const std::size_t input = path.rfind("/temp") + 5;
        return std::pair{std::stoi(path.substr(chip)), std::stoi(path.substr(input))};
    };
    // Checking neighbours is enough, since both orders are transitive. Pairs compare chip first,
    // so {2, 10} comes before {10, 1}.
    for (std::size_t i = 1; i < sensors.size(); ++i) {
        const int before = sensor_rank(sensors[i - 1]);
        const int rank = sensor_rank(sensors[i]);
        EXPECT_LE(before, rank);
        if (before == rank) {
            EXPECT_LT(numbers(sensors[i - 1].path), numbers(sensors[i].path)) << sensors[i].path;
        }
    }
    EXPECT_NE(find_named(sensors, "k10temp Sensor 0"), nullptr);
    std::set<std::string> names;
    // insert() reports false in second when the name is already in the set.
    for (const Sensor& s : sensors) EXPECT_TRUE(names.insert(s.name).second) << "two sensors named " << s.name;
}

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
    // The first element spells out Named so that the list's type can be deduced; the other braces
    // then convert to it. The two nvme chips would both be "nvme Composite", so their names carry
    // the chip number. x86_pkg_temp stays Other, as in the ThermalZones test.
    for (const Named& n : {Named{"coretemp Package id 0", SensorCategory::CPU}, {"coretemp Core 0", SensorCategory::CPU},
                           {"coretemp Core 23", SensorCategory::CPU}, {"nct6798 SYSTIN", SensorCategory::Motherboard},
                           {"nct6798 PECI Agent 0", SensorCategory::Motherboard},
                           {"nvme hwmon2 Composite", SensorCategory::Other}, {"nvme hwmon3 Composite", SensorCategory::Other},
                           {"amdgpu junction", SensorCategory::GPU}, {"x86_pkg_temp", SensorCategory::Other},
                           {"iwlwifi_1", SensorCategory::Other}}) {
        const Sensor* found = find_named(sensors, n.name);
        ASSERT_NE(found, nullptr) << n.name;
        EXPECT_EQ(found->category, n.category) << n.name;
    }
    // With 40 inputs the core labels end at 23, so this name must not turn up.
    EXPECT_EQ(find_named(sensors, "coretemp Core 24"), nullptr);
}

// The typical desktop without its GPUs: every readable input is one sensor with its reading, in
// the order the fixture lists them within each category; the unreadable inputs, the chips without
// temperatures and the acpitz zone give nothing.
TEST_F(Discovery, TypicalDesktopGivesEachReadableInputOnce) {
    const TypicalDesktop desktop = add_typical_desktop(sys);
    ASSERT_EQ(desktop.inputs.size(), kTypicalDesktopSysfsSensors);
    const auto sensors = discover();
    // The loop below only looks up what the fixture lists, so this count is what catches an extra
    // sensor from an unreadable input or the acpitz zone.
    ASSERT_EQ(sensors.size(), 32u);
    std::set<std::string> names;
    for (const TypicalDesktop::Input& input : desktop.inputs) {
        const auto found = std::find_if(sensors.begin(), sensors.end(), [&](const Sensor& s) { return s.path == input.path; });
        ASSERT_NE(found, sensors.end()) << input.path;
        EXPECT_DOUBLE_EQ(found->value, static_cast<double>(input.millidegrees) / 1000.0) << input.path;
        EXPECT_TRUE(names.insert(found->name).second) << found->name;
    }
    // Three sensors rank ahead of the CPU ones, which makes index 3 the first of the CPU list.
    EXPECT_EQ(sensors[3].path, desktop.package) << "the CPU list does not start with the package";
    EXPECT_EQ(sensors[3].name, "coretemp Package id 0");
    // Looks up by path, because the name is the very thing under test.
    const auto composite = [&](const std::string& path) {
        return std::find_if(sensors.begin(), sensors.end(), [&](const Sensor& s) { return s.path == path; })->name;
    };
    EXPECT_EQ(composite(desktop.first_composite), "nvme0 Composite");
    EXPECT_EQ(composite(desktop.second_composite), "nvme1 Composite");
}

// Pairs that must come in this order, and never the other way round.
TEST(NaturalOrder, NumbersCompareByValueTheRestByteByByte) {
    // Digit runs compare by value: "1a" comes before "10" because 1 < 10. Runs of equal value are
    // settled by the rest first, so "a1" precedes "a01b", and only then by bytes, so
    // "temp01_input" precedes "temp1_input". The 20-digit pair does not fit in 64 bits, so a
    // conversion to an integer would overflow. Bytes compare as unsigned: as a signed char, 0xc3
    // would be negative and sort before 0x7f. A digit against another character is a plain byte
    // comparison, which puts "temp1_input" before "temp_input".
    const std::pair<const char*, const char*> in_order[] = {
        {"temp1_input", "temp2_input"},   {"temp2_input", "temp10_input"},   {"temp9_input", "temp10_input"},
        {"temp1_input", "temp1_label"},   {"temp1_label", "temp2_input"},    {"hwmon2", "hwmon10"},
        {"hwmon9", "hwmon10"},            {"hwmon1", "hwmon1a"},             {"thermal_zone2", "thermal_zone10"},
        {"temp1_input", "temp_input"},    {"temp1_input", "temp_input_x"},   {"a", "b"},
        {"", "a"},                        {"1", "a"},                        {"a1", "a01b"},
        {"temp01_input", "temp1_input"},  {"temp007", "temp8"},              {"x99999999999999999999", "x100000000000000000000"},
        {"Z", "a"},                       {"a\x7f", "a\xc3"},                 {"1a", "10"},
    };
    // Both directions are tested, since a comparison that is true both ways is no strict ordering
    // and must not be handed to std::sort.
    for (const auto& [first, second] : in_order) {
        EXPECT_TRUE(natural_less(first, second)) << first << " before " << second;
        EXPECT_FALSE(natural_less(second, first)) << second << " after " << first;
    }
    // Equal strings must give false as well, or the ordering is not strict.
    for (const char* same : {"", "temp1_input", "hwmon10"}) EXPECT_FALSE(natural_less(same, same)) << same;
}

// Takes a build function rather than one chip, because names only clash between several inputs,
// and some cases need thermal zones or a device path.
struct UniqueNameCase {
    const char* what;
    std::function<void(SysfsFixture&)> build;
    std::vector<std::string> names;   // in list order
};

// Every chip here classifies as Other, so the list keeps the discovery order.
TEST_F(Discovery, SensorsThatWouldShareANameAreToldApart) {
    const std::vector<UniqueNameCase> cases = {
        {"two drives: the device each chip belongs to",
         [](SysfsFixture& t) {
             // Both start out as "nvme Composite". The last folder of the device path, nvme0 or
             // nvme1, begins with the driver's name and so replaces it instead of following it.
             add_hwmon_chip(t, {"hwmon2", "nvme\n", {{"temp1_input", "38000\n", "Composite\n"}}, "pci0000:00/nvme/nvme0"});
             add_hwmon_chip(t, {"hwmon10", "nvme\n", {{"temp1_input", "41000\n", "Composite\n"}}, "pci0000:00/nvme/nvme1"});
         },
         {"nvme0 Composite", "nvme1 Composite"}},
        {"a device not named after the driver follows it",
         [](SysfsFixture& t) {
             // "0000:03:00.0" does not contain the driver's name, so it is added between "drv" and
             // the label.
             add_hwmon_chip(t, {"hwmon1", "drv\n", {{"temp1_input", "1000\n", "edge\n"}}, "pci0000:00/0000:03:00.0"});
             add_hwmon_chip(t, {"hwmon2", "drv\n", {{"temp1_input", "1000\n", "edge\n"}}, "pci0000:00/0000:0a:00.0"});
         },
         {"drv 0000:03:00.0 edge", "drv 0000:0a:00.0 edge"}},
        {"no device link: the chips' numbers",
         [](SysfsFixture& t) {
             // With no device to name, the next thing that differs is the chip's own directory; 3
             // comes before 12 by value.
             add_hwmon_chip(t, {"hwmon3", "nvme\n", {{"temp1_input", "38000\n", "Composite\n"}}});
             add_hwmon_chip(t, {"hwmon12", "nvme\n", {{"temp1_input", "41000\n", "Composite\n"}}});
         },
         {"nvme hwmon3 Composite", "nvme hwmon12 Composite"}},
        {"one device behind two chips: the chips' numbers",
         [](SysfsFixture& t) {
             // The two paths differ, but only the last folder counts and it is "dev.0" for both.
             // The device therefore does not separate them and the chip number is used.
             add_hwmon_chip(t, {"hwmon4", "drv\n", {{"temp1_input", "1000\n"}}, "platform/dev.0"});
             add_hwmon_chip(t, {"hwmon5", "drv\n", {{"temp1_input", "1000\n"}}, "virtual/dev.0"});
         },
         {"drv hwmon4 temp1", "drv hwmon5 temp1"}},
        {"two inputs of one label on one chip: their files",
         [](SysfsFixture& t) {
             // Device and chip number are the same for both Ambient inputs, so the file's stem
             // goes in too. The third input clashes with nothing and keeps its short name,
             // although it sits on the same chip.
             add_hwmon_chip(t, {"hwmon0", "drv\n", {{"temp1_input", "1000\n", "Ambient\n"}, {"temp2_input", "1000\n", "Ambient\n"},
                                                    {"temp3_input", "1000\n", "Other\n"}}});
         },
         {"drv hwmon0 temp1 Ambient", "drv hwmon0 temp2 Ambient", "drv Other"}},
        {"a name nobody shares stays as it is",
         [](SysfsFixture& t) {
             // The devices differ here as well, but the labels already make the names unique, so
             // nothing is added.
             add_hwmon_chip(t, {"hwmon0", "nvme\n", {{"temp1_input", "1000\n", "Composite\n"}}, "pci0000:00/nvme/nvme0"});
             add_hwmon_chip(t, {"hwmon1", "nvme\n", {{"temp1_input", "1000\n", "Sensor 1\n"}}, "pci0000:00/nvme/nvme1"});
         },
         {"nvme Composite", "nvme Sensor 1"}},
        {"two zones of one type: their folders",
         [](SysfsFixture& t) {
             // For zones the folder follows the type.
             add_thermal_zone(t, "thermal_zone1", "x86_pkg_temp\n", "50000\n");
             add_thermal_zone(t, "thermal_zone3", "x86_pkg_temp\n", "52000\n");
         },
         {"x86_pkg_temp thermal_zone1", "x86_pkg_temp thermal_zone3"}},
        {"what is still shared after every fuller name is numbered",
         [](SysfsFixture& t) {
             // Zones 0 and 1 share "zone", and the fuller name of the first would be "zone
             // thermal_zone0", which is exactly the type of zone 2. Since fuller names cannot
             // settle it, the short name is numbered: the first keeps "zone" and the second
             // becomes "zone #2". Zone 2 keeps its name.
             add_thermal_zone(t, "thermal_zone0", "zone\n", "1000\n");
             add_thermal_zone(t, "thermal_zone1", "zone\n", "1000\n");
             add_thermal_zone(t, "thermal_zone2", "zone thermal_zone0\n", "1000\n");
         },
         {"zone", "zone #2", "zone thermal_zone0"}},
    };
    for (const UniqueNameCase& c : cases) {
        // Cases reuse directory names, so each builds into a tree of its own.
        SysfsFixture tree;
        c.build(tree);
        EXPECT_EQ(names_of(discover_sensors(tree.hwmon_dir(), tree.thermal_dir())), c.names) << c.what;
    }
}

TEST_F(Discovery, IdenticalGpusAreToldApartByTheToolsIndex) {
    // The second line has no temperature and makes no sensor, but keeps its index.
    FakeGpuTool tool({"NVIDIA GeForce RTX 3080 Ti, 45\nNVIDIA GeForce RTX 3080 Ti, [N/A]\n"
                      "NVIDIA GeForce RTX 3080 Ti, 52\nNVIDIA RTX A2000, 40\n",
                      ""});
    ScopedPath with_tool(path_with_gpu_tool(tool));
    // The suffix is the position in the tool's output, counted from 0, and not a running number:
    // the card at 52 degrees is on the third line and becomes #2, leaving a gap at #1. The last
    // card is at index 3 but shares its name with no other, so it gets no suffix.
    EXPECT_EQ(names_of(discover()), (std::vector<std::string>{"NVIDIA GeForce RTX 3080 Ti #0",
                                                              "NVIDIA GeForce RTX 3080 Ti #2", "NVIDIA RTX A2000"}));
}

}  // namespace

}  // namespace calorix
