// The counting X proxy: the stream reader first (pure, fed bytes by whoever holds them), then the
// sockets and threads that forward a connection and feed it.
#include "tests/support/x_proxy.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace calorix {

// ---- counts -------------------------------------------------------------------------------------

std::uint64_t XTraffic::replies_to(const std::string& request) const {
    // Looks the name up with find rather than operator[], so asking about a request that was not
    // seen gives 0 and leaves the map as it was. The other lookups below do the same.
    auto it = by_request.find(request);
    return it == by_request.end() ? 0 : it->second.replies;
}

std::uint64_t XTraffic::requests_of(const std::string& request) const {
    auto it = by_request.find(request);
    return it == by_request.end() ? 0 : it->second.requests;
}

std::uint64_t XTraffic::requests_to(const std::string& request, std::uint32_t drawable) const {
    // The key pairs the request's name with the drawable's id, so CopyArea and PolyLine into one
    // window are counted apart.
    auto it = by_destination.find({request, drawable});
    return it == by_destination.end() ? 0 : it->second;
}

RequestTally XTraffic::of(const std::string& request) const {
    auto it = by_request.find(request);
    return it == by_request.end() ? RequestTally{} : it->second;
}

std::vector<std::pair<std::string, std::uint64_t>> replies_by_request(const XTraffic& traffic) {
    std::vector<std::pair<std::string, std::uint64_t>> answered;
    for (const auto& [name, tally] : traffic.by_request) {
        // A request that was sent but got no reply has an entry in by_request too; it is left out
        // here.
        if (tally.replies > 0) answered.emplace_back(name, tally.replies);
    }
    // Largest count first, and equal counts by name, so the text built from this list comes out
    // the same on each run. With GetImage 2, QueryPointer 5 and GetGeometry 2 the order is
    // QueryPointer, GetGeometry, GetImage.
    std::sort(answered.begin(), answered.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return answered;
}

// Joins the sorted list into one line such as "GetImage 3, InternAtom 1". An empty list reads
// "none", so a failure message has no blank in it.
std::string describe_replies(const XTraffic& traffic) {
    std::string text;
    for (const auto& [name, count] : replies_by_request(traffic)) {
        if (!text.empty()) text += ", ";
        text += name + " " + std::to_string(count);
    }
    return text.empty() ? "none" : text;
}

// Both arguments must be snapshots of the same proxy, in order, with no reset() between them: the
// counts are unsigned, so a smaller later value would wrap round to a huge number.
XTraffic traffic_between(const XTraffic& earlier, const XTraffic& later) {
    XTraffic d = later;
    d.connections -= earlier.connections;
    d.bytes_up -= earlier.bytes_up;
    d.bytes_down -= earlier.bytes_down;
    d.requests -= earlier.requests;
    d.replies -= earlier.replies;
    d.events -= earlier.events;
    d.errors -= earlier.errors;
    d.unparsed_bytes -= earlier.unparsed_bytes;
    for (const auto& [name, tally] : earlier.by_request) {
        // Starts from the later tally, so 5 requests less 3 leaves 2, and a name first seen after
        // the earlier snapshot keeps its full count.
        RequestTally& t = d.by_request[name];
        t.requests -= tally.requests;
        t.request_bytes -= tally.request_bytes;
        t.replies -= tally.replies;
        t.reply_bytes -= tally.reply_bytes;
        t.errors -= tally.errors;
        // Names with nothing new are dropped, so the result lists just what happened in between.
        // All five fields are checked because a reply can arrive in this interval for a request
        // sent before it.
        if (t.requests == 0 && t.request_bytes == 0 && t.replies == 0 && t.reply_bytes == 0 && t.errors == 0) {
            d.by_request.erase(name);
        }
    }
    for (const auto& [key, count] : earlier.by_destination) {
        std::uint64_t& c = d.by_destination[key];
        c -= count;
        if (c == 0) d.by_destination.erase(key);
    }
    return d;
}

// ---- names --------------------------------------------------------------------------------------

namespace {

// Core requests by opcode, 1 to 119 (127 is NoOperation; the rest are unassigned).
constexpr std::array<const char*, 120> kCoreRequests = {
    "",                       "CreateWindow",        "ChangeWindowAttributes", "GetWindowAttributes",
    "DestroyWindow",          "DestroySubwindows",   "ChangeSaveSet",          "ReparentWindow",
    "MapWindow",              "MapSubwindows",       "UnmapWindow",            "UnmapSubwindows",
    "ConfigureWindow",        "CirculateWindow",     "GetGeometry",            "QueryTree",
    "InternAtom",             "GetAtomName",         "ChangeProperty",         "DeleteProperty",
    "GetProperty",            "ListProperties",      "SetSelectionOwner",      "GetSelectionOwner",
    "ConvertSelection",       "SendEvent",           "GrabPointer",            "UngrabPointer",
    "GrabButton",             "UngrabButton",        "ChangeActivePointerGrab", "GrabKeyboard",
    "UngrabKeyboard",         "GrabKey",             "UngrabKey",              "AllowEvents",
    "GrabServer",             "UngrabServer",        "QueryPointer",           "GetMotionEvents",
    "TranslateCoordinates",   "WarpPointer",         "SetInputFocus",          "GetInputFocus",
    "QueryKeymap",            "OpenFont",            "CloseFont",              "QueryFont",
    "QueryTextExtents",       "ListFonts",           "ListFontsWithInfo",      "SetFontPath",
    "GetFontPath",            "CreatePixmap",        "FreePixmap",             "CreateGC",
    "ChangeGC",               "CopyGC",              "SetDashes",              "SetClipRectangles",
    "FreeGC",                 "ClearArea",           "CopyArea",               "CopyPlane",
    "PolyPoint",              "PolyLine",            "PolySegment",            "PolyRectangle",
    "PolyArc",                "FillPoly",            "PolyFillRectangle",      "PolyFillArc",
    "PutImage",               "GetImage",            "PolyText8",              "PolyText16",
    "ImageText8",             "ImageText16",         "CreateColormap",         "FreeColormap",
    "CopyColormapAndFree",    "InstallColormap",     "UninstallColormap",      "ListInstalledColormaps",
    "AllocColor",             "AllocNamedColor",     "AllocColorCells",        "AllocColorPlanes",
    "FreeColors",             "StoreColors",         "StoreNamedColor",        "QueryColors",
    "LookupColor",            "CreateCursor",        "CreateGlyphCursor",      "FreeCursor",
    "RecolorCursor",          "QueryBestSize",       "QueryExtension",         "ListExtensions",
    "ChangeKeyboardMapping",  "GetKeyboardMapping",  "ChangeKeyboardControl",  "GetKeyboardControl",
    "Bell",                   "ChangePointerControl", "GetPointerControl",     "SetScreenSaver",
    "GetScreenSaver",         "ChangeHosts",         "ListHosts",              "SetAccessControl",
    "SetCloseDownMode",       "KillClient",          "RotateProperties",       "ForceScreenSaver",
    "SetPointerMapping",      "GetPointerMapping",   "SetModifierMapping",     "GetModifierMapping",
};
// The table is indexed by opcode, so one name left out or doubled would shift all those after it.
// These spot checks, spread from 14 to 119, turn such a slip into a compile error.
static_assert(std::string_view(kCoreRequests[14]) == "GetGeometry");
static_assert(std::string_view(kCoreRequests[43]) == "GetInputFocus");
static_assert(std::string_view(kCoreRequests[73]) == "GetImage");
static_assert(std::string_view(kCoreRequests[98]) == "QueryExtension");
static_assert(std::string_view(kCoreRequests[119]) == "GetModifierMapping");

constexpr std::uint8_t kQueryExtension = 98;
constexpr std::uint8_t kClearArea = 61;
constexpr std::uint8_t kCopyArea = 62;
constexpr std::uint8_t kCopyPlane = 63;
constexpr std::uint8_t kFirstDrawing = 64;   // PolyPoint
constexpr std::uint8_t kLastDrawing = 77;    // ImageText16

// MIT-SHM's requests by minor opcode, named as Xlib's calls are.
constexpr std::array<const char*, 8> kShmRequests = {"ShmQueryVersion", "ShmAttach",       "ShmDetach",
                                                     "ShmPutImage",     "ShmGetImage",     "ShmCreatePixmap",
                                                     "ShmAttachFd",     "ShmCreateSegment"};
constexpr std::uint8_t kShmPutImage = 3;

// The first byte of a server message tells its kind. Replies and generic events can run past 32
// bytes and carry their extra length; errors and the other events are exactly 32.
constexpr std::uint8_t kReply = 1;
constexpr std::uint8_t kError = 0;
constexpr std::uint8_t kGenericEvent = 35;

// Enough of a request to read its destination and a QueryExtension's name.
constexpr std::size_t kRequestCapture = 8 + 64;

// Rounds up to a multiple of four, as X pads its strings: 0 stays 0, 5 becomes 8, 8 stays 8.
std::size_t pad4(std::size_t n) { return (n + 3) / 4 * 4; }

}  // namespace

std::string core_request_name(int opcode) {
    // Opcode 0 and those from 120 to 126 have no name and come out as "opcode 0" or "opcode 120",
    // so such a request is still counted under a label of its own.
    if (opcode >= 1 && opcode < static_cast<int>(kCoreRequests.size())) return kCoreRequests[static_cast<std::size_t>(opcode)];
    if (opcode == 127) return "NoOperation";
    return "opcode " + std::to_string(opcode);
}

// ---- the stream reader --------------------------------------------------------------------------

XStreamTally::XStreamTally(XTraffic& traffic) : traffic_(traffic), sent_(65536) {
    // Each direction begins with a setup exchange whose layout differs from what follows;
    // client_head and server_head change `want` to 4 and 32 once it has been read.
    client_.want = 12;   // the setup block's fixed part
    server_.want = 8;    // the setup reply's fixed part
}

// Reads two bytes in the byte order the client announced in its setup block: 01 02 is 258 for a
// big-endian client and 513 for a little-endian one. The caller makes sure that both bytes are
// there.
std::uint32_t XStreamTally::card16(const std::vector<std::uint8_t>& b, std::size_t at) const {
    return big_endian_ ? (std::uint32_t{b[at]} << 8) | b[at + 1] : (std::uint32_t{b[at + 1]} << 8) | b[at];
}

std::uint32_t XStreamTally::card32(const std::vector<std::uint8_t>& b, std::size_t at) const {
    if (big_endian_) {
        return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
               b[at + 3];
    }
    return (std::uint32_t{b[at + 3]} << 24) | (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 1]} << 8) |
           b[at];
}

