/*
 * Checks mix_colour against hand-worked blends, each row giving two colours, a weight and the
 * exact result; a mismatch prints the weight and the channels it got.
 */
#include <gtest/gtest.h>

#include "toolkit/rgb.h"

namespace calorix {

namespace {

struct MixCase {
    Rgb a;
    Rgb b;
    // Share of `b` in the mix: 0 gives `a`, 1 gives `b`, and 0.25 takes 100 toward 0 as 100 - 100
    // * 0.25 = 75.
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

}  // namespace

}  // namespace calorix
