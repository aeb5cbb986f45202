// The graph styles and panel layouts; their numbers are also the drop-downs' item indexes.
#pragma once

namespace calorix {

enum class GraphMode { Line = 0, Bars = 1, Both = 2 };
enum class LayoutMode { Stacked = 0, Grid = 1, Overlay = 2 };

// The graph style a drop-down's `selected` index stands for; `fallback` for an index that names
// no style (a cleared drop-down selects -1).
constexpr GraphMode graph_mode_from_index(int index, GraphMode fallback) {
    switch (index) {
        case 0: return GraphMode::Line;
        case 1: return GraphMode::Bars;
        case 2: return GraphMode::Both;
        default: return fallback;
    }
}

}  // namespace calorix
