#include "tls_records.h"

#include <cstring>
#include <limits>

namespace kelpa::web {
namespace {

// DecryptMessage takes the record in the first buffer and gives back, in the four, its header,
// its plaintext, its trailer and the bytes after it.
constexpr unsigned long kDecryptBuffers = 4;
// EncryptMessage takes the header's, the plaintext's and the trailer's place, and one spare.
constexpr unsigned long kEncryptBuffers = 4;

SecBuffer* FindBuffer(std::span<SecBuffer> buffers, unsigned long type) noexcept {
    for (SecBuffer& buffer : buffers) {
        if (buffer.BufferType == type) {
            return &buffer;
        }
    }
    return nullptr;
}

}  // namespace

DecryptStep RecordReader::Next() noexcept {
    if (plaintext_out_) {
        plaintext_out_ = false;
        input_.KeepLast(rest_after_plaintext_);
    }
    for (;;) {
        if (input_.Empty()) {
            return {Decrypted::NeedMore, {}};
        }
        SecBuffer buffers[kDecryptBuffers] = {
            {static_cast<unsigned long>(input_.Size()), SECBUFFER_DATA, input_.Data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc description{SECBUFFER_VERSION, kDecryptBuffers, buffers};
        const SECURITY_STATUS status = DecryptMessage(context_, &description, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            // A record longer than the input can hold would never be whole.
            return {input_.Full() ? Decrypted::Failed : Decrypted::NeedMore, {}};
        }
        if (status == SEC_I_CONTEXT_EXPIRED) {
            return {Decrypted::Closed, {}};
        }
        const SecBuffer* extra = FindBuffer(buffers, SECBUFFER_EXTRA);
        const std::size_t rest = extra != nullptr ? extra->cbBuffer : 0;
        if (status == SEC_I_RENEGOTIATE) {
            // The handshake step takes what came after the record that asked for it.
            input_.KeepLast(rest);
            return {Decrypted::Renegotiate, {}};
        }
        if (status != SEC_E_OK) {
            return {Decrypted::Failed, {}};
        }
        if (rest >= input_.Size()) {
            // The package took nothing, and would take nothing again.
            return {Decrypted::Failed, {}};
        }
        const SecBuffer* data = FindBuffer(buffers, SECBUFFER_DATA);
        if (data != nullptr && data->cbBuffer > 0) {
            // Decrypted in place: the plaintext lies inside the record it came from.
            const char* begin = static_cast<const char*>(data->pvBuffer);
            const char* const end_of_record = input_.Data() + (input_.Size() - rest);
            if (begin < input_.Data() || begin > end_of_record ||
                data->cbBuffer > static_cast<std::size_t>(end_of_record - begin)) {
                return {Decrypted::Failed, {}};
            }
            plaintext_out_ = true;
            rest_after_plaintext_ = rest;
            return {Decrypted::Data, std::string_view(begin, data->cbBuffer)};
        }
        // A record without plaintext: read on.
        input_.KeepLast(rest);
    }
}

bool QueryRecordSizes(CtxtHandle* context, RecordSizes& sizes) noexcept {
    SecPkgContext_StreamSizes stream{};
    if (QueryContextAttributesA(context, SECPKG_ATTR_STREAM_SIZES, &stream) != SEC_E_OK ||
        stream.cbMaximumMessage == 0) {
        return false;
    }
    sizes = RecordSizes{stream.cbHeader, stream.cbTrailer, stream.cbMaximumMessage};
    return true;
}

std::size_t EncryptedSizeLimit(const RecordSizes& sizes, std::size_t plaintext_size) noexcept {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::size_t records =
        plaintext_size / sizes.max_plaintext + (plaintext_size % sizes.max_plaintext != 0);
    const std::size_t per_record = sizes.header + sizes.trailer;
    if (per_record != 0 && records > (kMax - plaintext_size) / per_record) {
        return 0;
    }
    return plaintext_size + records * per_record;
}

std::size_t EncryptRecords(CtxtHandle* context, const RecordSizes& sizes, std::string_view plaintext,
                           std::span<char> out) noexcept {
    std::size_t written = 0;
    while (!plaintext.empty()) {
        const std::size_t piece =
            plaintext.size() < sizes.max_plaintext ? plaintext.size() : sizes.max_plaintext;
        if (out.size() - written < sizes.header + piece + sizes.trailer) {
            return 0;
        }
        char* const record = out.data() + written;
        std::memcpy(record + sizes.header, plaintext.data(), piece);
        SecBuffer buffers[kEncryptBuffers] = {
            {static_cast<unsigned long>(sizes.header), SECBUFFER_STREAM_HEADER, record},
            {static_cast<unsigned long>(piece), SECBUFFER_DATA, record + sizes.header},
            {static_cast<unsigned long>(sizes.trailer), SECBUFFER_STREAM_TRAILER,
             record + sizes.header + piece},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc description{SECBUFFER_VERSION, kEncryptBuffers, buffers};
        if (EncryptMessage(context, 0, &description, 0) != SEC_E_OK) {
            return 0;
        }
        // The trailer may come out shorter than its room; the next record follows at once.
        const std::size_t length =
            std::size_t{buffers[0].cbBuffer} + buffers[1].cbBuffer + buffers[2].cbBuffer;
        if (length > sizes.header + piece + sizes.trailer) {
            return 0;
        }
        written += length;
        plaintext.remove_prefix(piece);
    }
    return written;
}

}  // namespace kelpa::web
