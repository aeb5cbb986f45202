// Cutting a text to a width: the rule every cut text in the window follows (the open lists, the
// legends, the cards), kept apart from any font so it is the same for every way of measuring.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace calorix {

// What stands in for the cut part of a text.
inline constexpr std::string_view kEllipsis = "...";

using TextWidthFn = std::function<int(std::string_view)>;

// The length of the longest start of `text` at most `room` pixels wide by `width`, blanks at its
// end dropped (so the dots follow a letter); 0 when nothing fits. Widths must grow with the length.
std::size_t fitting_start(std::string_view text, int room, const TextWidthFn& width);

// What tells one name apart from the other names shown with it (a chip's sensors share the
// chip's name: "coretemp Package id 0", "coretemp Core 0", ...).
struct NameParts {
    // Bytes the name has in common at its start with the shown name closest to it; the name is
    // told apart by what follows them.
    std::size_t common = 0;
    // Where its distinguishing part begins: the word holding its first byte unlike the closest
    // name ("12" of "coretemp Core 12" beside "coretemp Core 16"); for a name that another one
    // begins with whole, its last word. The words before it are shared with another name.
    std::size_t distinct = 0;
};

// The parts of each of `names` against all the others, in the same order.
std::vector<NameParts> name_parts(const std::vector<std::string_view>& names);

// How much of the name a fitted text must keep.
enum class NameKeep {
    Distinct,   // its whole distinguishing part, or a start that no other name has; else nothing
    Any,        // as much as fits, down to a cut distinguishing part
};

// `name` as it fits in `room` pixels, the first of: the whole name; the name without its first
// shared word, then without its first two, and so on up to its distinguishing part ("Core 12",
// then "12"); the name without its first shared word cut at its end with "..." where the start
// kept still tells it apart; that cut in its middle, its start and its distinguishing part kept
// ("Comp...(nvme1)"); with NameKeep::Any the distinguishing part cut at its end. Empty when none
// fits.
std::string fit_name(std::string_view name, const NameParts& parts, int room, const TextWidthFn& width,
                     NameKeep keep = NameKeep::Any);

}  // namespace calorix
