#include "toolkit/frame/coded_pixels.h"

#include <algorithm>

namespace calorix {

namespace {

// A token's word: the count above the lowest bit, which tells a literal (1) from a run (0).
constexpr std::uint32_t kLiteral = 1;
// Equal values taken as a run rather than into a literal: a run costs two words, and splitting a
// literal for it one more.
constexpr int kShortestRun = 3;

int run_length(const std::uint32_t* row, int x, int width) {
    int end = x + 1;
    while (end < width && row[end] == row[x]) ++end;
    return end - x;
}

}  // namespace

std::size_t code_row(const std::uint32_t* row, int width, std::uint32_t* out) {
    std::size_t words = 0;
    int x = 0;
    while (x < width) {
        const int run = run_length(row, x, width);
        if (run >= kShortestRun) {
            if (out) {
                out[words] = static_cast<std::uint32_t>(run) << 1;
                out[words + 1] = row[x];
            }
            words += 2;
            x += run;
            continue;
        }
        // A literal up to the next run worth taking.
        int end = x + run;
        while (end < width) {
            const int next = run_length(row, end, width);
            if (next >= kShortestRun) break;
            end += next;
        }
        const int count = end - x;
        if (out) {
            out[words] = (static_cast<std::uint32_t>(count) << 1) | kLiteral;
            std::copy_n(row + x, count, out + words + 1);
        }
        words += 1 + static_cast<std::size_t>(count);
        x = end;
    }
    return words;
}

CodedPixels code_pixels(const std::uint32_t* pixels, int stride, int width, int height) {
    CodedPixels coded;
    coded.width = width;
    coded.height = height;
    if (width <= 0 || height <= 0) return coded;
    // Counted first, so the words are allocated once and exactly.
    std::size_t words = 0;
    for (int y = 0; y < height; ++y) words += code_row(pixels + static_cast<std::ptrdiff_t>(y) * stride, width, nullptr);
    coded.words.resize(words);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        at += code_row(pixels + static_cast<std::ptrdiff_t>(y) * stride, width, coded.words.data() + at);
    }
    return coded;
}

const std::uint32_t* decode_row(const std::uint32_t* word, int width, std::uint32_t* row) {
    int x = 0;
    while (x < width) {
        const std::uint32_t token = *word++;
        const int count = static_cast<int>(token >> 1);
        if (token & kLiteral) {
            std::copy_n(word, count, row + x);
            word += count;
        } else {
            std::fill_n(row + x, count, *word++);
        }
        x += count;
    }
    return word;
}

void decode_pixels(const CodedPixels& coded, std::uint32_t* out, int stride) {
    const std::uint32_t* word = coded.words.data();
    for (int y = 0; y < coded.height; ++y) word = decode_row(word, coded.width, out + static_cast<std::ptrdiff_t>(y) * stride);
}

void decode_pixels_part(const CodedPixels& coded, int left, int top, int right, int bottom, std::uint32_t* out,
                        int stride) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, coded.width);
    bottom = std::min(bottom, coded.height);
    if (left >= right || top >= bottom) return;
    const std::uint32_t* word = coded.words.data();
    for (int y = 0; y < bottom; ++y) {
        // Each token's values that fall in [left, right) are written; the rows above the part
        // and the tokens beside it are only stepped over.
        std::uint32_t* row = y >= top ? out + static_cast<std::ptrdiff_t>(y - top) * stride : nullptr;
        int x = 0;
        while (x < coded.width) {
            const std::uint32_t token = *word++;
            const int count = static_cast<int>(token >> 1);
            const int from = std::max(x, left);
            const int to = std::min(x + count, right);
            const bool inside = y >= top && from < to;
            if (token & kLiteral) {
                if (inside) std::copy(word + (from - x), word + (to - x), row + (from - left));
                word += count;
            } else {
                if (inside) std::fill(row + (from - left), row + (to - left), *word);
                ++word;
            }
            x += count;
        }
    }
}

}  // namespace calorix
