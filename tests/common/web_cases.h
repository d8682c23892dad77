// The web client's responses, one table for every layer that reads them. A row is one response as
// a server sends it, what the response reader makes of it (and so what the web request returns and
// writes into the caller's buffer), and why. The rows are read:
//   - by the reader's unit test, cut at every position (response_reader_test.cpp);
//   - through the loopback peer by the acceptance suites of both platforms, each row with its own
//     sends and ending (web_request_test.cpp, and hostile_peer_test.cpp for the hostile rows);
//   - as the fuzz target's seeds: fuzz/corpus/response_reader/ holds one seed per row, checked
//     against the rows by the unit test.
// A new case is a new row; every layer takes it up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "test_peer.h"

namespace kelpa::test {

// What the reader makes of the whole response.
enum class Reading {
    Body,      // it finished: `body` is what the response buffer holds, NUL bytes included
    Failed,    // "403", "404" or "500" came in a header line before any line with "200"
    TooLarge,  // a body, a header line or a Content-Length text does not fit its buffer
};

// Whether the reading depends on where the receives cut the response.
enum class Cuts {
    DoNotMatter,         // every cut gives the row's reading
    EndWithHeaderChunk,  // a Content-Length of 0: the body is the rest of the chunk that holds the
                         // header's end, later chunks are not read; `body` is the whole rest
    AsGiven,             // a NUL in a header chunk drops the rest of that chunk: the row's chunks
                         // are the case, and TCP keeps no send boundaries, so no peer replays it
};

struct WebCase {
    const char* name = "";
    // The response, one string unless the row cuts it itself (cuts AsGiven, or the sends of a row
    // whose cuts do not matter).
    std::vector<std::string> chunks{};
    Reading reading = Reading::Body;
    std::string body{};
    const char* why = "";
    Cuts cuts = Cuts::DoNotMatter;

    // How the peer replays it.
    PeerEnding ending = PeerEnding::Close;
    std::size_t send_bytes = 0;  // the response in sends of this many bytes; 0: a send per chunk
    bool drip = false;           // one byte per send, each on its own
    // The peer leaves the last two bytes of the request (the GET's closing line end) unread, so
    // that its close becomes a reset, as some servers' do.
    bool request_end_unread = false;
    bool hostile = false;  // replayed by the hostile-peer test rather than with the other responses
};

void PrintTo(const WebCase& row, std::ostream* out);

const std::vector<WebCase>& WebCases();
// The rows a peer can replay: with `hostile`, the hostile ones, else the others.
std::vector<WebCase> PeerCases(bool hostile);

// The response's bytes: the chunks joined.
std::string ResponseOf(const WebCase& row);
// The text the web request copies into the caller's buffer: the body up to its first NUL, or
// nothing when the reading failed. Its length is the request's result; an empty text gives 0 and
// leaves the buffer unwritten.
std::string CallerTextOf(const WebCase& row);
// The peer's send calls for the row.
std::vector<std::string> PeerSendsOf(const WebCase& row);

// The row as an input of the response reader's fuzz target: a control byte (the number of cuts in
// its low four bits, a repeat choice in the next two), two bytes per cut, then the response, or
// the part that repeated makes it. Empty when it stays longer than kLargestFuzzSeedBytes.
std::string FuzzSeedOf(const WebCase& row);
// The longest input tools/fuzz.sh gives the response reader's target (its -max_len).
inline constexpr std::size_t kLargestFuzzSeedBytes = 70000;

// A body of `size` bytes (at least 2), its ends marked so that a cut at either shows.
std::string LongBody(std::size_t size);

// A simple successful answer carrying `body`.
std::string OkResponse(const std::string& body);

}  // namespace kelpa::test
