#include "app/options.h"

void print_usage(std::FILE* out) {
    std::fputs("calorix [--theme NAME] [--interval SECONDS] [--graph line|bars|both]\n"
               "                    [--layout stacked|grid|overlay] [--sensors gpu,cpu,motherboard,other,all] "
               "[--selftest]\n"
               "Dropdown array selects sensors; slider sets update interval (0.25-10s).\n",
               out);
}

const char* layout_keyword(LayoutMode layout) {
    switch (layout) {
        case LayoutMode::Grid: return "grid";
        case LayoutMode::Overlay: return "overlay";
        case LayoutMode::Stacked: break;
    }
    return "stacked";
}
