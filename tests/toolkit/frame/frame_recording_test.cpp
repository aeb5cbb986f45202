// A frame's recording keeps what each request drew with: its text and shapes are its own, so the
// drawing code's buffers (a formatted reading, a graph's bars) can be written again at once, and
// the frame is sent later exactly as it was described.
#include <gtest/gtest.h>

#include "toolkit/frame/frame_recording.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace calorix {
namespace {

TEST(FrameRecording, EachEntryKeepsItsOwnTextAndShapesInDrawingOrder) {
    FrameRecording recording;
    start_recording(recording);
    RequestGc gc;
    gc.values.foreground = 0x336699;
    std::string reading = "42.5 C";
    std::vector<XRectangle> bars{{1, 2, 3, 4}, {5, 6, 7, 8}};
    std::vector<XSegment> line{{10, 11, 12, 13}};
    const Drawable target = 77;
    const Request text = text_request(gc, nullptr, 20, 30, reading);
    record_request(recording, target, nullptr, text, request_box(text), request_hash(text));
    const Request fills = fills_request(gc, bars);
    record_request(recording, target, nullptr, fills, request_box(fills), request_hash(fills));
    const Request segments = segments_request(gc, line);
    // A different drawable from the 77 of the other two, so the last check on this entry shows
    // that the drawable is kept per entry and not per recording.
    record_request(recording, 99, nullptr, segments, request_box(segments), request_hash(segments));
    // Both hashes are taken while the buffers still hold what was recorded, so they can be
    // compared with the requests read back after the rewrite.
    const std::uint64_t text_hash = request_hash(text);
    const std::uint64_t fills_hash = request_hash(fills);
    // The caller's buffers are its own again.
    reading.assign("99.9 C, and longer");
    // The first rectangle is overwritten and the count falls from two to one, so the later checks
    // of size and hash need the recording's own copy.
    bars.assign({{0, 0, 1, 1}});
    line.clear();
    line.shrink_to_fit();

    // Stops the test on a mismatch, since the entries are indexed directly below.
    ASSERT_EQ(recording.entries.size(), 3u);
    const Request got_text = recorded_request(recording, recording.entries[0]);
    EXPECT_EQ(got_text.text, "42.5 C");
    EXPECT_EQ(got_text.x, 20);
    EXPECT_EQ(got_text.gc.values.foreground, 0x336699u);
    EXPECT_EQ(request_hash(got_text), text_hash);
    const Request got_fills = recorded_request(recording, recording.entries[1]);
    ASSERT_EQ(got_fills.rectangles.size(), 2u);
    EXPECT_EQ(got_fills.rectangles[1].x, 5);
    EXPECT_EQ(got_fills.rectangles[1].height, 8);
    EXPECT_EQ(request_hash(got_fills), fills_hash);
    const Request got_segments = recorded_request(recording, recording.entries[2]);
    ASSERT_EQ(got_segments.segments.size(), 1u);
    EXPECT_EQ(got_segments.segments[0].y2, 13);
    EXPECT_EQ(recording.entries[2].drawable, 99u);

    // A new frame starts empty.
    start_recording(recording);
    // The same recording is used again, so the entries and the text kept for them must both be
    // gone, or the next frame would carry old content.
    EXPECT_TRUE(recording.entries.empty());
    EXPECT_TRUE(recording.text.empty());
}

// The GC state goes into the entry's request, while key, place and format go into a
// RecordedSurface in recording.surfaces, which the entry finds through data_at.
TEST(FrameRecording, ASurfaceKeepsItsKeyPlaceAndGcState) {
    FrameRecording recording;
    start_recording(recording);
    XGCValues state{};
    state.foreground = 0x112233;
    SurfaceKey key;
    key.width = 40;
    key.height = 20;
    key.radius = 6;
    PixelFormat format;
    format.usable = true;
    // The box is stored as handed in, not worked out from the key and place: a width of 40 from 12
    // would end at 52, yet the entry must hold 60.
    record_surface(recording, 5, nullptr, state, key, format, 12, 34, CanvasBox{0, 0, 60, 40}, 0);
    ASSERT_EQ(recording.entries.size(), 1u);
    const FrameEntry& entry = recording.entries[0];
    EXPECT_EQ(entry.kind, FrameEntry::Kind::Surface);
    EXPECT_EQ(entry.request.gc.values.foreground, 0x112233u);
    // data_at is an index into recording.surfaces, and the test must stop here if it is out of
    // range, before the next line reads through it.
    ASSERT_LT(entry.data_at, recording.surfaces.size());
    const RecordedSurface& surface = recording.surfaces[entry.data_at];
    EXPECT_EQ(surface.key, key);
    EXPECT_EQ(surface.x1, 12);
    EXPECT_EQ(surface.y1, 34);
    EXPECT_TRUE(surface.format.usable);
    EXPECT_EQ(entry.box, (CanvasBox{0, 0, 60, 40}));
}

}  // namespace
}  // namespace calorix
