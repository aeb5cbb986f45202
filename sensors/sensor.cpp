/*
 * Looks up a category's text and sort base in one table, indexed by the enum's value.
 */
#include "sensors/sensor.h"

namespace calorix {

namespace {
struct CategoryRow {
    std::string_view text;
    int sort_base;
};
// Rows stand in the enumerators' order; a new one needs its row here.
constexpr CategoryRow kCategoryRows[] = {
    {"GPU", 0},
    {"CPU", 10},
    {"Motherboard", 20},
    {"Other", 30},
};
}  // namespace

std::string_view category_text(SensorCategory category) { return kCategoryRows[static_cast<int>(category)].text; }

int category_sort_base(SensorCategory category) { return kCategoryRows[static_cast<int>(category)].sort_base; }

}  // namespace calorix
