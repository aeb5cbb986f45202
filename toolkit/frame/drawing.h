// The frame's drawing requests: each is described once (request.h) and, while a frame is
// recorded (back_buffer.h), joins the frame's recording and list and sends nothing; else it sends
// the Xlib request of its name with the GC as it is (same arguments, same pixels) and tells the
// frame's record (frame_canvas.h) what it did: solid fills by their pixels, the rest as places
// whose pixels only the server knows. Outside a frame they are the plain requests.
#pragma once

#include <X11/Xlib.h>

#include <string_view>

namespace calorix {

// The recording is complete: notes how the drawing left each GC it used.
void note_recording_ends(Display* display);
// Sends the recorded frame: every entry (in a frame drawn in part only those that meet its
// damage, the record told of all), each with the GC state it was recorded with, then leaves each
// GC as the drawing left it. False when a rounded surface could not be drawn at all (its image
// could not be made): the frame is not whole.
bool send_recorded_frame(Display* display);

// XClearWindow: the whole window in its background.
void clear_window(Display* display, Window window);
// No request: the frame's target has just been filled whole with the record's background (the
// frame's start does that before the record begins), so the record knows every pixel from here.
void note_target_cleared(Display* display);
// XFillRectangle / XFillRectangles in the GC's foreground.
void fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height);
void fill_rectangles(Display* display, Drawable drawable, GC gc, XRectangle* rectangles, int count);
// XDrawLine / XDrawSegments / XDrawRectangle / XDrawArc / XFillArc with the GC's line state.
void draw_line(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2);
void draw_segments(Display* display, Drawable drawable, GC gc, XSegment* segments, int count);
void draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height);
void draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
              int angle1, int angle2);
void fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
              int angle1, int angle2);
// XSetFont (when a font is given) then XDrawString with the baseline's left end at (x, y).
// Without a font the GC's current one draws, and the record takes the whole drawable as touched.
void draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x, int y,
                 std::string_view text);

}  // namespace calorix
