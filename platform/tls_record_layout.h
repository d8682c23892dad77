// The bytes of a TLS record's header and of the few messages the client reads itself, written
// once for the web client (which reads a server's first answer) and for the stand-in's security
// package (whose records carry the same header, so that the client's code sees real record
// boundaries).
#pragma once

#include <cstddef>

namespace kelpa::platform::tls {

// A record's header: its content type, two bytes of version, two of length (big-endian).
inline constexpr std::size_t kRecordHeaderBytes = 5;
inline constexpr std::size_t kRecordLengthAt = 3;

// The content types.
inline constexpr unsigned char kAlertRecord = 21;
inline constexpr unsigned char kHandshakeRecord = 22;
inline constexpr unsigned char kApplicationDataRecord = 23;

// TLS 1.2 is version 3.3 on the wire; TLS 1.3 records carry it too.
inline constexpr unsigned char kVersionMajor = 3;
inline constexpr unsigned char kTls12Minor = 3;
inline constexpr unsigned kTls12Version = 0x0303;

// An alert's two bytes: its level, then its description.
inline constexpr std::size_t kAlertBodyBytes = 2;
inline constexpr unsigned char kFatalLevel = 2;
inline constexpr unsigned char kUnexpectedMessageAlert = 10;
inline constexpr unsigned char kProtocolVersionAlert = 70;

// A handshake message's header: its type, then three bytes of length. A ServerHello's body
// begins with the version the server chose.
inline constexpr std::size_t kHandshakeHeaderBytes = 4;
inline constexpr unsigned char kServerHello = 2;

}  // namespace kelpa::platform::tls
