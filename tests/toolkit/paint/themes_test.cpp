// The theme table, start-up theme selection with its listing and errors, and the rounded style.
#include <gtest/gtest.h>

#include "tests/support/captured_io.h"
#include "tests/support/expected_theme_listing.h"
#include "tests/support/toolkit_reset.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace calorix {

namespace {

// Parses six hex digits as one number and splits it by shifting: "0D1117" gives 13, 17, 23. The
// shift binds tighter than the mask, so no parentheses are needed.
Rgb hex_rgb(const char* rrggbb) {
    unsigned long value = std::strtoul(rrggbb, nullptr, 16);
    return Rgb{static_cast<int>(value >> 16 & 0xFF), static_cast<int>(value >> 8 & 0xFF),
               static_cast<int>(value & 0xFF)};
}

// The selected theme and the rounded style are process-wide. Resetting before a test clears what
// other suites left, and resetting after it keeps this suite's choice from reaching them.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override { reset_toolkit_state_for_tests(); }
    void TearDown() override { reset_toolkit_state_for_tests(); }
};

// Rows are matched to the table by position, so reordering the themes fails here even if their
// colours are right. Other tests pick themes by index and depend on that order too.
TEST_F(ThemeTest, TableHoldsTheReadSlotsOfEveryThemeInOrder) {
    struct Row {
        const char* name;
        bool dark;
        // Slots 0 background, 1 text, 2 surface, 3 accent, 5 highlight, 6 outline.
        const char* slots[6];
    };
    const Row rows[] = {
        {"github-dark", true, {"0D1117", "E6EDF3", "161B22", "2F81F7", "30363D", "8B949E"}},
        {"one-dark", true, {"282C34", "ABB2BF", "21252B", "61AFEF", "4B5263", "828997"}},
        {"dracula", true, {"282A36", "F8F8F2", "343746", "BD93F9", "44475A", "6272A4"}},
        {"monokai", true, {"272822", "F8F8F2", "3E3D31", "66D9EF", "75715E", "A59F85"}},
        {"tokyo-night", true, {"1A1B26", "C0CAF5", "24283B", "7AA2F7", "3B4261", "9AA5CE"}},
        {"catppuccin-mocha", true, {"1E1E2E", "CDD6F4", "313244", "CBA6F7", "585B70", "A6ADC8"}},
        {"nord", true, {"2E3440", "ECEFF4", "3B4252", "88C0D0", "4C566A", "D8DEE9"}},
        {"solarized-dark", true, {"002B36", "93A1A1", "073642", "268BD2", "586E75", "839496"}},
        {"gruvbox-dark", true, {"282828", "EBDBB2", "3C3836", "83A598", "665C54", "BDAE93"}},
        {"github-light", false, {"FFFFFF", "1F2328", "F6F8FA", "0969DA", "D0D7DE", "59636E"}},
        {"catppuccin-latte", false, {"EFF1F5", "4C4F69", "E6E9EF", "8839EF", "BCC0CC", "5C5F77"}},
        {"solarized-light", false, {"FDF6E3", "586E75", "EEE8D5", "268BD2", "93A1A1", "657B83"}},
    };
    // Runs parallel to the six columns of a row: column 4 is the highlight, which is slot 5,
    // because slot 4 is not among the columns.
    const int slots[6] = {kSlotBackground, kSlotText, kSlotSurface, kSlotAccent, kSlotHighlight, kSlotOutline};
    // Has to stop the test on a mismatch, since the loop below indexes both tables with one
    // counter.
    ASSERT_EQ(std::size(rows), kThemes.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Theme& theme = kThemes[i];
        EXPECT_STREQ(theme.name, rows[i].name) << "row " << i;
        EXPECT_EQ(theme.dark, rows[i].dark) << rows[i].name;
        for (int s = 0; s < 6; ++s) {
            EXPECT_EQ(theme_slot_rgb(theme, slots[s]), hex_rgb(rows[i].slots[s]))
                << rows[i].name << " slot " << slots[s];
        }
    }
    // Spot checks of slots nothing reads, so a shifted row is caught too.
    EXPECT_EQ(theme_slot_rgb(kThemes[0], 4), hex_rgb("1F6FEB"));
    // Slots 17, 16 and 10 lie beyond the six columns compared above, and the themes used are the
    // first, the last and one between them.
    EXPECT_EQ(theme_slot_rgb(kThemes[0], 17), hex_rgb("F778BA"));
    EXPECT_EQ(theme_slot_rgb(kThemes[11], 16), hex_rgb("CB4B16"));
    EXPECT_EQ(theme_slot_rgb(kThemes[5], 10), hex_rgb("89B4FA"));
}

