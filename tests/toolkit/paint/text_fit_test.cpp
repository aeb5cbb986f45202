#include <gtest/gtest.h>

#include "toolkit/paint/text_fit.h"

#include <string>
#include <string_view>
#include <vector>

namespace calorix {

namespace {

// 7 px a byte, as the window's font.
int seven(std::string_view text) { return 7 * static_cast<int>(text.size()); }

// Part of a typical desktop's names, as the program lists them.
const std::vector<std::string_view> kDesktop = {
    "NVIDIA GeForce RTX 3080 Ti #0", "NVIDIA GeForce RTX 3080 Ti #1", "coretemp Package id 0",
    "coretemp Core 0",               "coretemp Core 12",              "coretemp Core 16",
    "nvme0 Composite",               "nvme0 Sensor 1",                "nvme1 Composite",
    "nvme1 Sensor 1",                "nct6798 SYSTIN",                "acpitz",
};

std::string fitted(std::string_view name, int room, NameKeep keep = NameKeep::Any) {
    const std::vector<NameParts> parts = name_parts(kDesktop);
    for (std::size_t i = 0; i < kDesktop.size(); ++i)
        if (kDesktop[i] == name) return fit_name(name, parts[i], room, seven, keep);
    ADD_FAILURE() << "no " << name;
    return {};
}

}  // namespace

// What the shown names share goes first, then the end is cut where the start kept still tells the
// name apart, else the middle; what tells it apart stays.
TEST(FitName, SharedWordsGiveWayBeforeWhatTellsTheNameApart) {
    struct Case {
        const char* name;
        int room;
        const char* want;
    };
    const Case cases[] = {
        {"coretemp Core 12", 112, "coretemp Core 12"},   // fits whole
        {"coretemp Core 12", 111, "Core 12"},            // "coretemp " is every coretemp name's
        {"coretemp Core 12", 48, "12"},                  // "Core " is shared too: "12" alone tells it
        {"coretemp Core 12", 13, ""},
        {"coretemp Package id 0", 146, "Package id 0"},
        {"coretemp Package id 0", 84, "Package id 0"},
        {"coretemp Package id 0", 83, "Package..."},      // not "id 0": no other name starts "coretemp Package"
        {"coretemp Package id 0", 28, "P..."},
        // The drives differ in their first word: "Composite" alone would be either, so the end is
        // cut where the start still tells them apart, and no shorter.
        {"nvme0 Composite", 104, "nvme0 Compo..."},
        {"nvme0 Composite", 70, "nvme0 C..."},
        {"nvme1 Sensor 1", 70, "nvme1 S..."},
        // Two GPUs of one model: the words they share give way to the index.
        {"NVIDIA GeForce RTX 3080 Ti #1", 203, "NVIDIA GeForce RTX 3080 Ti #1"},
        {"NVIDIA GeForce RTX 3080 Ti #1", 202, "GeForce RTX 3080 Ti #1"},
        {"NVIDIA GeForce RTX 3080 Ti #1", 40, "Ti #1"},
        {"NVIDIA GeForce RTX 3080 Ti #1", 14, "#1"},
        {"acpitz", 42, "acpitz"},
        {"acpitz", 41, "ac..."},                          // nothing else starts with an a
        {"acpitz", 27, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fitted(c.name, c.room), c.want) << c.name << " in " << c.room;
}

// Where what tells a name apart is its end within a word, the name is cut in its middle, its start
// and that end kept; a start that another name has is no answer where the name must be told apart.
TEST(FitName, ANameWhoseEndTellsItApartIsCutInItsMiddle) {
    const std::vector<std::string_view> words = {"GeForce RTX3080Ti-0", "GeForce RTX3080Ti-1"};
    const std::vector<NameParts> parts = name_parts(words);
    EXPECT_EQ(fit_name(words[1], parts[1], 133, seven), "GeForce RTX3080Ti-1");
    EXPECT_EQ(fit_name(words[1], parts[1], 132, seven), "RTX3080Ti-1");   // "GeForce " is shared
    EXPECT_EQ(fit_name(words[1], parts[1], 76, seven), "RTX308...1");   // "RTX3080Ti-" its own end: "1"
    EXPECT_EQ(fit_name(words[1], parts[1], 35, seven), "R...1");
    EXPECT_EQ(fit_name(words[1], parts[1], 34, seven, NameKeep::Distinct), "");
    EXPECT_EQ(fit_name(words[1], parts[1], 34, seven, NameKeep::Any), "R...");
    const std::vector<std::string_view> pair = {"sensorA", "sensorB"};
    const std::vector<NameParts> pair_parts = name_parts(pair);
    EXPECT_EQ(fit_name(pair[0], pair_parts[0], 48, seven, NameKeep::Distinct), "se...A");
    EXPECT_EQ(fit_name(pair[0], pair_parts[0], 41, seven, NameKeep::Distinct), "s...A");
    EXPECT_EQ(fit_name(pair[0], pair_parts[0], 34, seven, NameKeep::Distinct), "");
}

// A name no other name shares anything with keeps its words: only its end is cut.
TEST(FitName, WordsNobodySharesStay) {
    const std::vector<std::string_view> names = {"NVIDIA GeForce RTX 4090 Laptop GPU", "sensor 1", "sensor 2"};
    const std::vector<NameParts> parts = name_parts(names);
    EXPECT_EQ(fit_name(names[0], parts[0], 100, seven), "NVIDIA GeFo...");
    EXPECT_EQ(fit_name(names[1], parts[1], 30, seven), "1");
}

}  // namespace calorix