// bytes_up takes the raw size, setup block included, so it is larger than the sum of
// request_bytes.
void XStreamTally::from_client(const std::uint8_t* data, std::size_t size) {
    traffic_.bytes_up += size;
    feed(client_, data, size, true);
}

void XStreamTally::from_server(const std::uint8_t* data, std::size_t size) {
    traffic_.bytes_down += size;
    feed(server_, data, size, false);
}

// Takes the stream in pieces cut at any byte, since a read from a socket keeps no message borders.
// What is unfinished stays in `reader`: bytes still to pass over in `skip`, a partly gathered head
// in `head`, and the size that head must reach in `want`.
void XStreamTally::feed(Reader& reader, const std::uint8_t* data, std::size_t size, bool client) {
    while (size > 0) {
        // Once the borders between messages are lost they cannot be found again, so the rest of
        // this direction is just added up as unparsed.
        if (reader.lost) {
            traffic_.unparsed_bytes += size;
            return;
        }
        // The body of a message is passed over without being stored, so a large image costs no
        // memory here. `skip` is 64 bits wide because a big request may exceed what 32 bits can
        // hold.
        if (reader.skip > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(reader.skip, size));
            reader.skip -= n;
            data += n;
            size -= n;
            continue;
        }
        const std::size_t n = std::min(reader.want - reader.head.size(), size);
        reader.head.insert(reader.head.end(), data, data + n);
        data += n;
        size -= n;
        if (reader.head.size() < reader.want) return;
        // The head function returns true when it is done with the message, and false when it has
        // raised `want` and needs the bytes gathered so far kept. Clearing the head on false would
        // lose the start of the request.
        if (client ? client_head() : server_head()) reader.head.clear();
    }
}

