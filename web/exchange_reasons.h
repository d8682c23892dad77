// The reason a caller of the general exchange reads (KelpaLastWebError) for each refusal of the
// request composer and of the response reader: the address, the header lines or the request
// refused before connecting; a response that is no valid HTTP, one past a bound, one cut short.
#pragma once

#include "exchange_request.h"
#include "exchange_response.h"
#include "web_outcome.h"

namespace kelpa::web {

// Each request fault maps to one of three refusals, all raised before any connection opens: faults
// in the address and path give kAddressRefused, faults in the caller's header text give
// kHeadersRefused, and the method and size faults give kRequestRefused; None maps to kSucceeded.
inline frame::WebReason ReasonOfRequestFault(RequestFault fault) noexcept {
    using frame::WebReason;
    switch (fault) {
        case RequestFault::None:
            return WebReason::kSucceeded;
        case RequestFault::BadPort:
        case RequestFault::HostNotSendable:
        case RequestFault::HostTooLong:
        case RequestFault::TargetNotSendable:
            return WebReason::kAddressRefused;
        case RequestFault::BareLineBreak:
        case RequestFault::NulInHeaders:
        case RequestFault::HeaderLineWithoutColon:
        case RequestFault::HeaderNameNotToken:
        case RequestFault::ControlInHeaderValue:
        case RequestFault::ReservedHeader:
            return WebReason::kHeadersRefused;
        // These break out to the return below, as does any value outside the enumeration.
        case RequestFault::UnknownMethod:
        case RequestFault::HeadTooLarge:
        case RequestFault::BodyTooLarge:
            break;
    }
    return WebReason::kRequestRefused;
}

// Each response fault maps to a reason: the connection ending with nothing received, a response
// cut short, one past a bound, a body the store would not take, and otherwise a malformed
// response.
inline frame::WebReason ReasonOfResponseFault(ResponseFault fault) noexcept {
    using frame::WebReason;
    switch (fault) {
        case ResponseFault::None:
            return WebReason::kSucceeded;
        // The reader reports this only when the connection ended before any byte arrived.
        case ResponseFault::NoResponse:
            return WebReason::kConnectionBroken;
        case ResponseFault::EndedInHead:
        case ResponseFault::BodyEndedEarly:
        case ResponseFault::ChunkedBodyEndedEarly:
            return WebReason::kResponseCut;
        // Numbers too large to hold count as past a bound: a Content-Length or chunk size that
        // would overflow 64 bits.
        case ResponseFault::HeadTooLarge:
        case ResponseFault::ContentLengthOverflow:
        case ResponseFault::BodyTooLarge:
        case ResponseFault::ChunkSizeOverflow:
        case ResponseFault::ChunkLineTooLong:
        case ResponseFault::TrailersTooLarge:
            return WebReason::kResponseTooLarge;
        // The body store refused to reserve or append the bytes.
        case ResponseFault::BodyNotStored:
            return WebReason::kOutOfMemory;
        // Every fault of HTTP syntax or framing, including a 101 response, breaks out to
        // kMalformedResponse.
        case ResponseFault::NotHttp:
        case ResponseFault::MalformedStatusLine:
        case ResponseFault::SwitchingProtocols:
        case ResponseFault::BareCarriageReturn:
        case ResponseFault::NulInHead:
        case ResponseFault::HeaderFolding:
        case ResponseFault::MalformedHeaderLine:
        case ResponseFault::InvalidContentLength:
        case ResponseFault::DuplicateContentLength:
        case ResponseFault::ConflictingContentLength:
        case ResponseFault::LengthWithTransferCoding:
        case ResponseFault::UnsupportedTransferCoding:
        case ResponseFault::InvalidChunkSize:
        case ResponseFault::ChunkNotTerminated:
            break;
    }
    return WebReason::kMalformedResponse;
}

}  // namespace kelpa::web
