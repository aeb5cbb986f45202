// The graph panel: grid and labels, the dashed threshold, then per sensor its bars, its line and
// its legend line. All coordinates come from plot_coordinates; this file only issues the requests,
// choosing for the bars and the line the cheapest ones that give the same pixels.
#include "dashboard/graph_panel.h"

#include "dashboard/plot_coordinates.h"
#include "dashboard/reading_look.h"
#include "dashboard/window_geometry.h"
#include "toolkit/paint/colours.h"
#include "toolkit/frame/drawing.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

namespace calorix {

namespace {

constexpr int kLabelGap = 8;          // axis labels end this far left of the plot
constexpr int kLabelDrop = 4;         // their baseline sits this far below the grid line
constexpr int kGridLines = 3;
constexpr int kDashLength = 6;
constexpr int kDashPitch = 10;
constexpr int kLineWidth = 2;

void set_colour(const GraphContext& context, Rgb colour) {
    XSetForeground(context.display, context.gc, drawing_pixel(context.display, context.toolkit, colour));
}

void draw_panel_text(const GraphContext& context, int x, int y, std::string_view text, Rgb colour) {
    if (context.painter) draw_text(*context.painter, x, y, text, colour);
}

// The rows a label's text takes by the font's metrics, bottom exclusive: none without a font.
struct LabelRows {
    int top;
    int bottom;
};
LabelRows label_rows(const WidgetStyle* style, int baseline) {
    if (!style || !style->font) return {baseline, baseline};
    return {baseline - style->font->ascent, baseline + style->font->descent};
}

// Grid lines at 0, half and full scale with their labels left of the plot, each label's baseline
// kLabelDrop below its line. Given a band of rows (band_bottom > band_top), a label is moved into
// it, and one that would then overlap a label kept before is left out: '0' and '100' first, then
// '50', so a short plot shows 100 and 0.
void draw_grid(const GraphContext& context, char* buffer, int x, int bottom, int width, int height, int band_top,
               int band_bottom) {
    const int right = x + width;
    int baselines[kGridLines];
    bool kept[kGridLines];
    for (int i = 0; i < kGridLines; ++i) {
        const int gy = bottom - value_height(grid_value(i, context.scale_max), height, context.scale_max);
        int baseline = gy + kLabelDrop;
        if (band_bottom > band_top) {
            const LabelRows rows = label_rows(context.style, baseline);
            if (rows.bottom > band_bottom) baseline -= rows.bottom - band_bottom;
            if (label_rows(context.style, baseline).top < band_top) baseline += band_top - label_rows(context.style, baseline).top;
        }
        baselines[i] = baseline;
        kept[i] = false;
    }
    constexpr int kOrder[kGridLines] = {kGridLines - 1, 0, 1};   // 100, 0, then 50
    for (int i : kOrder) {
        const LabelRows rows = label_rows(context.style, baselines[i]);
        bool clear = true;
        for (int j = 0; j < kGridLines; ++j) {
            if (!kept[j]) continue;
            const LabelRows other = label_rows(context.style, baselines[j]);
            if (rows.top < other.bottom && other.top < rows.bottom) clear = false;
        }
        kept[i] = clear;
    }
    for (int i = 0; i < kGridLines; ++i) {
        const double v = grid_value(i, context.scale_max);
        const int gy = bottom - value_height(v, height, context.scale_max);
        set_colour(context, context.grid_colour);
        draw_line(*context.frame, context.gc, x, gy, right, gy);
        if (!kept[i]) continue;
        int length = std::snprintf(buffer, kTextBufferSize, "%.0f", v);
        std::string_view label(buffer, static_cast<std::size_t>(std::clamp(length, 0, kTextBufferSize - 1)));
        const int label_width = measure_text(context.style, label);
        draw_panel_text(context, x - kLabelGap - label_width, baselines[i], label, context.axis_label_colour);
    }
}

// Shapes go out in batches: the same PolyFillRectangle, PolySegment and PolyPoint requests
// that one call per shape would produce, without a locked Xlib call for every sample. Each
// batch flushes when full and when it ends, and lives on the stack.
constexpr int kBatchSize = 256;

// Protocol coordinates are 16-bit; clamping keeps far-off values from wrapping around.
short coordinate(int value) { return static_cast<short>(std::clamp(value, -32768, 32767)); }

// A rectangle cut to the protocol's coordinate range. No drawable reaches beyond it, so the
// cut never changes a pixel, and a rectangle that starts far out still ends where it should.
XRectangle clipped_rectangle(int x, int y, int width, int height) {
    auto span = [](int from, int length, short& start, unsigned short& extent) {
        const long long first = std::clamp<long long>(from, -32768, 32767);
        const long long end = static_cast<long long>(from) + std::max(length, 0);
        const long long last = std::clamp<long long>(end, -32768, 32767);
        start = static_cast<short>(first);
        extent = static_cast<unsigned short>(last - first);
    };
    XRectangle r{};
    span(x, width, r.x, r.width);
    span(y, height, r.y, r.height);
    return r;
}

void send(const GraphContext& c, XRectangle* shapes, int count) {
    fill_rectangles(*c.frame, c.gc, shapes, count);
}
void send(const GraphContext& c, XSegment* shapes, int count) {
    draw_segments(*c.frame, c.gc, shapes, count);
}

template <typename Shape>
class Batch {
public:
    explicit Batch(const GraphContext& context) : context_(context) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { flush(); }
    void add(const Shape& shape) {
        shapes_[count_++] = shape;
        if (count_ == kBatchSize) flush();
    }

private:
    void flush() {
        if (count_ > 0) send(context_, shapes_, count_);
        count_ = 0;
    }
    const GraphContext& context_;
    Shape shapes_[kBatchSize];
    int count_ = 0;
};

using RectangleBatch = Batch<XRectangle>;
using SegmentBatch = Batch<XSegment>;

// Where one sensor's samples go: x by sample index over the longest history, y by reading.
struct SamplePlacement {
    int samples;
    int x;
    int width;
    int bottom;
    int height;
    double scale_max;
    int left(int j) const { return sample_x(j, samples, x, width); }
    int bar_height(double reading) const { return value_height(reading, height, scale_max); }
    BarColumns bar(int j, int shift, int slot, int bar_width) const {
        return bar_columns(left(j), shift, slot, bar_width, x, width);
    }
    XPoint point(int j, double reading) const {
        return XPoint{coordinate(left(j)), coordinate(bottom - bar_height(reading))};
    }
};

// The bars of one sensor, all standing on the bottom edge. `hidden`, when given, holds per
// sample how many rows at the foot of its bar a later sensor's bar paints over anyway; only
// the rest is sent. Bars that cover the same rows and touch or overlap go out as the one
// rectangle they cover together, which in narrow plots (more samples than pixels) is most of
// them. Either way the pixels are the same.
void draw_bars(const GraphContext& context, const SamplePlacement& at, const std::deque<double>& history,
               int slot, int bar_width, int shift, const std::vector<int>* hidden) {
    RectangleBatch bars(context);
    int run_left = 0, run_right = 0, run_top = 0, run_rows = 0;   // run_rows 0: no run yet
    for (std::size_t j = 0; j < history.size(); ++j) {
        const int bh = at.bar_height(history[j]);
        const int rows = bh - (hidden ? (*hidden)[j] : 0);
        if (rows <= 0) continue;   // a bar without height leaves no mark
        const auto [left, right] = at.bar(static_cast<int>(j), shift, slot, bar_width);
        if (right <= left) continue;   // wholly beside the plot
        const int top = at.bottom - bh;
        if (context.way == FrameWay::plain) {
            bars.add(clipped_rectangle(left, top, right - left, rows));
            continue;
        }
        if (top == run_top && rows == run_rows && left <= run_right && right >= run_left) {
            run_left = std::min(run_left, left);
            run_right = std::max(run_right, right);
            continue;
        }
        if (run_rows > 0) bars.add(clipped_rectangle(run_left, run_top, run_right - run_left, run_rows));
        run_left = left;
        run_right = right;
        run_top = top;
        run_rows = rows;
    }
    if (run_rows > 0) bars.add(clipped_rectangle(run_left, run_top, run_right - run_left, run_rows));
}

// With several sensors on one plot their bars stand side by side a pixel apart and overlap
// the neighbouring samples' bars many times over. Every bar is a solid fill from the bottom
// edge, so the rows of an earlier sensor's bar below the lowest later bar over all its columns
// are painted over whatever happens in between; this gives those rows for every bar, walking
// the sensors from the last drawn. Empty when nothing can be left out (one sensor, or a plot
// too wide to keep one height per column).
std::vector<std::vector<int>> hidden_bar_rows(const SamplePlacement& at, const std::vector<Sensor>& sensors,
                                              const std::vector<int>& indices, int slot, int bar_width) {
    std::vector<std::vector<int>> hidden;
    const int listed = static_cast<int>(indices.size());
    if (listed < 2) return hidden;
    // Bars stay inside the plot, so its columns are all the cover needs.
    constexpr int kMaxColumns = 65536;
    if (at.width <= 0 || at.width > kMaxColumns) return hidden;
    std::vector<int> cover(static_cast<std::size_t>(at.width), 0);   // rows a later bar fills
    hidden.resize(static_cast<std::size_t>(listed));
    for (int p = listed - 1; p >= 0; --p) {
        const int s = indices[static_cast<std::size_t>(p)];
        if (s < 0 || static_cast<std::size_t>(s) >= sensors.size()) continue;
        const std::deque<double>& history = sensors[static_cast<std::size_t>(s)].history;
        const int shift = bar_width * p;
        std::vector<int>& rows = hidden[static_cast<std::size_t>(p)];
        rows.assign(history.size(), 0);
        // The bar's columns as indexes into `cover`; an empty range for a bar beside the plot.
        auto columns = [&](std::size_t j) {
            const BarColumns bar = at.bar(static_cast<int>(j), shift, slot, bar_width);
            const int from = std::clamp(bar.left - at.x, 0, at.width);
            const int to = std::clamp(bar.right - at.x, from, at.width);
            return std::pair{cover.begin() + from, cover.begin() + to};
        };
        for (std::size_t j = 0; j < history.size(); ++j) {
            const auto [from, to] = columns(j);
            if (from == to) continue;
            rows[j] = std::min(*std::min_element(from, to), at.bar_height(history[j]));
        }
        for (std::size_t j = 0; j < history.size(); ++j) {
            const auto [from, to] = columns(j);
            const int bh = at.bar_height(history[j]);
            for (auto c = from; c != to; ++c) *c = std::max(*c, bh);
        }
    }
    return hidden;
}

// The line: width 2 with round caps and joins, one segment from sample to sample. A history of one
// sample draws no segment.
void draw_line_shapes(const GraphContext& context, const SamplePlacement& at, const std::deque<double>& history) {
    XSetLineAttributes(context.display, context.gc, kLineWidth, LineSolid, CapRound, JoinRound);
    SegmentBatch segments(context);
    XPoint from = at.point(0, history[0]);
    for (std::size_t j = 1; j < history.size(); ++j) {
        const XPoint to = at.point(static_cast<int>(j), history[j]);
        segments.add(XSegment{from.x, from.y, to.x, to.y});
        from = to;
    }
}

// 6-pixel dashes every 10 pixels, the last one cut at the right edge. The dashes take whatever
// line width the GC holds, as the panel sets none for them. They go out clamped like every other
// shape, so a threshold far off the scale stays out of sight instead of wrapping into the plot.
void draw_threshold(const GraphContext& context, int x, int bottom, int width, int height) {
    const int right = x + width;
    const int ty = threshold_y(context.threshold, bottom, height, context.scale_max);
    set_colour(context, kAlertColour);
    SegmentBatch dashes(context);
    for (int tx = x; tx < right; tx += kDashPitch) {
        const int end = std::min(tx + kDashLength, right);
        dashes.add(XSegment{coordinate(tx), coordinate(ty), coordinate(end), coordinate(ty)});
    }
}

// "[category] name  value C", the name cut (or the category left out) to fit `room`; written
// into `buffer` (kTextBufferSize bytes).
std::string_view legend_text(const GraphContext& context, const Sensor& sensor, const ReadingLook& look, int room,
                             const NameParts& parts, char* buffer) {
    char category[kTextBufferSize];
    const std::string_view category_name = category_text(sensor.category);
    int length = std::snprintf(category, sizeof category, "[%.*s] ", static_cast<int>(category_name.size()),
                               category_name.data());
    const std::string_view prefix(category, static_cast<std::size_t>(std::clamp(length, 0, kTextBufferSize - 1)));
    char value[kTextBufferSize];
    length = format_reading(value, sizeof value, sensor.value, " C", look.mark);
    const std::string_view reading(value, static_cast<std::size_t>(std::clamp(length, 0, kTextBufferSize - 1)));
    const WidgetStyle* style = context.style;
    return fit_legend_line(prefix, sensor.name, parts, "  ", reading, room,
                           [style](std::string_view text) { return measure_text(style, text); }, buffer,
                           kTextBufferSize - 1);
}

}  // namespace

void draw_graph_panel(const GraphContext& context, int x, int y, int width, int height,
                      const std::vector<int>& sensor_indices, bool show_legend, GraphMode mode,
                      const PanelTexts* texts) {
    if (!context.display) return;
    if (context.frame == nullptr) {
        // Alone: a frame of its own, sent at once.
        draw_now(context.display, context.drawable, [&](Frame& frame) {
            GraphContext on_frame = context;
            on_frame.frame = &frame;
            TextPainter painter = context.painter ? *context.painter : TextPainter{};
            painter.frame = &frame;
            if (context.painter) on_frame.painter = &painter;
            draw_graph_panel(on_frame, x, y, width, height, sensor_indices, show_legend, mode, texts);
        });
        return;
    }
    char local_buffer[kTextBufferSize];
    char* buffer = context.text_buffer ? context.text_buffer : local_buffer;
    const int bottom = y + height;

    draw_grid(context, buffer, x, bottom, width, height, texts ? texts->label_top : 0, texts ? texts->label_bottom : 0);
    draw_threshold(context, x, bottom, width, height);
    if (sensor_indices.empty() || !context.sensors) return;

    const std::vector<Sensor>& sensors = *context.sensors;
    auto valid = [&](int s) { return s >= 0 && static_cast<std::size_t>(s) < sensors.size(); };

    int samples = 1;
    for (int s : sensor_indices) {
        if (valid(s)) samples = std::max(samples, static_cast<int>(sensors[s].history.size()));
    }
    const int listed = static_cast<int>(sensor_indices.size());
    const int slot = bar_slot(width, samples);
    const int bw = bar_width(slot, listed);

    const SamplePlacement at{samples, x, width, bottom, height, context.scale_max};
    const std::vector<std::vector<int>> hidden =
        mode == GraphMode::Line || context.way == FrameWay::plain
            ? std::vector<std::vector<int>>{}
            : hidden_bar_rows(at, sensors, sensor_indices, slot, bw);
    for (int p = 0; p < listed; ++p) {
        const int s = sensor_indices[p];
        // An index outside the list is drawn like an empty history: nothing, but it keeps its
        // place among the bars of the others.
        if (!valid(s)) continue;
        const Sensor& sensor = sensors[s];
        const std::deque<double>& history = sensor.history;
        if (history.empty()) continue;
        const Rgb colour = sensor_colour(static_cast<std::size_t>(s));

        if (mode != GraphMode::Line) {
            set_colour(context, colour);
            draw_bars(context, at, history, slot, bw, listed == 1 ? 0 : bw * p,
                      hidden.empty() ? nullptr : &hidden[static_cast<std::size_t>(p)]);
        }

        if (mode != GraphMode::Bars) {
            set_colour(context, colour);
            draw_line_shapes(context, at, history);
            XSetLineAttributes(context.display, context.gc, 1, LineSolid, CapButt, JoinMiter);
        }

        if (show_legend) {
            const LegendPlace place = texts ? texts->legend : legend_above_plot(x, y, width);
            // A legend without a swatch (a tight row's) sends no fill for it.
            if (place.swatch.width > 0 && place.swatch.height > 0) {
                set_colour(context, colour);
                fill_rectangle(*context.frame, context.gc, place.swatch.x, place.swatch.y, place.swatch.width,
                               place.swatch.height);
            }
            // The frame's muted colour is the axis labels' colour.
            const ReadingLook look = reading_look(sensor, context.legend_colour, context.axis_label_colour);
            const NameParts parts = texts ? texts->name : NameParts{};
            draw_panel_text(context, place.text.x, place.text.y,
                            legend_text(context, sensor, look, place.room, parts, buffer), look.colour);
        }
    }
}

}  // namespace calorix
