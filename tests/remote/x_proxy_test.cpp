// The counting proxy: its stream reader on hand-made byte sequences (every case fed whole, a byte
// at a time and in uneven pieces, which must all count the same), then the whole proxy between
// Xlib and the test's real Xvfb.
#include <gtest/gtest.h>

#include "tests/support/x_client.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace calorix {

namespace {

// X protocol bytes in one byte order.
struct Wire {
    // True puts the most significant byte first. It has to agree with the first byte of the setup
    // block ('B' or 'l'), so a case that switches order must build both its client and its server
    // Wire with the same value.
    bool big = false;
    std::vector<std::uint8_t> bytes;

    // Keeps the low eight bits only. The writers return the Wire itself, so a message reads as one
    // chain in wire order.
    Wire& u8(unsigned v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // 0x1234 becomes 34 12 in little-endian order and 12 34 in big-endian. Bits above the
    // sixteenth are lost in u8 without notice, so a length over 65535 needs big_request.
    Wire& u16(unsigned v) {
        if (big) return u8(v >> 8).u8(v & 0xFF);
        return u8(v & 0xFF).u8(v >> 8);
    }
    // Splits into halves and leaves the order inside each half to u16: 0x00A00001 goes out as 01
    // 00 A0 00 in little-endian order.
    Wire& u32(std::uint32_t v) {
        if (big) return u16(v >> 16).u16(v & 0xFFFF);
        return u16(v & 0xFFFF).u16(v >> 16);
    }
    Wire& zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // Pads with zeros to a multiple of four bytes: 18 characters get (4 - 2) % 4 = 2 zeros. The
    // outer % 4 keeps a string that already fits, or an empty one, from gaining four.
    Wire& text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return zeros((4 - s.size() % 4) % 4);
    }
};

// The client's setup block with an authorisation name and data of the given lengths.
Wire setup_block(bool big, const std::string& auth_name, std::size_t auth_data) {
    Wire w{big, {}};
    // The length fields carry the unpadded lengths, while the name and data that follow are padded
    // to whole words. A reader has to round up itself to find the first request. The fixed part is
    // 12 bytes.
    w.u8(big ? 'B' : 'l').u8(0).u16(11).u16(0).u16(static_cast<unsigned>(auth_name.size()));
    w.u16(static_cast<unsigned>(auth_data)).u16(0).text(auth_name).zeros((auth_data + 3) / 4 * 4);
    return w;
}

// A request of `words` four-byte words in all: opcode, data byte, length, then `fields` (32-bit
// each) and zeros up to the length.
void request(Wire& w, unsigned opcode, unsigned data, unsigned words, std::vector<std::uint32_t> fields = {}) {
    // The length counts the header word too, so `words` must be at least 1 + fields.size(); below
    // that the unsigned subtraction for the zeros wraps to a huge count. Five words with two
    // fields give 4 + 8 + 8 zeros = 20 bytes.
    w.u8(opcode).u8(data).u16(words);
    for (std::uint32_t f : fields) w.u32(f);
    w.zeros((words - 1 - fields.size()) * 4);
}

// A big request: length word 0, then the length (in words, itself included) as 32 bits.
void big_request(Wire& w, unsigned opcode, unsigned data, std::uint32_t words, std::vector<std::uint32_t> fields) {
    // Two words go to the header and the 32-bit length, so `words` must be at least 2 +
    // fields.size(). With 70000 words and two fields the padding is 69996 words, 280000 bytes in
    // all.
    w.u8(opcode).u8(data).u16(0).u32(words);
    for (std::uint32_t f : fields) w.u32(f);
    w.zeros((words - 2 - fields.size()) * 4);
}

// The server's successful setup reply carrying `extra_words` words after its fixed part.
Wire setup_reply(bool big, unsigned extra_words) {
    Wire w{big, {}};
    // Eight fixed bytes, the last two of them the count of words that follow: 5 extra words make
    // 28 bytes.
    w.u8(1).u8(0).u16(11).u16(0).u16(extra_words).zeros(extra_words * 4);
    return w;
}

// A reply to the request with `sequence` carrying `extra_words` more words; bytes 8 and 9 can be set.
void reply(Wire& w, unsigned sequence, std::uint32_t extra_words, unsigned byte8 = 0, unsigned byte9 = 0) {
    // The fixed part is 1 + 1 + 2 + 4 + 1 + 1 + 22 = 32 bytes, and the length field counts only
    // what lies beyond it. The mask does what the wire does to a long-running connection: only the
    // low 16 bits of the sequence survive.
    w.u8(1).u8(0).u16(sequence & 0xFFFF).u32(extra_words).u8(byte8).u8(byte9).zeros(22).zeros(extra_words * 4);
}
// An event is 32 bytes with no length field, so a reader must not look for one in it.
void event(Wire& w, unsigned type, unsigned sequence) { w.u8(type).u8(0).u16(sequence & 0xFFFF).zeros(28); }
void generic_event(Wire& w, unsigned sequence, std::uint32_t extra_words) {
    // Type 35 is the one event that carries a length, in the same place as a reply's, and can
    // therefore run past 32 bytes.
    w.u8(35).u8(0).u16(sequence & 0xFFFF).u32(extra_words).zeros(24).zeros(extra_words * 4);
}
void error(Wire& w, unsigned code, unsigned sequence, unsigned major) {
    // A first byte of 0 marks an error. The failed request's major opcode sits at byte 10, after
    // the 32-bit bad value and the 16-bit minor opcode; the whole is 32 bytes.
    w.u8(0).u8(code).u16(sequence & 0xFFFF).u32(0).u16(0).u8(major).zeros(21);
}

constexpr unsigned kGetGeometry = 14;
constexpr unsigned kGetInputFocus = 43;
constexpr unsigned kClearArea = 61;
constexpr unsigned kCopyArea = 62;
constexpr unsigned kPolyFillRectangle = 70;
constexpr unsigned kPutImage = 72;
constexpr unsigned kGetImage = 73;
constexpr unsigned kQueryExtension = 98;
constexpr unsigned kNoOperation = 127;
// The two ids differ so that a count by destination shows which drawable a request named.
constexpr std::uint32_t kWindow = 0x00A00001;
constexpr std::uint32_t kPixmap = 0x00A00007;

// One exchange: what the client sends, then what the server answers to it.
struct Round {
    // The second round continues the same connection, so its client bytes carry no setup block.
    // Left empty, as in most cases, it feeds nothing.
    Wire client;
    Wire server;
};

struct StreamCase {
    const char* name;
    // Both streams, setup included, in rounds; most cases need one. A second round comes after
    // the server's answers, as a client uses an extension only once its opcode is known.
    std::function<void(Wire& client, Wire& server, Round& next)> build;
    // Runs once for each piece size, on a tally that starts from nothing, so the expected numbers
    // must hold however the bytes were cut.
    std::function<void(const XTraffic&)> check;
};

std::vector<StreamCase> stream_cases() {
    return {
        {"sync through a setup with authorisation",
         [](Wire& c, Wire& s, Round&) {
             // Assigning replaces the whole Wire, byte order included, so the setup must come
             // before the requests are appended.
             c = setup_block(false, "MIT-MAGIC-COOKIE-1", 16);
             request(c, kGetInputFocus, 0, 1);
             s = setup_reply(false, 5);
             reply(s, 1, 0);
         },
         [](const XTraffic& t) {
             EXPECT_EQ(t.requests, 1u);
             EXPECT_EQ(t.replies, 1u);
             EXPECT_EQ(t.replies_to("GetInputFocus"), 1u);
             // 12 fixed bytes, the 18-character name padded to 20, 16 bytes of data, and the
             // one-word request.
             EXPECT_EQ(t.bytes_up, 12u + 20 + 16 + 4);
             EXPECT_EQ(t.bytes_down, 8u + 20 + 32);
         }},
        {"big-endian client",
         [](Wire& c, Wire& s, Round&) {
             c = setup_block(true, "", 0);
             request(c, kPolyFillRectangle, 0, 5, {kPixmap, 0x1234});
             request(c, kGetGeometry, 0, 2, {kWindow});
             s = setup_reply(true, 0);
             // The setup block has no sequence number: the fill is request 1 and GetGeometry
             // request 2.
             reply(s, 2, 0);
         },
         [](const XTraffic& t) {
             EXPECT_EQ(t.requests, 2u);
             EXPECT_EQ(t.replies_to("GetGeometry"), 1u);
             EXPECT_EQ(t.replies_to("PolyFillRectangle"), 0u);
             EXPECT_EQ(t.requests_to("PolyFillRectangle", kPixmap), 1u);
             EXPECT_EQ(t.of("PolyFillRectangle").request_bytes, 20u);
         }},
        {"a big request is skipped whole",
         [](Wire& c, Wire& s, Round&) {
             c = setup_block(false, "", 0);
             // 70,000 words, far past the 16-bit length; its body holds bytes that look like
             // requests, which must not be read as such.
             big_request(c, kPutImage, 2, 70000, {kWindow, 0x77});
             // Has to come before the next request is appended, since it overwrites the last 4000
             // bytes of the Wire, which at this point all belong to the big request's body.
             std::fill(c.bytes.end() - 4000, c.bytes.end(), std::uint8_t{kGetGeometry});
             request(c, kGetImage, 2, 5, {kWindow});
             s = setup_reply(false, 2);
             reply(s, 2, 1000);
         },
         [](const XTraffic& t) {
             EXPECT_EQ(t.requests, 2u);
             EXPECT_EQ(t.of("PutImage").request_bytes, 280000u);
             EXPECT_EQ(t.requests_to("PutImage", kWindow), 1u);
             EXPECT_EQ(t.replies_to("GetImage"), 1u);
             EXPECT_EQ(t.of("GetImage").reply_bytes, 32u + 4000);
             EXPECT_EQ(t.requests_of("GetGeometry"), 0u);
             EXPECT_EQ(t.unparsed_bytes, 0u);
         }},
        {"events, generic events and errors are no replies",
         [](Wire& c, Wire& s, Round&) {
             c = setup_block(false, "", 0);
             request(c, kClearArea, 0, 4, {kWindow});
             request(c, kGetGeometry, 0, 2, {0xDEAD});
             request(c, kGetInputFocus, 0, 1);
             s = setup_reply(false, 0);
             event(s, 12, 1);              // Expose
             // The top bit of the type marks an event made by SendEvent. It must be masked off or
             // ignored, and the message still counts as an event.
             event(s, 12 | 0x80, 1);       // a sent event
             generic_event(s, 1, 3);       // its 12 bytes are no message
             // Answers request 2 in place of a reply, so GetGeometry ends with one error and no
             // reply, and the reply that follows belongs to request 3.
             error(s, 9, 2, kGetGeometry);  // BadDrawable
             reply(s, 3, 0);
         },
         [](const XTraffic& t) {
             EXPECT_EQ(t.events, 3u);
             EXPECT_EQ(t.errors, 1u);
             EXPECT_EQ(t.replies, 1u);
             EXPECT_EQ(t.of("GetGeometry").errors, 1u);
             EXPECT_EQ(t.replies_to("GetGeometry"), 0u);
             EXPECT_EQ(t.replies_to("GetInputFocus"), 1u);
             EXPECT_EQ(t.requests_to("ClearArea", kWindow), 1u);
         }},
        {"copies count by destination",
         [](Wire& c, Wire& s, Round&) {
             c = setup_block(false, "", 0);
             // The source is the first field and the destination the second, unlike ClearArea or
             // PolyFillRectangle, where the drawable drawn on comes first.
             request(c, kCopyArea, 0, 7, {kWindow, kPixmap, 0});   // window to pixmap
             request(c, kCopyArea, 0, 7, {kPixmap, kWindow, 0});   // pixmap to window
             request(c, kCopyArea, 0, 7, {kPixmap, kWindow, 0});
             s = setup_reply(false, 0);
         },
         [](const XTraffic& t) {
             EXPECT_EQ(t.requests_to("CopyArea", kWindow), 2u);
             EXPECT_EQ(t.requests_to("CopyArea", kPixmap), 1u);
             EXPECT_EQ(t.replies, 0u);
         }},
        {"extension requests take the server's opcode",
         [](Wire& c, Wire& s, Round& next) {
             c = setup_block(false, "", 0);
             Wire query{false, {}};
             // Four words: the header, the name's length 7 with two unused bytes, and seven
             // characters padded to eight.
             query.u8(kQueryExtension).u8(0).u16(4).u16(7).u16(0).text("MIT-SHM");
             c.bytes.insert(c.bytes.end(), query.bytes.begin(), query.bytes.end());
             s = setup_reply(false, 0);
             // Byte 8 says the extension is present and byte 9 gives its major opcode, 140, which
             // the tally must remember for the next round.
             reply(s, 1, 0, 1, 140);
             request(next.client, 140, 4, 8, {kWindow});   // ShmGetImage
             request(next.client, 140, 3, 10, {kWindow});  // ShmPutImage
             request(next.client, 141, 0, 1);              // an extension nobody asked about
             // Numbering runs on from the first round, where QueryExtension was request 1.
             // Sequences 2 and 4 are therefore ShmGetImage and the unknown request; ShmPutImage,
             // 3, gets no reply.
             reply(next.server, 2, 0);
             reply(next.server, 4, 0);
         },
         [](const XTraffic& t) {
             EXPECT_EQ(t.replies_to("QueryExtension"), 1u);
             EXPECT_EQ(t.replies_to("ShmGetImage"), 1u);
             EXPECT_EQ(t.requests_to("ShmPutImage", kWindow), 1u);
             EXPECT_EQ(t.replies_to("extension 141:0"), 1u);
         }},
        {"sequence numbers past 16 bits",
         [](Wire& c, Wire& s, Round&) {
             c = setup_block(false, "", 0);
             for (int i = 0; i < 70000; ++i) request(c, kNoOperation, 0, 1);
             request(c, kGetGeometry, 0, 2, {kWindow});   // request 70001, 4465 on the wire
             s = setup_reply(false, 0);
             // 70001 - 65536 = 4465. A reader that took the wire number as it stands would credit
             // the reply to request 4465, a NoOperation, which the check on that name rules out.
             reply(s, 70001, 0);
         },
         [](const XTraffic& t) {
             EXPECT_EQ(t.requests, 70001u);
             EXPECT_EQ(t.replies_to("GetGeometry"), 1u);
             EXPECT_EQ(t.replies_to("NoOperation"), 0u);
         }},
    };
}

// Feeds the rounds to one tally in pieces of `piece` bytes (0: whole), in each round the server's
// after the client's, as a real server answers only what it has read.
void feed_in_pieces(XStreamTally& tally, const Wire& client, const Wire& server, std::size_t piece) {
    // With piece 5 the sizes run 5, 6, 5, 6 and so on, the last cut to what is left. An empty Wire
    // never enters the loop.
    auto feed = [&](const Wire& w, bool from_client) {
        std::size_t at = 0;
        std::size_t step = piece;
        while (at < w.bytes.size()) {
            // Uneven pieces: every other one is one byte longer, so boundaries fall everywhere.
            std::size_t n = piece == 0 ? w.bytes.size() : std::min(step, w.bytes.size() - at);
            if (from_client) {
                tally.from_client(w.bytes.data() + at, n);
            } else {
                tally.from_server(w.bytes.data() + at, n);
            }
            at += n;
            step = step == piece ? piece + 1 : piece;
        }
    };
    feed(client, true);
    feed(server, false);
}

XTraffic tally_in_pieces(const Wire& client, const Wire& server, std::size_t piece) {
    XTraffic traffic;
    XStreamTally tally(traffic);
    feed_in_pieces(tally, client, server, piece);
    return traffic;
}

TEST(XStreamTally, CountsEachCaseAlikeInAnyPieces) {
    for (const StreamCase& c : stream_cases()) {
        Wire client;
        Wire server;
        Round next;
        c.build(client, server, next);
        // 0 feeds a stream in one call; 1 alternates one and two bytes, which splits even the
        // short header fields; 4093 cuts inside the long bodies.
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{4093}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            XTraffic t;
            XStreamTally tally(t);
            feed_in_pieces(tally, client, server, piece);
            // Goes to the same tally as the first round, since the learned opcode and the request
            // numbering have to carry over.
            feed_in_pieces(tally, next.client, next.server, piece);
            EXPECT_EQ(t.bytes_up, client.bytes.size() + next.client.bytes.size());
            EXPECT_EQ(t.bytes_down, server.bytes.size() + next.server.bytes.size());
            c.check(t);
        }
    }
}

