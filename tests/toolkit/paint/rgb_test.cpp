#include <gtest/gtest.h>

#include "toolkit/paint/rgb.h"

namespace calorix {

namespace {

struct MixCase {
    Rgb a;
    Rgb b;
    double t;
    Rgb expected;
};

TEST(MixColour, RoundsHalvesAwayFromZeroPerChannel) {
    const MixCase cases[] = {
        {kBlack, kWhite, 0.5, {128, 128, 128}},            // 127.5 up
        {kWhite, kBlack, 0.5, {128, 128, 128}},            // 255 - 127.5 = 127.5 up
        {{10, 10, 10}, {5, 5, 5}, 0.5, {8, 8, 8}},         // falling toward b: 7.5 up
        {{0, 0, 0}, {-3, -5, -1}, 0.5, {-2, -3, -1}},      // negative halves go down: -1.5, -2.5, -0.5
        {{0, 100, 200}, {255, 0, 200}, 0.25, {64, 75, 200}},  // channels apart: 63.75, 75, 200
        {{12, 34, 56}, {200, 100, 0}, 0.0, {12, 34, 56}},
        {{12, 34, 56}, {200, 100, 0}, 1.0, {200, 100, 0}},
    };
    for (const MixCase& c : cases) {
        Rgb got = mix_colour(c.a, c.b, c.t);
        EXPECT_EQ(got, c.expected) << "t " << c.t << " got (" << got.r << ", " << got.g << ", " << got.b << ")";
    }
}

struct ContrastCase {
    Rgb a;
    Rgb b;
    double ratio;   // WCAG 2, to two decimals
};

TEST(ContrastRatio, WcagRatiosEitherWayRound) {
    const ContrastCase cases[] = {
        {kBlack, kWhite, 21.0},
        {kWhite, kBlack, 21.0},
        {{120, 120, 120}, {120, 120, 120}, 1.0},
        {{240, 240, 240}, {120, 120, 120}, 3.87},   // the flat look's written highlighted row
        {{0x3B, 0x42, 0x52}, {0x4C, 0x56, 0x6A}, 1.36},   // nord's
        {{2, 2, 2}, kWhite, 20.75},                 // below the curve's knee: the straight part
    };
    for (const ContrastCase& c : cases) {
        EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.005)
            << "(" << c.a.r << ", " << c.a.g << ", " << c.a.b << ") on (" << c.b.r << ", " << c.b.g << ", " << c.b.b << ")";
    }
}

struct ReadableCase {
    const char* what;
    Rgb fill;
    Rgb written;
    Rgb alternative;
    Rgb expected;
};

TEST(ReadableTextColour, TheBetterOfTheTwoElseBlackOrWhite) {
    const ReadableCase cases[] = {
        {"the written colour contrasts more", kWhite, {20, 20, 20}, {120, 120, 120}, {20, 20, 20}},
        {"the alternative contrasts more", {0x4C, 0x56, 0x6A}, {0x3B, 0x42, 0x52}, {0xEC, 0xEF, 0xF4},
         {0xEC, 0xEF, 0xF4}},
        // 3.87 and 4.17 on the flat grey: black reads at 4.76, white at 4.42.
        {"neither reads: black", {120, 120, 120}, {240, 240, 240}, {20, 20, 20}, kBlack},
        // solarized's 2.42 and 2.01 on its dark highlight: white reads at 5.38.
        {"neither reads: white", {0x58, 0x6E, 0x75}, {0x07, 0x36, 0x42}, {0x93, 0xA1, 0xA1}, kWhite},
    };
    for (const ReadableCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Rgb got = readable_text_colour(c.fill, c.written, c.alternative);
        EXPECT_EQ(got, c.expected) << "got (" << got.r << ", " << got.g << ", " << got.b << ")";
    }
}

}  // namespace

}  // namespace calorix
