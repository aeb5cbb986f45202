// A request's description against what the server draws for it: for each kind of request, drawn
// into a pixmap of the test server by the toolkit's own drawing call and read back, every pixel
// it changed lies inside the description's box, and changing any one thing that changes a pixel
// (a coordinate, a size, an angle, the colour, the raster function, the planes, the line's width,
// style, caps, joins or dash offset, the arc mode, the font, a character, one of many shapes)
// changes the description's hash.
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"
#include "toolkit/frame/drawing.h"
#include "toolkit/frame/request.h"
#include "toolkit/paint/fonts.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace calorix {
namespace {

// Whatever falls outside the pixmap is clipped and never read back, so a case drawn past these
// sizes would leave part of its box unchecked.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr unsigned long kBackground = 0x000000;

// One request as a drawing call makes it: the GC state it is sent with and its arguments.
struct Drawn {
    RequestKind kind = RequestKind::Fill;
    unsigned long foreground = 0xFFFFFF;
    int function = GXcopy;
    // Apart from the white foreground, the GC fields here start at the X protocol's own GC
    // defaults, so a case sets only what it is about.
    unsigned long plane_mask = ~0ul;
    int line_width = 0;
    int line_style = LineSolid;
    int cap_style = CapButt;
    int join_style = JoinMiter;
    int dash_offset = 0;
    int arc_mode = ArcPieSlice;
    int x = 0;
    int y = 0;
    // The end point of a Line; the other kinds leave it unread.
    int x2 = 0;
    int y2 = 0;
    unsigned width = 0;
    unsigned height = 0;
    // Angles are in 64ths of a degree, counter-clockwise from three o'clock, and the second is an
    // extent measured from the first, not an end angle.
    int angle1 = 0;
    int angle2 = 0;
    std::vector<XRectangle> rectangles;
    std::vector<XSegment> segments;
    std::string font = "fixed";
    std::string text;
};

struct Drawing {
    // Stays empty when the image can't be read back; otherwise the pixel (x, y) is at y * kWidth +
    // x.
    std::vector<unsigned long> pixels;   // whole pixel values, row after row
    CanvasBox box;
    std::uint64_t hash = 0;
};

// Draws `d` with the toolkit's call for its kind into a fresh pixmap filled with the background,
// outside any frame (the plain request), and describes it from the GC state Xlib holds.
Drawing draw(const Drawn& d) {
    Display* display = test_display();
    const int screen = DefaultScreen(display);
    const Pixmap pixmap =
        XCreatePixmap(display, RootWindow(display, screen), kWidth, kHeight, static_cast<unsigned>(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    // A new pixmap's contents are undefined, so it is cleared first. This has to come before
    // XChangeGC: under a raster function such as GXand, or a partial plane mask, the clearing fill
    // would leave undefined bits behind.
    XSetForeground(display, gc, kBackground);
    XFillRectangle(display, pixmap, gc, 0, 0, kWidth, kHeight);
    XGCValues values{};
    values.foreground = d.foreground;
    values.function = d.function;
    values.plane_mask = d.plane_mask;
    values.line_width = d.line_width;
    values.line_style = d.line_style;
    values.cap_style = d.cap_style;
    values.join_style = d.join_style;
    values.dash_offset = d.dash_offset;
    values.arc_mode = d.arc_mode;
    XChangeGC(display, gc,
              GCForeground | GCFunction | GCPlaneMask | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle |
                  GCDashOffset | GCArcMode,
              &values);
    const XFontStruct* font = d.kind == RequestKind::Text ? load_font(display, d.font) : nullptr;

    RequestGc state;
    // One bit for each plane of the drawable: a depth of 24 gives 0xFFFFFF, while the default
    // plane mask of ~0 also has bits above that.
    state.planes = (1ul << DefaultDepth(display, screen)) - 1;
    // Taken before the drawing call, so the description rests on the GC as set up above and not on
    // anything the call may do to it.
    XGetGCValues(display, gc, kRequestGcValues, &state.values);
    // Copies, because `d` is const and its vectors would only hand out pointers to const elements.
    std::vector<XRectangle> rectangles = d.rectangles;
    std::vector<XSegment> segments = d.segments;
    Request request;
    switch (d.kind) {
        case RequestKind::Fill:
            request = fill_request(state, d.x, d.y, d.width, d.height);
            fill_rectangle(display, pixmap, gc, d.x, d.y, d.width, d.height);
            break;
        case RequestKind::Fills:
            request = fills_request(state, rectangles);
            fill_rectangles(display, pixmap, gc, rectangles.data(), static_cast<int>(rectangles.size()));
            break;
        case RequestKind::Line:
            request = line_request(state, d.x, d.y, d.x2, d.y2);
            draw_line(display, pixmap, gc, d.x, d.y, d.x2, d.y2);
            break;
        case RequestKind::Segments:
            request = segments_request(state, segments);
            draw_segments(display, pixmap, gc, segments.data(), static_cast<int>(segments.size()));
            break;
        case RequestKind::Rectangle:
            request = rectangle_request(state, d.x, d.y, d.width, d.height);
            draw_rectangle(display, pixmap, gc, d.x, d.y, d.width, d.height);
            break;
        case RequestKind::Arc:
        case RequestKind::FillArc:
            request = arc_request(d.kind, state, d.x, d.y, d.width, d.height, d.angle1, d.angle2);
            // Both arc kinds share one description function, which is told the kind, but each has
            // its own drawing call.
            if (d.kind == RequestKind::Arc) {
                draw_arc(display, pixmap, gc, d.x, d.y, d.width, d.height, d.angle1, d.angle2);
            } else {
                fill_arc(display, pixmap, gc, d.x, d.y, d.width, d.height, d.angle1, d.angle2);
            }
            break;
        case RequestKind::Text:
            // The font is not among the GC values set above; the description and the drawing call
            // get the same pointer as an argument.
            request = text_request(state, font, d.x, d.y, d.text);
            draw_string(display, pixmap, gc, font, d.x, d.y, d.text);
            break;
        case RequestKind::Clear: break;
    }
    Drawing result;
    result.box = request_box(request);
    result.hash = request_hash(request);
    // XGetImage waits for the server's reply, and requests on a connection are handled in order,
    // so the image shows the finished drawing.
    XImage* image = XGetImage(display, pixmap, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (image != nullptr) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) result.pixels.push_back(XGetPixel(image, x, y));
        }
        XDestroyImage(image);
    }
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    return result;
}

// A change to a request that changes some pixel it draws.
struct Change {
    const char* what;
    std::function<void(Drawn&)> apply;
};

struct RequestCase {
    const char* name;
    Drawn drawn;
    // Each is applied alone to a fresh copy of `drawn`, so they never add up.
    std::vector<Change> changes;
};

Drawn fill() {
    Drawn d;
    d.kind = RequestKind::Fill;
    d.x = 30;
    d.y = 20;
    d.width = 50;
    d.height = 40;
    return d;
}

// Slanted and 9 wide with projecting caps, so the ink goes well beyond the end points on both
// axes; a box made from the two points alone would be too small.
Drawn thick_line() {
    Drawn d;
    d.kind = RequestKind::Line;
    d.line_width = 9;
    d.cap_style = CapProjecting;
    d.x = 30;
    d.y = 30;
    d.x2 = 120;
    d.y2 = 70;
    return d;
}

// With the default dash list of 4 on and 4 off, a dash offset of 2 starts the line halfway through
// a dash and shifts every later gap.
Drawn dashed_line() {
    Drawn d = thick_line();
    d.line_width = 3;
    d.cap_style = CapButt;
    d.line_style = LineOnOffDash;
    d.y2 = 30;
    return d;
}

// Width 0 lets the server choose its own algorithm, while width 1 follows the protocol's exact
// rule. The line is slanted because that is where the two can pick different pixels. It also runs
// upwards, so the second y is the smaller one.
Drawn thin_line() {
    Drawn d = thick_line();
    d.line_width = 0;
    d.cap_style = CapButt;
    d.x = 10;
    d.y = 110;
    d.x2 = 150;
    d.y2 = 5;
    return d;
}

// The outline's path runs from (30, 20) to (80, 60), and a line width of 7 adds about 3 pixels
// outside it. The width also makes a round join differ visibly from a mitred one.
Drawn rectangle() {
    Drawn d = fill();
    d.kind = RequestKind::Rectangle;
    d.line_width = 7;
    return d;
}

// Sweeps 200 degrees from 10 to 210, leaving the curve open so that its caps show.
Drawn arc() {
    Drawn d = fill();
    d.kind = RequestKind::Arc;
    d.line_width = 5;
    d.angle1 = 10 * 64;
    d.angle2 = 200 * 64;
    return d;
}

// At an extent of 100 degrees a pie slice and a chord cover different areas; a full ellipse would
// look the same in both arc modes.
Drawn filled_arc() {
    Drawn d = arc();
    d.kind = RequestKind::FillArc;
    d.line_width = 0;
    d.angle2 = 100 * 64;
    return d;
}

// The rectangles lie apart, so dropping or moving any one shows. Moving the second by 3 leaves the
// bounds of all three at 10,10 - 105,115, so a hash of the bounds alone would miss it.
Drawn fills() {
    Drawn d;
    d.kind = RequestKind::Fills;
    d.rectangles = {{10, 10, 20, 30}, {60, 50, 30, 10}, {100, 90, 5, 25}};
    return d;
}

Drawn segments() {
    Drawn d;
    d.kind = RequestKind::Segments;
    d.line_width = 4;
    d.cap_style = CapRound;
    d.segments = {{10, 10, 60, 10}, {80, 20, 80, 100}, {100, 30, 150, 110}};
    return d;
}

// Has descenders, an underscore and a bar, so ink falls below the baseline at y = 60 as well as
// above it.
Drawn text() {
    Drawn d;
    d.kind = RequestKind::Text;
    d.x = 12;
    d.y = 60;
    d.text = "Tj gpq 42.5 C |_";
    return d;
}

// A change may be listed only under a kind whose pixels it alters, since the hash test asserts
// that first. That is why joins appear only for Rectangle and the arc mode only for FillArc.
std::vector<RequestCase> cases() {
    // On a line this moves the first end point only, so the line changes its length or slope
    // instead of shifting whole.
    const Change moved_x{"x", [](Drawn& d) { d.x += 3; }};
    const Change moved_y{"y", [](Drawn& d) { d.y += 2; }};
    const Change colour{"foreground", [](Drawn& d) { d.foreground = 0x3366CC; }};
    // ANDing with the zero background gives zero, so the changed request leaves the pixmap blank,
    // which differs from the white original.
    const Change function{"function", [](Drawn& d) { d.function = GXand; }};
    // White through this mask comes out as 0x00FF00 on the zero background.
    const Change planes{"plane mask", [](Drawn& d) { d.plane_mask = 0x00FF00; }};
    const Change wider{"width", [](Drawn& d) { d.width += 4; }};
    const Change taller{"height", [](Drawn& d) { d.height += 4; }};
    const Change line_width{"line width", [](Drawn& d) { d.line_width += 2; }};
    return {
        {"Fill", fill(), {moved_x, moved_y, wider, taller, colour, function, planes}},
        {"ThickLine",
         thick_line(),
         {moved_x, moved_y, {"second x", [](Drawn& d) { d.x2 -= 5; }}, {"second y", [](Drawn& d) { d.y2 += 5; }}, colour,
          function, planes, line_width, {"caps", [](Drawn& d) { d.cap_style = CapRound; }}}},
        {"DashedLine",
         dashed_line(),
         {moved_x, colour, {"line style", [](Drawn& d) { d.line_style = LineSolid; }},
          {"dash offset", [](Drawn& d) { d.dash_offset = 2; }}}},
        {"ThinLine", thin_line(), {moved_y, colour, {"line width", [](Drawn& d) { d.line_width = 1; }}}},
        {"Rectangle",
         rectangle(),
         {moved_x, moved_y, wider, taller, colour, function, line_width,
          {"joins", [](Drawn& d) { d.join_style = JoinRound; }}}},
        {"Arc",
         arc(),
         {moved_x, moved_y, wider, taller, colour, line_width, {"first angle", [](Drawn& d) { d.angle1 += 30 * 64; }},
          {"second angle", [](Drawn& d) { d.angle2 -= 30 * 64; }}, {"caps", [](Drawn& d) { d.cap_style = CapRound; }}}},
        {"FillArc",
         filled_arc(),
         {moved_x, moved_y, wider, taller, colour, function, {"first angle", [](Drawn& d) { d.angle1 += 30 * 64; }},
          {"second angle", [](Drawn& d) { d.angle2 += 60 * 64; }}, {"arc mode", [](Drawn& d) { d.arc_mode = ArcChord; }}}},
        {"Fills",
         fills(),
         {colour, function, {"one rectangle's x", [](Drawn& d) { d.rectangles[1].x += 3; }},
          {"one rectangle's height", [](Drawn& d) { d.rectangles[2].height -= 4; }},
          {"one rectangle fewer", [](Drawn& d) { d.rectangles.pop_back(); }}}},
        {"Segments",
         segments(),
         {colour, line_width, {"caps", [](Drawn& d) { d.cap_style = CapButt; }},
          {"one segment's end", [](Drawn& d) { d.segments[2].y2 -= 6; }},
          {"one segment fewer", [](Drawn& d) { d.segments.erase(d.segments.begin()); }}}},
        {"Text",
         text(),
         {moved_x, moved_y, colour, function, {"one character", [](Drawn& d) { d.text[1] = 'k'; }},
          {"one character more", [](Drawn& d) { d.text += "!"; }},
          {"font", [](Drawn& d) { d.font = "-misc-fixed-bold-r-normal--13-*"; }}}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RequestCase; without it a failing case would be printed as raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class RequestDescription : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestDescription, ItsBoxHoldsEveryPixelTheServerDraws) {
    const RequestCase& c = GetParam();
    const Drawing drawing = draw(c.drawn);
    // Stops here if the image could not be read, since the loops below index the full pixmap.
    ASSERT_EQ(drawing.pixels.size(), static_cast<std::size_t>(kWidth) * kHeight);
    int changed = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Background means untouched, which holds because every base case draws white with
            // GXcopy.
            if (drawing.pixels[static_cast<std::size_t>(y) * kWidth + x] == kBackground) continue;
            ++changed;
            const CanvasBox& b = drawing.box;
            // Right and bottom are exclusive: the fill at x = 30, 50 wide, needs a right of at
            // least 80 for its last column, 79. Only containment is checked, so a box larger than
            // the ink passes.
            EXPECT_TRUE(x >= b.left && x < b.right && y >= b.top && y < b.bottom)
                << "(" << x << ", " << y << ") drawn outside the box " << b.left << "," << b.top << " - " << b.right
                << "," << b.bottom;
        }
    }
    // Without this, a request that drew nothing would pass with any box.
    EXPECT_GT(changed, 0) << "the request drew nothing";
}

TEST_P(RequestDescription, EveryChangeThatChangesAPixelChangesItsHash) {
    const RequestCase& c = GetParam();
    const Drawing base = draw(c.drawn);
    // Each draw makes its own pixmap and GC, so the hash must depend only on the request's content
    // and state.
    EXPECT_EQ(draw(c.drawn).hash, base.hash) << "the same request described twice";
    for (const Change& change : c.changes) {
        Drawn changed = c.drawn;
        change.apply(changed);
        const Drawing other = draw(changed);
        // Guards the check below: a change without visible effect would prove nothing about the
        // hash. Being an ASSERT, it also skips the case's remaining changes, whereas a hash
        // mismatch lets them run.
        ASSERT_NE(other.pixels, base.pixels) << change.what << ": the change must change a pixel";
        EXPECT_NE(other.hash, base.hash) << change.what;
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, RequestDescription, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// A text in whatever font the GC holds cannot be told by its description; any other request can.
TEST(RequestDescriptionExact, OnlyATextInTheGcsFontIsNotExact) {
    // A default state is enough, as the two texts differ only in whether a font is given.
    const RequestGc gc;
    EXPECT_FALSE(request_exact(text_request(gc, nullptr, 1, 10, "a")));
    EXPECT_TRUE(request_exact(text_request(gc, load_font(test_display(), "fixed"), 1, 10, "a")));
    EXPECT_TRUE(request_exact(fill_request(gc, 0, 0, 3, 3)));
    EXPECT_TRUE(request_exact(line_request(gc, 0, 0, 3, 3)));
}

}  // namespace
}  // namespace calorix
