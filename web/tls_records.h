// The TLS record layer over a security context that has finished its handshake: the records that
// arrived are decrypted in place from a TlsInput, whatever the receives cut them into (a record in
// several receives, several records in one), and a request is encrypted into as few records as
// fit. No socket here: the connection receives and sends, and a test or the fuzz target can drive
// the layer with any bytes through the native stand-in of the security package.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "tls_input.h"
#include "win32_api.h"

namespace kelpa::web {

enum class Decrypted {
    Data,         // `plaintext` holds the next decrypted bytes (never empty)
    NeedMore,     // no whole record is held: receive more into the input
    Closed,       // the server ended the TLS session (the package reports its context expired)
    Renegotiate,  // the server asks for a handshake step (a TLS 1.3 post-handshake message such
                  // as a session ticket, or a TLS 1.2 renegotiation): the input holds the bytes
                  // the package left for it; once it is done, read on
    Failed,       // a record that does not decrypt, or one larger than the input can hold
};

struct DecryptStep {
    Decrypted what;
    std::string_view plaintext;
};

class RecordReader {
public:
    // `context` and `input` are the caller's and outlive the reader.
    RecordReader(CtxtHandle* context, TlsInput& input) noexcept : context_(context), input_(input) {}

    // The plaintext of the next record the input holds. Its bytes lie in the input, valid until
    // the next call, which first gives the input the bytes after that record back. An empty
    // record (a server's close_notify, as some packages report it) is passed over.
    DecryptStep Next() noexcept;

private:
    CtxtHandle* context_;
    TlsInput& input_;
    // Bytes after the record whose plaintext was handed out, kept at the next call.
    std::size_t rest_after_plaintext_ = 0;
    bool plaintext_out_ = false;
};

// What the package adds to each record: fixed for a context once its handshake is done.
struct RecordSizes {
    std::size_t header;
    std::size_t trailer;
    std::size_t max_plaintext;
};

// The context's record sizes; false when the package gives none usable.
[[nodiscard]] bool QueryRecordSizes(CtxtHandle* context, RecordSizes& sizes) noexcept;

// The bytes the records of `plaintext_size` bytes can take at most, for the area of
// EncryptRecords; 0 when the count does not fit a size_t.
std::size_t EncryptedSizeLimit(const RecordSizes& sizes, std::size_t plaintext_size) noexcept;

// Encrypts `plaintext` into `out` (EncryptedSizeLimit bytes at least) as records of max_plaintext
// bytes each, the last one shorter, one after another. The bytes written, or 0 when the package
// refused (an empty plaintext also writes nothing).
std::size_t EncryptRecords(CtxtHandle* context, const RecordSizes& sizes, std::string_view plaintext,
                           std::span<char> out) noexcept;

}  // namespace kelpa::web
