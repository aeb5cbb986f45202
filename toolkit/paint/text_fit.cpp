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

// The start of the word that holds byte `at`; a blank belongs to the word after it.
std::size_t word_start(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == ' ') return at + 1;
    const std::size_t before = text.substr(0, std::min(at, text.size())).rfind(' ');
    return before == std::string_view::npos ? 0 : before + 1;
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

std::vector<NameParts> name_parts(const std::vector<std::string_view>& names) {
    std::vector<NameParts> parts(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        NameParts& p = parts[i];
        for (std::size_t j = 0; j < names.size(); ++j) {
            if (j != i) p.common = std::max(p.common, common_start(name, names[j]));
        }
        // Another name begins with this one whole: only its end tells them apart.
        const std::size_t differs_at = p.common >= name.size() ? (name.empty() ? 0 : name.size() - 1) : p.common;
        p.distinct = word_start(name, differs_at);
    }
    return parts;
}

std::string fit_name(std::string_view name, const NameParts& parts, int room, const TextWidthFn& width,
                     NameKeep keep) {
    const std::size_t distinct = std::min(parts.distinct, name.size());
    // Shared words go one at a time, the first first.
    std::size_t first_word = 0;
    for (std::size_t from = 0; from != std::string_view::npos && from <= distinct; from = next_word(name, from)) {
        if (from > 0 && first_word == 0) first_word = from;
        if (width(name.substr(from)) <= room) return std::string(name.substr(from));
    }
    if (first_word > distinct) first_word = 0;

    const int dots = width(kEllipsis);
    const std::string_view rest = name.substr(first_word);
    const std::size_t common = parts.common > first_word ? parts.common - first_word : 0;
    const std::size_t start = fitting_start(rest, room - dots, width);
    if (start > common) return std::string(rest.substr(0, start)) + std::string(kEllipsis);

    const std::string_view tail = name.substr(distinct);
    if (distinct > first_word) {
        const std::size_t head =
            fitting_start(rest.substr(0, distinct - first_word), room - dots - width(tail), width);
        if (head > 0) return std::string(rest.substr(0, head)) + std::string(kEllipsis) + std::string(tail);
    }
    if (keep == NameKeep::Distinct) return {};
    const std::size_t cut = fitting_start(tail, room - dots, width);
    if (cut == 0) return {};
    return std::string(tail.substr(0, cut)) + std::string(kEllipsis);
}

}  // namespace calorix
