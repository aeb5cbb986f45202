// The graph panel: grid and labels, the dashed threshold, then per sensor its bars, its line and
// its legend line. All coordinates come from graph_geometry; this file only issues the requests.
#include "dashboard/graph_panel.h"

#include "dashboard/graph_geometry.h"
#include "toolkit/colours.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFallbackCharWidth = 7;
constexpr int kLabelGap = 8;          // axis labels end this far left of the plot
constexpr int kLabelDrop = 4;         // their baseline sits this far below the grid line
constexpr int kGridLines = 3;
constexpr int kDashLength = 6;
constexpr int kDashPitch = 10;
constexpr int kLineWidth = 2;
constexpr int kLegendSwatch = 12;
constexpr int kLegendSwatchLift = 40;
constexpr int kLegendTextIndent = 18;
constexpr int kLegendTextLift = 29;

void set_colour(const GraphContext& context, Rgb colour) {
    int screen = context.toolkit ? context.toolkit->screen : DefaultScreen(context.display);
    Display* display = context.toolkit && context.toolkit->display ? context.toolkit->display : context.display;
    XSetForeground(context.display, context.gc, colour_pixel(display, screen, colour.r, colour.g, colour.b));
}

void draw_panel_text(const GraphContext& context, int x, int y, std::string_view text, Rgb colour) {
    if (context.painter) draw_text(*context.painter, x, y, text, colour);
}

// Grid lines at 0, half and full scale with their labels left of the plot.
void draw_grid(const GraphContext& context, char* buffer, int x, int bottom, int width, int height) {
    const int right = x + width;
    for (int i = 0; i < kGridLines; ++i) {
        const double v = grid_value(i, context.scale_max);
        const int gy = bottom - value_height(v, height, context.scale_max);
        set_colour(context, context.grid_colour);
        XDrawLine(context.display, context.drawable, context.gc, x, gy, right, gy);
        int length = std::snprintf(buffer, kTextBufferSize, "%.0f", v);
        std::string_view label(buffer, static_cast<std::size_t>(std::clamp(length, 0, kTextBufferSize - 1)));
        const int label_width = measure_text(context.style, label);
        draw_panel_text(context, x - kLabelGap - label_width, gy + kLabelDrop, label, context.axis_label_colour);
    }
}

// Bars and segments go out in batches: the same PolyFillRectangle and PolySegment requests
// that one call per shape would produce, without a locked Xlib call for every sample. Each
// batch flushes when full and when it ends, so nothing is allocated per frame.
constexpr int kBatchSize = 256;

// Protocol coordinates are 16-bit; clamping keeps far-off values from wrapping around.
short coordinate(int value) { return static_cast<short>(std::clamp(value, -32768, 32767)); }
unsigned short extent(int value) { return static_cast<unsigned short>(std::clamp(value, 0, 65535)); }

class RectangleBatch {
public:
    explicit RectangleBatch(const GraphContext& context) : context_(context) {}
    RectangleBatch(const RectangleBatch&) = delete;
    RectangleBatch& operator=(const RectangleBatch&) = delete;
    ~RectangleBatch() { flush(); }
    void add(int x, int y, int width, int height) {
        rects_[count_++] = XRectangle{coordinate(x), coordinate(y), extent(width), extent(height)};
        if (count_ == kBatchSize) flush();
    }

private:
    void flush() {
        if (count_ > 0) XFillRectangles(context_.display, context_.drawable, context_.gc, rects_, count_);
        count_ = 0;
    }
    const GraphContext& context_;
    XRectangle rects_[kBatchSize];
    int count_ = 0;
};

class SegmentBatch {
public:
    explicit SegmentBatch(const GraphContext& context) : context_(context) {}
    SegmentBatch(const SegmentBatch&) = delete;
    SegmentBatch& operator=(const SegmentBatch&) = delete;
    ~SegmentBatch() { flush(); }
    void add(int x1, int y1, int x2, int y2) {
        segments_[count_++] = XSegment{coordinate(x1), coordinate(y1), coordinate(x2), coordinate(y2)};
        if (count_ == kBatchSize) flush();
    }

private:
    void flush() {
        if (count_ > 0) XDrawSegments(context_.display, context_.drawable, context_.gc, segments_, count_);
        count_ = 0;
    }
    const GraphContext& context_;
    XSegment segments_[kBatchSize];
    int count_ = 0;
};

// 6-pixel dashes every 10 pixels, the last one cut at the right edge. The dashes take whatever
// line width the GC holds, as the panel sets none for them. They go out clamped like every other
// shape, so a threshold far off the scale stays out of sight instead of wrapping into the plot.
void draw_threshold(const GraphContext& context, int x, int bottom, int width, int height) {
    const int right = x + width;
    const int ty = threshold_y(context.threshold, bottom, height, context.scale_max);
    set_colour(context, kAlertColour);
    SegmentBatch dashes(context);
    for (int tx = x; tx < right; tx += kDashPitch) dashes.add(tx, ty, std::min(tx + kDashLength, right), ty);
}

}  // namespace

