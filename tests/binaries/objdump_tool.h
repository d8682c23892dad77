// Runs the cross objdumps (installed with the cross compilers) on a shipping DLL and hands back what
// they printed: the 32-bit one for code, the 64-bit one, which reads the images of both editions, for
// the headers and tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kelpa::test::objdump {

struct ToolOutput {
    std::string text;
    std::string failure;  // empty when the tool ran and exited with 0
};

// The instructions in [begin, end), addresses in the loaded image, AT&T syntax, no raw bytes.
ToolOutput Disassemble(const std::filesystem::path& file, std::uint64_t begin, std::uint64_t end);

// The unwind table (.eh_frame) as objdump decodes it: one FDE, with its address range, per function.
ToolOutput UnwindTable(const std::filesystem::path& file);

// The file header, the image's own headers with its export and import tables decoded, and the section
// table (--file-headers --private-headers --section-headers), of an image of either edition.
ToolOutput ImageHeaders(const std::filesystem::path& file);

}  // namespace kelpa::test::objdump
