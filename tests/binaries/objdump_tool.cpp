// The objdump runs, through popen.
#include "objdump_tool.h"

#include <sys/wait.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

namespace kelpa::test::objdump {
namespace {

// Read size of one pass over the tool's output.
constexpr std::size_t kReadChunk = 4096;
// How much of a failed run's output a message repeats.
constexpr std::size_t kFailureExcerpt = 2000;

// Wraps the word in single quotes so the shell passes it on unchanged, spaces and `$` included.
// Each embedded quote becomes `'\''`, which closes the quote, adds an escaped quote and reopens
// it; for example, it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// to_chars writes lowercase hex without padding after the "0x". Sixteen digits cover any 64-bit
// value, so the buffer is never too short; for example, 0x66501000 gives "0x66501000".
std::string Address(std::uint64_t value) {
    char text[2 + 16] = {'0', 'x'};
    return std::string(text, std::to_chars(text + 2, text + sizeof(text), value, 16).ptr);
}

// Deleter for the unique_ptr below, so the pipe is closed on any way out of Run that does not
// release it first.
struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

ToolOutput Run(const std::string& tool, const std::vector<std::string>& arguments) {
    std::string command = ShellQuoted(tool);
    for (const std::string& argument : arguments) {
        command += " " + ShellQuoted(argument);
    }
    // stderr is folded into the text, so objdump's own error messages come back together with its
    // listing.
    command += " 2>&1";

    ToolOutput output;
    FILE* raw = popen(command.c_str(), "r");
    if (raw == nullptr) {
        output.failure = "could not start: " + command;
        return output;
    }
    std::unique_ptr<FILE, PipeCloser> pipe(raw);
    char chunk[kReadChunk];
    std::size_t got = 0;
    // fread returns 0 at the end of the output or on a read error; either one ends the loop.
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe.get())) > 0) {
        output.text.append(chunk, got);
    }
    // The pipe is released before pclose so the deleter does not close it a second time. A status
    // of -1, a run ended by a signal and a nonzero exit all count as failure; the text read so far
    // is kept either way.
    const int status = pclose(pipe.release());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        output.failure = command + " failed (status " + std::to_string(status) +
                         "): " + output.text.substr(0, kFailureExcerpt);
    }
    return output;
}

}  // namespace

ToolOutput Disassemble(const std::string& objdump, const std::filesystem::path& file, std::uint64_t begin,
                       std::uint64_t end) {
    // Runs of zero bytes are listed as instructions too, rather than skipped as "...".
    return Run(objdump,
               {"--disassemble", "--disassemble-zeroes", "--no-show-raw-insn",
                "--start-address=" + Address(begin), "--stop-address=" + Address(end), file.string()});
}

ToolOutput UnwindTable(const std::string& objdump, const std::filesystem::path& file) {
    return Run(objdump, {"--dwarf=frames", file.string()});
}

ToolOutput ImageHeaders(const std::string& objdump, const std::filesystem::path& file) {
    return Run(objdump, {"--file-headers", "--private-headers", "--section-headers", file.string()});
}

}  // namespace kelpa::test::objdump
