// The twelve built-in colour themes, theme selection from the command line or QUORVEL_THEME,
// and the rounded drawing style that a theme switches on.
#pragma once

#include "toolkit/paint/rgb.h"
#include "toolkit/paint/run_end.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace calorix {

inline constexpr int kThemeCount = 12;
inline constexpr int kThemeColourCount = 18;

// Colour slots that calorix reads; the other slots are carried but unused.
enum ThemeSlot : int {
    kSlotBackground = 0,
    kSlotText = 1,
    kSlotSurface = 2,
    kSlotAccent = 3,
    kSlotHighlight = 5,
    kSlotOutline = 6,
};

struct Theme {
    const char* name;           // key for --theme and QUORVEL_THEME, case-sensitive
    const char* display_name;
    const char* description;
    bool dark;
    std::array<std::array<std::uint8_t, 3>, kThemeColourCount> colours;  // R, G, B per slot
};

// The table, in listing and matching order.
extern const std::array<Theme, kThemeCount> kThemes;

// Peak shadow opacity of the rounded style: a light background shows a shadow more strongly.
inline constexpr double kShadowOpacityDark = 0.45;
inline constexpr double kShadowOpacityLight = 0.18;

// Parameters of the rounded drawing style; filled from the theme by apply_rounded_style. Before
// that `enabled` is false and nothing else is consulted. Pixel fields are window pixels.
struct RoundedStyle {
    bool enabled = false;
    int radius_floor = 16;
    double radius_factor_large = 1.1;
    double radius_factor_small = 0.5;
    int border_width = 1;
    int shadow_offset = 6;
    int shadow_blur = 16;
    double shadow_opacity = kShadowOpacityDark;
    double highlight_mix = 0.07;
    double shade_mix = 0.05;
    Rgb backdrop{};   // assumed behind a surface when its pixels cannot be read back
};

struct ThemeSelection {
    PassResult end;                       // Answered: listing printed; BadOption: unknown theme
    std::vector<std::string> remaining;   // program name first, theme options removed
    const Theme* theme = nullptr;         // the selected theme, or none
};

// Scans `args` (program name first) for --theme NAME / --theme=NAME, falls back to QUORVEL_THEME,
// makes a match the current theme. The run ends with Answered when the listing was asked for
// (printed on `out`), with BadOption at an unknown theme (its error and the listing on `err`).
ThemeSelection select_theme(const std::vector<std::string>& args, std::FILE* out = stdout,
                            std::FILE* err = stderr);
// Prints the theme listing.
void print_theme_listing(std::FILE* stream);
// Fills the rounded style from the theme (nothing without one, or with QUORVEL_ROUNDED 0/off).
void apply_rounded_style(const Theme* theme);
// The rounded style is on and QUORVEL_ROUNDED is not exactly "0" or "off" (read at every call).
bool rounded_style_active();
// The rounded style's parameters.
const RoundedStyle& rounded_style();
// The current theme's colour in `slot`, or `fallback` when no theme is selected.
Rgb theme_colour(int slot, Rgb fallback);
// The current theme, or nullptr.
const Theme* current_theme();
// The look chosen at start-up, for the whole process: the theme (none until one is selected) and
// the rounded style it switched on.
struct ThemeChoice {
    const Theme* theme = nullptr;
    RoundedStyle rounded;
};
ThemeChoice& theme_choice();
// Slot colour of a table entry as Rgb.
Rgb theme_slot_rgb(const Theme& theme, int slot);

}  // namespace calorix
