// The toolkit as a program just started finds it, for what a test may change: the cache switch
// and the render mode unread, no theme and the rounded style off, no sprites, no hand-offs
// pending. What belongs to an open connection stays until the connection closes, and the counts
// since start go on.
#pragma once

#include "toolkit/frame/sprite.h"
#include "toolkit/paint/colours.h"
#include "toolkit/paint/render_mode.h"
#include "toolkit/paint/themes.h"
#include "toolkit/shapes.h"

namespace calorix {

inline void reset_toolkit_state_for_tests() {
    cache_switch() = CacheSwitch::Unread;
    empty_sprite_cache();
    theme_choice() = ThemeChoice{};
    render_mode_choice() = RenderModeChoice{};
    clear_hand_offs();
}

}  // namespace calorix
