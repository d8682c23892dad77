#include "tls_session.h"

#include "certificate_check.h"
#include "socket_io.h"
#include "tls_handshake.h"
#include "tls_records.h"

namespace kelpa::web {
namespace {

std::span<char, kTlsInputBytes> AreaOf(const platform::UniqueHeapBlock& block) noexcept {
    return std::span<char, kTlsInputBytes>(static_cast<char*>(block.get()), kTlsInputBytes);
}

// Receives more of what the server sends into `input`; false when nothing more can come.
bool ReceiveMore(SOCKET socket, TlsInput& input, ReceiveEnd& end, ExchangeClock& clock) noexcept {
    if (input.Full()) {
        end = ReceiveEnd::Closed;
        return false;
    }
    const Received received = ReceiveSome(socket, input.Space(), clock);
    end = received.end;
    if (received.end != ReceiveEnd::Data) {
        return false;
    }
    input.Received(received.count);
    return true;
}

// Sends what a handshake step gave: its token, then its alert. A failed send shows itself when
// the next receive finds the connection closed.
void SendOutput(SOCKET socket, HandshakeOutput& output) noexcept {
    if (output.token && output.token_size > 0) {
        SendWhole(socket, std::string_view(static_cast<const char*>(output.token.get()), output.token_size));
    }
    if (output.alert && output.alert_size > 0) {
        SendWhole(socket, std::string_view(static_cast<const char*>(output.alert.get()), output.alert_size));
    }
    output.token.reset();
    output.alert.reset();
}

// Takes the handshake from the step that gave `progress` and `output` to its end, receiving what
// the steps need within `clock`'s bounds. kSucceeded with the input holding what came after the
// last message, or why not.
WebReason TakeSteps(SOCKET socket, Handshake& handshake, HandshakeProgress progress, HandshakeOutput& output,
                    TlsInput& input, ExchangeClock& clock) noexcept {
    for (;;) {
        SendOutput(socket, output);
        if (progress == HandshakeProgress::Done) {
            return WebReason::kSucceeded;
        }
        ReceiveEnd end = ReceiveEnd::Data;
        if (progress == HandshakeProgress::Failed ||
            (progress == HandshakeProgress::NeedInput && !ReceiveMore(socket, input, end, clock))) {
            if (end == ReceiveEnd::TimedOut || end == ReceiveEnd::DeadlinePassed) {
                return ReasonOfStall(end);
            }
            // A server that speaks only an older protocol answers the client's first message with
            // its alert or an older ServerHello, whatever the package then reports.
            return AnswersWithAnOlderProtocol(std::string_view(input.Data(), input.Size()))
                       ? WebReason::kProtocolTooOld
                       : WebReason::kTlsHandshakeFailed;
        }
        progress = handshake.Continue(input, output);
    }
}

}  // namespace

WebReason TlsSession::Start(SOCKET socket, const char* host_name, ExchangeClock& clock) noexcept {
    host_name_ = host_name;
    // The input area outlives the handshake: the first records may arrive with its last message.
    input_area_.reset(HeapAlloc(GetProcessHeap(), 0, kTlsInputBytes));
    if (!input_area_) {
        return WebReason::kOutOfMemory;
    }
    if (!AcquireClientCredentials(credentials_)) {
        return WebReason::kTlsHandshakeFailed;
    }
    const WebReason handshake = Handshake(socket, host_name, clock);
    if (handshake != WebReason::kSucceeded) {
        return handshake;
    }
    return CheckServer(clock);
}

WebReason TlsSession::CheckServer(ExchangeClock& clock) noexcept {
    if (!NegotiatedTls12OrLater(context_.get())) {
        return WebReason::kProtocolTooOld;
    }
    // At least a millisecond: 0 would ask for the system's default.
    const DWORD left = clock.ExchangeDeadline().Remaining() + 1;
    return VerifyServerCertificate(context_.get(), host_name_,
                                   left < kChainRetrievalTimeoutMs ? left : kChainRetrievalTimeoutMs);
}

WebReason TlsSession::Handshake(SOCKET socket, const char* host_name, ExchangeClock& clock) noexcept {
    TlsInput input(AreaOf(input_area_));
    web::Handshake handshake(credentials_, context_, host_name);
    HandshakeOutput output;
    const HandshakeProgress first = handshake.Start(output);
    const WebReason reason = TakeSteps(socket, handshake, first, output, input, clock);
    input.Compact();  // where the inputs of the response look for them
    input_held_ = reason == WebReason::kSucceeded ? input.Size() : 0;
    return reason;
}

ResponseOutcome TlsSession::AnswerLaterHandshake(SOCKET socket, TlsInput& input,
                                                 ExchangeClock& clock) noexcept {
    web::Handshake handshake(credentials_, context_, host_name_);
    HandshakeOutput output;
    const HandshakeProgress first = handshake.Continue(input, output);
    // A message the step takes at once (a session ticket) changes nothing the client checked; one
    // that starts a new handshake may end with another certificate, checked as the first was.
    const bool new_handshake = first != HandshakeProgress::Done;
    const WebReason reason = TakeSteps(socket, handshake, first, output, input, clock);
    if (reason == WebReason::kServerStalled || reason == WebReason::kExchangeTooLong) {
        return {ResponseEnd::Failed, reason};
    }
    if (reason != WebReason::kSucceeded) {
        return {ResponseEnd::Broken, WebReason::kConnectionBroken};
    }
    const WebReason checked = new_handshake ? CheckServer(clock) : WebReason::kSucceeded;
    return {checked == WebReason::kSucceeded ? ResponseEnd::Body : ResponseEnd::Broken, checked};
}

void TlsSession::Send(SOCKET socket, std::string_view request) noexcept {
    RecordSizes sizes{};
    if (!QueryRecordSizes(context_.get(), sizes)) {
        return;  // nothing sent: the server answers nothing, or closes
    }
    const std::size_t limit = EncryptedSizeLimit(sizes, request.size());
    if (limit == 0) {
        return;
    }
    const platform::UniqueHeapBlock wire(HeapAlloc(GetProcessHeap(), 0, limit));
    if (!wire) {
        return;
    }
    const std::size_t length = EncryptRecords(context_.get(), sizes, request,
                                              std::span<char>(static_cast<char*>(wire.get()), limit));
    SendWhole(socket, std::string_view(static_cast<const char*>(wire.get()), length));
}

ResponseOutcome TlsSession::Receive(SOCKET socket, ResponseReader& reader, ExchangeClock& clock) noexcept {
    TlsInput input(AreaOf(input_area_));
    input.Received(input_held_);
    RecordReader records(context_.get(), input);
    for (;;) {
        const DecryptStep step = records.Next();
        switch (step.what) {
            case Decrypted::Data: {
                // The reader sees the plaintext as it sees a plain response: in receives of at
                // most 1024 bytes.
                std::string_view rest = step.plaintext;
                while (!rest.empty()) {
                    const std::size_t piece =
                        rest.size() < kReceiveChunkBytes ? rest.size() : kReceiveChunkBytes;
                    const ReadProgress progress = reader.Feed(rest.data(), piece);
                    if (progress != ReadProgress::NeedMore) {
                        return OutcomeOfReading(progress, ReceiveEnd::Data);
                    }
                    rest.remove_prefix(piece);
                }
                break;
            }
            case Decrypted::NeedMore: {
                ReceiveEnd end = ReceiveEnd::Data;
                if (ReceiveMore(socket, input, end, clock)) {
                    break;
                }
                if (end == ReceiveEnd::TimedOut || end == ReceiveEnd::DeadlinePassed) {
                    return {ResponseEnd::Failed, ReasonOfStall(end)};
                }
                // The end of the connection ends the response, as for HTTP, with or without the
                // server's close_notify; a record cut by it is no end but a broken connection.
                if (!input.Empty()) {
                    return {ResponseEnd::Broken, WebReason::kConnectionBroken};
                }
                return OutcomeOfReading(reader.EndOfResponse(), end);
            }
            case Decrypted::Closed:
                return OutcomeOfReading(reader.EndOfResponse(), ReceiveEnd::Closed);
            case Decrypted::Renegotiate: {
                // Bounded as every receive of the exchange is; the response reads on after it.
                const ResponseOutcome answered = AnswerLaterHandshake(socket, input, clock);
                if (answered.reason != WebReason::kSucceeded) {
                    return answered;
                }
                break;
            }
            case Decrypted::Failed:
                return {ResponseEnd::Broken, WebReason::kConnectionBroken};
        }
    }
}

ReceivedBytes TlsSession::ReceiveNext(SOCKET socket, ExchangeClock& clock) noexcept {
    if (!exchange_records_) {
        exchange_input_.emplace(AreaOf(input_area_));
        exchange_input_->Received(input_held_);
        exchange_records_.emplace(context_.get(), *exchange_input_);
    }
    for (;;) {
        const DecryptStep step = exchange_records_->Next();
        if (step.what == Decrypted::Data) {
            return {ReceiveEnd::Data, step.plaintext};
        }
        if (step.what == Decrypted::Closed) {
            return {ReceiveEnd::Closed, {}};
        }
        if (step.what == Decrypted::Failed) {
            return {ReceiveEnd::Reset, {}};
        }
        if (step.what == Decrypted::Renegotiate) {
            // Answered as for the specified request (a TLS 1.3 session ticket, a renegotiation),
            // and the body reads on. A stall keeps its reason; any other failure there breaks the
            // connection, with the reason Receive gives it (a new certificate's own, if refused).
            const ResponseOutcome answered = AnswerLaterHandshake(socket, *exchange_input_, clock);
            if (answered.reason == WebReason::kServerStalled) {
                return {ReceiveEnd::TimedOut, {}};
            }
            if (answered.reason == WebReason::kExchangeTooLong) {
                return {ReceiveEnd::DeadlinePassed, {}};
            }
            if (answered.reason != WebReason::kSucceeded) {
                reset_reason_ = answered.reason;
                return {ReceiveEnd::Reset, {}};
            }
        } else {
            ReceiveEnd end = ReceiveEnd::Data;
            if (!ReceiveMore(socket, *exchange_input_, end, clock)) {
                // A record cut by the close is no end but a broken connection.
                return {end == ReceiveEnd::Closed && !exchange_input_->Empty() ? ReceiveEnd::Reset : end, {}};
            }
        }
    }
}

}  // namespace kelpa::web
