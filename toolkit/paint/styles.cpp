/*
 * Builds the default widget style from the theme and keeps styles in the context's list. At
 * start-up the font is loaded first, then the style is built and registered, made current and
 * handed back as a copy. Colours and pixels are worked out once, when the style is built, so a
 * registered style keeps them if the theme changes later.
 */
#include "toolkit/paint/styles.h"

#include "toolkit/paint/colours.h"
#include "toolkit/paint/fonts.h"
#include "toolkit/paint/themes.h"

namespace calorix {

namespace {

// The default style's colours: theme slot and the colour used when no theme is selected.
struct StyleColour {
    int slot;
    Rgb fallback;
};
constexpr StyleColour kDefaultSurface{kSlotSurface, {225, 225, 225}};
constexpr StyleColour kDefaultHighlight{kSlotHighlight, {120, 120, 120}};
constexpr StyleColour kDefaultOutline{kSlotOutline, {60, 60, 60}};
constexpr StyleColour kDefaultText{kSlotText, {20, 20, 20}};
constexpr int kDefaultFlatRadius = 6;
constexpr int kDefaultLineWidth = 1;

Rgb resolve(StyleColour colour) { return theme_colour(colour.slot, colour.fallback); }

}  // namespace

void register_style(ToolkitContext& toolkit, const WidgetStyle& style) { toolkit.styles.push_back(style); }

// Gives a copy because a later register_style may reallocate the list, which would leave a
// reference dangling.
WidgetStyle find_style(ToolkitContext& toolkit, const std::string& name) {
    if (!name.empty()) {
        for (const WidgetStyle& style : toolkit.styles) {
            if (style.style_name == name) return style;
        }
    }
    if (toolkit.styles.empty()) return WidgetStyle{};
    if (toolkit.current_style < 0 || static_cast<std::size_t>(toolkit.current_style) >= toolkit.styles.size()) {
        // The reset is stored in the context, not just used here: index 3 with two styles becomes
        // 0 for later lookups too.
        toolkit.current_style = 0;
    }
    return toolkit.styles[static_cast<std::size_t>(toolkit.current_style)];
}

WidgetStyle make_default_style(ToolkitContext& toolkit, XFontStruct* font) {
    WidgetStyle style;
    style.surface = resolve(kDefaultSurface);
    style.highlight = resolve(kDefaultHighlight);
    style.outline = resolve(kDefaultOutline);
    style.text = resolve(kDefaultText);
    // Pixels come from the context's display and screen, so both must be set before this runs.
    style.surface_pixel = rgb_pixel(toolkit.display, toolkit.screen, style.surface);
    style.highlight_pixel = rgb_pixel(toolkit.display, toolkit.screen, style.highlight);
    style.outline_pixel = rgb_pixel(toolkit.display, toolkit.screen, style.outline);
    style.text_pixel = rgb_pixel(toolkit.display, toolkit.screen, style.text);
    style.has_colours = true;
    style.flat_radius = kDefaultFlatRadius;
    style.line_width = kDefaultLineWidth;
    style.font = font;
    style.style_name = kDefaultStyleName;
    return style;
}

WidgetStyle install_default_style(ToolkitContext& toolkit, XFontStruct* font) {
    // Without a font nothing is registered: every widget then paints with the empty style and
    // draws no text, rather than with a style whose texts would be measured but never shown.
    if (font) register_style(toolkit, make_default_style(toolkit, font));
    // Searches from the front, as find_style does, so the current index and the returned copy mean
    // the same style even when "default" was registered twice. With no "default" in the list the
    // index stays as it was.
    for (std::size_t i = 0; i < toolkit.styles.size(); ++i) {
        if (toolkit.styles[i].style_name == kDefaultStyleName) {
            toolkit.current_style = static_cast<int>(i);
            break;
        }
    }
    return find_style(toolkit, kDefaultStyleName);
}

WidgetStyle register_default_style(ToolkitContext& toolkit, std::FILE* out) {
    // A failed load passes nullptr on, so start-up continues after the message.
    return install_default_style(toolkit, load_startup_font(toolkit.display, out));
}

}  // namespace calorix
