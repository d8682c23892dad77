#include "exchange_response.h"

#include <algorithm>
#include <limits>

#include "http_text.h"

namespace kelpa::web {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
// The status line begins with the version, HTTP/1.0 or HTTP/1.1 (any minor digit is read alike),
// then one blank and the three digits of the status.
constexpr std::string_view kVersionPrefix = "HTTP/1.";
constexpr std::size_t kVersionBytes = kVersionPrefix.size() + 1;
constexpr std::size_t kStatusDigits = 3;
constexpr int kLowestStatus = 100;
constexpr int kSwitchingProtocols = 101;
constexpr int kLowestFinalStatus = 200;
// Responses that never have a body, whatever their head says.
constexpr int kNoContent = 204;
constexpr int kNotModified = 304;

constexpr std::string_view kContentLengthField = "Content-Length";
constexpr std::string_view kTransferEncodingName = "Transfer-Encoding";
constexpr std::string_view kChunked = "chunked";
constexpr char kListSeparator = ',';
constexpr char kExtensionMark = ';';
constexpr char kHeaderColon = ':';

constexpr std::uint64_t kLargestLength = std::numeric_limits<std::uint64_t>::max();
constexpr unsigned kDecimalBase = 10;
constexpr unsigned kHexBase = 16;
constexpr unsigned kNotADigit = kHexBase;

bool IsDecimalDigit(char c) noexcept { return c >= '0' && c <= '9'; }

unsigned HexValue(char c) noexcept {
    if (IsDecimalDigit(c)) {
        return static_cast<unsigned>(c - '0');
    }
    const char lower = LowerAscii(c);
    return lower >= 'a' && lower <= 'f' ? static_cast<unsigned>(lower - 'a' + 10) : kNotADigit;
}

// The next element of a comma-separated list, its blanks taken off; `list` keeps the rest.
std::string_view NextElement(std::string_view& list) noexcept {
    const std::size_t comma = list.find(kListSeparator);
    const std::string_view element = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    return TrimBlanks(element);
}

}  // namespace

ExchangeResponseReader::ExchangeResponseReader(bool head_request, std::span<char> head_area, BodyStore& body,
                                               std::size_t max_body_bytes) noexcept
    : head_request_(head_request), head_area_(head_area), body_(body), max_body_bytes_(max_body_bytes) {}

ExchangeProgress ExchangeResponseReader::Feed(std::string_view bytes) noexcept {
    received_ = received_ || !bytes.empty();
    while (phase_ != Phase::Over && !bytes.empty()) {
        ExchangeProgress progress = ExchangeProgress::NeedMore;
        if (phase_ == Phase::LengthBody || phase_ == Phase::CloseBody || phase_ == Phase::ChunkData) {
            // The body's bytes in one piece, as many as the phase takes.
            progress = FeedBody(bytes);
        } else {
            // The head, the chunks' lines and the trailers a byte at a time.
            const char byte = bytes.front();
            bytes.remove_prefix(1);
            progress = phase_ == Phase::Head      ? HeadByte(byte)
                       : phase_ == Phase::Trailer ? TrailerByte(byte)
                                                  : ChunkLineByte(byte);
        }
        if (progress != ExchangeProgress::NeedMore) {
            return progress;
        }
    }
    return outcome_;
}

ExchangeProgress ExchangeResponseReader::EndOfResponse() noexcept {
    switch (phase_) {
        case Phase::Over:
            return outcome_;
        case Phase::Head:
            return Refuse(received_ ? ResponseFault::EndedInHead : ResponseFault::NoResponse);
        case Phase::LengthBody:
            return Refuse(ResponseFault::BodyEndedEarly);
        case Phase::CloseBody:
            // The only body whose end is the connection's.
            return Finish();
        case Phase::ChunkSize:
        case Phase::ChunkSizeBlank:
        case Phase::ChunkExtension:
        case Phase::ChunkData:
        case Phase::ChunkDataEnd:
        case Phase::Trailer:
            break;
    }
    return Refuse(ResponseFault::ChunkedBodyEndedEarly);
}

// Every line of the response ends with CRLF or with LF alone; a CR waits for its LF.
ExchangeResponseReader::LineByte ExchangeResponseReader::NextLineByte(char byte) noexcept {
    if (carriage_return_ && byte != kLineFeed) {
        return LineByte::BareCarriageReturn;
    }
    carriage_return_ = byte == kCarriageReturn;
    if (byte == kCarriageReturn) {
        return LineByte::CarriageReturn;
    }
    return byte == kLineFeed ? LineByte::LineFeed : LineByte::Other;
}