bool XStreamTally::client_head() {
    Reader& r = client_;
    std::vector<std::uint8_t>& h = r.head;
    if (!r.setup_done) {
        // Byte order, pad, major, minor, authorisation name length, data length, pad; then both
        // strings, each padded to four bytes.
        if (h[0] != 'B' && h[0] != 'l') {
            r.lost = true;
            return true;
        }
        // The client chooses the byte order for both directions, so its setup block has to be fed
        // before any of the server's bytes are read.
        big_endian_ = h[0] == 'B';
        // A name of 18 bytes and data of 16 are sent as 20 and 16, so 36 bytes are passed over
        // before the first request.
        r.skip = pad4(card16(h, 6)) + pad4(card16(h, 8));
        r.setup_done = true;
        r.want = 4;
        return true;
    }
    // A request: opcode, one byte, its length in four-byte words; a length of 0 means a big
    // request, whose length follows as a 32-bit word.
    const std::uint32_t short_length = card16(h, 2);
    // Four bytes cannot hold the long length, so the same request is looked at again once eight
    // are there.
    if (short_length == 0 && h.size() < 8) {
        r.want = 8;
        return false;
    }
    const bool big = short_length == 0;
    const std::uint64_t total = (big ? std::uint64_t{card32(h, 4)} : std::uint64_t{short_length}) * 4;
    const std::size_t header = big ? 8 : 4;
    // The length counts the header itself, so a big request of 0 or 1 words contradicts its own
    // eight bytes. Going on would make the subtraction for `skip` below wrap round.
    if (total < header) {
        r.lost = true;
        return true;
    }
    // A big request gets four bytes more, as its extra length word is taken out below and 72
    // should remain. One of 100000 words has a total of 400000 bytes: 76 are captured and 399924
    // skipped. A request shorter than the limit is captured whole.
    const std::size_t capture = static_cast<std::size_t>(std::min<std::uint64_t>(total, kRequestCapture + (big ? 4 : 0)));
    if (h.size() < capture) {
        r.want = capture;
        return false;
    }
    // The request as if it were a short one: the extra length word taken out, so every field is
    // at its usual offset.
    std::vector<std::uint8_t> request(h.begin(), h.begin() + 4);
    request.insert(request.end(), h.begin() + static_cast<std::ptrdiff_t>(header), h.end());
    // X numbers a connection's requests from 1 and does not send the number, so both ends count.
    // Each request has to pass here exactly once, or later replies would be credited to the wrong
    // names.
    ++last_sequence_;
    RequestTally& tally = traffic_.by_request[request_name(request[0], request[1])];
    tally.requests += 1;
    tally.request_bytes += total;
    traffic_.requests += 1;
    count_request(request);
    // The captured bytes are already consumed, so just the remainder is skipped; for a request
    // captured whole this is 0.
    r.skip = total - h.size();
    r.want = 4;
    return true;
}

