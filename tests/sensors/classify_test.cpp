// Categories from driver and label, the sort key, and the GPU tool's discovery lines.
#include <gtest/gtest.h>

#include "sensors/discovery.h"

#include <cmath>
#include <optional>
#include <string>

namespace calorix {

namespace {

// The driver and the label stay separate fields because they go to classify_sensor as two
// arguments, and how they are joined is part of what is tested.
struct ClassCase {
    const char* driver;
    const char* label;
    SensorCategory category;
};

// Most rows guard a boundary between two outcomes. "nct" with an empty label is Motherboard, while
// "nc" with "t" is Other, so a match must not run across the gap between the two texts. "spd5118"
// becomes Motherboard through its label alone.
const ClassCase kClassCases[] = {
    {"k10temp", "Tctl", SensorCategory::CPU},
    {"amdgpu", "edge", SensorCategory::GPU},
    {"nct6798", "SYSTIN", SensorCategory::Motherboard},
    {"nvme", "Composite", SensorCategory::Other},
    {"it8688", "", SensorCategory::Other},                 // "it8688" does not hold "it87"
    {"it8792", "", SensorCategory::Motherboard},
    {"nct6798", "CPU", SensorCategory::CPU},                // the label counts: row 2 before row 4
    {"acpitz", "", SensorCategory::Motherboard},
    {"acpitz", "GPU", SensorCategory::GPU},                 // row 1 before row 4
    {"nvidia", "", SensorCategory::GPU},
    {"thinkpad", "GPU", SensorCategory::GPU},
    {"thinkpad", "CPU", SensorCategory::CPU},
    {"coretemp", "Package id 0", SensorCategory::CPU},
    {"k10temp", "Tccd1", SensorCategory::CPU},
    {"zenpower", "Tdie", SensorCategory::CPU},
    {"gigabyte_wmi", "temp1", SensorCategory::Motherboard},
    {"pch_cannonlake", "", SensorCategory::Motherboard},
    {"spd5118", "Motherboard", SensorCategory::Motherboard},
    {"NCT6798", "", SensorCategory::Motherboard},           // lower-cased before matching
    {"x86_pkg_temp", "", SensorCategory::Other},
    {"", "cpu", SensorCategory::CPU},
    {"gp", "u", SensorCategory::Other},                     // one space between driver and label
    {"nc", "t", SensorCategory::Other},
    {"nct", "", SensorCategory::Motherboard},
};

// EXPECT_EQ lets the loop go on after a bad row, and the quotes in the message keep an empty
// driver or label visible.
TEST(ClassifySensor, FirstMatchingRowDecides) {
    for (const ClassCase& c : kClassCases) {
        EXPECT_EQ(classify_sensor(c.driver, c.label), c.category) << "('" << c.driver << "', '" << c.label << "')";
    }
}

// The steps of ten leave room for the name sub-rank of 0 to 2: a CPU sensor at 10 + 2 = 12 still
// sorts before a Motherboard sensor at 20 + 0.
TEST(CategoryText, NamesAndSortBases) {
    EXPECT_EQ(category_text(SensorCategory::GPU), "GPU");
    EXPECT_EQ(category_text(SensorCategory::CPU), "CPU");
    EXPECT_EQ(category_text(SensorCategory::Motherboard), "Motherboard");
    EXPECT_EQ(category_text(SensorCategory::Other), "Other");
    EXPECT_EQ(category_sort_base(SensorCategory::GPU), 0);
    EXPECT_EQ(category_sort_base(SensorCategory::CPU), 10);
    EXPECT_EQ(category_sort_base(SensorCategory::Motherboard), 20);
    EXPECT_EQ(category_sort_base(SensorCategory::Other), 30);
}

struct RankCase {
    const char* name;
    SensorCategory category;
    int rank;
};

// The expected rank is the category base plus 0 for a name holding "gigabyte", 2 for one holding
// "acpitz" and 1 otherwise. The sub-rank applies in any category: "acpitz" as CPU gives 10 + 2 =
// 12.
const RankCase kRankCases[] = {
    {"amdgpu edge", SensorCategory::GPU, 1},
    {"k10temp Tctl", SensorCategory::CPU, 11},
    {"gigabyte_wmi temp1", SensorCategory::Motherboard, 20},
    {"nct6798 SYSTIN", SensorCategory::Motherboard, 21},
    {"acpitz temp1", SensorCategory::Motherboard, 22},
    {"Gigabyte board", SensorCategory::Motherboard, 21},   // the name test is case-sensitive
    {"ACPITZ", SensorCategory::Motherboard, 21},
    {"gigabyte acpitz", SensorCategory::Other, 30},        // "gigabyte" is tested first
    {"acpitz", SensorCategory::CPU, 12},
    {"nvme Composite", SensorCategory::Other, 31},
};

// Just the name and the category are filled in, as the expected rank depends on nothing else.
TEST(SensorRank, CategoryBasePlusNameSubRank) {
    for (const RankCase& c : kRankCases) {
        Sensor sensor;
        sensor.name = c.name;
        sensor.category = c.category;
        EXPECT_EQ(sensor_rank(sensor), c.rank) << c.name;
    }
}

// In rows where parsed is false, name and value are placeholders that the test does not compare.
struct GpuLineCase {
    std::string line;
    bool parsed;                   // a GPU line (it has a comma)
    std::string name;
    std::optional<double> value;   // none: the GPU gives no temperature, so no sensor
};

// The line with the NUL byte needs its explicit length, 13 + 1 + 4 = 18, because a plain literal
// would be cut at the NUL. Its comma lies behind the NUL, so the line counts as having none. "nan"
// must give no value, although number parsers commonly accept it.
const GpuLineCase kGpuLineCases[] = {
    {"Example GPU 1, 45\n", true, "Example GPU 1", 45.0},
    {"Example GPU, Rev 2, 61\n", true, "Example GPU, Rev 2", 61.0},   // the last comma splits
    {" Padded name , 50\n", true, " Padded name ", 50.0},             // the name is not trimmed
    {"Example GPU 1, 45 C", true, "Example GPU 1", 45.0},
    {"Example GPU 1, [N/A]\n", true, "Example GPU 1", std::nullopt},
    {"Example GPU 1, N/A", true, "Example GPU 1", std::nullopt},
    {"Example GPU 1,\n", true, "Example GPU 1", std::nullopt},
    {"Example GPU 1, nan\n", true, "Example GPU 1", std::nullopt},
    {",5", true, "", 5.0},
    {"Example GPU 1, -12.5", true, "Example GPU 1", -12.5},
    {"No devices were found\n", false, "", std::nullopt},
    {"", false, "", std::nullopt},
    {std::string("Example GPU 1\0, 45", 18), false, "", std::nullopt},   // a NUL byte ends the line
};

// The outputs start with marker values, so a rejected line can be shown to leave both alone.
TEST(ParseGpuToolLine, NameBeforeTheLastCommaTemperatureAfterIt) {
    for (const GpuLineCase& c : kGpuLineCases) {
        std::string name = "untouched";
        // No row expects -1.0, so a parsed line without a temperature must clear the value to
        // pass, not just leave it as it was.
        std::optional<double> value = -1.0;
        EXPECT_EQ(parse_gpu_tool_line(c.line, name, value), c.parsed) << c.line;
        EXPECT_EQ(name, c.parsed ? c.name : "untouched") << c.line;
        EXPECT_EQ(value, c.parsed ? c.value : std::optional<double>(-1.0)) << c.line;
    }
}

}  // namespace

}  // namespace calorix
