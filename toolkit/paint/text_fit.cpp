#include "toolkit/paint/text_fit.h"

namespace calorix {

std::size_t fitting_start(std::string_view text, int room, const std::function<int(std::string_view)>& width) {
    std::size_t lo = 0;
    std::size_t hi = text.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width(text.substr(0, mid)) <= room) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    while (lo > 0 && text[lo - 1] == ' ') --lo;
    return lo;
}

}  // namespace calorix
