// Two frames' lists of requests: the same list means the same pixels, and any difference in a
// request's box, description, order or count, in the start or in what the list can tell, is a
// frame to be drawn.
#include <gtest/gtest.h>

#include "toolkit/frame/frame_damage.h"

#include <functional>
#include <string>

namespace calorix {

namespace {

// Builds the same three-request list from scratch on every call, so a case can alter its own copy
// and still compare it with an untouched one. The boxes don't overlap, so changing one request in
// place damages exactly that request's box, and 11, 22 and 33 differ so that no two requests can
// be taken for each other.
FrameList three_ops() {
    FrameList list;
    start_frame_list(list, 0x400001, 1180, 760, 0xFFFFFF);
    list_op(list, {0, 0, 1180, 60}, 11);
    list_op(list, {10, 70, 300, 740}, 22);
    list_op(list, {320, 70, 1170, 740}, 33);
    return list;
}

struct ListCase {
    const char* what;
    std::function<void(FrameList&)> change;
    bool same;
};

TEST(FrameList, TheSameRequestsFromTheSameStartAreTheSameFrame) {
    // Each change spoils one thing and leaves the rest equal. The swap keeps the same requests and
    // the same count, so only a comparison that looks at order can tell it apart.
    const ListCase cases[] = {
        {"nothing changed", [](FrameList&) {}, true},
        {"a request's description", [](FrameList& l) { l.ops[1].hash = 23; }, false},
        {"a request's box", [](FrameList& l) { l.ops[2].box.right = 1169; }, false},
        {"two requests swapped", [](FrameList& l) { std::swap(l.ops[0], l.ops[1]); }, false},
        {"a request more", [](FrameList& l) { list_op(l, {0, 0, 1, 1}, 44); }, false},
        {"a request fewer", [](FrameList& l) { l.ops.pop_back(); }, false},
        {"another drawable", [](FrameList& l) { l.start = three_ops().start + 1; }, false},
        {"a request the list cannot tell", [](FrameList& l) { l.exact = false; }, false},
    };
    for (const ListCase& c : cases) {
        FrameList changed = three_ops();
        c.change(changed);
        EXPECT_EQ(same_frame(three_ops(), changed), c.same) << c.what;
        // The answer must not depend on which list comes first: the case with four requests is
        // tried against three as both the longer and the shorter list.
        EXPECT_EQ(same_frame(changed, three_ops()), c.same) << c.what << ", the other way round";
    }
}

TEST(FrameList, AStartNamesTheDrawableItsSizeAndBackground) {
    FrameList base;
    start_frame_list(base, 0x400001, 1180, 760, 0xFFFFFF);
    const struct {
        const char* what;
        std::uint64_t drawable;
        int width;
        int height;
        std::uint64_t background;
    } starts[] = {
        {"another pixmap", 0x400002, 1180, 760, 0xFFFFFF},
        {"another width", 0x400001, 1179, 760, 0xFFFFFF},
        {"another height", 0x400001, 1180, 761, 0xFFFFFF},
        {"another background", 0x400001, 1180, 760, 0x2E3440},
    };
    for (const auto& s : starts) {
        FrameList other;
        start_frame_list(other, s.drawable, s.width, s.height, s.background);
        EXPECT_FALSE(same_frame(base, other)) << s.what;
    }
    // A new start forgets the requests of the list's last frame and what it could not tell.
    FrameList reused = three_ops();
    reused.exact = false;
    start_frame_list(reused, 0x400001, 1180, 760, 0xFFFFFF);
    // The base has no requests, so this holds only if starting again dropped the three old ones
    // and set exact back.
    EXPECT_TRUE(same_frame(base, reused));
}

// Order counts: boxes are compared index by index, so an expected list must be written in the
// order the result comes in. The size check comes first because the loop indexes both vectors by
// the length of one.
bool same_boxes(const std::vector<CanvasBox>& got, const std::vector<CanvasBox>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i].left != want[i].left || got[i].top != want[i].top || got[i].right != want[i].right ||
            got[i].bottom != want[i].bottom)
            return false;
    }
    return true;
}

std::string text_of(const std::vector<CanvasBox>& boxes) {
    std::string text;
    for (const CanvasBox& b : boxes)
        text += "(" + std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
                std::to_string(b.bottom) + ")";
    return text;
}

constexpr CanvasBox kWhole{0, 0, 1180, 760};

struct DamageCase {
    const char* what;
    std::function<void(FrameList&)> change;
    std::vector<CanvasBox> damage;
};