TEST(XStreamTally, StopsReadingAStreamThatMakesNoSense) {
    Wire client = setup_block(false, "", 0);
    // The 32-bit length includes the two words that hold it, so 2 is the smallest it can be. With
    // 0 there is no telling where the next request starts, and the valid GetGeometry after it must
    // not be counted. The byte total still covers the whole stream.
    client.u8(kGetInputFocus).u8(0).u16(0).u32(0);   // a big request of length 0: impossible
    request(client, kGetGeometry, 0, 2, {kWindow});
    XTraffic t = tally_in_pieces(client, setup_reply(false, 0), 0);
    EXPECT_EQ(t.requests, 0u);
    EXPECT_EQ(t.unparsed_bytes, 8u);
    EXPECT_EQ(t.bytes_up, client.bytes.size());
}

TEST(XTraffic, DescribesRepliesMostFirstAndTakesDifferences) {
    XTraffic earlier;
    earlier.replies = 1;
    earlier.by_request["GetWindowAttributes"].replies = 1;
    XTraffic later = earlier;
    later.replies = 26;
    later.by_request["GetGeometry"].replies = 13;
    later.by_request["GetImage"].replies = 12;
    later.by_request["GetWindowAttributes"].replies = 2;
    EXPECT_EQ(describe_replies(later), "GetGeometry 13, GetImage 12, GetWindowAttributes 2");
    // The difference is taken per request name as well: GetWindowAttributes goes from 2 to 1,
    // while names the earlier snapshot lacks keep their full count.
    XTraffic d = traffic_between(earlier, later);
    EXPECT_EQ(d.replies, 25u);
    EXPECT_EQ(describe_replies(d), "GetGeometry 13, GetImage 12, GetWindowAttributes 1");
    EXPECT_EQ(describe_replies(XTraffic{}), "none");
}

