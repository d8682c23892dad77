// Windows Sockets 1.1 over the Linux socket calls of posix_sockets.cpp, with counters, a journal
// of every send and the routing of port 80 to a test peer.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <mutex>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "posix_sockets.h"
#include "standin_faults.h"
#include "standin_sockets.h"
#include "standin_locked.h"

namespace {

// The ports of the web client's two schemes; natively they are refused unless a test routes them.
constexpr std::uint16_t kHttpPort = 80;
// Connections to either port fail with WSAECONNREFUSED until RouteHttpPort or RouteHttpsPort
// supplies a real port.
constexpr std::uint16_t kHttpsPort = 443;
// WSAStartup accepts only this version and reports it as both the version and the highest version.
constexpr WORD kWinsockVersion11 = 0x0101;

std::mutex g_mutex;
// This is the number of WSAStartup calls not yet matched by WSACleanup. socket and gethostbyname
// require it to be above 0.
int g_sessions = 0;
std::set<SOCKET> g_open_sockets;
std::set<SOCKET> g_no_delay_sockets;
// Unlike the size of g_open_sockets, this count never goes down when a socket closes.
int g_sockets_created = 0;
std::uint16_t g_http_route = 0;
std::uint16_t g_https_route = 0;
standin::Journal<standin::SendCall> g_send_journal;
// These record the values as the caller requested them, before the ceiling below is applied.
standin::SocketTimeouts g_requested_timeouts{0, 0};
DWORD g_timeout_ceiling_ms = 0;
int g_send_length_cap = 0;

thread_local int t_last_error = 0;

// Sockets set not to block, and the error of each one's connection attempt (0: it connected).
std::set<SOCKET> g_non_blocking;
// Only connect on a non-blocking socket adds an entry. StandinSelect and getsockopt read the
// entries, and closesocket removes them.
std::map<SOCKET, int> g_pending_errors;

// gethostbyname's answer lives in storage of the calling thread, as on Windows.
struct HostEntry {
    // The entry's pointers refer to fields of the same thread-local object, so each call
    // overwrites the previous answer on that thread.
    std::uint32_t address;
    char* address_list[2];
    char name[256];
    char* no_aliases[1];
    hostent entry;
};
thread_local HostEntry t_host_entry;

// Callers that return INVALID_SOCKET or null ignore the result and keep only the stored error.
int Fail(int error) {
    t_last_error = error;
    return SOCKET_ERROR;
}

int ErrorOf(standin::posix::Failure failure) {
    switch (failure) {
        case standin::posix::Failure::TimedOut:
            return WSAETIMEDOUT;
        case standin::posix::Failure::Reset:
            return WSAECONNRESET;
        case standin::posix::Failure::Refused:
            return WSAECONNREFUSED;
        default:
            // Every other failure maps to WSAENOBUFS.
            return WSAENOBUFS;
    }
}

// What send or recv answers for the bytes the system call moved, or for its failure (negative).
int Answer(long moved, const standin::posix::Failure& failure) {
    return moved < 0 ? Fail(ErrorOf(failure)) : static_cast<int>(moved);
}

// True only for sockets returned by socket and not yet closed.
bool IsOpen(SOCKET s) {
    return standin::Locked(g_mutex, [&] { return g_open_sockets.count(s) != 0; });
}

bool SessionStarted() {
    return standin::Locked(g_mutex, [] { return g_sessions > 0; });
}

int Descriptor(SOCKET s) { return static_cast<int>(s); }

// Dotted IPv4 text of four decimal parts, each 0 to 255, into network byte order.
bool ParseDottedAddress(std::string_view text, std::uint32_t& address) {
    unsigned char parts[4];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int index = 0; index < 4; ++index) {
        if (index > 0) {
            if (at == end || *at != '.') {
                return false;
            }
            ++at;
        }
        unsigned value = 0;
        auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || next == at || value > 255) {
            return false;
        }
        parts[index] = static_cast<unsigned char>(value);
        at = next;
    }
    if (at != end) {
        return false;
    }
    std::memcpy(&address, parts, sizeof address);
    return true;
}

// TCP_NODELAY takes a BOOL: any value but 0 turns Nagle's algorithm off.
int SetNoDelay(SOCKET s, const char* value, int value_length) {
    if (value == nullptr || value_length != static_cast<int>(sizeof(BOOL))) {
        return Fail(WSAENOBUFS);
    }
    BOOL no_delay;
    std::memcpy(&no_delay, value, sizeof no_delay);
    // The socket is recorded only after the system call succeeds. send reads this set for its
    // journal entry.
    if (!standin::posix::SetNoDelay(Descriptor(s), no_delay != 0)) {
        return Fail(WSAENOBUFS);
    }
    std::lock_guard<std::mutex> hold(g_mutex);
    if (no_delay != 0) {
        g_no_delay_sockets.insert(s);
    } else {
        g_no_delay_sockets.erase(s);
    }
    return 0;
}

}  // namespace