// The listing is compared as one text, so a change to a theme's name, description, order or
// spacing also needs a change to the expected listing.
TEST_F(ThemeTest, ListingNamesEveryThemeWithItsDescriptionAndKind) {
    CapturedStream out;
    print_theme_listing(out.file);
    EXPECT_EQ(out.text(), kExpectedThemeListing);
}

// One row of the selection table. Unlike the render-mode rows, the remaining arguments are checked
// for each kind of end, so options must be taken out even when the run stops with a listing or an
// error.
struct SelectCase {
    const char* what;
    std::vector<std::string> args;
    const char* env;                  // QUORVEL_THEME, nullptr when unset
    PassResult end;
    std::vector<std::string> remaining;
    const char* theme;                // selected theme's name, nullptr for none
    bool listing_on_out;              // stdout carries the listing (else nothing)
    const char* error_line;           // stderr: this line then the listing, or nothing when nullptr
};

// An attached --theme=NAME takes the text after the sign, even an empty one, which is then an
// unknown theme. A separate --theme takes the next argument unless that is missing or starts with
// two dashes, so "-x" counts as a name. Without a name the listing is printed, but a name given
// elsewhere wins: --theme --theme dracula selects dracula. The environment is consulted when there
// was no --theme at all.
TEST_F(ThemeTest, SelectThemeFollowsTheScanRules) {
    const std::string p = "calorix";
    const PassResult go_on = std::nullopt;
    // The run ends here because the question was answered, not because of an error, so the listing
    // goes to the output stream and the error stream stays empty.
    const PassResult done = PassEnd::Answered;
    const PassResult bad = PassEnd::BadOption;
    const SelectCase cases[] = {
        {"nothing asked for", {p}, nullptr, go_on, {p}, nullptr, false, nullptr},
        {"empty environment value", {p}, "", go_on, {p}, nullptr, false, nullptr},
        {"environment names a theme", {p, "--grid"}, "nord", go_on, {p, "--grid"}, "nord", false, nullptr},
        {"environment unknown", {p}, "bogus", bad, {p}, nullptr, false, "error: unknown theme 'bogus'\n"},
        {"command line beats environment", {p, "--theme", "nord"}, "dracula", go_on, {p}, "nord", false, nullptr},
        {"attached name", {p, "--theme=solarized-light"}, nullptr, go_on, {p}, "solarized-light", false, nullptr},
        {"other arguments keep their order", {p, "a", "--theme=nord", "b", "--themes", "--theme-x"}, nullptr, go_on,
         {p, "a", "b", "--themes", "--theme-x"}, "nord", false, nullptr},
        {"last argument: listing", {p, "--selftest", "--theme"}, nullptr, done, {p, "--selftest"}, nullptr, true,
         nullptr},
        {"followed by an option: listing, option kept", {p, "--theme", "--interval", "2"}, nullptr, done,
         {p, "--interval", "2"}, nullptr, true, nullptr},
        {"value missing: environment not read", {p, "--theme", "--grid"}, "nord", done, {p, "--grid"}, nullptr, true,
         nullptr},
        {"--theme then --theme NAME: the second takes the name", {p, "--theme", "--theme", "dracula"}, nullptr, go_on,
         {p}, "dracula", false, nullptr},
        {"a name after a missing value wins", {p, "--theme", "nord", "--theme"}, nullptr, go_on, {p}, "nord", false,
         nullptr},
        {"later attached option replaces", {p, "--theme", "dracula", "--theme=nord"}, nullptr, go_on, {p}, "nord",
         false, nullptr},
        {"later spaced option replaces", {p, "--theme=nord", "--theme", "monokai"}, nullptr, go_on, {p}, "monokai",
         false, nullptr},
        {"single dash is a name", {p, "--theme", "-x", "--grid"}, nullptr, bad, {p, "--grid"}, nullptr, false,
         "error: unknown theme '-x'\n"},
        {"case-sensitive", {p, "--theme=GitHub-Dark"}, nullptr, bad, {p}, nullptr, false,
         "error: unknown theme 'GitHub-Dark'\n"},
        {"empty attached name", {p, "--theme="}, "nord", bad, {p}, nullptr, false, "error: unknown theme ''\n"},
        {"empty attached name after a valid one", {p, "--theme", "nord", "--theme="}, nullptr, bad, {p}, nullptr, false,
         "error: unknown theme ''\n"},
        {"flag stays set after an empty attached name", {p, "--theme=", "--theme", ""}, nullptr, bad, {p}, nullptr,
         false, "error: unknown theme ''\n"},
        {"empty attached name then a real one", {p, "--theme=", "--theme", "nord"}, nullptr, go_on, {p}, "nord", false,
         nullptr},
        {"empty separate argument: no theme", {p, "--theme", "", "--grid"}, "nord", go_on, {p, "--grid"}, nullptr,
         false, nullptr},
        {"no arguments at all", {}, nullptr, go_on, {}, nullptr, false, nullptr},
        // Started with an empty argument vector: there is no option, so the environment decides.
        {"no arguments, environment names a theme", {}, "nord", go_on, {}, "nord", false, nullptr},
        {"no arguments, environment unknown", {}, "bogus", bad, {}, nullptr, false, "error: unknown theme 'bogus'\n"},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture resets once for the whole test. Without a reset for each row, a theme
        // selected by one row would still be current in the next row that expects none.
        reset_toolkit_state_for_tests();
        // Has to be in place before select_theme runs, since that is where the variable is read. A
        // row with nullptr also hides a value set outside the tests.
        ScopedEnv env("QUORVEL_THEME", c.env);
        CapturedStream out;
        CapturedStream err;
        ThemeSelection selection = select_theme(c.args, out.file, err.file);
        EXPECT_EQ(selection.end, c.end);
        EXPECT_EQ(selection.remaining, c.remaining);
        if (c.theme) {
            // An assertion rather than an expectation, because the next line dereferences the
            // pointer.
            ASSERT_NE(selection.theme, nullptr);
            EXPECT_STREQ(selection.theme->name, c.theme);
            // The returned theme and the process-wide one must be the same object, not just have
            // the same name.
            EXPECT_EQ(current_theme(), selection.theme);
        } else {
            EXPECT_EQ(selection.theme, nullptr);
            // After a listing or an error no theme may be left selected, so painting code would
            // get its fallback colours.
            EXPECT_EQ(current_theme(), nullptr);
        }
        EXPECT_EQ(out.text(), c.listing_on_out ? kExpectedThemeListing : "");
        // An unknown name prints its error line and then the full listing, both on the error
        // stream. In the other rows that stream must stay empty.
        EXPECT_EQ(err.text(), c.error_line ? std::string(c.error_line) + kExpectedThemeListing : "");
    }
}

