// The toolkit as a program just started finds it, for what a test may change: the cache switch
// and the render mode unread, no theme and the rounded style off, no sprites, no hand-offs
// pending. What belongs to an open connection (its record) stays until the connection closes,
// and the counts since start go on.
#pragma once

#include "toolkit/toolkit_state.h"

namespace calorix {

inline void reset_toolkit_state_for_tests() {
    ToolkitState& state = toolkit_state();
    state.caches.cache_switch = CacheSwitch::Unread;
    state.caches.sprites.clear();
    state.theme = ThemeChoice{};
    state.render_mode = RenderModeChoice{};
    state.hand_offs = HandOffs{};
}

}  // namespace calorix