void XStreamTally::count_request(const std::vector<std::uint8_t>& request) {
    const std::uint8_t major = request[0];
    const std::uint8_t minor = request[1];
    const auto sequence = static_cast<std::uint16_t>(last_sequence_ & 0xFFFF);
    // Replies and errors carry the low 16 bits of the request's number and not its name, so this
    // table remembers what was sent. Its 65536 slots are reused in turn: request 65537 overwrites
    // the slot of request 1.
    sent_[sequence] = {major, minor};

    // 0 stands for a request without a counted destination; it cannot be a real offset, since the
    // opcode and length lie there.
    std::size_t destination_at = 0;
    // These requests carry their drawable right after the four-byte header. The range includes
    // GetImage (73), so the drawable it reads from is counted as well.
    if (major == kClearArea || (major >= kFirstDrawing && major <= kLastDrawing)) destination_at = 4;
    // The copies name their source at offset 4 and their destination at 8.
    if (major == kCopyArea || major == kCopyPlane) destination_at = 8;
    auto extension = extensions_.find(major);
    // Extension opcodes are handed out by the server, so MIT-SHM is recognised by the name learned
    // from the QueryExtension reply and not by a fixed number.
    if (extension != extensions_.end() && extension->second == "MIT-SHM" && minor == kShmPutImage) destination_at = 4;
    if (destination_at != 0 && request.size() >= destination_at + 4) {
        traffic_.by_destination[{request_name(major, minor), card32(request, destination_at)}] += 1;
    }

    if (major == kQueryExtension && request.size() >= 8) {
        const std::size_t length = card16(request, 4);
        // The name must lie whole within the captured bytes, which leaves room for 64. A longer
        // one is not remembered, and that extension's requests then show up by number.
        if (request.size() >= 8 + length) {
            // Answered in order, so only the latest few can be open at a time.
            if (extension_queries_.size() > 256) extension_queries_.clear();
            // Kept under the sequence number until the reply comes: the reply gives the opcode but
            // does not repeat the name. For "MIT-SHM" the length is 7 and the name is bytes 8 to
            // 14.
            extension_queries_[sequence] = std::string(request.begin() + 8, request.begin() + 8 + static_cast<std::ptrdiff_t>(length));
        }
    }
}

