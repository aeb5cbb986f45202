/*
 * Checks how a widget style is looked up and how the default style is built and registered. Styles
 * sit in a list inside a ToolkitContext. Lookup goes by name and falls back to the style at the
 * context's current index, or to an empty style when the list is empty. The default style takes
 * its colours from the selected theme, or from fixed fallbacks when there is none. The lookup
 * tests need no display, while the default style tests do. The theme is process-wide, so tests
 * whose result depends on it reset the toolkit state first.
 */
#include <gtest/gtest.h>

#include "tests/support/toolkit_reset.h"
#include "tests/support/xvfb.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/paint/fonts.h"
#include "toolkit/paint/styles.h"
#include "toolkit/paint/themes.h"
#include "toolkit/frame/frame_connection.h"
#include "toolkit/paint/connection.h"

#include <cstdio>
#include <string>
#include <vector>

namespace calorix {

namespace {

// Styles told apart by their line width.
WidgetStyle named(const std::string& name, int line_width) {
    WidgetStyle style;
    style.style_name = name;
    // Callers pass widths other than 1, because 1 is the empty style's width and a found style
    // could not be told from it.
    style.line_width = line_width;
    style.flat_radius = 3;
    return style;
}

// A name that matches returns its style without looking at the current index. Otherwise the index
// is used, and one outside the list is set to 0 first: with two styles and index 5, an empty name
// returns "first" with width 2 and leaves the index at 0.
TEST(FindStyle, NamedStyleElseTheCurrentOneWithAStaleIndexReset) {
    struct Case {
        const char* name;
        int current_before;
        int line_width;       // which style came back
        int current_after;
    };
    const Case cases[] = {
        {"second", 0, 3, 0},   // a name finds its style, whatever is current
        {"", 1, 3, 1},         // no name: the current style
        {"missing", 1, 3, 1},  // no match: the current style, not the empty one
        {"", 5, 2, 0},         // past the end: reset to the first
        {"missing", -1, 2, 0}, // negative: reset to the first
        {"first", 5, 2, 5},    // a match leaves a stale index alone
    };
    for (const Case& c : cases) {
        // A lookup can write to the current index, so each row gets its own context.
        ToolkitContext toolkit;
        register_style(toolkit, named("first", 2));
        register_style(toolkit, named("second", 3));
        toolkit.current_style = c.current_before;
        WidgetStyle found = find_style(toolkit, c.name);
        EXPECT_EQ(found.line_width, c.line_width) << "'" << c.name << "' current " << c.current_before;
        EXPECT_EQ(toolkit.current_style, c.current_after) << "'" << c.name << "' current " << c.current_before;
    }
}

// "other" comes first so that a failed match would show: the fallback to index 0 would give width
// 9, and the later twin 3.
TEST(FindStyle, TheFirstOfTwoStylesWithOneNameWins) {
    ToolkitContext toolkit;
    register_style(toolkit, named("other", 9));
    register_style(toolkit, named("twin", 2));
    register_style(toolkit, named("twin", 3));
    EXPECT_EQ(find_style(toolkit, "twin").line_width, 2);
}

TEST(FindStyle, WithoutStylesEveryNameGivesTheEmptyStyle) {
    for (const char* name : {"", "default", "anything"}) {
        ToolkitContext toolkit;
        // An index past the end of an empty list: there is no first style to reset to, so the
        // lookup must return the empty style without reading the list.
        toolkit.current_style = 3;
        WidgetStyle style = find_style(toolkit, name);
        EXPECT_EQ(style.line_width, 1) << name;
        EXPECT_EQ(style.flat_radius, 0) << name;
        EXPECT_EQ(style.font, nullptr) << name;
        EXPECT_FALSE(style.has_colours) << name;
        EXPECT_EQ(style.text_pixel, 0u) << name;
        EXPECT_EQ(style.surface, Rgb{}) << name;
        EXPECT_EQ(style.style_name, "") << name;
    }
}

TEST(FindStyle, GivesACopyTheCallerMayChange) {
    ToolkitContext toolkit;
    register_style(toolkit, named("only", 2));
    WidgetStyle copy = find_style(toolkit, "only");
    copy.line_width = 7;
    copy.style_name = "changed";
    EXPECT_EQ(find_style(toolkit, "only").line_width, 2);
}

// Builds a context with no styles. The root window and the default GC belong to the display, so
// the tests have nothing to free.
ToolkitContext context_on(Display* display) {
    ToolkitContext toolkit;
    toolkit.display = display;
    toolkit.screen = DefaultScreen(display);
    toolkit.window = RootWindow(display, toolkit.screen);
    toolkit.gc = DefaultGC(display, toolkit.screen);
    return toolkit;
}

TEST(DefaultStyle, WithoutAThemeUsesTheFallbackColours) {
    reset_toolkit_state_for_tests();
    Display* display = test_display();
    ToolkitContext toolkit = context_on(display);
    XFontStruct* font = load_font(display, kStartupFonts[0]);
    ASSERT_NE(font, nullptr);
    WidgetStyle style = make_default_style(toolkit, font);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(style.surface, (Rgb{225, 225, 225}));
    EXPECT_EQ(style.highlight, (Rgb{120, 120, 120}));
    EXPECT_EQ(style.outline, (Rgb{60, 60, 60}));
    EXPECT_EQ(style.text, (Rgb{20, 20, 20}));
    // On the TrueColor test screen each pixel is its colour.
    EXPECT_EQ(style.surface_pixel, 0xE1E1E1u);
    EXPECT_EQ(style.highlight_pixel, 0x787878u);
    EXPECT_EQ(style.outline_pixel, 0x3C3C3Cu);
    EXPECT_EQ(style.text_pixel, 0x141414u);
    EXPECT_TRUE(style.has_colours);
    EXPECT_EQ(style.flat_radius, 6);
    EXPECT_EQ(style.line_width, 1);
    EXPECT_EQ(style.font, font);
    EXPECT_EQ(style.style_name, "default");
}

// Reads the theme table directly, so that the expected colours do not depend on theme_colour.
Rgb slot_colour(const Theme& theme, int slot) {
    const auto& c = theme.colours[static_cast<std::size_t>(slot)];
    return {c[0], c[1], c[2]};
}

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, so {225, 225, 225}
// becomes 0xE1E1E1. This matches a TrueColor screen with that layout.
unsigned long as_pixel(Rgb colour) {
    return static_cast<unsigned long>(colour.r) << 16 | static_cast<unsigned long>(colour.g) << 8 |
           static_cast<unsigned long>(colour.b);
}

TEST(DefaultStyle, TakesItsColoursFromTheThemesSlots) {
    reset_toolkit_state_for_tests();
    // This theme has different colours in the four slots compared below, so a swapped slot fails
    // the test.
    const Theme& theme = kThemes[3];
    std::FILE* quiet = std::tmpfile();
    ASSERT_NE(quiet, nullptr);
    ThemeSelection selection = select_theme({"calorix", "--theme", theme.name}, quiet, quiet);
    std::fclose(quiet);
    ASSERT_EQ(selection.end, std::nullopt);
    // Compares addresses: the current theme is the table entry itself.
    ASSERT_EQ(current_theme(), &theme);

    ToolkitContext toolkit = context_on(test_display());
    WidgetStyle style = make_default_style(toolkit, nullptr);
    // The style already holds its colours, so the selection can be dropped before the checks and
    // does not stay behind for later tests.
    reset_toolkit_state_for_tests();
    EXPECT_EQ(style.surface, slot_colour(theme, 2));
    EXPECT_EQ(style.highlight, slot_colour(theme, 5));
    EXPECT_EQ(style.outline, slot_colour(theme, 6));
    EXPECT_EQ(style.text, slot_colour(theme, 1));
    EXPECT_EQ(style.surface_pixel, as_pixel(style.surface));
    EXPECT_EQ(style.text_pixel, as_pixel(style.text));
}

TEST(DefaultStyle, StartUpRegistersItAndMakesItCurrent) {
    reset_toolkit_state_for_tests();
    ToolkitContext toolkit = context_on(test_display());
    // With a style already in the list, the default one lands at index 1, so the current index has
    // to move from 0 for the test to pass.
    register_style(toolkit, named("earlier", 4));
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    WidgetStyle kept = register_default_style(toolkit, out);
    // The position must be read before the file is closed. Zero means that nothing was written.
    const long printed = std::ftell(out);
    std::fclose(out);
    EXPECT_EQ(printed, 0L);
    ASSERT_EQ(toolkit.styles.size(), 2u);
    EXPECT_EQ(toolkit.current_style, 1);
    EXPECT_EQ(kept.style_name, "default");
    EXPECT_NE(kept.font, nullptr);
    // Widgets leave their style names empty and so paint with it.
    EXPECT_EQ(find_style(toolkit, "").style_name, "default");
}

// A null font stops the registration: the list stays empty, the index stays 0 and the caller
// receives an empty style.
TEST(DefaultStyle, WithoutAFontNothingIsRegisteredAndWidgetsGetTheEmptyStyle) {
    ToolkitContext toolkit = context_on(test_display());
    WidgetStyle kept = install_default_style(toolkit, nullptr);
    EXPECT_TRUE(toolkit.styles.empty());
    EXPECT_EQ(toolkit.current_style, 0);
    EXPECT_EQ(kept.font, nullptr);
    EXPECT_FALSE(kept.has_colours);
    EXPECT_EQ(kept.style_name, "");
}

}  // namespace

}  // namespace calorix
