// Whole frames and the copy of the last finished one. A full frame is drawn off screen into a
// pixmap the size of its window (the back buffer) and shown with one copy, so the window never
// shows a frame half drawn; the back buffer then is the copy of the last finished frame that repairs exposed areas as
// the render mode (render_mode.h) allows. A frame drawn the plain way goes straight into the
// window and the back buffer is copied from the window afterwards, once an exposure has asked for one.
#pragma once

#include "toolkit/frame/frame_damage.h"
#include "toolkit/frame/frame_recording.h"

#include <X11/Xlib.h>

#include <functional>
#include <vector>

namespace calorix {

// How a frame reaches its window. The program draws every frame `off_screen`: into the back
// buffer, its rounded surfaces over the frame's record (frame_canvas.h), shown with one copy.
// `plain` is the way every faster way must match pixel for pixel: straight into the
// window, each rounded surface asking its drawable's geometry and reading its whole area back, a
// graph's bars one rectangle each. Tests draw the frames they compare against that way.
enum class FrameWay { off_screen, plain };

// The back buffer, one per connection: the pixmap a frame is drawn into off screen, which then
// is the copy of the last finished frame that repairs exposures (a frame drawn the
// plain way is copied into it). The pixmap lives until the display is closed.
struct BackBuffer {
    Pixmap pixmap = 0;               // 0 when none
    int width = 0;                   // the pixmap's size in pixels: its window's when made
    int height = 0;
    int depth = 0;
    Window window = 0;               // the window whose frame it holds
    bool valid = false;              // the pixmap holds the window's current contents
    bool present_requested = false;  // an exposure has asked for a repair; never cleared
};

// The frame being drawn on one connection, in its connection record: its window, where it goes
// (the back buffer while it is drawn off screen, the window itself when drawn the plain way)
// and the size of that drawable (0 when not known). The one record of them while a frame is drawn:
// the frame's record of pixels (frame_canvas.h) and the rasteriser read them from here. Set when
// a full frame begins and cleared when it has been shown.
struct FrameTarget {
    bool drawing = false;
    Window window = 0;
    Drawable drawable = 0;
    int width = 0;
    int height = 0;
};

// The lists of requests (frame_damage.h) of the frame being drawn off screen and of the finished
// frame the back buffer holds. A frame is first recorded, sending nothing; when its list is the
// one the back buffer holds, the frame is already there and is not drawn again; else what it
// must send is sent from the recording.
struct FrameListing {
    bool listed = false;        // `current` is the list of the frame being drawn
    FrameList current;
    FrameRecording recorded;    // the frame recorded before it is sent, `current` its list
    FrameList held;             // the back buffer's frame; not exact when it holds none known
    Window window = 0;          // the window `held` was drawn for
    // Places of the window that do not show the back buffer (exposed, drawn over, or all of it
    // while it did not show), few boxes: the next frame copies them.
    std::vector<CanvasBox> stale;
    bool damaged = false;       // the frame drawn sends only what meets `damage`
    std::vector<CanvasBox> damage;   // where the frame differs from `held`, boxes that do not overlap
    // The recorded frame's rounded surfaces in drawing order, while it is drawn in part: the
    // record keeps pixels only where a surface still to come lies (frame_canvas.h).
    std::vector<CanvasBox> surfaces_ahead;
    std::size_t held_frames = 0;     // frames since start found held: nothing drawn
    std::size_t damaged_frames = 0;  // frames since start drawn only in their damage
};

// What listing a frame found.
enum class ListedFrame {
    held,      // the back buffer holds it: nothing to draw
    damaged,   // it differs from the held one in the listing's damage only
    whole,     // to be drawn whole
};

// The connection's back buffer (tests reset it; nothing else writes it).
BackBuffer& back_buffer(Display* display);

// Starts a full frame of `window`, whose background pixel is `background`, and gives where it is
// drawn: the back buffer (made or re-made at the window's size, filled with the background), or
// the plain way the window, cleared. The size comes from the window's tracked state
// (window_state.h) without a request, off screen else from one attribute query; a window whose
// size cannot be had is drawn into the plain way.
const FrameTarget& begin_frame(Display* display, Window window, unsigned long background,
                               FrameWay way = FrameWay::off_screen);
// Draws a frame of `window` off screen: `body` builds it, once, into the frame value it is handed
// (frame_recording.h), for the drawable it names; nothing is sent while it does. When the back
// buffer holds a known frame of the window at its size, the recording's list is compared with the
// held one: a frame the back buffer holds is only shown where the window does not show it; one
// that differs in a few places is sent only there, clipped to them, and copied into the window
// only there (and where the window went stale); any other is sent whole, as is every frame when
// the back buffer holds none. The record of the frame's pixels (frame_canvas.h) follows every
// entry when the rounded style is on. A surface whose image cannot be made is drawn by its flat
// look, entries of the same recording (drawing.h send_recorded_frame): the body runs once.
void draw_frame_off_screen(Display* display, Window window, unsigned long background,
                           const std::function<void(Frame&)>& body);
// Starts recording a frame of `window` off screen into the back buffer, which keeps its pixels,
// and gives its target; null when the back buffer holds no known frame of this window at its size
// (the frame is then drawn whole). Sends nothing.
const FrameTarget* begin_frame_list(Display* display, Window window, unsigned long background);
// Ends the listing. A frame the back buffer holds is shown (copied once when the window did not
// show it, and it is viewable). With `damage_allowed` a frame that differs in a few places gets
// them as its damage; else, or when its places are most of the window, it is drawn whole.
ListedFrame end_frame_list(Display* display, Window window, bool damage_allowed);
// Clips `gc` to the damage of the frame being drawn, and takes the clip off again.
void clip_to_damage(Display* display, GC gc);
void end_clip_to_damage(Display* display, GC gc);
// True while a damaged frame is drawn and `box` meets none of its damage: the request there
// would change no pixel the frame shows.
bool outside_damage(Display* display, const CanvasBox& box);
// The damage of the frame being drawn on `display`, or null when it is drawn whole: only these
// pixels of a frame drawn in part are sent and shown.
const std::vector<CanvasBox>* frame_damage_boxes(Display* display);
// The rounded surfaces the frame being drawn in part listed, in drawing order; null when whole.
const std::vector<CanvasBox>* frame_surfaces_ahead(Display* display);
// Ends the frame begun for `window`: the back buffer is copied into the window whole (unless the
// window is known not to show) and kept as the copy that repairs exposures (dirty/retained), and the requests are
// flushed. Drawn the plain way: flushed, then capture_into_back_buffer.
void finish_frame(Display* display, Window window);
// Where a part of `window`'s frame is drawn: the back buffer while a frame of it is being drawn
// off screen, else the window itself.
Drawable frame_drawable(Display* display, Window window);
// The frame being drawn on `display` (its window, drawable and the drawable's size), or null
// between frames.
const FrameTarget* frame_target(Display* display);

// Copies the finished, viewable window into the back buffer (dirty/retained, once an exposure asked
// for it), re-creating the pixmap when the window's size changed. The plain way's capture.
void capture_into_back_buffer(Display* display, Window window);
// Repairs an exposed area (window pixels) from the back buffer and flushes; false when the caller
// must redraw the frame (immediate mode, nothing captured, another window, a new size). A tracked
// window's size is known without a request.
bool repair_from_back_buffer(Display* display, Window window, int x, int y, int width, int height);
// Looks at an event the loop does not handle itself: a GraphicsExpose on the back buffer's pixmap
// means part of the window could not be copied (covered or off screen), so the back buffer is void.
void note_back_buffer_event(const XEvent& event);

}  // namespace calorix
