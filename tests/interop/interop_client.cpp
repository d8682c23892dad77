// The web client's side of the interop run: loads a KELPA_BASE.dll, and for each cell of a plan
// makes the same request a given number of times, sorting each answer against the body the server
// was given to send. One process makes every cell of an edition, so that Wine starts once.
//
//   interop_client DLL PLAN_FILE
//
// Each line of PLAN_FILE is one cell, five fields separated by tabs, or six for the general exchange:
//   ADDRESS METHOD DATA_FILE BODY_FILE COUNT [STATUS]
// METHOD is PeltoWebRequest's method code (1, 2), or for KelpaWebExchange a method's name (GET,
// POST, HEAD, ...), DATA_FILE then the request's body (sent with "Content-Type: application/json"
// when not empty), BODY_FILE the body expected ("*": any body, for a server's own error page) and
// STATUS the status expected. An exchange is whole when it answered the body's length with that
// status and the body read back into a buffer of exactly that length is the expected one (nothing
// written past it), lost when it answered -1, and garbled otherwise.
// DATA_FILE holds the request's data (its bytes up to the first NUL are the string the library
// gets), BODY_FILE the body the server answers with. For each cell it prints one line:
//   whole=N lost=N garbled=N lengths=L1,L2,...
// where a response is whole when the call returned the body's length and the caller's buffer holds
// exactly the body and its NUL, lost when the call returned 0 for a body that is not empty, and
// garbled otherwise; `lengths` lists the distinct results of the garbled ones. For an empty body, 0
// is the whole answer. A cell whose files cannot be read prints "error=..." instead. Exit code 0
// when the plan was made, 2 on a usage or loading error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exports.h"
#include "unique_handle.h"

namespace {

// The caller buffer every web export requires (the export contract's room for it), and a guard
// after it that no call may touch.
constexpr std::size_t kCallerBufferBytes = kelpa::contract::BufferBytesOf("PeltoWebRequest");
constexpr std::size_t kGuardBytes = 4096;
constexpr char kPattern = '\x5A';
// No cell needs more: the run asks for 30 to a few hundred requests per cell.
constexpr long kMostRequests = 100000;

bool ReadFile(const char* path, std::string& contents) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

enum class Answer { Whole, Lost, Garbled };

Answer Sort(int result, const std::vector<char>& buffer, const std::string& body) {
    for (std::size_t at = kCallerBufferBytes; at < buffer.size(); ++at) {
        if (buffer[at] != kPattern) {
            return Answer::Garbled;  // written past the caller's buffer
        }
    }
    if (body.empty()) {
        return result == 0 ? Answer::Whole : Answer::Garbled;
    }
    if (result == 0) {
        return Answer::Lost;
    }
    const bool exact = result == static_cast<int>(body.size()) &&
                       std::memcmp(buffer.data(), body.data(), body.size()) == 0 &&
                       buffer[body.size()] == '\0';
    return exact ? Answer::Whole : Answer::Garbled;
}

}  // namespace

using WebRequest = decltype(&PeltoWebRequest);

// One cell's answers counted, and its line printed: the counts, and the distinct results of the
// garbled answers.
class CellTally {
public:
    void Count(Answer answer, int result) {
        switch (answer) {
            case Answer::Whole:
                ++whole_;
                break;
            case Answer::Lost:
                ++lost_;
                break;
            case Answer::Garbled:
                ++garbled_;
                garbled_lengths_.insert(result);
                break;
        }
    }

    void Print() const {
        std::string lengths;
        for (const int length : garbled_lengths_) {
            if (!lengths.empty()) {
                lengths += ',';
            }
            lengths += std::to_string(length);
        }
        std::printf("whole=%ld lost=%ld garbled=%ld lengths=%s\n", whole_, lost_, garbled_, lengths.c_str());
        std::fflush(stdout);
    }

private:
    long whole_ = 0;
    long lost_ = 0;
    long garbled_ = 0;
    std::set<int> garbled_lengths_;
};

