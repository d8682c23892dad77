// Reading what the cross objdump prints about a Windows image (--file-headers --private-headers
// --section-headers): its format and machine, whether it is a DLL, the section table, the export table
// and the DLLs named by the import table. Pure: the text comes in, nothing is run here.
//
// objdump reports a file it cannot read in full (a truncated or corrupt image) on its error output and
// then lists what it could, exiting with 0; the caller hands over both outputs together, and such a
// diagnostic, or a directory the header names but objdump did not decode, is an error here, so that a
// damaged file never passes as an image with nothing in its tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::test::image {

struct Section {
    std::string name;  // as objdump prints it: a stripped image keeps only the first eight characters
    std::uint64_t address = 0;  // where it is loaded, image base included
    std::uint64_t size = 0;
    std::uint64_t file_offset = 0;
    bool code = false;

    bool Contains(std::uint64_t at) const { return at >= address && at - address < size; }
    bool operator==(const Section&) const = default;
};

// One used slot of the export address table.
struct ExportSlot {
    std::uint32_t ordinal = 0;  // the ordinal a caller asks for: the table's base plus the slot
    std::uint32_t rva = 0;
    std::vector<std::string> names;  // empty when the slot is exported by ordinal alone
    std::string forwarder;           // "dll.name" when the slot forwards to another DLL's export

    bool operator==(const ExportSlot&) const = default;
};

struct ImageFacts {
    std::string file_format;   // "pei-i386", "pei-x86-64"
    std::string architecture;  // "i386", "i386:x86-64"
    bool pe32_plus = false;    // the optional header is the wider 64-bit one
    bool dll = false;          // the DLL bit of the file header's characteristics
    std::uint64_t image_base = 0;
    std::vector<Section> sections;

    bool has_export_table = false;
    std::string export_dll_name;
    std::vector<ExportSlot> exports;  // in slot order

    std::vector<std::string> imported_dlls;  // as the import table spells them
    // objdump shows the delay-load import directory's place in the header but does not decode it,
    // so the DLLs it names cannot be listed; only whether there is one.
    bool has_delay_imports = false;

    const Section* SectionAt(std::uint64_t address) const;
    bool operator==(const ImageFacts&) const = default;
};

// Exactly one of the two is set.
struct ParseOutcome {
    std::optional<ImageFacts> facts;
    std::string error;
};

ParseOutcome ParseImageListing(std::string_view listing);

}  // namespace kelpa::test::image