bool XStreamTally::server_head() {
    Reader& r = server_;
    std::vector<std::uint8_t>& h = r.head;
    if (!r.setup_done) {
        // Success, failure or "authenticate": each gives its further length in words at offset 6.
        r.skip = std::uint64_t{card16(h, 6)} * 4;
        r.setup_done = true;
        r.want = 32;
        return true;
    }
    // The top bit marks an event that another client sent through SendEvent; without it the code
    // is that of the plain event.
    const std::uint8_t type = h[0] & 0x7F;
    const auto sequence = static_cast<std::uint16_t>(card16(h, 2));
    std::uint64_t total = 32;
    // The length field counts the words beyond the first 32 bytes: a reply with 1000 there is 4032
    // bytes long. In other events these bytes are ordinary data and must not be taken for a
    // length.
    if (type == kReply || type == kGenericEvent) total += std::uint64_t{card32(h, 4)} * 4;
    r.skip = total - 32;
    // Looked up for events too, where the result is not used. A 16-bit number cannot fall outside
    // the table.
    const auto [major, minor] = sent_[sequence];
    if (type == kReply) {
        traffic_.replies += 1;
        RequestTally& tally = traffic_.by_request[request_name(major, minor)];
        // Replies may outnumber requests under one name, as ListFontsWithInfo is answered with a
        // series of them.
        tally.replies += 1;
        tally.reply_bytes += total;
        if (major == kQueryExtension) {
            auto query = extension_queries_.find(sequence);
            if (query != extension_queries_.end()) {
                // present, major opcode
                if (h[8] != 0 && h[9] >= 128) extensions_[h[9]] = query->second;
                extension_queries_.erase(query);
            }
        }
    } else if (type == kError) {
        traffic_.errors += 1;
        traffic_.by_request[request_name(major, minor)].errors += 1;
    } else {
        traffic_.events += 1;
    }
    return true;
}

std::string XStreamTally::request_name(std::uint8_t major, std::uint8_t minor) const {
    if (major < 128) return core_request_name(major);
    auto extension = extensions_.find(major);
    // Before the QueryExtension reply has been seen there is just the number, giving for example
    // "extension 130:3".
    if (extension == extensions_.end()) return "extension " + std::to_string(major) + ":" + std::to_string(minor);
    if (extension->second == "MIT-SHM" && minor < kShmRequests.size()) return kShmRequests[minor];
    if (extension->second == "BIG-REQUESTS" && minor == 0) return "BigReqEnable";
    return extension->second + ":" + std::to_string(minor);
}

// ---- sockets and threads ------------------------------------------------------------------------

std::string display_socket_path(const std::string& display) {
    // Turns a display name into its socket path: ":1.0" gives /tmp/.X11-unix/X1, since the digits
    // end at the dot, and a path is taken as it is. A name with a host, such as "localhost:10",
    // gives an empty string, which start() reports as not local.
    if (!display.empty() && display[0] == '/') return display;
    std::string rest = display;
    // Takes off four characters, not five, so that the colon stays: "unix:2" becomes ":2" and goes
    // on like the short form.
    if (rest.rfind("unix:", 0) == 0) rest = rest.substr(4);
    if (rest.empty() || rest[0] != ':') return "";
    std::string number;
    for (std::size_t i = 1; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) number += rest[i];
    if (number.empty()) return "";
    return "/tmp/.X11-unix/X" + number;
}

