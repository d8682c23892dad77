/*
 * Drives a TLS peer that runs apart from the tests, over a loopback control connection (Windows
 * Sockets). The constructor connects to the control port named by KELPA_TLS_PEER_PORT, sends the
 * script as one line of JSON with each answer piece hex-encoded, and waits for a "READY" line.
 * Conversation then blocks on the next line: "DONE " followed by the hex of the bytes the client
 * sent. The control socket stays open between these two calls and is closed by the destructor.
 */
#include "tls_peer_control.h"

#include <windows.h>
#include <winsock.h>

#include <cstdlib>

namespace kelpa::test {
namespace {

// Beyond the peer's own 60-second limit of a conversation, so that the peer ends it first.
constexpr DWORD kControlTimeoutMs = 90000;
constexpr char kHexDigits[] = "0123456789abcdef";

std::string Hex(const std::string& bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // The high nibble comes first, so byte 0x3a becomes "3a" and each byte gives exactly two
        // digits.
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0xf];
    }
    return hex;
}

// Only lowercase digits are read, the same alphabet Hex writes; any other character gives -1.
int HexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

std::string Json(const TlsScript& script) {
    std::string json =
        "{\"port\": " + std::to_string(script.port) + ", \"certificate\": \"" + script.certificate +
        "\", \"protocol\": \"" + script.protocol + "\", \"read\": " + std::to_string(script.read) +
        ", \"record_bytes\": " + std::to_string(script.record_bytes) +
        ", \"piece_bytes\": " + std::to_string(script.piece_bytes) + ", \"ending\": \"" + script.ending +
        "\", \"stall_handshake\": " + (script.stall_handshake ? "true" : "false") +
        ", \"stall_half_server_hello\": " + (script.stall_half_server_hello ? "true" : "false") +
        ", \"stall_seconds\": " + std::to_string(script.stall_seconds) + ", \"client_certificate\": \"" +
        script.client_certificate + "\"";
    // A negative stall_after leaves the key out of the JSON entirely.
    if (script.stall_after >= 0) {
        json += ", \"stall_after\": " + std::to_string(script.stall_after);
    }
    json += ", \"answer\": [";
    for (std::size_t at = 0; at < script.answer.size(); ++at) {
        // Only the first element has no leading comma; for two pieces the list reads ["..", ".."].
        json += (at == 0 ? "\"" : ", \"") + Hex(script.answer[at]) + "\"";
    }
    // The newline ends the line the peer reads as one script.
    return json + "]}\n";
}

// Reads one line ("\n" dropped); empty when the connection ends first.
std::string ReadLine(SOCKET s) {
    std::string line;
    char byte = 0;
    // One byte per recv, so nothing after the newline is consumed; the "DONE" line stays queued
    // for Conversation.
    while (recv(s, &byte, 1, 0) == 1) {
        if (byte == '\n') {
            return line;
        }
        line += byte;
    }
    // A partial line cut off by a close, an error or the receive time-out is dropped.
    return {};
}

}  // namespace

unsigned short TlsPeerControlPort() {
    const char* port = std::getenv("KELPA_TLS_PEER_PORT");
    // An unset variable gives port 0, where the connect fails and the constructor records a setup
    // error.
    return port != nullptr ? static_cast<unsigned short>(std::atoi(port)) : 0;
}

TlsPeer::TlsPeer(const TlsScript& script) : control_(INVALID_SOCKET) {
    WSADATA data{};
    WSAStartup(MAKEWORD(1, 1), &data);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    control_ = s;
    const DWORD timeout = kControlTimeoutMs;
    // The time-out bounds every recv in ReadLine, so a silent peer makes ReadLine return empty
    // instead of hanging.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(TlsPeerControlPort());
    peer.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        setup_error_ = "the TLS peer's control port does not answer";
        return;
    }
    const std::string json = Json(script);
    for (std::size_t sent = 0; sent < json.size();) {
        const int n = send(s, json.data() + sent, static_cast<int>(json.size() - sent), 0);
        if (n <= 0) {
            setup_error_ = "the script did not reach the TLS peer";
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
    ready_ = ReadLine(s) == "READY";
    if (!ready_) {
        setup_error_ = "the TLS peer did not take the script";
    }
}

TlsPeer::~TlsPeer() {
    closesocket(control_);
    WSACleanup();
}

PeerRecord TlsPeer::Conversation() {
    PeerRecord record;
    const std::string line = ReadLine(control_);
    // rfind at position 0 tests for the prefix; "DONE -" and any other line give an unconnected
    // record.
    if (line.rfind("DONE ", 0) != 0 || line == "DONE -") {
        return record;
    }
    record.connected = true;
    // Decoding starts after "DONE " and takes digit pairs; "DONE 4142" gives 4*16+1 = 65 and
    // 4*16+2 = 66, that is "AB". A trailing odd digit is skipped.
    for (std::size_t at = 5; at + 1 < line.size(); at += 2) {
        record.received += static_cast<char>(HexValue(line[at]) * 16 + HexValue(line[at + 1]));
    }
    return record;
}

}  // namespace kelpa::test