// A pixel can differ only under a request without a partner: both its old and its new box.
TEST(FrameDamage, IsWhereARequestHasNoPartner) {
    // The moved request keeps 11 but not its box, so both its old place and its new one are
    // expected. With the middle request erased, 33 slides from index 2 to 1 and still has its
    // partner, leaving only the box of 22.
    const DamageCase cases[] = {
        {"nothing changed", [](FrameList&) {}, {}},
        {"a request drawn otherwise in place", [](FrameList& l) { l.ops[1].hash = 23; }, {{10, 70, 300, 740}}},
        {"a request moved", [](FrameList& l) { l.ops[0].box = {0, 700, 100, 760}; },
         {{0, 0, 1180, 60}, {0, 700, 100, 760}}},
        {"a request more at the end", [](FrameList& l) { list_op(l, {400, 400, 420, 410}, 44); },
         {{400, 400, 420, 410}}},
        {"a request fewer in the middle", [](FrameList& l) { l.ops.erase(l.ops.begin() + 1); },
         {{10, 70, 300, 740}}},
        {"a request wholly outside the drawable", [](FrameList& l) { list_op(l, {2000, 0, 2100, 10}, 55); }, {}},
        {"a request partly outside", [](FrameList& l) { list_op(l, {1170, 750, 1200, 800}, 66); },
         {{1170, 750, 1180, 760}}},
        {"another start", [](FrameList& l) { l.start ^= 1; }, {kWhole}},
        {"not exact", [](FrameList& l) { l.exact = false; }, {kWhole}},
    };
    for (const DamageCase& c : cases) {
        FrameList after = three_ops();
        c.change(after);
        // No case expects more than two boxes, so the limit of 16 never forces a merge here and
        // the exact boxes can be compared.
        const std::vector<CanvasBox> damage = frame_damage(three_ops(), after, kWhole, 16);
        EXPECT_TRUE(same_boxes(damage, c.damage)) << c.what << ": " << text_of(damage);
    }
}

// Same-sized changes keep their places apart; a merged box covers all it merged and none overlap.
TEST(FrameDamage, BoxesAreFewAndDoNotOverlap) {
    FrameList before;
    FrameList after;
    start_frame_list(before, 1, 1180, 760, 0);
    start_frame_list(after, 1, 1180, 760, 0);
    std::vector<CanvasBox> changed;
    for (int i = 0; i < 40; ++i) {
        // Lefts stay below 1100 and tops below 700, so a box ends at 1129 by 711 at most, inside
        // kWhole. Nothing is clipped, which the area comparison below relies on.
        const CanvasBox box{(i * 97) % 1100, (i * 53) % 700, (i * 97) % 1100 + 30, (i * 53) % 700 + 12};
        list_op(before, box, static_cast<std::uint64_t>(i));
        // Every third request differs: 3 becomes 1003 while 4 stays 4. That gives 14 changed boxes
        // out of 40, and no changed value equals one in the other list.
        list_op(after, box, static_cast<std::uint64_t>(i) + (i % 3 == 0 ? 1000 : 0));
        if (i % 3 == 0) changed.push_back(box);
    }
    // Fourteen changed boxes fit within 16, while 4 and 1 force merging.
    for (const std::size_t most : {std::size_t{16}, std::size_t{4}, std::size_t{1}}) {
        const std::vector<CanvasBox> damage = frame_damage(before, after, kWhole, most);
        EXPECT_LE(damage.size(), most);
        for (std::size_t i = 0; i < damage.size(); ++i)
            for (std::size_t j = i + 1; j < damage.size(); ++j)
                EXPECT_TRUE(intersect(damage[i], damage[j]).empty()) << text_of(damage);
        for (const CanvasBox& box : changed) {
            bool covered = false;
            for (const CanvasBox& d : damage) {
                const CanvasBox inside = intersect(d, box);
                // The intersection can't be larger than the box, so equal areas (30 by 12, 360)
                // mean that this one damage box holds all of it. Being covered piecewise by two
                // damage boxes doesn't count.
                covered = covered || (inside.area() == box.area());
            }
            EXPECT_TRUE(covered) << "box at " << box.left << "," << box.top << " in " << text_of(damage);
        }
    }
    // Two boxes that overlap become the box around them, however many may be left.
    EXPECT_TRUE(same_boxes(merge_boxes({{0, 0, 10, 10}, {5, 5, 20, 20}, {100, 100, 101, 101}}, 16),
                           {{0, 0, 20, 20}, {100, 100, 101, 101}}));
}

}  // namespace

}  // namespace calorix
