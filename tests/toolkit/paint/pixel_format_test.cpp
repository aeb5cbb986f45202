// The visual's channel masks as the rounded surfaces' blend reads them: which layouts it takes,
// and the blend in a 10-bit layout, without a server.
#include <gtest/gtest.h>

#include "toolkit/paint/pixel_format.h"
#include "toolkit/frame/sprite.h"

#include <cstdint>

namespace calorix {

namespace {

struct MaskCase {
    const char* name;
    unsigned long red, green, blue;
    bool usable;
    bool rgb888;
};

class MaskLayout : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskLayout, IsTakenOnlyWhenEveryChannelIsOneRunOfEightToSixteenBits) {
    const MaskCase& c = GetParam();
    const PixelFormat f = pixel_format_from_masks(c.red, c.green, c.blue);
    EXPECT_EQ(f.usable, c.usable);
    EXPECT_EQ(f.rgb888, c.rgb888);
}

const MaskCase kMaskCases[] = {
    {"rgb_888", 0xFF0000, 0x00FF00, 0x0000FF, true, true},
    {"bgr_888", 0x0000FF, 0x00FF00, 0xFF0000, true, false},
    {"rgb_101010", 0x3FF00000, 0x000FFC00, 0x000003FF, true, false},
    {"rgb_565", 0xF800, 0x07E0, 0x001F, false, false},
    {"gap_in_red", 0xFD0000, 0x00FF00, 0x0000FF, false, false},
    {"overlapping", 0xFF0000, 0x01FF00, 0x0000FF, false, false},
    {"empty_blue", 0xFF0000, 0x00FF00, 0x000000, false, false},
    {"seventeen_bits", 0x1FFFF, 0x0, 0x0, false, false},
};

std::string mask_case_name(const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Visuals, MaskLayout, ::testing::ValuesIn(kMaskCases), mask_case_name);

TEST(MaskedBlend, TenBitChannelsWidenAndBlendAtTheirPrecision) {
    const PixelFormat f = pixel_format_from_masks(0x3FF00000, 0x000FFC00, 0x000003FF);
    ASSERT_TRUE(f.usable);
    // Opaque orange: 255 -> 1023, 0x80 -> 0x202 (high bits repeated), 0 -> 0.
    EXPECT_EQ(blend_in_format(f, 0xFFFF8000u, 0x12345678u), 0x3FF80800u);
    // Transparent: the destination unchanged (bits outside the masks dropped).
    EXPECT_EQ(blend_in_format(f, 0x00FFFFFFu, 0xC0080401u), 0x00080401u);
    // Half over black: 1023 * 128 / 255 = 513 in red.
    EXPECT_EQ(blend_in_format(f, 0x80FF0000u, 0x00000000u), 513u << 20);
    // Half over full green (1023): (0 * 128 + 1023 * 127) / 255 = 509.
    EXPECT_EQ(blend_in_format(f, 0x80000000u, 0x000FFC00u), 509u << 10);
}

// In the 8-8-8 layout the masked blend is the read-back path's blend_pixel, over a sweep.
TEST(MaskedBlend, InEightBitChannelsIsTheCommonBlend) {
    PixelFormat f = pixel_format_from_masks(0xFF0000, 0x00FF00, 0x0000FF);
    ASSERT_TRUE(f.rgb888);
    f.rgb888 = false;   // take the general path through the masks
    for (std::uint32_t a : {0u, 1u, 77u, 128u, 254u, 255u}) {
        for (std::uint32_t s : {0x000000u, 0x123456u, 0xFF80C0u, 0xFFFFFFu}) {
            for (std::uint32_t d : {0x000000u, 0x0D1117u, 0xA0B0C0u, 0xFFFFFFu}) {
                EXPECT_EQ(blend_in_format(f, (a << 24) | s, d), blend_pixel((a << 24) | s, d))
                    << std::hex << a << " " << s << " " << d;
            }
        }
    }
}

}  // namespace

}  // namespace calorix
