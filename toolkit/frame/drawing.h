// The frame's drawing requests. The drawing code appends each to the frame it is handed (a
// Frame, frame_recording.h): described once (request.h) with the GC state it finds, its box and
// hash; nothing is sent and nothing else is decided there. What is sent is decided from the
// recording in one place, send_recorded_frame: in a frame drawn in part only the entries that
// meet its damage, each told to the frame's record (frame_canvas.h). The same names on a
// (display, drawable) are the plain requests, sent at once and told to the record.
#pragma once

#include "toolkit/frame/frame_recording.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace calorix {

// Records `frame` anew: `body` appends to it, once, and the recording then notes how the drawing
// left each GC it used.
void record_frame(Frame& frame, const std::function<void(Frame&)>& body);
// Sends the recorded frame: every entry (in a frame drawn in part only those that meet its
// damage, the record told of all), each with the GC state it was recorded with, a rounded
// surface that cannot be drawn (its image could not be made) by its flat look (the entries that
// are its fallback), then leaves each GC as the drawing left it. False when some surface was
// drawn flat: the frame's list does not tell its pixels.
bool send_recorded_frame(Display* display, const FrameRecording& recording);
// A few requests drawn at once on `drawable`: `body` records them into a frame of their own,
// sent whole at once. False when some surface was drawn flat.
bool draw_now(Display* display, Drawable drawable, const std::function<void(Frame&)>& body);

// Appends a described request to the frame.
void append_request(Frame& frame, GC gc, const Request& request);
// The request kinds, appended to the frame as their Xlib calls below would draw them.
void fill_rectangle(Frame& frame, GC gc, int x, int y, unsigned width, unsigned height);
void fill_rectangles(Frame& frame, GC gc, const XRectangle* rectangles, int count);
void draw_line(Frame& frame, GC gc, int x1, int y1, int x2, int y2);
void draw_segments(Frame& frame, GC gc, const XSegment* segments, int count);
void draw_rectangle(Frame& frame, GC gc, int x, int y, unsigned width, unsigned height);
void draw_arc(Frame& frame, GC gc, int x, int y, unsigned width, unsigned height, int angle1, int angle2);
void fill_arc(Frame& frame, GC gc, int x, int y, unsigned width, unsigned height, int angle1, int angle2);
void draw_string(Frame& frame, GC gc, const XFontStruct* font, int x, int y, std::string_view text);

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
