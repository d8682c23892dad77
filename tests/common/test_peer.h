// The loopback HTTP peer of the tests and the benchmark. It listens on a loopback address and
// either holds one scripted conversation (the tests: it records every byte that arrives, answers
// with the given bytes in the given send calls, then closes, resets or stalls the connection), or
// serves connection after connection until it is stopped (the benchmark: each request read to the
// end of its header and answered with the response its path asks for).
//
// In the Windows builds it listens on port 80 itself, where the libraries connect (they run as
// root). Natively it listens on a free port and routes the stand-in's port 80 to it.
//
// Every wait of the peer is bounded, so that a failing test ends instead of hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::test {

enum class PeerEnding {
    Close,  // shuts its side down cleanly, then reads on until the client closes
    Reset,  // a moment after the answer, aborts the connection (a reset), whatever is still unread
    Stall,  // sends nothing more and keeps the connection open until the client closes it
    // Closes at once after the answer, reading nothing more, as nginx, Python's http.server and
    // Node do: request bytes that arrive later, or that it left unread, make its system answer
    // with a reset.
    CloseUnread,
};

// One scripted conversation.
struct PeerScript {
    // Bytes to read before answering (the whole request, when the test knows its length); the peer
    // answers earlier when the client closes or its wait runs out.
    std::size_t read_before_answer = 0;
    // The answer, each string in a send call of its own. The client may still receive two of
    // them in one chunk, or one in two.
    std::vector<std::string> answer;
    PeerEnding ending = PeerEnding::Close;
    // Sends the answer one byte per send call, each sent at once (no coalescing) after a short
    // pause, so that the client receives it a byte at a time.
    bool drip = false;
    // With drip: the pause before each byte instead of the short one, for a peer that trickles
    // its answer just inside the client's receive bound.
    std::chrono::milliseconds drip_pause{0};
};

// When the peer's TCP acknowledges what it receives.
enum class PeerAcks {
    Immediate,  // as the system does by itself: on Linux loopback at once, early in a connection
    Delayed,    // on its delayed-ACK timer, as many servers do (natively only: a Linux socket option)
};

// Whether this build's peer can delay its acknowledgements on purpose.
#ifdef _WIN32
inline constexpr bool kPeerCanDelayAcks = false;
#else
inline constexpr bool kPeerCanDelayAcks = true;
#endif

// Connection after connection: each request is read to the end of its header and answered in one
// send, without delay (TCP_NODELAY); then the peer ends its side and reads until the client has
// closed, as an HTTP/1.0 server does.
struct PeerService {
    // The whole response to `request`; empty to refuse it (the connection is closed unanswered).
    std::function<std::string(std::string_view request)> answer_for;
    PeerAcks acks = PeerAcks::Immediate;
};

// The address the tests' peer listens on, where the test builds' libraries connect.
inline constexpr char kPeerAddress[] = "127.0.0.1";

struct PeerRecord {
    bool connected = false;
    std::string received;  // every byte the client sent, in order
};

class TestPeer {
public:
    // A peer for one conversation on kPeerAddress.
    explicit TestPeer(PeerScript script);
    // A peer that serves at `address` (a dotted loopback address) until it is destroyed.
    TestPeer(PeerService service, const char* address);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // Whether the peer is listening; a test cannot go on without it.
    bool IsListening() const;
    // Why it is not, for the test's message.
    const std::string& SetupError() const { return setup_error_; }
    // The port it listens on: 80 under Windows, a free one natively.
    unsigned short Port() const;

    // Waits until a client has connected, at most `limit`; false when none came in that time.
    bool WaitForClient(std::chrono::milliseconds limit) const;

    // Waits until the conversation is over (the client closed, or the peer's wait ran out) and
    // tells what it was.
    PeerRecord Conversation();

    // Ends the peer at once, also when no client has come, and tells what it saw.
    PeerRecord Stop();

    // A serving peer: the bytes of the request it answered as the connection numbered `answer`
    // (counted from 1), so that a caller can check that two clients sent the same request; waits
    // a while for that answer to end (a request is recorded once its client has closed). Empty
    // when that is not the last answer given, or it does not come.
    std::string RequestOfAnswer(long answer);
    // Connections answered, and connections that went wrong (a request that did not end, one the
    // service refused).
    long Answered() const { return answered_.load(); }
    long Refused() const { return refused_.load(); }

private:
    struct Platform;

    TestPeer(PeerScript script, PeerService service, const char* address);
    void Run();
    void Converse();
    void Serve();
    void Answer(std::uintptr_t connection);
#ifdef _WIN32
    static unsigned long __stdcall ThreadStart(void* self);
#endif

    PeerScript script_;
    PeerService service_;
    std::unique_ptr<Platform> platform_;
    std::string setup_error_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> client_arrived_{false};
    bool joined_ = false;
    PeerRecord record_;
    std::atomic<long> answered_{0};
    std::atomic<long> refused_{0};
    // Written by the serving thread before it counts the answer, read only once the count shows
    // it: the caller makes no other request meanwhile.
    std::string last_request_;
};

}  // namespace kelpa::test

// Starts a peer with `script`; the test stops when it cannot listen.
#define KELPA_START_PEER(peer, script)    \
    ::kelpa::test::TestPeer peer(script); \
    ASSERT_TRUE((peer).IsListening()) << (peer).SetupError()