// Makes one cell's requests and prints its line.
void RunCell(WebRequest web_request, const std::string& address, int method, const std::string& data,
             const std::string& body, long count) {
    CellTally tally;
    std::vector<char> buffer(kCallerBufferBytes + kGuardBytes);
    for (long request = 0; request < count; ++request) {
        std::fill(buffer.begin(), buffer.end(), kPattern);
        const int result = web_request(buffer.data(), address.c_str(), data.c_str(), method);
        tally.Count(Sort(result, buffer, body), result);
    }
    tally.Print();
}

using Exchange = decltype(&KelpaWebExchange);
using ExchangeResult = decltype(&KelpaWebExchangeResult);

// The body an exchange cell expects when it names none: any.
constexpr char kAnyBody[] = "*";

Answer SortExchange(ExchangeResult exchange_result, int result, int status, const std::string& body,
                    bool any_body, int expected_status) {
    if (result < 0) {
        return Answer::Lost;
    }
    if (status != expected_status || (!any_body && result != static_cast<int>(body.size()))) {
        return Answer::Garbled;
    }
    std::vector<char> read_back(static_cast<std::size_t>(result) + kGuardBytes, kPattern);
    if (exchange_result(read_back.data(), result, nullptr, 0) != result) {
        return Answer::Garbled;
    }
    for (std::size_t at = static_cast<std::size_t>(result); at < read_back.size(); ++at) {
        if (read_back[at] != kPattern) {
            return Answer::Garbled;
        }
    }
    return any_body || std::memcmp(read_back.data(), body.data(), body.size()) == 0 ? Answer::Whole
                                                                                    : Answer::Garbled;
}

void RunExchangeCell(Exchange exchange, ExchangeResult exchange_result, const std::string& address,
                     const std::string& method, const std::string& data, const std::string& body,
                     int expected_status, long count) {
    CellTally tally;
    const bool any_body = body == kAnyBody;
    const char* headers = data.empty() ? "" : "Content-Type: application/json";
    for (long request = 0; request < count; ++request) {
        int status = 0;
        const int result = exchange(method.c_str(), address.c_str(), headers, data.data(),
                                    static_cast<int>(data.size()), 0, &status);
        tally.Count(SortExchange(exchange_result, result, status, body, any_body, expected_status), result);
    }
    tally.Print();
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: interop_client DLL PLAN_FILE\n");
        return 2;
    }
    std::string plan;
    if (!ReadFile(argv[2], plan)) {
        std::fprintf(stderr, "interop_client: cannot read %s\n", argv[2]);
        return 2;
    }
    const kelpa::platform::UniqueLibrary library(LoadLibraryA(argv[1]));
    if (!library) {
        std::fprintf(stderr, "interop_client: cannot load %s (error %lu)\n", argv[1],
                     static_cast<unsigned long>(GetLastError()));
        return 2;
    }
    const auto web_request = reinterpret_cast<WebRequest>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), "PeltoWebRequest")));
    const auto exchange = reinterpret_cast<Exchange>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), "KelpaWebExchange")));
    const auto exchange_result = reinterpret_cast<ExchangeResult>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), "KelpaWebExchangeResult")));
    if (web_request == nullptr || exchange == nullptr || exchange_result == nullptr) {
        std::fprintf(stderr, "interop_client: %s lacks PeltoWebRequest or the exchange\n", argv[1]);
        return 2;
    }
    std::istringstream lines(plan);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address;
        std::string method;
        std::string data_path;
        std::string body_path;
        long count = 0;
        int status = 0;
        std::string data;
        std::string body;
        if (!std::getline(fields, address, '\t') || !std::getline(fields, method, '\t') ||
            !std::getline(fields, data_path, '\t') || !std::getline(fields, body_path, '\t') ||
            !(fields >> count) || count < 1 || count > kMostRequests || !ReadFile(data_path.c_str(), data) ||
            (body_path != kAnyBody && !ReadFile(body_path.c_str(), body))) {
            std::printf("error=the plan line cannot be read: %s\n", line.c_str());
            continue;
        }
        if (method == "1" || method == "2") {
            RunCell(web_request, address, method == "1" ? 1 : 2, data, body, count);
        } else if (fields >> status) {
            RunExchangeCell(exchange, exchange_result, address, method, data,
                            body_path == kAnyBody ? std::string(kAnyBody) : body, status, count);
        } else {
            std::printf("error=an exchange's plan line without its status: %s\n", line.c_str());
        }
    }
    return 0;
}
