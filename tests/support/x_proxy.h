// A counting X proxy: a display of its own (a Unix socket) that forwards every client connection
// both ways to a real X server and counts what crosses the link, as a remote display would carry
// it. Requests are counted by kind as they leave the client; replies, errors and events by the
// request whose sequence number they carry, so a count reads "GetGeometry: 13 replies". Round
// trips are replies. Plain POSIX sockets, poll and threads, no test framework: the tests, the
// benchmarks and the remote-cost tool all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace calorix {

// What one kind of request cost on the link: how many went up and their bytes, and what came
// back for them.
struct RequestTally {
    std::uint64_t requests = 0;
    std::uint64_t request_bytes = 0;
    std::uint64_t replies = 0;
    std::uint64_t reply_bytes = 0;
    std::uint64_t errors = 0;
};

// Everything counted since the start or the last reset, over every connection.
struct XTraffic {
    std::uint64_t connections = 0;   // client connections accepted
    std::uint64_t bytes_up = 0;      // client to server, connection setup included
    std::uint64_t bytes_down = 0;    // server to client, setup reply included
    std::uint64_t requests = 0;
    std::uint64_t replies = 0;       // one per reply; a round trip waits for each
    std::uint64_t events = 0;
    std::uint64_t errors = 0;
    std::uint64_t unparsed_bytes = 0;   // forwarded after a stream stopped making sense; 0 normally
    // By request name: core requests as the protocol names them ("GetGeometry", "CopyArea"),
    // MIT-SHM ones as "ShmPutImage"/"ShmGetImage", others as "EXTENSION-NAME:minor".
    std::map<std::string, RequestTally> by_request;
    // Drawing requests by (name, destination drawable id): ClearArea by window, CopyArea and
    // CopyPlane by destination, PutImage, ShmPutImage, the fills, lines and texts by drawable.
    std::map<std::pair<std::string, std::uint32_t>, std::uint64_t> by_destination;

    std::uint64_t replies_to(const std::string& request) const;
    std::uint64_t requests_of(const std::string& request) const;
    std::uint64_t requests_to(const std::string& request, std::uint32_t drawable) const;
    // The tally of one request name; all zeros when none was seen.
    RequestTally of(const std::string& request) const;
};

// The requests that were answered and their replies, most first, then by name.
std::vector<std::pair<std::string, std::uint64_t>> replies_by_request(const XTraffic& traffic);
// "GetGeometry 13, GetImage 12" in that order; "none" when no reply came.
std::string describe_replies(const XTraffic& traffic);
// What happened between two snapshots of the same proxy (later minus earlier, field by field).
XTraffic traffic_between(const XTraffic& earlier, const XTraffic& later);

// The protocol's name of a core request opcode (1 to 127); "opcode N" for an unassigned one.
std::string core_request_name(int opcode);

// Reads both directions of one X connection as they pass, in pieces of any size, and adds what
// it finds to `traffic`. Keeps only the headers it needs, never a whole message. Not locked: the
// caller serialises the two directions' calls.
class XStreamTally {
public:
    explicit XStreamTally(XTraffic& traffic);

    // Bytes the client sent (setup block first, then requests, big requests too).
    void from_client(const std::uint8_t* data, std::size_t size);
    // Bytes the server sent (setup reply first, then replies, events and errors).
    void from_server(const std::uint8_t* data, std::size_t size);

private:
    // One direction's reader: the header of the message under way, and what is left of its body.
    struct Reader {
        std::vector<std::uint8_t> head;   // bytes of the current message captured so far
        std::size_t want = 0;             // bytes to capture before the next look at `head`
        std::uint64_t skip = 0;           // bytes of the current message still to pass over
        bool setup_done = false;
        bool lost = false;                // the stream stopped making sense; only bytes count now
    };

    void feed(Reader& reader, const std::uint8_t* data, std::size_t size, bool client);
    // Looks at the captured head; true when the message is complete (its rest is skipped).
    bool client_head();
    bool server_head();
    void count_request(const std::vector<std::uint8_t>& request);
    std::string request_name(std::uint8_t major, std::uint8_t minor) const;
    std::uint32_t card16(const std::vector<std::uint8_t>& bytes, std::size_t at) const;
    std::uint32_t card32(const std::vector<std::uint8_t>& bytes, std::size_t at) const;

    XTraffic& traffic_;
    Reader client_;
    Reader server_;
    bool big_endian_ = false;
    std::uint64_t last_sequence_ = 0;   // of the last request the client sent
    // (major, minor) of the request with each 16-bit sequence number, for naming what answers it.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> sent_;
    // QueryExtension requests not answered yet, by 16-bit sequence number, with the name asked for.
    std::map<std::uint16_t, std::string> extension_queries_;
    // Names of the extensions by major opcode (128 to 255), as the server's answers gave them.
    std::map<std::uint8_t, std::string> extensions_;
};

// The proxy itself. start() listens on a display of its own and forwards each connection to the
// upstream server; counting goes on until stop() (or the destructor).
class XProxy {
public:
    XProxy();
    XProxy(const XProxy&) = delete;
    XProxy& operator=(const XProxy&) = delete;
    ~XProxy();

    // upstream: the real server's display (":N") or its socket path. listen_path: where to listen;
    // empty picks a free display number N and listens at /tmp/.X11-unix/XN (and its abstract
    // twin, which Xlib tries first), holding the lock file an X server would. False with `why`
    // when it cannot listen.
    bool start(const std::string& upstream, std::string& why, const std::string& listen_path = "");
    // Holds every piece of data this long (seconds) before passing it on, each way, as a link of
    // twice that round trip would; 0 (the default) passes it at once. Set before start().
    void set_one_way_delay(double seconds) { one_way_delay_ = seconds; }
    // The name clients give XOpenDisplay: ":N", or the listen path.
    const std::string& display_name() const { return display_name_; }
    // The counts so far; reset() starts them again from zero (open connections go on).
    XTraffic snapshot() const;
    void reset();
    // Client connections still open.
    std::size_t open_connections() const;
    // Closes the listening socket and every connection, and waits for the forwarding threads.
    void stop();

private:
    struct Connection;
    void accept_loop();
    void pump(Connection& connection, bool up);
    void reap_finished();

    std::string upstream_path_;
    std::string listen_path_;
    std::string lock_path_;
    std::string display_name_;
    std::vector<int> listen_fds_;
    int wake_pipe_[2] = {-1, -1};
    std::thread acceptor_;
    mutable std::mutex lock_;   // guards traffic_, connections_ and every connection's tally
    XTraffic traffic_;
    std::vector<std::unique_ptr<Connection>> connections_;
    bool running_ = false;
    double one_way_delay_ = 0.0;
};

// The Unix socket path of a local display name (":N" or ":N.S" -> /tmp/.X11-unix/XN); a name
// that is already a path is given back as it is; empty for anything else.
std::string display_socket_path(const std::string& display);

}  // namespace calorix