// The fallback is returned in two situations: when no theme is selected, and when the slot lies
// outside the theme's colours. Both ends of the range are tried, -1 and the count itself, which is
// one past the last slot.
TEST_F(ThemeTest, ThemeColourFallsBackWithoutATheme) {
    const Rgb fallback{20, 20, 20};
    // Runs before the selection below, while the fixture's reset still leaves no theme current.
    EXPECT_EQ(theme_colour(kSlotText, fallback), fallback);
    ScopedEnv env("QUORVEL_THEME", nullptr);
    // The selection must succeed before the colours mean anything, so a failure stops the test
    // here.
    ASSERT_EQ(select_theme({"calorix", "--theme", "nord"}, stdout, stderr).end, std::nullopt);
    EXPECT_EQ(theme_colour(kSlotText, fallback), hex_rgb("ECEFF4"));
    EXPECT_EQ(theme_colour(kSlotAccent, fallback), hex_rgb("88C0D0"));
    EXPECT_EQ(theme_colour(kThemeColourCount, fallback), fallback);
    EXPECT_EQ(theme_colour(-1, fallback), fallback);
}

// Without a theme the style stays off. With one, the sizes and mixes are the same for the three
// themes tried, while the shadow opacity is 0.45 for the dark theme and 0.18 for the two light
// ones. The backdrop is the theme's background slot, so nord gives 2E3440.
TEST_F(ThemeTest, RoundedStyleTakesItsParametersFromTheTheme) {
    // Clears the switch first, since a value of "0" or "off" from outside would turn the style off
    // and fail the checks below.
    ScopedEnv rounded("QUORVEL_ROUNDED", nullptr);
    apply_rounded_style(nullptr);
    EXPECT_FALSE(rounded_style().enabled);
    EXPECT_FALSE(rounded_style_active());

    struct Case {
        const char* theme;
        double shadow_opacity;
        Rgb backdrop;
    };
    const Case cases[] = {{"nord", 0.45, Rgb{0x2E, 0x34, 0x40}}, {"github-light", 0.18, Rgb{255, 255, 255}},
                          {"solarized-light", 0.18, Rgb{0xFD, 0xF6, 0xE3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        // Drops the style and theme of the row before, so that the values checked below come from
        // this row's theme.
        reset_toolkit_state_for_tests();
        ScopedEnv env("QUORVEL_THEME", c.theme);
        // There is no --theme among the arguments, so the name comes from the variable set just
        // above.
        ThemeSelection selection = select_theme({"calorix"}, stdout, stderr);
        ASSERT_NE(selection.theme, nullptr);
        apply_rounded_style(selection.theme);
        // A reference to the process-wide style, read before the next iteration resets it.
        const RoundedStyle& style = rounded_style();
        EXPECT_TRUE(style.enabled);
        EXPECT_TRUE(rounded_style_active());
        EXPECT_EQ(style.radius_floor, 16);
        EXPECT_DOUBLE_EQ(style.radius_factor_large, 1.1);
        EXPECT_DOUBLE_EQ(style.radius_factor_small, 0.5);
        EXPECT_EQ(style.border_width, 1);
        EXPECT_EQ(style.shadow_offset, 6);
        EXPECT_EQ(style.shadow_blur, 16);
        EXPECT_DOUBLE_EQ(style.shadow_opacity, c.shadow_opacity);
        EXPECT_DOUBLE_EQ(style.highlight_mix, 0.07);
        EXPECT_DOUBLE_EQ(style.shade_mix, 0.05);
        EXPECT_EQ(style.backdrop, c.backdrop);
    }
}

// The switch is compared exactly. "OFF", "no", an empty value and "off " with a trailing space all
// leave the style on, as does an unset variable.
TEST_F(ThemeTest, OnlyZeroAndOffSwitchTheRoundedStyleOff) {
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {{nullptr, true}, {"0", false}, {"off", false}, {"OFF", true},
                          {"no", true},    {"", true},   {"1", true},    {"off ", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        reset_toolkit_state_for_tests();
        ScopedEnv rounded("QUORVEL_ROUNDED", c.value);
        // The variable is set before this call because the enabled flag is settled here. A theme
        // is passed in each row, so the switch alone decides the result.
        apply_rounded_style(&kThemes[0]);
        EXPECT_EQ(rounded_style().enabled, c.on);
        EXPECT_EQ(rounded_style_active(), c.on);
    }
}

// Separates two answers. The enabled flag records what was decided when the style was applied,
// while rounded_style_active also looks at the variable on each call. Code that must follow the
// switch has to ask the function and not read the flag.
TEST_F(ThemeTest, RoundedSwitchIsReadAtEveryUse) {
    ScopedEnv rounded("QUORVEL_ROUNDED", nullptr);
    apply_rounded_style(&kThemes[9]);
    ASSERT_TRUE(rounded_style_active());
    rounded.set("off");
    EXPECT_FALSE(rounded_style_active());
    // The flag keeps its value after the switch goes off, which is what lets the style come back
    // below without being applied again.
    EXPECT_TRUE(rounded_style().enabled);
    rounded.set("0");
    EXPECT_FALSE(rounded_style_active());
    // An unrecognised value counts as on, so the style returns at once.
    rounded.set("OFF");
    EXPECT_TRUE(rounded_style_active());
    rounded.set(nullptr);
    // Removing the variable has the same effect as a value that does not switch the style off.
    EXPECT_TRUE(rounded_style_active());
}

}  // namespace

}  // namespace calorix