namespace {

// A Unix stream socket and the address of `path` (abstract when it starts with '\0'); fd -1 when
// the path does not fit or no socket could be made.
struct UnixSocket {
    // Belongs to the caller: listen_at and connect_to close it on failure and otherwise hand it
    // on.
    int fd = -1;
    sockaddr_un address{};
    socklen_t length = 0;
};

UnixSocket unix_socket(const std::string& path) {
    UnixSocket s;
    // A path that fills the whole array is refused as well, so at least one of the zeros set by
    // the initialiser remains after it.
    if (path.size() >= sizeof s.address.sun_path) return s;
    s.address.sun_family = AF_UNIX;
    std::memcpy(s.address.sun_path, path.data(), path.size());
    // The exact length matters for an abstract name: its end is not marked by a zero, so passing
    // the full structure size would make the trailing zeros part of the name and clients would not
    // find it.
    s.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    s.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s;
}

const sockaddr* address_of(const UnixSocket& s) { return reinterpret_cast<const sockaddr*>(&s.address); }

// Bound to `path` and listening; -1 on failure.
int listen_at(const std::string& path) {
    const UnixSocket s = unix_socket(path);
    if (s.fd < 0) return -1;
    if (bind(s.fd, address_of(s), s.length) != 0 || listen(s.fd, 64) != 0) {
        close(s.fd);
        return -1;
    }
    return s.fd;
}

// Connected to `path`; -1 on failure.
int connect_to(const std::string& path) {
    const UnixSocket s = unix_socket(path);
    if (s.fd < 0) return -1;
    if (connect(s.fd, address_of(s), s.length) != 0) {
        close(s.fd);
        return -1;
    }
    return s.fd;
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // A send may take part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return; without it SIGPIPE would end the test binary.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The lock file an X server holds for display N, so a server started later skips the number.
bool take_display_lock(const std::string& path) {
    // O_EXCL makes the check and the creation one step, so of two processes trying the same number
    // just one gets it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) return false;
    char text[16];
    // The process number is right-aligned in ten columns, followed by a newline: 11 characters,
    // which with the closing zero fit the 16.
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = length > 0 && write(fd, text, static_cast<std::size_t>(length)) == length;
    close(fd);
    // A lock without a full number would not read as stale and would block this display number, so
    // it is removed again.
    if (!written) unlink(path.c_str());
    return written;
}

// Whether a display's lock file names a process that is gone (a proxy or server that was killed).
bool display_lock_stale(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    long pid = 0;
    const bool read = std::fscanf(file, "%ld", &pid) == 1;
    std::fclose(file);
    // Signal 0 tests for the process without disturbing it. ESRCH is asked for explicitly because
    // a live process of another user also makes kill fail, with EPERM. Numbers of 0 or below would
    // address process groups.
    return read && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

constexpr int kFirstDisplay = 100;   // clear of the numbers Xvfb -displayfd hands out first
constexpr int kLastDisplay = 999;

}  // namespace

struct XProxy::Connection {
    int client_fd = -1;
    int server_fd = -1;
    // One per connection, as request numbers and extension opcodes are a connection's own; the
    // counts of all connections go into the one XTraffic passed in.
    XStreamTally tally;
    std::thread up;
    std::thread down;
    // Each pump takes one off as it ends. At 0 both threads are finishing and reap_finished may
    // join them.
    std::atomic<int> pumps_running{2};

    Connection(int client, int server, XTraffic& traffic) : client_fd(client), server_fd(server), tally(traffic) {}
};

XProxy::XProxy() = default;
XProxy::~XProxy() { stop(); }

bool XProxy::start(const std::string& upstream, std::string& why, const std::string& listen_path) {
    if (running_) {
        why = "the proxy is already running";
        return false;
    }
    upstream_path_ = display_socket_path(upstream);
    if (upstream_path_.empty()) {
        why = "not a local display: '" + upstream + "'";
        return false;
    }
    if (!listen_path.empty()) {
        // bind does not replace an existing file, so a path already in use fails here. No display
        // lock is taken, since there is no display number.
        const int fd = listen_at(listen_path);
        if (fd < 0) {
            why = "cannot listen at " + listen_path + ": " + std::strerror(errno);
            return false;
        }
        listen_fds_.push_back(fd);
        listen_path_ = listen_path;
        display_name_ = listen_path;
    } else {
        // The result is not looked at because the directory usually exists. If it is missing and
        // cannot be made, binding the socket file fails for each number and the search ends with
        // the message below.
        mkdir("/tmp/.X11-unix", 01777);
        for (int n = kFirstDisplay; n <= kLastDisplay && listen_fds_.empty(); ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            bool locked = take_display_lock(lock);
            if (!locked && display_lock_stale(lock)) {
                // Left behind by a killed holder, with its socket.
                unlink(lock.c_str());
                unlink(path.c_str());
                locked = take_display_lock(lock);
            }
            if (!locked) continue;
            // A socket file without a lock may belong to a server that is still running, so the
            // number is given up and the lock just taken is returned.
            if (access(path.c_str(), F_OK) == 0) {
                unlink(lock.c_str());
                continue;
            }
            // X clients on Linux may try the abstract name before the file, so both are held. The
            // zero byte is added as a one-character string because a literal "\0" would convert to
            // an empty one.
            const int abstract = listen_at(std::string(1, '\0') + path);
            if (abstract < 0) {
                unlink(lock.c_str());
                continue;
            }
            const int file = listen_at(path);
            if (file < 0) {
                close(abstract);
                unlink(lock.c_str());
                continue;
            }
            listen_fds_ = {abstract, file};
            listen_path_ = path;
            lock_path_ = lock;
            display_name_ = ":" + std::to_string(n);
        }
        if (listen_fds_.empty()) {
            why = "no free display number between " + std::to_string(kFirstDisplay) + " and " +
                  std::to_string(kLastDisplay);
            return false;
        }
    }
    if (pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        // running_ is still false, so stop() passes over the acceptor and just gives back the
        // sockets, the socket file and the lock.
        stop();
        return false;
    }
    running_ = true;
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void XProxy::accept_loop() {
    for (;;) {
        std::vector<pollfd> watched;
        // Entry 0 is the pipe that stop() writes to, and the listening sockets follow from index
        // 1. poll has no timeout, so without the pipe a quiet proxy could not be ended.
        watched.push_back({wake_pipe_[0], POLLIN, 0});
        for (int fd : listen_fds_) watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents != 0) return;
        // Finished connections are collected when a new client arrives; those that end after the
        // last arrival wait for stop().
        reap_finished();
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0) continue;
            const int client = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = connect_to(upstream_path_);
            // With no server behind the proxy the client sees its connection closed at once, and
            // it does not enter the connection count.
            if (server < 0) {
                close(client);
                continue;
            }
            std::lock_guard<std::mutex> hold(lock_);
            traffic_.connections += 1;
            auto connection = std::make_unique<Connection>(client, server, traffic_);
            // The pumps keep this reference. It stays valid when the vector grows or the entry is
            // moved, because the Connection itself stays in place on the heap.
            Connection& c = *connection;
            connections_.push_back(std::move(connection));
            c.up = std::thread([this, &c] { pump(c, true); });
            c.down = std::thread([this, &c] { pump(c, false); });
        }
    }
}

