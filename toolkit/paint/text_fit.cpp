#include "toolkit/paint/text_fit.h"

#include <algorithm>

namespace calorix {

namespace {

std::size_t common_start(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// The first word boundary after `from` (the start of the next word), or npos.
std::size_t next_word(std::string_view text, std::size_t from) {
    const std::size_t blank = text.find(' ', from);
    return blank == std::string_view::npos ? blank : blank + 1;
}

}  // namespace

std::size_t fitting_start(std::string_view text, int room, const TextWidthFn& width) {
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

namespace {

bool word_start_at(std::string_view text, std::size_t at) { return at == 0 || text[at - 1] == ' '; }

// A text stands for a name from its word at `w` only where the words before `w` may be left out:
// another of `names` (not the `other`th) starts with them too.
bool may_start_at(const std::vector<std::string_view>& names, std::size_t other, std::size_t w) {
    if (w == 0) return true;
    const std::string_view words = names[other].substr(0, w);
    for (std::size_t k = 0; k < names.size(); ++k)
        if (k != other && names[k].substr(0, w) == words) return true;
    return false;
}

// Whether `text` is the `other`th name from one of its words that may start it.
bool ends_from_a_word(const std::vector<std::string_view>& names, std::size_t other, std::string_view text) {
    const std::string_view name = names[other];
    if (text.size() > name.size()) return false;
    const std::size_t at = name.size() - text.size();
    return name.substr(at) == text && word_start_at(name, at) && may_start_at(names, other, at);
}

// The fewest bytes of `text` that the `other`th name does not have, with more after, from any of
// its words that may start it.
std::size_t needed_start(std::string_view text, const std::vector<std::string_view>& names, std::size_t other) {
    const std::string_view name = names[other];
    std::size_t needed = 0;
    for (std::size_t w = 0; w != std::string_view::npos && w < name.size(); w = next_word(name, w)) {
        const std::string_view from = name.substr(w);
        const std::size_t c = common_start(text, from);
        // A start of c bytes or fewer stands for it too while it goes on after them.
        if (c > 0 && may_start_at(names, other, w)) needed = std::max(needed, c < from.size() ? c + 1 : c);
    }
    return needed;
}

}  // namespace

std::vector<NameParts> name_parts(const std::vector<std::string_view>& names) {
    std::vector<NameParts> parts(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        NameParts& p = parts[i];
        const auto unique_from = [&](std::size_t b) {
            for (std::size_t j = 0; j < names.size(); ++j)
                if (j != i && ends_from_a_word(names, j, name.substr(b))) return false;
            return true;
        };
        // Only words another name starts with too give way, and only while the rest tells the
        // name apart.
        const auto shared_to = [&](std::size_t b) {
            for (std::size_t j = 0; j < names.size(); ++j)
                if (j != i && names[j].substr(0, b) == name.substr(0, b)) return true;
            return false;
        };
        for (std::size_t b = next_word(name, 0); b != std::string_view::npos && b < name.size();
             b = next_word(name, b)) {
            if (!shared_to(b) || !unique_from(b)) break;
            p.drop_limit = b;
        }
        const std::size_t second = next_word(name, 0);
        p.cut_from = second != std::string_view::npos && second <= p.drop_limit && p.drop_limit > 0 ? second : 0;
        const std::string_view rest = name.substr(p.cut_from);
        std::size_t shared_end = 0;
        for (std::size_t j = 0; j < names.size(); ++j) {
            if (j == i) continue;
            p.unique_start = std::max(p.unique_start, needed_start(rest, names, j));
            const std::string_view other = names[j];
            std::size_t c = 0;
            while (c < name.size() && c < other.size() && name[name.size() - 1 - c] == other[other.size() - 1 - c]) ++c;
            shared_end = std::max(shared_end, c);
        }
        p.tail_size = shared_end < name.size() ? shared_end + 1 : 0;
    }
    return parts;
}

std::string fit_name(std::string_view name, const NameParts& parts, int room, const TextWidthFn& width,
                     NameKeep keep) {
    const std::size_t drop_limit = std::min(parts.drop_limit, name.size());
    for (std::size_t from = 0; from != std::string_view::npos && from <= drop_limit; from = next_word(name, from)) {
        if (width(name.substr(from)) <= room) return std::string(name.substr(from));
        if (from == drop_limit) break;
    }

    const int dots = width(kEllipsis);
    const std::size_t cut_from = std::min(parts.cut_from, name.size());
    const std::string_view rest = name.substr(cut_from);
    const std::size_t start = fitting_start(rest, room - dots, width);
    if (start > 0 && start >= parts.unique_start) return std::string(rest.substr(0, start)) + std::string(kEllipsis);

    // No other name ends with the tail, so no other could be this start, "..." and the tail.
    if (parts.tail_size > 0 && parts.tail_size < rest.size()) {
        const std::string_view tail = rest.substr(rest.size() - parts.tail_size);
        const std::size_t head = fitting_start(rest.substr(0, rest.size() - parts.tail_size - 1),
                                               room - dots - width(tail), width);
        if (head > 0) return std::string(rest.substr(0, head)) + std::string(kEllipsis) + std::string(tail);
    }
    if (keep == NameKeep::Distinct || start == 0) return {};
    return std::string(rest.substr(0, start)) + std::string(kEllipsis);
}

}  // namespace calorix