ExchangeProgress ExchangeResponseReader::LineByteTo(char byte, LineEndStep at_end,
                                                    LineByteStep in_line) noexcept {
    switch (NextLineByte(byte)) {
        case LineByte::BareCarriageReturn:
            return Refuse(ResponseFault::BareCarriageReturn);
        case LineByte::CarriageReturn:
            return ExchangeProgress::NeedMore;
        case LineByte::LineFeed:
            return (this->*at_end)();
        case LineByte::Other:
            break;
    }
    return (this->*in_line)(byte);
}

// A byte of the head, into the head area: each line is judged when its LF comes.
ExchangeProgress ExchangeResponseReader::HeadByte(char byte) noexcept {
    // Every byte of every head counts, interim heads included, so no number of them can make the
    // reading go on for ever within the bound.
    if (heads_total_ == head_area_.size()) {
        return Refuse(ResponseFault::HeadTooLarge);
    }
    ++heads_total_;
    if (byte == '\0') {
        return Refuse(ResponseFault::NulInHead);
    }
    const LineByte kind = NextLineByte(byte);
    if (kind == LineByte::BareCarriageReturn) {
        return Refuse(ResponseFault::BareCarriageReturn);
    }
    // Anything but HTTP is refused from its first byte that differs, not after a line of it.
    const std::size_t in_line = head_length_ - line_start_;
    if (!status_line_read_ && in_line < kVersionPrefix.size() && byte != kVersionPrefix[in_line]) {
        return Refuse(ResponseFault::NotHttp);
    }
    head_area_[head_length_++] = byte;
    if (kind != LineByte::LineFeed) {
        return ExchangeProgress::NeedMore;
    }
    // The line without its LF, and without the CR before it; an LF alone ends a line too.
    std::string_view line(head_area_.data() + line_start_, head_length_ - line_start_ - 1);
    if (!line.empty() && line.back() == kCarriageReturn) {
        line.remove_suffix(1);
    }
    const ExchangeProgress progress = HeadLine(line);
    line_start_ = head_length_;
    return progress;
}

ExchangeProgress ExchangeResponseReader::HeadLine(std::string_view line) noexcept {
    if (!status_line_read_) {
        return StatusLine(line);
    }
    if (line.empty()) {
        return HeadEnd();
    }
    return HeaderLine(line);
}

ExchangeProgress ExchangeResponseReader::StatusLine(std::string_view line) noexcept {
    if (line.size() < kVersionBytes || !line.starts_with(kVersionPrefix) ||
        !IsDecimalDigit(line[kVersionPrefix.size()])) {
        return Refuse(ResponseFault::NotHttp);
    }
    const std::string_view rest = line.substr(kVersionBytes);
    // A blank, three digits, and then nothing or a blank and the reason phrase (any text).
    if (rest.size() < 1 + kStatusDigits || rest[0] != ' ' ||
        (rest.size() > 1 + kStatusDigits && rest[1 + kStatusDigits] != ' ')) {
        return Refuse(ResponseFault::MalformedStatusLine);
    }
    int status = 0;
    for (const char digit : rest.substr(1, kStatusDigits)) {
        if (!IsDecimalDigit(digit)) {
            return Refuse(ResponseFault::MalformedStatusLine);
        }
        status = status * static_cast<int>(kDecimalBase) + (digit - '0');
    }
    if (status < kLowestStatus) {
        return Refuse(ResponseFault::MalformedStatusLine);
    }
    if (status == kSwitchingProtocols) {
        return Refuse(ResponseFault::SwitchingProtocols);
    }
    line_status_ = status;
    if (status >= kLowestFinalStatus) {
        status_ = status;
    }
    status_line_read_ = true;
    return ExchangeProgress::NeedMore;
}

ExchangeProgress ExchangeResponseReader::HeaderLine(std::string_view line) noexcept {
    if (IsBlank(line.front())) {
        return Refuse(ResponseFault::HeaderFolding);
    }
    const std::size_t colon = line.find(kHeaderColon);
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
        return Refuse(ResponseFault::MalformedHeaderLine);
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsAnyCase(name, kContentLengthField)) {
        return ContentLength(value);
    }
    if (EqualsAnyCase(name, kTransferEncodingName)) {
        TransferEncoding(value);
    }
    return ExchangeProgress::NeedMore;
}

// One or more decimal values, in one line or several, separated by commas.
ExchangeProgress ExchangeResponseReader::ContentLength(std::string_view value) noexcept {
    do {
        const std::string_view element = NextElement(value);
        if (element.empty() || !std::all_of(element.begin(), element.end(), IsDecimalDigit)) {
            return Refuse(ResponseFault::InvalidContentLength);
        }
        std::uint64_t length = 0;
        for (const char digit : element) {
            const auto digit_value = static_cast<std::uint64_t>(digit - '0');
            if (length > (kLargestLength - digit_value) / kDecimalBase) {
                return Refuse(ResponseFault::ContentLengthOverflow);
            }
            length = length * kDecimalBase + digit_value;
        }
        if (has_length_) {
            return Refuse(length == length_ ? ResponseFault::DuplicateContentLength
                                            : ResponseFault::ConflictingContentLength);
        }
        has_length_ = true;
        length_ = length;
    } while (!value.empty());
    return ExchangeProgress::NeedMore;
}

