#include "toolkit/toolkit_state.h"

namespace calorix {

ToolkitState& toolkit_state() {
    static auto* state = new ToolkitState;
    return *state;
}

void reset_toolkit_state_for_tests() {
    ToolkitState& state = toolkit_state();
    state.caches.cache_switch = CacheSwitch::Unread;
    state.caches.sprites.clear();
    state.theme = ThemeChoice{};
    state.render_mode = RenderModeChoice{};
    state.hand_offs = HandOffs{};
}

}  // namespace calorix
