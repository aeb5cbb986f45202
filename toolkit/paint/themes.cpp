// The built-in themes, start-up theme selection and the rounded style's parameter block.
//
// Map: the table (kThemes) first, then select_theme's scan, then the rounded style.
#include "toolkit/paint/themes.h"


#include <cstdlib>
#include <string_view>

namespace calorix {

namespace {

using Channels = std::array<std::uint8_t, 3>;
using Palette = std::array<Channels, kThemeColourCount>;

constexpr Channels hex_channels(std::uint32_t rrggbb) {
    return {static_cast<std::uint8_t>((rrggbb >> 16) & 0xFF), static_cast<std::uint8_t>((rrggbb >> 8) & 0xFF),
            static_cast<std::uint8_t>(rrggbb & 0xFF)};
}

// One row's colours written as RRGGBB, in slot order; a row with a slot too many or too few
// does not compile.
template <typename... Hex>
constexpr Palette hex_colours(Hex... rrggbb) {
    static_assert(sizeof...(Hex) == kThemeColourCount, "a theme carries exactly 18 colours");
    return Palette{hex_channels(static_cast<std::uint32_t>(rrggbb))...};
}

}  // namespace

constexpr std::array<Theme, kThemeCount> kThemes = {{
    {"github-dark", "GitHub Dark", "GitHub Primer dark; most-installed VS Code color theme family.", true,
     hex_colours(0x0D1117, 0xE6EDF3, 0x161B22, 0x2F81F7, 0x1F6FEB, 0x30363D, 0x8B949E, 0x3FB950, 0xD29922,
                 0xF85149, 0x2F81F7, 0x3FB950, 0xD29922, 0xF85149, 0xBC8CFF, 0x39C5CF, 0xDB6D28, 0xF778BA)},
    {"one-dark", "One Dark", "Atom One Dark blue-grey dark theme.", true,
     hex_colours(0x282C34, 0xABB2BF, 0x21252B, 0x61AFEF, 0x3E4451, 0x4B5263, 0x828997, 0x98C379, 0xE5C07B,
                 0xE06C75, 0x61AFEF, 0x98C379, 0xE5C07B, 0xE06C75, 0xC678DD, 0x56B6C2, 0xD19A66, 0xABB2BF)},
    {"dracula", "Dracula", "Dark purple-grey with candy-bright pink, purple, green and cyan.", true,
     hex_colours(0x282A36, 0xF8F8F2, 0x343746, 0xBD93F9, 0x44475A, 0x44475A, 0x6272A4, 0x50FA7B, 0xF1FA8C,
                 0xFF5555, 0xBD93F9, 0x50FA7B, 0xF1FA8C, 0xFF5555, 0xFF79C6, 0x8BE9FD, 0xFFB86C, 0xF8F8F2)},
    {"monokai", "Monokai", "Sublime-era olive-black with hot pink, lime and orange.", true,
     hex_colours(0x272822, 0xF8F8F2, 0x3E3D31, 0x66D9EF, 0x49483E, 0x75715E, 0xA59F85, 0xA6E22E, 0xE6DB74,
                 0xF92672, 0x66D9EF, 0xA6E22E, 0xE6DB74, 0xF92672, 0xAE81FF, 0xA1EFE4, 0xFD971F, 0xF8F8F2)},
    {"tokyo-night", "Tokyo Night", "Deep blue-black city-night palette with neon blue and violet.", true,
     hex_colours(0x1A1B26, 0xC0CAF5, 0x24283B, 0x7AA2F7, 0x292E42, 0x3B4261, 0x9AA5CE, 0x9ECE6A, 0xE0AF68,
                 0xF7768E, 0x7AA2F7, 0x9ECE6A, 0xE0AF68, 0xF7768E, 0xBB9AF7, 0x7DCFFF, 0xFF9E64, 0x73DACA)},
    {"catppuccin-mocha", "Catppuccin Mocha", "Soothing pastel dark flavour of Catppuccin.", true,
     hex_colours(0x1E1E2E, 0xCDD6F4, 0x313244, 0xCBA6F7, 0x45475A, 0x585B70, 0xA6ADC8, 0xA6E3A1, 0xF9E2AF,
                 0xF38BA8, 0x89B4FA, 0xA6E3A1, 0xF9E2AF, 0xF38BA8, 0xCBA6F7, 0x94E2D5, 0xFAB387, 0xF5C2E7)},
    {"nord", "Nord", "Arctic north-bluish polar-night and frost palette.", true,
     hex_colours(0x2E3440, 0xECEFF4, 0x3B4252, 0x88C0D0, 0x434C5E, 0x4C566A, 0xD8DEE9, 0xA3BE8C, 0xEBCB8B,
                 0xBF616A, 0x88C0D0, 0xA3BE8C, 0xEBCB8B, 0xBF616A, 0xB48EAD, 0x8FBCBB, 0xD08770, 0x81A1C1)},
    {"solarized-dark", "Solarized Dark", "CIELAB-designed low-contrast teal-on-navy classic.", true,
     hex_colours(0x002B36, 0x93A1A1, 0x073642, 0x268BD2, 0x073642, 0x586E75, 0x839496, 0x859900, 0xB58900,
                 0xDC322F, 0x268BD2, 0x859900, 0xB58900, 0xDC322F, 0x6C71C4, 0x2AA198, 0xCB4B16, 0xD33682)},
    {"gruvbox-dark", "Gruvbox Dark", "Warm retro-groove browns, cream, mustard and orange.", true,
     hex_colours(0x282828, 0xEBDBB2, 0x3C3836, 0x83A598, 0x504945, 0x665C54, 0xBDAE93, 0xB8BB26, 0xFABD2F,
                 0xFB4934, 0x83A598, 0xB8BB26, 0xFABD2F, 0xFB4934, 0xD3869B, 0x8EC07C, 0xFE8019, 0xEBDBB2)},
    {"github-light", "GitHub Light", "GitHub Primer light; familiar white and blue-grey.", false,
     hex_colours(0xFFFFFF, 0x1F2328, 0xF6F8FA, 0x0969DA, 0xDDF4FF, 0xD0D7DE, 0x59636E, 0x1A7F37, 0x9A6700,
                 0xCF222E, 0x0969DA, 0x1A7F37, 0x9A6700, 0xCF222E, 0x8250DF, 0x1B7C83, 0xBC4C00, 0xBF3989)},
    {"catppuccin-latte", "Catppuccin Latte", "Pastel light flavour of Catppuccin.", false,
     hex_colours(0xEFF1F5, 0x4C4F69, 0xE6E9EF, 0x8839EF, 0xCCD0DA, 0xBCC0CC, 0x5C5F77, 0x2F8A20, 0xDF8E1D,
                 0xD20F39, 0x1E66F5, 0x2F8A20, 0xDF8E1D, 0xD20F39, 0x8839EF, 0x179299, 0xFE640B, 0xEA76CB)},
    {"solarized-light", "Solarized Light", "Ink-on-cream Solarized counterpart sharing the accent set.", false,
     hex_colours(0xFDF6E3, 0x586E75, 0xEEE8D5, 0x268BD2, 0xEEE8D5, 0x93A1A1, 0x657B83, 0x6B7F00, 0xB58900,
                 0xDC322F, 0x268BD2, 0x6B7F00, 0xB58900, 0xDC322F, 0x6C71C4, 0x2AA198, 0xCB4B16, 0xD33682)},
}};

namespace {

constexpr bool same_text(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    return std::string_view(a) == std::string_view(b);
}

// A short initialiser list would leave rows zero-filled rather than fail, so check them here.
constexpr bool every_row_filled() {
    for (const Theme& theme : kThemes) {
        if (theme.name == nullptr || theme.display_name == nullptr || theme.description == nullptr) return false;
    }
    return true;
}

constexpr bool names_unique() {
    for (std::size_t i = 0; i < kThemes.size(); ++i) {
        for (std::size_t j = i + 1; j < kThemes.size(); ++j) {
            if (same_text(kThemes[i].name, kThemes[j].name)) return false;
        }
    }
    return true;
}

static_assert(kThemes.size() == 12, "twelve built-in themes");
static_assert(every_row_filled(), "every theme row has its name, title and description");
static_assert(names_unique(), "theme names are the keys of --theme and must differ");

constexpr const char* kListingHeader = "Available themes (--theme <name> or QUORVEL_THEME=<name>):\n";

bool starts_with(const std::string& text, std::string_view prefix) {
    return std::string_view(text).substr(0, prefix.size()) == prefix;
}

const Theme* find_theme(const std::string& name) {
    for (const Theme& theme : kThemes) {
        if (name == theme.name) return &theme;
    }
    return nullptr;
}

void report_unknown_theme(const std::string& name, std::FILE* err) {
    std::fprintf(err, "error: unknown theme '%s'\n", name.c_str());
    print_theme_listing(err);
}

// QUORVEL_ROUNDED switches the rounded style off only with these two exact values.
bool rounded_switched_off() {
    const char* value = std::getenv("QUORVEL_ROUNDED");
    if (value == nullptr) return false;
    std::string_view text(value);
    return text == "0" || text == "off";
}

}  // namespace

void print_theme_listing(std::FILE* stream) {
    std::fputs(kListingHeader, stream);
    for (const Theme& theme : kThemes) {
        std::fprintf(stream, "  %-20s %s (%s)\n", theme.name, theme.description, theme.dark ? "dark" : "light");
    }
}

ThemeSelection select_theme(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    ThemeSelection selection;
    // An empty argument vector has no program name to keep, but QUORVEL_THEME still counts.
    if (!args.empty()) selection.remaining.push_back(args[0]);

    constexpr std::string_view kOption = "--theme";
    constexpr std::string_view kAttached = "--theme=";
    bool have_pending = false;
    std::string pending;
    bool value_missing = false;
    bool given_with_equals = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kOption) {
            if (i + 1 >= args.size()) {
                value_missing = true;
                break;
            }
            // "--theme --interval 2": the option has no name and --interval is scanned as usual.
            if (starts_with(args[i + 1], "--")) {
                value_missing = true;
                continue;
            }
            pending = args[i + 1];
            have_pending = true;
            ++i;
            continue;
        }
        if (starts_with(arg, kAttached)) {
            pending = arg.substr(kAttached.size());
            have_pending = true;
            given_with_equals = true;
            continue;
        }
        selection.remaining.push_back(arg);
    }

    std::string name;
    if (have_pending) {
        name = pending;
    } else if (value_missing) {
        print_theme_listing(out);
        selection.end = PassEnd::Answered;
        return selection;
    } else {
        const char* from_env = std::getenv("QUORVEL_THEME");
        if (from_env == nullptr) return selection;
        name = from_env;
    }

    if (name.empty()) {
        if (given_with_equals) {
            report_unknown_theme(name, err);
            selection.end = PassEnd::BadOption;
        }
        return selection;
    }
    const Theme* theme = find_theme(name);
    if (theme == nullptr) {
        report_unknown_theme(name, err);
        selection.end = PassEnd::BadOption;
        return selection;
    }
    theme_choice().theme = theme;
    selection.theme = theme;
    return selection;
}

void apply_rounded_style(const Theme* theme) {
    if (theme == nullptr || rounded_switched_off()) return;
    RoundedStyle style;
    style.shadow_opacity = theme->dark ? kShadowOpacityDark : kShadowOpacityLight;
    style.backdrop = theme_slot_rgb(*theme, kSlotBackground);
    style.enabled = true;
    theme_choice().rounded = style;
}

bool rounded_style_active() { return rounded_style().enabled && !rounded_switched_off(); }

const RoundedStyle& rounded_style() { return theme_choice().rounded; }

Rgb theme_colour(int slot, Rgb fallback) {
    const Theme* theme = current_theme();
    if (theme == nullptr || slot < 0 || slot >= kThemeColourCount) return fallback;
    return theme_slot_rgb(*theme, slot);
}

const Theme* current_theme() { return theme_choice().theme; }

ThemeChoice& theme_choice() {
    static ThemeChoice choice;
    return choice;
}

Rgb theme_slot_rgb(const Theme& theme, int slot) {
    if (slot < 0 || slot >= kThemeColourCount) return kBlack;
    const Channels& c = theme.colours[static_cast<std::size_t>(slot)];
    return Rgb{c[0], c[1], c[2]};
}

}  // namespace calorix
