#include "test_peer.h"

#include <chrono>

#ifdef _WIN32
// Windows Sockets 1.1, as windows.h brings it in (the Windows test host and benchmark include
// windows.h everywhere).
#include <windows.h>
#include <winsock.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#endif

namespace kelpa::test {

#ifndef _WIN32
// In peer_route_native.cpp: the stand-in's port 80 leads to `port` (0: nowhere).
void RouteHttpPortToPeer(unsigned short port);
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Longest wait of a conversation: beyond the libraries' 30-second socket time-outs, so that a
// library that waits where it must not fails by its own time-out rather than being released by
// the peer; short enough to end a broken test.
constexpr std::chrono::seconds kConversationLimit{45};
// A serving peer gives each client this long to finish its request, and to close once it has its
// answer; then it gives up on it, so that a broken client cannot stop the benchmark.
constexpr std::chrono::seconds kClientLimit{10};
// How often a wait looks at the stop flag.
constexpr long kWaitSliceMicroseconds = 20000;
constexpr std::size_t kReadBytes = 4096;
// Room for any request a serving peer is sent (the benchmark's are below 300 bytes).
constexpr std::size_t kRequestLimitBytes = 8192;
// The queue of connections not yet accepted: one conversation, or clients one at a time.
constexpr int kScriptBacklog = 1;
constexpr int kServiceBacklog = 16;
// A reset discards what the client has not read yet (on Windows, and under Wine at times), so the
// peer gives the client this long to take the answer before it resets the connection.
constexpr std::chrono::milliseconds kResetAfter{300};
// Between two bytes of a dripped answer: long enough for each to arrive in a receive of its own.
constexpr std::chrono::milliseconds kDripPause{2};
// How often the waits for a client and for a recorded request look again.
constexpr std::chrono::milliseconds kClientPoll{10};
constexpr std::chrono::milliseconds kRecordPoll{1};
// Reads on until the client closes (or the wait ends).
constexpr std::size_t kUntilClosed = static_cast<std::size_t>(-1);

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

#ifdef _WIN32
using PeerSocket = SOCKET;
constexpr PeerSocket kNoSocket = INVALID_SOCKET;
// The libraries connect to port 80 of the host they name.
constexpr unsigned short kListenPort = 80;
void CloseSocket(PeerSocket s) { closesocket(s); }
constexpr int kShutdownSend = 1;  // SD_SEND of Windows Sockets 2
#else
using PeerSocket = int;
constexpr PeerSocket kNoSocket = -1;
constexpr unsigned short kListenPort = 0;  // any free port; the stand-in routes port 80 to it
void CloseSocket(PeerSocket s) { ::close(s); }
constexpr int kShutdownSend = SHUT_WR;
#endif

// A send to a client that has gone must fail, not raise SIGPIPE in the whole process.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

std::string LastSocketError() {
#ifdef _WIN32
    return "Winsock error " + std::to_string(WSAGetLastError());
#else
    return "errno " + std::to_string(errno);
#endif
}

// True when `s` has something to read (data, an end or an error); false when the peer is stopped
// or the deadline has passed.
bool WaitReadable(PeerSocket s, const std::atomic<bool>& stop, Clock::time_point deadline) {
    while (!stop.load() && Clock::now() < deadline) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval slice{0, kWaitSliceMicroseconds};
        const int ready = ::select(static_cast<int>(s) + 1, &readable, nullptr, nullptr, &slice);
        if (ready > 0) {
            return true;
        }
        if (ready < 0) {
            return false;
        }
    }
    return false;
}

// Linux leaves quick-ACK mode when asked to, but may enter it again by itself, so the request is
// made again before every receive.
void DelayAcks(PeerSocket connection, PeerAcks acks) {
#ifdef _WIN32
    (void)connection, (void)acks;
#else
    if (acks == PeerAcks::Delayed) {
        const int quick_ack = 0;
        ::setsockopt(connection, IPPROTO_TCP, TCP_QUICKACK, &quick_ack, sizeof quick_ack);
    }
#endif
}

void SendWithoutDelay(PeerSocket connection) {
    const int no_delay = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
                 sizeof no_delay);
}

enum class ReadEnd { Enough, Closed, Waited };