TEST(DisplaySocketPath, NamesTheLocalSocket) {
    EXPECT_EQ(display_socket_path(":7"), "/tmp/.X11-unix/X7");
    // The screen number after the dot is not part of the socket's name. A host other than "unix"
    // means a network connection, which has no local path, hence the empty result for localhost.
    EXPECT_EQ(display_socket_path(":12.0"), "/tmp/.X11-unix/X12");
    EXPECT_EQ(display_socket_path("unix:3"), "/tmp/.X11-unix/X3");
    EXPECT_EQ(display_socket_path("/tmp/socket"), "/tmp/socket");
    EXPECT_EQ(display_socket_path("localhost:10"), "");
}

// ---- the whole proxy against the test's Xvfb ----------------------------------------------------

struct ProxiedDisplay {
    XProxy proxy;
    Display* display = nullptr;
    std::string why;

    // A constructor can't use ASSERT, so a failure leaves `display` null with the reason in `why`,
    // and a test must check the pointer before using it.
    ProxiedDisplay() {
        if (!proxy.start(test_xvfb().display_name, why)) return;
        display = XOpenDisplay(proxy.display_name().c_str());
        if (display == nullptr) why = "XOpenDisplay(" + proxy.display_name() + ") failed";
    }
    ~ProxiedDisplay() {
        // Closes the client side while the proxy member is still alive. A test that closes the
        // display itself must set the pointer to null, or it would be closed twice here.
        if (display != nullptr) XCloseDisplay(display);
    }
};

