// Fuzz target of the TLS record layer and the handshake steps, through the stand-in security
// package: the server's bytes (the handshake's answer, then records) arrive in receives cut where
// the input says, the plaintext goes to the response reader in pieces of at most 1024 bytes as the
// connection feeds it, and the outcome must not depend on the cuts: the same bytes given in
// receives as large as the input can take give the same plaintext and the same end.
//
// Input: a control byte (the number of cuts in its low four bits), two bytes per cut (a receive's
// size, big-endian, at least 1), then the server's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cut_input.h"
#include "response_reader.h"
#include "tls_handshake.h"
#include "tls_input.h"
#include "tls_records.h"
#include "unique_handle.h"
#include "win32_api.h"

namespace {

using namespace kelpa::web;

constexpr char kHostName[] = "fuzz.test";

enum class End { HandshakeFailed, NeedMore, Closed, Failed, ReaderDone };

struct Outcome {
    End end;
    std::string plaintext;
    bool operator==(const Outcome&) const = default;
};

// Receives of the given sizes, each at most what the input has room for; after the cuts, as much
// as fits.
class Receives {
public:
    Receives(std::string_view bytes, std::vector<std::size_t> cuts) : bytes_(bytes), cuts_(std::move(cuts)) {}

    bool Give(TlsInput& input) {
        if (bytes_.empty() || input.Full()) {
            return false;
        }
        std::size_t size = next_ < cuts_.size() ? cuts_[next_++] : bytes_.size();
        std::span<char> space = input.Space();
        size = std::min({size, bytes_.size(), space.size()});
        std::copy(bytes_.begin(), bytes_.begin() + static_cast<long>(size), space.begin());
        input.Received(size);
        bytes_.remove_prefix(size);
        return true;
    }

private:
    std::string_view bytes_;
    std::vector<std::size_t> cuts_;
    std::size_t next_ = 0;
};

Outcome Run(std::string_view server, std::vector<std::size_t> cuts) {
    Outcome outcome{End::HandshakeFailed, {}};
    std::vector<char> area(kTlsInputBytes);
    TlsInput input(std::span<char, kTlsInputBytes>(area.data(), kTlsInputBytes));
    Receives receives(server, std::move(cuts));
    kelpa::platform::UniqueCredentials credentials;
    kelpa::platform::UniqueSecurityContext context;
    if (!AcquireClientCredentials(credentials)) {
        std::abort();
    }
    Handshake handshake(credentials, context, kHostName);
    HandshakeOutput output;
    // The steps from `progress` on, as the connection takes them: true once the handshake is done.
    const auto take_steps = [&](HandshakeProgress progress) {
        while (progress != HandshakeProgress::Done) {
            if (progress == HandshakeProgress::Failed) {
                return false;
            }
            if (progress == HandshakeProgress::NeedInput && !receives.Give(input)) {
                return false;
            }
            progress = handshake.Continue(input, output);
        }
        return true;
    };
    if (!take_steps(handshake.Start(output))) {
        return outcome;
    }
    std::vector<char> response(kResponseBufferBytes);
    ResponseReader reader(std::span<char, kResponseBufferBytes>(response.data(), kResponseBufferBytes));
    RecordReader records(context.get(), input);
    for (;;) {
        const DecryptStep step = records.Next();
        if (step.what == Decrypted::Data) {
            outcome.plaintext += step.plaintext;
            std::string_view rest = step.plaintext;
            while (!rest.empty()) {
                const std::size_t piece = std::min(rest.size(), kReceiveChunkBytes);
                if (reader.Feed(rest.data(), piece) != ReadProgress::NeedMore) {
                    // The connection would stop here; the layer is read on to the end regardless.
                    break;
                }
                rest.remove_prefix(piece);
            }
            continue;
        }
        if (step.what == Decrypted::NeedMore && receives.Give(input)) {
            continue;
        }
        // A handshake the server asks for later is taken as the first was, then read on.
        if (step.what == Decrypted::Renegotiate && take_steps(handshake.Continue(input, output))) {
            continue;
        }
        outcome.end = step.what == Decrypted::NeedMore ? End::NeedMore
                      : step.what == Decrypted::Closed ? End::Closed
                                                       : End::Failed;
        return outcome;
    }
}

// The outcome of the server's bytes does not depend on the receives they come in, and no security
// object is left open.
void CheckThatCutsDoNotMatter(const kelpa::fuzz::CutInput& input) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < input.CutCount(); ++at) {
        const std::size_t cut = input.Cut(at, kelpa::fuzz::CutOrder::kHighByteFirst);
        cuts.push_back(cut == 0 ? 1 : cut);
    }
    const std::string_view server = input.Rest();
    const Outcome cut = Run(server, cuts);
    const Outcome whole = Run(server, {});
    if (!(cut == whole)) {
        std::abort();
    }
    if (standin::OpenSecurityObjectCount() != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const std::optional<kelpa::fuzz::CutInput> input = kelpa::fuzz::CutInput::Read(data, size)) {
        CheckThatCutsDoNotMatter(*input);
    }
    return 0;
}