// Reads what arrives into `received` until `enough` says so, the client closes (or resets), the
// peer is stopped, or the deadline passes.
template <class Enough>
ReadEnd ReadInto(PeerSocket s, std::string& received, Enough enough, PeerAcks acks,
                 const std::atomic<bool>& stop, Clock::time_point deadline) {
    char bytes[kReadBytes];
    while (!enough(received)) {
        DelayAcks(s, acks);
        if (!WaitReadable(s, stop, deadline)) {
            return ReadEnd::Waited;
        }
        const int count = static_cast<int>(::recv(s, bytes, sizeof bytes, 0));
        if (count <= 0) {
            return ReadEnd::Closed;
        }
        received.append(bytes, static_cast<std::size_t>(count));
    }
    return ReadEnd::Enough;
}

auto BytesRead(std::size_t until) {
    return [until](const std::string& received) { return received.size() >= until; };
}

void Pause(std::chrono::milliseconds duration) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(duration.count()));
#else
    std::this_thread::sleep_for(duration);
#endif
}

bool SendAll(PeerSocket s, std::string_view bytes) {
    while (!bytes.empty()) {
        const int count =
            static_cast<int>(::send(s, bytes.data(), static_cast<int>(bytes.size()), kSendFlags));
        if (count <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace

struct TestPeer::Platform {
#ifdef _WIN32
    bool winsock_started = false;
    HANDLE thread = nullptr;
#else
    std::thread thread;
#endif
    PeerSocket listener = kNoSocket;
    unsigned short port = 0;
};

TestPeer::TestPeer(PeerScript script) : TestPeer(std::move(script), PeerService{}, kPeerAddress) {}

TestPeer::TestPeer(PeerService service, const char* address)
    : TestPeer(PeerScript{}, std::move(service), address) {}

TestPeer::TestPeer(PeerScript script, PeerService service, const char* address)
    : script_(std::move(script)), service_(std::move(service)), platform_(std::make_unique<Platform>()) {
#ifdef _WIN32
    WSADATA data;
    platform_->winsock_started = WSAStartup(MAKEWORD(1, 1), &data) == 0;
    if (!platform_->winsock_started) {
        setup_error_ = "WSAStartup failed";
        return;
    }
#endif
    PeerSocket listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == kNoSocket) {
        setup_error_ = "socket: " + LastSocketError();
        return;
    }
    // The previous connection on the same port may still be in its closing wait.
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kListenPort);
    local.sin_addr.s_addr = inet_addr(address);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listener, service_.answer_for ? kServiceBacklog : kScriptBacklog) != 0) {
        setup_error_ = std::string("bind or listen on ") + address + ":" + std::to_string(kListenPort) +
                       ": " + LastSocketError();
        CloseSocket(listener);
        return;
    }
    sockaddr_in bound{};
#ifdef _WIN32
    int bound_size = sizeof bound;
#else
    socklen_t bound_size = sizeof bound;
#endif
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &bound_size);
    platform_->listener = listener;
    platform_->port = ntohs(bound.sin_port);
#ifdef _WIN32
    platform_->thread = CreateThread(nullptr, 0, &TestPeer::ThreadStart, this, 0, nullptr);
#else
    RouteHttpPortToPeer(platform_->port);
    platform_->thread = std::thread([this] { Run(); });
#endif
}

TestPeer::~TestPeer() {
    Stop();
#ifdef _WIN32
    if (platform_->winsock_started) {
        WSACleanup();
    }
#else
    RouteHttpPortToPeer(0);
#endif
}

bool TestPeer::IsListening() const { return platform_->listener != kNoSocket; }

unsigned short TestPeer::Port() const { return platform_->port; }

PeerRecord TestPeer::Conversation() {
    if (!joined_) {
#ifdef _WIN32
        if (platform_->thread != nullptr) {
            WaitForSingleObject(platform_->thread, INFINITE);
            CloseHandle(platform_->thread);
            platform_->thread = nullptr;
        }
#else
        if (platform_->thread.joinable()) {
            platform_->thread.join();
        }
#endif
        joined_ = true;
        if (platform_->listener != kNoSocket) {
            CloseSocket(platform_->listener);
            platform_->listener = kNoSocket;
        }
    }
    return record_;
}

bool TestPeer::WaitForClient(std::chrono::milliseconds limit) const {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!client_arrived_.load()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        Pause(kClientPoll);
    }
    return true;
}

PeerRecord TestPeer::Stop() {
    stop_.store(true);
    return Conversation();
}