// Each successful call must be matched by one WSACleanup before the session count returns to 0.
int WSAStartup(WORD version_requested, LPWSADATA data) {
    if (standin::ShouldFail("WSAStartup")) {
        return WSASYSNOTREADY;
    }
    if (version_requested != kWinsockVersion11 || data == nullptr) {
        return WSASYSNOTREADY;
    }
    std::memset(data, 0, sizeof *data);
    data->wVersion = kWinsockVersion11;
    data->wHighVersion = kWinsockVersion11;
    std::lock_guard<std::mutex> hold(g_mutex);
    ++g_sessions;
    return 0;
}

int WSACleanup() {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_sessions == 0) {
        return Fail(WSANOTINITIALISED);
    }
    --g_sessions;
    return 0;
}

int WSAGetLastError() { return t_last_error; }

// Only IPv4 stream sockets with protocol 0 are made. The SOCKET value is the descriptor itself.
SOCKET socket(int af, int type, int protocol) {
    if (!SessionStarted()) {
        Fail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (standin::ShouldFail("socket") || af != AF_INET || type != SOCK_STREAM || protocol != 0) {
        Fail(WSAENOBUFS);
        return INVALID_SOCKET;
    }
    standin::posix::Failure failure;
    const int descriptor = standin::posix::OpenStreamSocket(failure);
    if (descriptor < 0) {
        Fail(ErrorOf(failure));
        return INVALID_SOCKET;
    }
    const SOCKET s = static_cast<SOCKET>(descriptor);
    std::lock_guard<std::mutex> hold(g_mutex);
    g_open_sockets.insert(s);
    ++g_sockets_created;
    return s;
}

hostent* gethostbyname(const char* name) {
    if (!SessionStarted()) {
        Fail(WSANOTINITIALISED);
        return nullptr;
    }
    if (name == nullptr || standin::ShouldFail("gethostbyname")) {
        Fail(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    const std::string_view text(name);
    std::uint32_t address = 0;
    // No lookup takes place: only "localhost" and dotted IPv4 text resolve. Names longer than 255
    // characters are cut short in h_name.
    if (text == "localhost") {
        ParseDottedAddress("127.0.0.1", address);
    } else if (!ParseDottedAddress(text, address)) {
        Fail(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    HostEntry& host = t_host_entry;
    host.address = address;
    host.address_list[0] = reinterpret_cast<char*>(&host.address);
    host.address_list[1] = nullptr;
    const std::size_t name_length = std::min(text.size(), sizeof host.name - 1);
    std::memcpy(host.name, text.data(), name_length);
    host.name[name_length] = '\0';
    host.no_aliases[0] = nullptr;
    host.entry = hostent{host.name, host.no_aliases, AF_INET, 4, host.address_list};
    return &host.entry;
}

std::uint16_t htons(std::uint16_t host_short) {
    // On a little-endian host the bytes are swapped, so 0x0050 becomes 0x5000. ConnectNow uses the
    // same swap to read the port back.
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::uint16_t>((host_short << 8) | (host_short >> 8));
    }
    return host_short;
}

namespace {

int ConnectNow(SOCKET s, const sockaddr* name, int name_length);

// A socket that does not block reports its attempt through select and SO_ERROR.
int ConnectLater(SOCKET s, int result) {
    std::lock_guard<std::mutex> hold(g_mutex);
    // The attempt has already finished synchronously, and its outcome is stored for StandinSelect
    // and getsockopt. The caller always sees SOCKET_ERROR with WSAEWOULDBLOCK, even when the
    // connection succeeded.
    g_pending_errors[s] = result == 0 ? 0 : t_last_error;
    t_last_error = WSAEWOULDBLOCK;
    return SOCKET_ERROR;
}

}  // namespace

int connect(SOCKET s, const sockaddr* name, int name_length) {
    const int result = ConnectNow(s, name, name_length);
    bool non_blocking = false;
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        non_blocking = g_non_blocking.count(s) != 0;
    }
    // Blocking sockets, and unknown sockets, get the immediate result.
    if (!non_blocking || (result != 0 && t_last_error == WSAENOTSOCK)) {
        return result;
    }
    return ConnectLater(s, result);
}

int ioctlsocket(SOCKET s, long command, u_long* argument) {
    if (!IsOpen(s)) {
        return Fail(WSAENOTSOCK);
    }
    // Only FIONBIO is accepted. Any nonzero argument marks the socket non-blocking for the next
    // connect.
    if (command != static_cast<long>(FIONBIO) || argument == nullptr || standin::ShouldFail("ioctlsocket")) {
        return Fail(WSAENOBUFS);
    }
    std::lock_guard<std::mutex> hold(g_mutex);
    if (*argument != 0) {
        g_non_blocking.insert(s);
    } else {
        g_non_blocking.erase(s);
    }
    return 0;
}

// The wait is ignored and nothing is ever readable. A socket counts as writable when its pending
// attempt succeeded and as failed when it did not. Entries stay after the call, so the same socket
// is reported again. An injected fault clears every set and returns 0, as a time-out would.
int StandinSelect(int /*ignored*/, fd_set* readable, fd_set* writable, fd_set* failed, timeval* /*wait*/) {
    if (readable != nullptr) {
        FD_ZERO(readable);
    }
    if (standin::ShouldFail("select")) {
        if (writable != nullptr) {
            FD_ZERO(writable);
        }
        if (failed != nullptr) {
            FD_ZERO(failed);
        }
        return 0;
    }
    std::lock_guard<std::mutex> hold(g_mutex);
    int ready = 0;
    const auto keep = [&](fd_set* set, bool want_failed) {
        if (set == nullptr) {
            return;
        }
        fd_set kept;
        FD_ZERO(&kept);
        for (const auto& [s, error] : g_pending_errors) {
            // The descriptor is checked against FD_SETSIZE before FD_ISSET reads the set.
            if (Descriptor(s) < FD_SETSIZE && FD_ISSET(Descriptor(s), set) && (error != 0) == want_failed) {
                FD_SET(Descriptor(s), &kept);
                ++ready;
            }
        }
        *set = kept;
    };
    keep(writable, false);
    keep(failed, true);
    return ready;
}

int getsockopt(SOCKET s, int level, int option, char* value, int* value_length) {
    if (!IsOpen(s)) {
        return Fail(WSAENOTSOCK);
    }
    if (level != SOL_SOCKET || option != SO_ERROR || value == nullptr || value_length == nullptr ||
        *value_length < static_cast<int>(sizeof(int))) {
        return Fail(WSAENOBUFS);
    }
    std::lock_guard<std::mutex> hold(g_mutex);
    const auto pending = g_pending_errors.find(s);
    // A socket with no pending connect attempt reports 0.
    const int error = pending == g_pending_errors.end() ? 0 : pending->second;
    std::memcpy(value, &error, sizeof error);
    *value_length = static_cast<int>(sizeof error);
    return 0;
}

namespace {

int ConnectNow(SOCKET s, const sockaddr* name, int name_length) {
    if (!IsOpen(s)) {
        return Fail(WSAENOTSOCK);
    }
    if (standin::ShouldFail("connect")) {
        return Fail(WSAECONNREFUSED);
    }
    if (name == nullptr || name_length < static_cast<int>(sizeof(sockaddr_in))) {
        return Fail(WSAENOBUFS);
    }
    sockaddr_in target;
    std::memcpy(&target, name, sizeof target);
    if (target.sin_family != AF_INET) {
        return Fail(WSAENOBUFS);
    }
    std::uint16_t port = htons(target.sin_port);  // the same swap both ways
    if (port == kHttpPort || port == kHttpsPort) {
        std::lock_guard<std::mutex> hold(g_mutex);
        const std::uint16_t route = port == kHttpPort ? g_http_route : g_https_route;
        if (route == 0) {
            return Fail(WSAECONNREFUSED);
        }
        port = route;
    }
    standin::posix::Failure failure;
    if (!standin::posix::Connect(Descriptor(s), target.sin_addr.s_addr, port, failure)) {
        return Fail(ErrorOf(failure));
    }
    return 0;
}

}  // namespace

int setsockopt(SOCKET s, int level, int option, const char* value, int value_length) {
    if (!IsOpen(s)) {
        return Fail(WSAENOTSOCK);
    }
    if (standin::ShouldFail("setsockopt")) {
        return Fail(WSAENOBUFS);
    }
    if (level == IPPROTO_TCP && option == TCP_NODELAY) {
        return SetNoDelay(s, value, value_length);
    }
    // Otherwise only the two time-outs are modelled; on Windows each is a DWORD of milliseconds.
    if (level != SOL_SOCKET || (option != SO_RCVTIMEO && option != SO_SNDTIMEO) || value == nullptr ||
        value_length != static_cast<int>(sizeof(DWORD))) {
        return Fail(WSAENOBUFS);
    }
    DWORD milliseconds;
    std::memcpy(&milliseconds, value, sizeof milliseconds);
    DWORD applied = milliseconds;
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        (option == SO_RCVTIMEO ? g_requested_timeouts.receive_ms : g_requested_timeouts.send_ms) =
            milliseconds;
        // With a ceiling of 200, a request of 0 (no time-out) or 5000 becomes 200, while 100 stays
        // 100.
        if (g_timeout_ceiling_ms != 0 && (applied == 0 || applied > g_timeout_ceiling_ms)) {
            applied = g_timeout_ceiling_ms;
        }
    }
    if (!standin::posix::SetTimeout(Descriptor(s), option == SO_RCVTIMEO, applied)) {
        return Fail(WSAENOBUFS);
    }
    return 0;
}

int send(SOCKET s, const char* bytes, int length, int flags) {
    if (!IsOpen(s)) {
        return Fail(WSAENOTSOCK);
    }
    if (length < 0 || (bytes == nullptr && length > 0)) {
        return Fail(WSAENOBUFS);
    }
    // The journal records the call before the injected fault and the cap, so a send that fails
    // still appears with its full bytes and its socket's no-delay state.
    standin::Locked(g_mutex, [&] {
        g_send_journal.Add(
            {s, std::string(bytes == nullptr ? "" : bytes, length), flags, g_no_delay_sockets.count(s) != 0});
    });
    if (standin::ShouldFail("send")) {
        return Fail(WSAECONNRESET);
    }
    const int cap = standin::Locked(g_mutex, [] { return g_send_length_cap; });
    // With a cap of 100, sending 250 bytes passes on at most 100. The count returned tells the
    // caller how many bytes actually went.
    const int passed_on = cap > 0 && length > cap ? cap : length;
    standin::posix::Failure failure;
    return Answer(standin::posix::Send(Descriptor(s), bytes, static_cast<std::size_t>(passed_on), failure),
                  failure);
}

int recv(SOCKET s, char* bytes, int length, int /*flags*/) {
    if (!IsOpen(s)) {
        return Fail(WSAENOTSOCK);
    }
    // Unlike send, the injected fault is checked before the arguments.
    if (standin::ShouldFail("recv")) {
        return Fail(WSAECONNRESET);
    }
    if (length < 0 || (bytes == nullptr && length > 0)) {
        return Fail(WSAENOBUFS);
    }
    standin::posix::Failure failure;
    return Answer(standin::posix::Receive(Descriptor(s), bytes, static_cast<std::size_t>(length), failure),
                  failure);
}

int closesocket(SOCKET s) {
    {
        std::lock_guard<std::mutex> hold(g_mutex);
        // All per-socket state is dropped under the lock. The descriptor is closed afterwards,
        // outside the lock.
        if (g_open_sockets.erase(s) == 0) {
            return Fail(WSAENOTSOCK);
        }
        g_no_delay_sockets.erase(s);
        g_non_blocking.erase(s);
        g_pending_errors.erase(s);
    }
    standin::posix::Close(Descriptor(s));
    return 0;
}

namespace standin {

void RouteHttpPort(std::uint16_t real_port) {
    // A port of 0 removes the route, and connections are refused again.
    standin::Locked(g_mutex, [&] { g_http_route = real_port; });
}

void RouteHttpsPort(std::uint16_t real_port) {
    standin::Locked(g_mutex, [&] { g_https_route = real_port; });
}

void StartSendJournal() {
    standin::Locked(g_mutex, [] { g_send_journal.Start(); });
}

std::vector<SendCall> StopSendJournal() {
    return standin::Locked(g_mutex, [] { return g_send_journal.Stop(); });
}

SocketTimeouts RequestedSocketTimeouts() {
    return standin::Locked(g_mutex, [] { return g_requested_timeouts; });
}

// 0 means no ceiling: requested time-outs apply unchanged.
void ShortenSocketTimeouts(DWORD milliseconds) {
    standin::Locked(g_mutex, [&] { g_timeout_ceiling_ms = milliseconds; });
}

// 0 or a negative value means no cap.
void CapSendLength(int bytes) {
    standin::Locked(g_mutex, [&] { g_send_length_cap = bytes; });
}

int WinsockSessionCount() {
    return standin::Locked(g_mutex, [] { return g_sessions; });
}

int OpenSocketCount() {
    return standin::Locked(g_mutex, [] { return static_cast<int>(g_open_sockets.size()); });
}

int SocketsCreatedSoFar() {
    return standin::Locked(g_mutex, [] { return g_sockets_created; });
}

}  // namespace standin