namespace {

// What one direction holds back while a delay is set: each piece with the moment it may go on.
struct DelayLine {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<std::uint8_t>>> pieces;
    bool closed = false;   // the reading side ended: what is held still goes, then the line ends
};

// Passes each held piece on at its moment, in order; false when the receiving side went away.
void drain_delay_line(DelayLine& line, int to) {
    for (;;) {
        std::unique_lock<std::mutex> hold(line.lock);
        line.changed.wait(hold, [&line] { return line.closed || !line.pieces.empty(); });
        // Empty here means closed with nothing left, as the wait ended for one of the two reasons.
        // Pieces held when the line closes are still sent first.
        if (line.pieces.empty()) return;
        auto [due, piece] = std::move(line.pieces.front());
        line.pieces.pop_front();
        // Let go before sleeping and sending, so the reading side can go on adding pieces
        // meanwhile.
        hold.unlock();
        std::this_thread::sleep_until(due);
        if (!send_all(to, piece.data(), piece.size())) return;
    }
}

}  // namespace

void XProxy::pump(Connection& connection, bool up) {
    const int from = up ? connection.client_fd : connection.server_fd;
    const int to = up ? connection.server_fd : connection.client_fd;
    std::vector<std::uint8_t> buffer(64 * 1024);
    // Read when the pump starts, so a connection keeps the delay that was set when it was opened.
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(one_way_delay_));
    DelayLine line;
    std::thread sender;
    if (one_way_delay_ > 0.0) {
        sender = std::thread([&line, to] {
            drain_delay_line(line, to);
            // The receiving side is gone: nothing more can be passed on.
            shutdown(to, SHUT_RDWR);
        });
    }
    for (;;) {
        const ssize_t n = read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        {
            // Counted before it is passed on: a reply cannot be read before its request was.
            std::lock_guard<std::mutex> hold(lock_);
            // The lock covers the tally as well as the totals: both directions use the same
            // request table and extension names.
            if (up) {
                connection.tally.from_client(buffer.data(), static_cast<std::size_t>(n));
            } else {
                connection.tally.from_server(buffer.data(), static_cast<std::size_t>(n));
            }
        }
        if (sender.joinable()) {
            std::lock_guard<std::mutex> hold(line.lock);
            // Pieces are delayed side by side and not one after another: at 50 ms, data read at 0
            // and 10 ms leaves at 50 and 60 ms. The delay is the same for each, so the moments
            // stay in order.
            line.pieces.emplace_back(std::chrono::steady_clock::now() + delay,
                                     std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n));
            line.changed.notify_one();
            continue;
        }
        if (!send_all(to, buffer.data(), static_cast<std::size_t>(n))) break;
    }
    if (sender.joinable()) {
        {
            std::lock_guard<std::mutex> hold(line.lock);
            // Set under the line's lock, so the sender cannot miss it between testing its
            // condition and going to sleep. The join that follows is needed because the sender
            // uses `line`, which lives in this call.
            line.closed = true;
            line.changed.notify_one();
        }
        sender.join();
    }
    // Either side gone ends the connection both ways, as a real link would.
    shutdown(connection.client_fd, SHUT_RDWR);
    shutdown(connection.server_fd, SHUT_RDWR);
    // The descriptors are only shut down here and stay open until both threads are joined. Closing
    // them now could let the number be reused while the other pump still reads from it.
    connection.pumps_running.fetch_sub(1);
}