std::string TestPeer::RequestOfAnswer(long answer) {
    const Clock::time_point deadline = Clock::now() + kClientLimit;
    while (answered_.load() < answer && Clock::now() < deadline) {
        Pause(kRecordPoll);
    }
    return answered_.load() == answer ? last_request_ : std::string();
}

#ifdef _WIN32
unsigned long __stdcall TestPeer::ThreadStart(void* self) {
    static_cast<TestPeer*>(self)->Run();
    return 0;
}
#endif

void TestPeer::Run() {
    if (service_.answer_for) {
        Serve();
    } else {
        Converse();
    }
}

void TestPeer::Converse() {
    const Clock::time_point deadline = Clock::now() + kConversationLimit;
    if (!WaitReadable(platform_->listener, stop_, deadline)) {
        return;
    }
    PeerSocket connection = ::accept(platform_->listener, nullptr, nullptr);
    if (connection == kNoSocket) {
        return;
    }
    record_.connected = true;
    client_arrived_.store(true);
    const bool client_open = ReadInto(connection, record_.received, BytesRead(script_.read_before_answer),
                                      PeerAcks::Immediate, stop_, deadline) != ReadEnd::Closed;
    if (script_.drip) {
        SendWithoutDelay(connection);
    }
    for (const std::string& bytes : script_.answer) {
        if (!script_.drip) {
            if (!SendAll(connection, bytes)) {
                break;
            }
            continue;
        }
        bool sent = true;
        for (std::size_t at = 0; sent && at < bytes.size() && !stop_.load(); ++at) {
            Pause(script_.drip_pause.count() > 0 ? script_.drip_pause : kDripPause);
            sent = SendAll(connection, std::string_view(bytes).substr(at, 1));
        }
        if (!sent) {
            break;
        }
    }
    switch (script_.ending) {
        case PeerEnding::Close:
            ::shutdown(connection, kShutdownSend);
            if (client_open) {
                ReadInto(connection, record_.received, BytesRead(kUntilClosed), PeerAcks::Immediate, stop_,
                         deadline);
            }
            break;
        case PeerEnding::Reset: {
            Pause(kResetAfter);
            linger abort_at_close{};
            abort_at_close.l_onoff = 1;
            abort_at_close.l_linger = 0;
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_at_close),
                         sizeof abort_at_close);
            break;
        }
        case PeerEnding::CloseUnread:
            break;
        case PeerEnding::Stall:
            if (client_open) {
                ReadInto(connection, record_.received, BytesRead(kUntilClosed), PeerAcks::Immediate, stop_,
                         deadline);
            }
            break;
    }
    CloseSocket(connection);
}

void TestPeer::Serve() {
    while (!stop_.load()) {
        if (!WaitReadable(platform_->listener, stop_, Clock::now() + kClientLimit)) {
            continue;
        }
        const PeerSocket connection = ::accept(platform_->listener, nullptr, nullptr);
        if (connection == kNoSocket) {
            continue;
        }
        client_arrived_.store(true);
        Answer(static_cast<std::uintptr_t>(connection));
        CloseSocket(connection);
    }
}

void TestPeer::Answer(std::uintptr_t accepted) {
    const auto connection = static_cast<PeerSocket>(accepted);
    const Clock::time_point deadline = Clock::now() + kClientLimit;
    // The answer goes out in one send; nothing of it should wait for an acknowledgement.
    SendWithoutDelay(connection);
    std::string request;
    const auto header_ended = [](const std::string& received) {
        return received.find(kHeaderEnd) != std::string::npos || received.size() > kRequestLimitBytes;
    };
    if (ReadInto(connection, request, header_ended, service_.acks, stop_, deadline) != ReadEnd::Enough ||
        request.size() > kRequestLimitBytes) {
        ++refused_;
        return;
    }
    const std::string response = service_.answer_for(request);
    if (response.empty() || !SendAll(connection, response)) {
        ++refused_;
        return;
    }
    // The end of the answer, then whatever the client still sends (the web client's two bytes
    // after the header) until it closes: no unread byte turns the close into a reset.
    ::shutdown(connection, kShutdownSend);
    ReadInto(connection, request, BytesRead(kUntilClosed), PeerAcks::Immediate, stop_, deadline);
    last_request_ = std::move(request);
    ++answered_;
}

}  // namespace kelpa::test
