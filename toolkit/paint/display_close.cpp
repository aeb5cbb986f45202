#include "toolkit/paint/display_close.h"

#include "toolkit/frame/pixel_transfer.h"
#include "toolkit/toolkit_state.h"

// XESetCloseDisplay, Xlib's hook for code that keeps per-connection state, is declared only in
// the extension writers' header. It stays in this file, and its min/max macros with it.
#include <X11/Xlibint.h>

namespace calorix {

void call_at_close(Display* display, DisplayCloseHook forget) {
    if (XExtCodes* codes = XAddExtension(display)) XESetCloseDisplay(display, codes->extension, forget);
}

int forget_connection(Display* display, XExtCodes*) {
    auto& records = toolkit_state().connections;
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->display != display) continue;
        ConnectionRecord& record = *it;
        toolkit_state().caches.text_widths -= record.text_widths.size();
        for (auto& [name, font] : record.fonts) XFreeFont(display, font);
        for (XFontStruct* font : record.uncached_fonts) XFreeFont(display, font);
        if (record.frame_gc != nullptr) XFreeGC(display, record.frame_gc);
        // The kept surfaces' pixmaps go with the connection on the server; their GC's record on the
        // client is ours to free.
        if (record.kept_surfaces.gc != nullptr) XFreeGC(display, record.kept_surfaces.gc);
        release_shared_memory(display, record.shared_memory, false);
        records.erase(it);
        break;
    }
    return 0;
}

}  // namespace calorix
