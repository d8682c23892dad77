// The three documents the benchmark's servers serve, plain and over TLS (tls_document_server.py
// makes the same bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "caller_sizes.h"

namespace kelpa::bench {

// 1 KiB, and the largest body the web client returns whole: the caller's body buffer less its NUL.
constexpr std::size_t kSmallDocumentBytes = 1024;
constexpr std::size_t kLargeDocumentBytes = contract::kBodyBufferBytes - 1;
constexpr char kSmallDocumentPath[] = "/doc1k";
constexpr char kLargeDocumentPath[] = "/doc64k";
// A megabyte, for the general exchange, which returns bodies of any size up to its bound.
constexpr std::size_t kMegabyteDocumentBytes = std::size_t{1} << 20;
constexpr char kMegabyteDocumentPath[] = "/doc1m";

// A document as a row measures it: its label, its path (also as WinHTTP takes it) and its body.
struct ServedDocument {
    const char* label;
    const char* path;
    const wchar_t* wide_path;
    std::string body;
};

// The body served at `path` ("/doc1k", "/doc64k" or "/doc1m"); empty for any other path.
inline std::string DocumentBody(std::string_view path) {
    std::size_t size = 0;
    if (path == kSmallDocumentPath) {
        size = kSmallDocumentBytes;
    } else if (path == kLargeDocumentPath) {
        size = kLargeDocumentBytes;
    } else if (path == kMegabyteDocumentPath) {
        size = kMegabyteDocumentBytes;
    }
    // Lines of printable text: no NUL, which would cut the body short in the caller's buffer.
    std::string body(size, ' ');
    for (std::size_t at = 0; at < size; ++at) {
        body[at] = at % 64 == 63 ? '\n' : static_cast<char>('a' + at % 26);
    }
    return body;
}

}  // namespace kelpa::bench
