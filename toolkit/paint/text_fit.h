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
// chip's name: "coretemp Package id 0", "coretemp Core 0", ...). A text stands for a name when it
// is the name from one of its words to its end, or a start of that with "...", or such a start,
// "..." and the name's end, where the words left out before it are the name's whole or another
// shown name starts with them too; it tells the name apart when it stands for no other.
struct NameParts {
    // The last word start before which every word is shared (another name starts with them too)
    // and from which the rest of the name ends no other name from a word: leaving out the words
    // before it still tells the name apart ("Core 12" of "coretemp Core 12").
    std::size_t drop_limit = 0;
    // Where a cut text starts: the second word when dropping the first still tells the name apart,
    // else its start.
    std::size_t cut_from = 0;
    // The fewest bytes from cut_from that no other name has from one of its words with more after.
    std::size_t unique_start = 0;
    // The fewest bytes at its end that end no other name: what a middle cut keeps of its end
    // ("1" of "RTX3080Ti-1" beside "RTX3080Ti-0"); 0 when another name ends with it whole.
    std::size_t tail_size = 0;
};

// The parts of each of `names` against all the others, in the same order.
std::vector<NameParts> name_parts(const std::vector<std::string_view>& names);

// How much of the name a fitted text must keep.
enum class NameKeep {
    Distinct,   // a text that tells the name apart; else nothing
    Any,        // as much as fits, down to a cut start that may not tell it apart
};

// `name` as it fits in `room` pixels, the first of: the whole name; the name without its first
// shared word, then without its first two, and so on while the rest still tells it apart
// ("Core 12");
// from cut_from, cut at its end with "..." where the start kept tells it apart ("nvme0 Com...");
// cut in its middle, its start and its distinguishing end kept ("RTX3...1"); with NameKeep::Any
// the start cut however short. Empty when none fits.
std::string fit_name(std::string_view name, const NameParts& parts, int room, const TextWidthFn& width,
                     NameKeep keep = NameKeep::Any);

}  // namespace calorix
