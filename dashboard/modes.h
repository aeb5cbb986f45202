// The graph styles and panel layouts; their numbers are also the drop-downs' item indexes.
#pragma once

enum class GraphMode { Line = 0, Bars = 1, Both = 2 };
enum class LayoutMode { Stacked = 0, Grid = 1, Overlay = 2 };
