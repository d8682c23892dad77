// The benchmark's groups of rows. Each loads the deliverable it measures, measures, and adds
// its rows to the table (or says why a row could not be measured).
#pragma once

#include "exports.h"
#include "test_peer.h"
#include "side_by_side.h"
#include "table.h"

namespace kelpa::bench {

// The pace of each group: a full run, or a smoke run of a second or two that only shows the
// benchmark works.
struct Paces {
    Pace calls;     // rule and variable calls, microseconds or less each
    Pace requests;  // web requests, each a connection
    Pace curl;      // curl runs, each fetching a batch's documents
};

// An entry rule against a function of the benchmark's own with the same parameters that only
// takes and releases a critical section.
void MeasureRuleCalls(const Pace& pace, Table& table);

// The variable exports against the registry calls they cannot avoid.
void MeasureVariableCalls(const Pace& pace, Table& table);

// The store's queries and atomic add against the plain registry calls doing the same work.
void MeasureStoreQueryCalls(const Pace& pace, Table& table);

#ifdef _WIN32
// Started by the other edition's benchmark with this argument: adds to the benchmark's count until
// that benchmark says stop, so that its add is timed while another process of the other edition
// contends for the same lock.
inline constexpr char kContendArgument[] = "--contend-adds";
void MeasureAddAgainstTheOtherEdition(const Pace& pace, Table& table, decltype(&KelpaAddInteger) add_integer);
int ContendWithAdds();
#endif

// PeltoWebRequest against the same request written with one send, and natively against curl.
void MeasureWebRequests(const Paces& paces, Table& table);

// The plain document server's loopback address, not 127.0.0.1: the test peers of a test run on the
// same machine listen on 127.0.0.1:80, and neither may take the port from the other.
inline constexpr char kServerAddress[] = "127.0.0.2";
// The loopback peer serving the documents of documents.h on kServerAddress's port 80.
test::PeerService DocumentService(test::PeerAcks acks);

#ifdef _WIN32
// tools/bench.sh names the TLS document server's dotted address (port 443) in this variable once
// the server listens, with a certificate for that address from an authority trusted in the prefix.
inline constexpr char kServerVariable[] = "KELPA_BENCH_TLS_SERVER";

// KelpaWebExchange GETs of 1 KiB and 1 MiB, plain and (with the TLS document server) over HTTPS,
// against WinHTTP making the same request in this process on a fresh connection.
void MeasureExchangeRequests(const Paces& paces, Table& table);

// PeltoWebRequest over HTTPS against WinHTTP, when tools/bench.sh runs a TLS document server
// (skipped with the reason otherwise).
void MeasureHttpsRequests(const Paces& paces, Table& table);
#endif

}  // namespace kelpa::bench
