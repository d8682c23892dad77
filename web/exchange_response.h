// The response of the general web exchange, read as HTTP/1.1: the status line, the header lines,
// then the body framed by its Content-Length, by the chunked transfer coding or by the end of the
// connection. Fed the received bytes as they come, cut anywhere; it keeps only the state it needs
// to go on with the next bytes, never reads a socket and allocates nothing: the head goes into an
// area of the caller's, the decoded body to a store of the caller's. A response cut into other
// pieces is read the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "caller_sizes.h"

namespace kelpa::web {

// The head of a response (status line, header lines, the empty line, and the heads of any interim
// 1xx responses before it) is at most the bound the contract gives the caller's head buffer
// (64 KiB, caller_sizes.h, with its reason). The trailers of a chunked body have the same bound.
inline constexpr std::size_t kExchangeHeadBytes = contract::kExchangeHeadBytes;

// A chunk's size line, extensions included, is at most 4 KiB (as Go's HTTP client reads one): its
// size needs 16 hexadecimal digits, and extensions that go on for ever must not hold the reading.
inline constexpr std::size_t kMaxChunkLineBytes = 4096;

// Why a response was refused: each refusal its own value.
enum class ResponseFault {
    None,
    NoResponse,                 // the connection ended before any byte came
    EndedInHead,                // the connection ended inside the head
    NotHttp,                    // the first line does not begin with "HTTP/1." and a digit
    MalformedStatusLine,        // no blank and three digits (100 to 999) after the version
    SwitchingProtocols,         // a 101: the request asked for no other protocol
    HeadTooLarge,               // the head past its area (kExchangeHeadBytes)
    BareCarriageReturn,         // a CR not followed by LF in the head or a chunk's lines
    NulInHead,                  // a NUL byte in the head
    HeaderFolding,              // a header line that begins with a blank (the obsolete folding)
    MalformedHeaderLine,        // no ":", or a name that is empty or not a token
    InvalidContentLength,       // a Content-Length value that is not decimal digits
    ContentLengthOverflow,      // a Content-Length of 2^64 or more
    DuplicateContentLength,     // Content-Length given twice with the same value
    ConflictingContentLength,   // Content-Length given twice with different values
    LengthWithTransferCoding,   // Content-Length and Transfer-Encoding both
    UnsupportedTransferCoding,  // a Transfer-Encoding other than chunked alone
    BodyTooLarge,               // a body past its bound (kMaxExchangeBodyBytes), told or received
    BodyNotStored,              // the body's store could not take it
    BodyEndedEarly,             // the connection ended before the Content-Length's bytes came
    InvalidChunkSize,           // a chunk size line without hexadecimal digits, or other bytes
    ChunkSizeOverflow,          // a chunk size of 2^64 or more
    ChunkLineTooLong,           // a chunk size line past kMaxChunkLineBytes
    ChunkNotTerminated,         // a chunk's data not followed by its line end
    TrailersTooLarge,           // the trailers past the head's bound
    ChunkedBodyEndedEarly,      // the connection ended before the last chunk and the trailers' end
};

enum class ExchangeProgress {
    NeedMore,  // go on receiving
    Finished,  // the response is whole: its status, head and body are read
    Refused,   // Fault() says why
};

// Where the body goes, the caller's. The reader never asks it to hold more than the bound it was
// given.
class BodyStore {
public:
    // The body's whole length, when the head tells it, before any of its bytes; false when the
    // store cannot hold that many.
    virtual bool Expect(std::size_t total) noexcept = 0;
    // The next decoded bytes of the body; false when the store cannot take them.
    virtual bool Append(std::string_view bytes) noexcept = 0;

protected:
    ~BodyStore() = default;
};

// The size a body store's block grows to so that `adding` more bytes fit after the `held` ones
// of a block of `capacity` bytes: at least `first`, doubled until they fit, never past `limit`.
// 0 when held and adding together are more than `limit` (a sum that would overflow included):
// the store then refuses them, whatever the caller checked before.
std::size_t GrownBodyCapacity(std::size_t capacity, std::size_t held, std::size_t adding, std::size_t first,
                              std::size_t limit) noexcept;

class ExchangeResponseReader {
public:
    // `head_request`: the response to a HEAD, which has no body whatever its head says. The head
    // is kept in `head_area`, whose size is the head's bound; `body` and `head_area` are the
    // caller's and must outlive the reader.
    ExchangeResponseReader(bool head_request, std::span<char> head_area, BodyStore& body,
                           std::size_t max_body_bytes) noexcept;