int measure_text(const WidgetStyle* style, std::string_view text) {
    if (style && style->font) return XTextWidth(style->font, text.data(), static_cast<int>(text.size()));
    return static_cast<int>(text.size()) * kFallbackCharWidth;
}

void draw_text(const TextPainter& painter, int x, int y, std::string_view text, Rgb colour) {
    if (!painter.display) return;
    if (painter.style && painter.style->font) XSetFont(painter.display, painter.gc, painter.style->font->fid);
    Display* display = painter.toolkit && painter.toolkit->display ? painter.toolkit->display : painter.display;
    int screen = painter.toolkit ? painter.toolkit->screen : DefaultScreen(painter.display);
    XSetForeground(painter.display, painter.gc, colour_pixel(display, screen, colour.r, colour.g, colour.b));
    XDrawString(painter.display, painter.drawable, painter.gc, x, y, text.data(), static_cast<int>(text.size()));
}

void draw_graph_panel(const GraphContext& context, int x, int y, int width, int height,
                      const std::vector<int>& sensor_indices, bool show_legend, GraphMode mode) {
    if (!context.display) return;
    char local_buffer[kTextBufferSize];
    char* buffer = context.text_buffer ? context.text_buffer : local_buffer;
    const int bottom = y + height;

    draw_grid(context, buffer, x, bottom, width, height);
    draw_threshold(context, x, bottom, width, height);
    if (sensor_indices.empty() || !context.sensors) return;

    const std::vector<Sensor>& sensors = *context.sensors;
    auto valid = [&](int s) { return s >= 0 && static_cast<std::size_t>(s) < sensors.size(); };

    int samples = 1;
    for (int s : sensor_indices) {
        if (valid(s)) samples = std::max(samples, static_cast<int>(sensors[s].history.size()));
    }
    const int listed = static_cast<int>(sensor_indices.size());
    const int max_chars = legend_max_chars(width);
    const int slot = bar_slot(width, samples);
    const int bw = bar_width(slot, listed);

    for (int p = 0; p < listed; ++p) {
        const int s = sensor_indices[p];
        // An index outside the list is drawn like an empty history: nothing, but it keeps its
        // place among the bars of the others.
        if (!valid(s)) continue;
        const Sensor& sensor = sensors[s];
        const std::deque<double>& history = sensor.history;
        const int n = static_cast<int>(history.size());
        if (n == 0) continue;
        const Rgb colour = sensor_colour(static_cast<std::size_t>(s));

        if (mode != GraphMode::Line) {
            const int shift = listed == 1 ? 0 : bw * p;
            set_colour(context, colour);
            RectangleBatch bars(context);
            for (int j = 0; j < n; ++j) {
                const int bh = value_height(history[j], height, context.scale_max);
                if (bh <= 0) continue;   // a bar without height leaves no mark
                const int left = sample_x(j, samples, x, width) + shift - slot / 2;
                bars.add(left, bottom - bh, bw, bh);
            }
        }

        if (mode != GraphMode::Bars) {
            set_colour(context, colour);
            XSetLineAttributes(context.display, context.gc, kLineWidth, LineSolid, CapRound, JoinRound);
            {
                SegmentBatch segments(context);
                int px = sample_x(0, samples, x, width);
                int py = bottom - value_height(history[0], height, context.scale_max);
                for (int j = 1; j < n; ++j) {
                    const int qx = sample_x(j, samples, x, width);
                    const int qy = bottom - value_height(history[j], height, context.scale_max);
                    segments.add(px, py, qx, qy);
                    px = qx;
                    py = qy;
                }
            }
            XSetLineAttributes(context.display, context.gc, 1, LineSolid, CapButt, JoinMiter);
        }

        if (show_legend) {
            set_colour(context, colour);
            XFillRectangle(context.display, context.drawable, context.gc, x, y - kLegendSwatchLift, kLegendSwatch,
                           kLegendSwatch);
            const std::string_view category = category_text(sensor.category);
            const int name_bytes = static_cast<int>(std::min<std::size_t>(sensor.name.size(),
                                                                           static_cast<std::size_t>(max_chars)));
            int length = std::snprintf(buffer, kTextBufferSize, "[%.*s] %.*s  %.1f C",
                                       static_cast<int>(category.size()), category.data(), name_bytes,
                                       sensor.name.data(), sensor.value);
            std::string_view text(buffer, static_cast<std::size_t>(std::clamp(length, 0, kTextBufferSize - 1)));
            draw_panel_text(context, x + kLegendTextIndent, y - kLegendTextLift, text, context.legend_colour);
        }
    }
}