TEST(XProxy, CountsTheRoundTripsXlibMakes) {
    ProxiedDisplay p;
    ASSERT_NE(p.display, nullptr) << p.why;
    // Waits for a reply that passes through the proxy, so the traffic of opening the display has
    // been counted before the snapshot.
    XSync(p.display, False);
    const XTraffic opened = p.proxy.snapshot();
    EXPECT_EQ(opened.connections, 1u);
    EXPECT_GT(opened.bytes_down, 100u);   // the setup reply describes the screen

    p.proxy.reset();
    XSync(p.display, False);
    XTraffic t = p.proxy.snapshot();
    EXPECT_EQ(t.replies, 1u) << describe_replies(t);
    EXPECT_EQ(t.replies_to("GetInputFocus"), 1u);
    EXPECT_EQ(t.bytes_up, 4u);
    EXPECT_EQ(t.bytes_down, 32u);

    p.proxy.reset();
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    ASSERT_NE(XGetGeometry(p.display, DefaultRootWindow(p.display), &root, &x, &y, &width, &height, &border, &depth), 0);
    t = p.proxy.snapshot();
    EXPECT_EQ(t.replies, 1u) << describe_replies(t);
    EXPECT_EQ(t.replies_to("GetGeometry"), 1u);
    EXPECT_EQ(width, 1280u);
}

