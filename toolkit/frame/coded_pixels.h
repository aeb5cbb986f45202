// Pixel values run-length coded row by row, for what the client keeps of pixels between frames
// (kept results, read-backs, cached sprites): a rounded surface's rows are mostly one colour
// across, so a row takes a few words instead of its width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace calorix {

// A block of pixel values, run-length coded row by row: each token is a word holding a count and
// a kind, then for a run the one repeated value, for a literal the values themselves. A row of one
// colour takes two words, whatever its width.
struct CodedPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> words;
    std::size_t bytes() const { return words.size() * sizeof(std::uint32_t); }
};

// Codes `width` x `height` values, `stride` words a row apart; the words allocated exactly.
CodedPixels code_pixels(const std::uint32_t* pixels, int stride, int width, int height);
// Writes the coded values back, `stride` words a row apart.
void decode_pixels(const CodedPixels& coded, std::uint32_t* out, int stride);
// Writes only the values of columns [left, right) of rows [top, bottom) (coded coordinates, cut
// to the block), each at its place in `out`: the first value of the cut part goes to out[0], rows
// `stride` words apart.
void decode_pixels_part(const CodedPixels& coded, int left, int top, int right, int bottom, std::uint32_t* out,
                        int stride);
// One row: codes `width` values into `out` (only counts when null); gives the words it takes.
std::size_t code_row(const std::uint32_t* row, int width, std::uint32_t* out);
// Decodes one row of `width` values from `words`; gives the word after it.
const std::uint32_t* decode_row(const std::uint32_t* words, int width, std::uint32_t* out);

}  // namespace calorix