void XProxy::reap_finished() {
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->pumps_running.load() == 0) {
                // Moved out under the lock, then joined and closed without it, so running
                // connections can go on counting.
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        c->up.join();
        c->down.join();
        close(c->client_fd);
        close(c->server_fd);
    }
}

XTraffic XProxy::snapshot() const {
    std::lock_guard<std::mutex> hold(lock_);
    return traffic_;
}

void XProxy::reset() {
    std::lock_guard<std::mutex> hold(lock_);
    // Assigned in place, as each tally holds a reference to this object. Open connections keep
    // their request numbers and extension names, so a reply to a request from before the reset is
    // counted after it.
    traffic_ = XTraffic{};
}

std::size_t XProxy::open_connections() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t open = 0;
    // A connection with one pump still at work counts as open. Finished ones may still be in the
    // list, waiting to be collected.
    for (const auto& c : connections_) open += c->pumps_running.load() > 0;
    return open;
}

void XProxy::stop() {
    if (running_) {
        const char byte = 0;
        if (write(wake_pipe_[1], &byte, 1) < 0) {
            // The acceptor also ends when the pipe closes below.
        }
        // The acceptor is joined first, so no connection can be added after the list is taken
        // below.
        acceptor_.join();
        running_ = false;
    }
    std::vector<std::unique_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Taken out under the lock and joined outside it: a pump needs lock_ to count what it has
        // read, so joining while holding it could wait forever.
        open.swap(connections_);
    }
    for (auto& c : open) {
        // Wakes pumps blocked in read or send. With a delay set, a sender asleep on a held piece
        // still waits for its moment, so this can take up to about one delay.
        shutdown(c->client_fd, SHUT_RDWR);
        shutdown(c->server_fd, SHUT_RDWR);
        c->up.join();
        c->down.join();
        close(c->client_fd);
        close(c->server_fd);
    }
    for (int fd : listen_fds_) close(fd);
    listen_fds_.clear();
    for (int& fd : wake_pipe_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // The socket file goes before the lock. The other way round, a new server could take the
    // number and have its fresh socket removed here.
    if (!listen_path_.empty()) unlink(listen_path_.c_str());
    if (!lock_path_.empty()) unlink(lock_path_.c_str());
    // Forgotten once removed, so a second stop(), such as the destructor's, does not delete files
    // that someone else has since made at these paths.
    listen_path_.clear();
    lock_path_.clear();
}

}  // namespace calorix
