#include "toolkit/widgets/widget_base.h"

void init_widget_base(WidgetBase& widget, Display* display, int screen, Window window, GC gc,
                      ToolkitContext* toolkit, int x, int y, int width, int height, const char* class_name) {
    widget.display = display;
    widget.screen = screen;
    widget.window = window;
    widget.gc = gc;
    widget.toolkit = toolkit;
    widget.left = x;
    widget.top = y;
    widget.right = x + width;
    widget.bottom = y + height;
    widget.class_name = class_name;
    widget.style_name.clear();
    widget.visible = true;
    widget.enabled = true;
    widget.focused = false;
}