TEST(XProxy, CountsRequestsAsXlibNumbersThemAndDrawingByDestination) {
    ProxiedDisplay p;
    ASSERT_NE(p.display, nullptr) << p.why;
    const Window window = make_test_window(p.display, 64, 48);
    const Pixmap pixmap = XCreatePixmap(p.display, window, 64, 48, static_cast<unsigned>(DefaultDepth(p.display, 0)));
    GC gc = XCreateGC(p.display, window, 0, nullptr);
    // Xlib buffers requests. Without this sync the creation of the window, pixmap and GC could
    // reach the proxy after the reset and be counted with the drawing.
    XSync(p.display, False);
    p.proxy.reset();
    const unsigned long first = NextRequest(p.display);

    XClearWindow(p.display, window);
    XFillRectangle(p.display, pixmap, gc, 0, 0, 10, 10);
    XCopyArea(p.display, pixmap, window, gc, 0, 0, 64, 48, 0, 0);
    XCopyArea(p.display, window, pixmap, gc, 0, 0, 64, 48, 0, 0);
    XImage* image = XGetImage(p.display, window, 0, 0, 16, 16, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    XDestroyImage(image);
    // Taken before the final sync, so that request is added by hand below. Comparing with Xlib's
    // own numbering avoids fixing how many requests these calls make; XDestroyImage frees client
    // memory and sends none.
    const unsigned long sent = NextRequest(p.display) - first;
    XSync(p.display, False);

    const XTraffic t = p.proxy.snapshot();
    EXPECT_EQ(t.requests, sent + 1);   // the sync's GetInputFocus as well
    EXPECT_EQ(t.requests_to("ClearArea", static_cast<std::uint32_t>(window)), 1u);
    EXPECT_EQ(t.requests_to("PolyFillRectangle", static_cast<std::uint32_t>(pixmap)), 1u);
    EXPECT_EQ(t.requests_to("CopyArea", static_cast<std::uint32_t>(window)), 1u);
    EXPECT_EQ(t.requests_to("CopyArea", static_cast<std::uint32_t>(pixmap)), 1u);
    EXPECT_EQ(t.replies, 2u) << describe_replies(t);
    EXPECT_EQ(t.replies_to("GetImage"), 1u);
    // 16 x 16 pixels of four bytes each after the reply's 32.
    EXPECT_EQ(t.of("GetImage").reply_bytes, 32u + 16 * 16 * 4);

    XFreeGC(p.display, gc);
    XFreePixmap(p.display, pixmap);
    XDestroyWindow(p.display, window);
}

TEST(XProxy, NamesSharedMemoryRequestsByTheServersOpcode) {
    ProxiedDisplay p;
    ASSERT_NE(p.display, nullptr) << p.why;
    ASSERT_EQ(XShmQueryExtension(p.display), True) << "the test's Xvfb offers MIT-SHM";
    // The extension query went through before this point. The reset may clear the counts but must
    // keep the opcode learned from it, or the next request could not be named.
    p.proxy.reset();
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    ASSERT_EQ(XShmQueryVersion(p.display, &major, &minor, &pixmaps), True);
    const XTraffic t = p.proxy.snapshot();
    EXPECT_EQ(t.replies_to("ShmQueryVersion"), 1u) << describe_replies(t);
}

TEST(XProxy, ForgetsAClosedConnectionAndTakesAnother) {
    ProxiedDisplay p;
    ASSERT_NE(p.display, nullptr) << p.why;
    XCloseDisplay(p.display);
    p.display = nullptr;
    // Polls because XCloseDisplay returns without waiting for the proxy to notice the closed
    // socket.
    EXPECT_TRUE(wait_until([&] { return p.proxy.open_connections() == 0; }, 5.0));
    Display* again = XOpenDisplay(p.proxy.display_name().c_str());
    ASSERT_NE(again, nullptr);
    XSync(again, False);
    // `connections` is a running total that includes the closed one, while open_connections()
    // tells how many are live now.
    EXPECT_EQ(p.proxy.snapshot().connections, 2u);
    EXPECT_EQ(p.proxy.open_connections(), 1u);
    XCloseDisplay(again);
}

TEST(XProxy, ListensAtAPathGiven) {
    XProxy proxy;
    std::string why;
    // The process id keeps test runs going on at the same time from sharing a socket path.
    const std::string path = "/tmp/calorix-proxy-test-" + std::to_string(getpid());
    ASSERT_TRUE(proxy.start(test_xvfb().display_name, why, path)) << why;
    EXPECT_EQ(proxy.display_name(), path);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    proxy.stop();
    // Stopping must also remove the socket file, not just close the listener.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace

}  // namespace calorix