    // The next received bytes (any number, none included). Once the answer is other than
    // NeedMore, the reading is over and further bytes are ignored: a server that sends more than
    // it announced has its excess dropped.
    ExchangeProgress Feed(std::string_view bytes) noexcept;

    // The server ended the response.
    ExchangeProgress EndOfResponse() noexcept;

    ResponseFault Fault() const noexcept { return fault_; }
    // The final response's status, once its status line is read (also when its body is refused
    // later); 0 before.
    int Status() const noexcept { return status_; }
    // The final response's status line and header lines, each with its line end, as received;
    // empty until the head is read whole.
    std::string_view Head() const noexcept { return std::string_view(head_area_.data(), head_bytes_); }
    // The decoded body's length so far.
    std::uint64_t BodyBytes() const noexcept { return body_bytes_; }

private:
    enum class Phase {
        Head,            // status line and header lines, into the head area
        LengthBody,      // Content-Length bytes
        CloseBody,       // to the end of the connection
        ChunkSize,       // the hexadecimal digits of a chunk size
        ChunkSizeBlank,  // blanks after the digits
        ChunkExtension,  // ";" and what follows, to the line end
        ChunkData,       // the chunk's bytes
        ChunkDataEnd,    // the line end after them
        Trailer,         // trailer lines after the last chunk, to the empty line
        Over,
    };

    enum class LineByte { Other, CarriageReturn, LineFeed, BareCarriageReturn };

    LineByte NextLineByte(char byte) noexcept;
    // A byte of a chunk's or a trailer's line: a CR waits for its LF and a CR without one is
    // refused; the LF goes to `at_end`, any other byte to `in_line`.
    using LineEndStep = ExchangeProgress (ExchangeResponseReader::*)() noexcept;
    using LineByteStep = ExchangeProgress (ExchangeResponseReader::*)(char) noexcept;
    ExchangeProgress LineByteTo(char byte, LineEndStep at_end, LineByteStep in_line) noexcept;
    ExchangeProgress ChunkLineByte(char byte) noexcept;
    ExchangeProgress ChunkLineEnd() noexcept;
    ExchangeProgress ChunkLineOther(char byte) noexcept;
    ExchangeProgress TrailerByte(char byte) noexcept;
    ExchangeProgress TrailerLineEnd() noexcept;
    ExchangeProgress TrailerLineOther(char byte) noexcept;
    ExchangeProgress FeedBody(std::string_view& bytes) noexcept;
    ExchangeProgress HeadByte(char byte) noexcept;
    ExchangeProgress HeadLine(std::string_view line) noexcept;
    ExchangeProgress StatusLine(std::string_view line) noexcept;
    ExchangeProgress HeaderLine(std::string_view line) noexcept;
    ExchangeProgress ContentLength(std::string_view value) noexcept;
    void TransferEncoding(std::string_view value) noexcept;
    ExchangeProgress HeadEnd() noexcept;
    ExchangeProgress ChunkSizeEnd() noexcept;
    ExchangeProgress Store(std::string_view bytes) noexcept;
    ExchangeProgress Finish() noexcept;
    ExchangeProgress Refuse(ResponseFault fault) noexcept;

    const bool head_request_;
    const std::span<char> head_area_;
    BodyStore& body_;
    const std::size_t max_body_bytes_;

    Phase phase_ = Phase::Head;
    ExchangeProgress outcome_ = ExchangeProgress::NeedMore;
    ResponseFault fault_ = ResponseFault::None;
    bool received_ = false;

    // The head: every head's bytes received (interim ones included), the current head's bytes in
    // the area and where its line in progress begins; a CR waits for its LF.
    std::size_t heads_total_ = 0;
    std::size_t head_length_ = 0;
    std::size_t line_start_ = 0;
    std::size_t head_bytes_ = 0;  // the final head, kept: its bytes but the empty line
    bool carriage_return_ = false;
    bool status_line_read_ = false;
    int status_ = 0;
    int line_status_ = 0;  // the status of the head being read

    // What the head says of the body.
    bool has_length_ = false;
    std::uint64_t length_ = 0;
    bool has_transfer_encoding_ = false;
    bool chunked_ = false;
    bool other_coding_ = false;

    // The body.
    std::uint64_t body_bytes_ = 0;
    std::uint64_t remaining_ = 0;  // of the Content-Length or of the chunk
    std::uint64_t chunk_size_ = 0;
    bool chunk_digits_ = false;
    std::size_t chunk_line_bytes_ = 0;
    std::size_t trailer_bytes_ = 0;
    std::size_t trailer_line_bytes_ = 0;
    bool trailer_in_name_ = false;
};

}  // namespace kelpa::web