// The codings in the order they were applied: the reader decodes chunked, once and last, alone.
void ExchangeResponseReader::TransferEncoding(std::string_view value) noexcept {
    has_transfer_encoding_ = true;
    while (!value.empty()) {
        const std::string_view coding = NextElement(value);
        if (coding.empty()) {
            continue;
        }
        if (EqualsAnyCase(coding, kChunked) && !chunked_) {
            chunked_ = true;
        } else {
            other_coding_ = true;
        }
    }
}

ExchangeProgress ExchangeResponseReader::HeadEnd() noexcept {
    if (line_status_ < kLowestFinalStatus) {
        // An interim response (100 Continue, 103 Early Hints): its head is dropped and the final
        // response's follows.
        head_length_ = 0;
        line_start_ = 0;
        status_line_read_ = false;
        has_length_ = false;
        length_ = 0;
        has_transfer_encoding_ = false;
        chunked_ = false;
        other_coding_ = false;
        return ExchangeProgress::NeedMore;
    }
    head_bytes_ = line_start_;
    // A head whose framing contradicts itself is refused whatever the status: a reader that took
    // one of its lengths could read another response's bytes as this body.
    if (has_length_ && has_transfer_encoding_) {
        return Refuse(ResponseFault::LengthWithTransferCoding);
    }
    if (has_transfer_encoding_ && (other_coding_ || !chunked_)) {
        return Refuse(ResponseFault::UnsupportedTransferCoding);
    }
    if (head_request_ || status_ == kNoContent || status_ == kNotModified) {
        return Finish();
    }
    if (chunked_) {
        phase_ = Phase::ChunkSize;
        return ExchangeProgress::NeedMore;
    }
    if (!has_length_) {
        phase_ = Phase::CloseBody;
        return ExchangeProgress::NeedMore;
    }
    // Refused, and the store told the whole length, before a byte of the body is taken.
    if (length_ > max_body_bytes_) {
        return Refuse(ResponseFault::BodyTooLarge);
    }
    if (!body_.Expect(static_cast<std::size_t>(length_))) {
        return Refuse(ResponseFault::BodyNotStored);
    }
    if (length_ == 0) {
        return Finish();
    }
    remaining_ = length_;
    phase_ = Phase::LengthBody;
    return ExchangeProgress::NeedMore;
}

ExchangeProgress ExchangeResponseReader::FeedBody(std::string_view& bytes) noexcept {
    std::size_t take = bytes.size();
    if (phase_ == Phase::CloseBody) {
        if (take > max_body_bytes_ - body_bytes_) {
            return Refuse(ResponseFault::BodyTooLarge);
        }
    } else {
        take = static_cast<std::size_t>(std::min<std::uint64_t>(take, remaining_));
        remaining_ -= take;
    }
    if (const ExchangeProgress progress = Store(bytes.substr(0, take));
        progress != ExchangeProgress::NeedMore) {
        return progress;
    }
    bytes.remove_prefix(take);
    if (phase_ == Phase::LengthBody && remaining_ == 0) {
        return Finish();
    }
    if (phase_ == Phase::ChunkData && remaining_ == 0) {
        phase_ = Phase::ChunkDataEnd;
    }
    return ExchangeProgress::NeedMore;
}

ExchangeProgress ExchangeResponseReader::Store(std::string_view bytes) noexcept {
    if (bytes.empty()) {
        return ExchangeProgress::NeedMore;
    }
    if (!body_.Append(bytes)) {
        return Refuse(ResponseFault::BodyNotStored);
    }
    body_bytes_ += bytes.size();
    return ExchangeProgress::NeedMore;
}

// A chunk's size line (the size in hexadecimal, blanks, extensions after ";"), or the line end
// after a chunk's data.
ExchangeProgress ExchangeResponseReader::ChunkLineByte(char byte) noexcept {
    if (phase_ != Phase::ChunkDataEnd && ++chunk_line_bytes_ > kMaxChunkLineBytes) {
        return Refuse(ResponseFault::ChunkLineTooLong);
    }
    return LineByteTo(byte, &ExchangeResponseReader::ChunkLineEnd, &ExchangeResponseReader::ChunkLineOther);
}

ExchangeProgress ExchangeResponseReader::ChunkLineEnd() noexcept {
    if (phase_ == Phase::ChunkDataEnd) {
        phase_ = Phase::ChunkSize;
        return ExchangeProgress::NeedMore;
    }
    return ChunkSizeEnd();
}

ExchangeProgress ExchangeResponseReader::ChunkLineOther(char byte) noexcept {
    const unsigned digit = HexValue(byte);
    switch (phase_) {
        case Phase::ChunkDataEnd:
            return Refuse(ResponseFault::ChunkNotTerminated);
        case Phase::ChunkSize:
            if (digit != kNotADigit) {
                if (chunk_size_ > (kLargestLength >> 4)) {
                    return Refuse(ResponseFault::ChunkSizeOverflow);
                }
                chunk_size_ = chunk_size_ * kHexBase + digit;
                chunk_digits_ = true;
                return ExchangeProgress::NeedMore;
            }
            if (!chunk_digits_ || (byte != kExtensionMark && !IsBlank(byte))) {
                return Refuse(ResponseFault::InvalidChunkSize);
            }
            phase_ = byte == kExtensionMark ? Phase::ChunkExtension : Phase::ChunkSizeBlank;
            return ExchangeProgress::NeedMore;
        case Phase::ChunkSizeBlank:
            if (byte != kExtensionMark && !IsBlank(byte)) {
                return Refuse(ResponseFault::InvalidChunkSize);
            }
            phase_ = byte == kExtensionMark ? Phase::ChunkExtension : Phase::ChunkSizeBlank;
            return ExchangeProgress::NeedMore;
        default:
            // An extension's names and values: read past, never kept.
            return ExchangeProgress::NeedMore;
    }
}

ExchangeProgress ExchangeResponseReader::ChunkSizeEnd() noexcept {
    if (!chunk_digits_) {
        return Refuse(ResponseFault::InvalidChunkSize);
    }
    const std::uint64_t size = chunk_size_;
    chunk_size_ = 0;
    chunk_digits_ = false;
    chunk_line_bytes_ = 0;
    if (size == 0) {
        phase_ = Phase::Trailer;
        return ExchangeProgress::NeedMore;
    }
    // Refused on the size, before any of the chunk's bytes is stored.
    if (size > max_body_bytes_ - body_bytes_) {
        return Refuse(ResponseFault::BodyTooLarge);
    }
    remaining_ = size;
    phase_ = Phase::ChunkData;
    return ExchangeProgress::NeedMore;
}

// The trailer lines are judged as header lines, as they come, and not kept: the caller has the
// head, and nothing in them changes the body.
ExchangeProgress ExchangeResponseReader::TrailerByte(char byte) noexcept {
    if (++trailer_bytes_ > head_area_.size()) {
        return Refuse(ResponseFault::TrailersTooLarge);
    }
    if (byte == '\0') {
        return Refuse(ResponseFault::NulInHead);
    }
    return LineByteTo(byte, &ExchangeResponseReader::TrailerLineEnd,
                      &ExchangeResponseReader::TrailerLineOther);
}

ExchangeProgress ExchangeResponseReader::TrailerLineEnd() noexcept {
    if (trailer_line_bytes_ == 0) {
        return Finish();
    }
    const bool without_colon = trailer_in_name_;
    trailer_line_bytes_ = 0;
    trailer_in_name_ = false;
    return without_colon ? Refuse(ResponseFault::MalformedHeaderLine) : ExchangeProgress::NeedMore;
}

ExchangeProgress ExchangeResponseReader::TrailerLineOther(char byte) noexcept {
    if (trailer_line_bytes_++ == 0) {
        if (IsBlank(byte)) {
            return Refuse(ResponseFault::HeaderFolding);
        }
        trailer_in_name_ = true;
        // An empty name.
        if (byte == kHeaderColon) {
            return Refuse(ResponseFault::MalformedHeaderLine);
        }
    }
    if (trailer_in_name_ && byte == kHeaderColon) {
        trailer_in_name_ = false;
    } else if (trailer_in_name_ && !IsTokenCharacter(byte)) {
        return Refuse(ResponseFault::MalformedHeaderLine);
    }
    return ExchangeProgress::NeedMore;
}

ExchangeProgress ExchangeResponseReader::Finish() noexcept {
    phase_ = Phase::Over;
    outcome_ = ExchangeProgress::Finished;
    return outcome_;
}

ExchangeProgress ExchangeResponseReader::Refuse(ResponseFault fault) noexcept {
    phase_ = Phase::Over;
    outcome_ = ExchangeProgress::Refused;
    fault_ = fault;
    return outcome_;
}

std::size_t GrownBodyCapacity(std::size_t capacity, std::size_t held, std::size_t adding, std::size_t first,
                              std::size_t limit) noexcept {
    if (held > limit || adding > limit - held) {
        return 0;
    }
    const std::size_t needed = held + adding;
    std::size_t grown = capacity < first ? first : capacity;
    if (grown == 0) {
        grown = needed;  // no first size: exactly what is needed, then doubled from there
    }
    while (grown < needed) {
        grown = grown > limit / 2 ? limit : grown * 2;
    }
    return grown < limit ? grown : limit;
}

}  // namespace kelpa::web
