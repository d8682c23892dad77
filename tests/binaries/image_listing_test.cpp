// The parser of objdump's image listings, on listings captured from objdump (trimmed of what is not read)
// and hand-edited variants of them: the exact facts of each, and the error for each listing that does not
// describe a whole image.
#include "image_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpa::test::image {

// Names a case's facts in test failures.
static void PrintTo(const ImageFacts& facts, std::ostream* out) {
    *out << facts.file_format << " / " << facts.architecture << (facts.pe32_plus ? " PE32+" : " PE32")
         << (facts.dll ? " DLL" : " not a DLL") << " base 0x" << std::hex << facts.image_base << std::dec
         << "\n";
    for (const Section& section : facts.sections) {
        *out << "  section " << section.name << " 0x" << std::hex << section.address << "+0x" << section.size
             << " @0x" << section.file_offset << std::dec << (section.code ? " code" : "") << "\n";
    }
    *out << "  exports of " << facts.export_dll_name << (facts.has_export_table ? "" : " (no table)") << ":";
    for (const ExportSlot& slot : facts.exports) {
        *out << " @" << slot.ordinal << "=0x" << std::hex << slot.rva << std::dec;
        for (const std::string& name : slot.names) {
            *out << " " << name;
        }
        if (!slot.forwarder.empty()) {
            *out << " -> " << slot.forwarder;
        }
    }
    *out << "\n  imports:";
    for (const std::string& dll : facts.imported_dlls) {
        *out << " " << dll;
    }
    *out << (facts.has_delay_imports ? " and a delay-load directory" : "");
}

namespace {

// A shipped 32-bit DLL.
constexpr std::string_view kWin32Capture = "shipped_win32.txt";

// The same DLL of the 64-bit edition, with the function table that only it has.
constexpr std::string_view kWin64Capture = "shipped_win64.txt";

// A 32-bit DLL linked for this test from a definition file: an ordinal base of 3, an unused slot, a slot
// exported by ordinal alone, two slots at one address, and a forwarder. Not stripped: its section names
// are not cut to eight characters.
constexpr std::string_view kForwarderCapture = "forwarder.txt";

// objdump on a 32-bit DLL cut off before its export and import tables: its messages, and what it could list.
constexpr std::string_view kTruncatedCapture = "truncated.txt";

// One text replacement; every occurrence is replaced, and there must be at least one.
struct Edit {
    std::string_view from;
    std::string_view to;
};

// The capture kept in the file of that name in tests/binaries/listings/, byte for byte.
std::string Capture(std::string_view file) {
    std::ifstream in(std::string(KELPA_LISTINGS_DIR "/") + std::string(file), std::ios::binary);
    EXPECT_TRUE(in) << "no capture " << file;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The capture in `capture_file` with `edits` made.
std::string Edited(std::string_view capture_file, const std::vector<Edit>& edits) {
    std::string text = Capture(capture_file);
    for (const Edit& edit : edits) {
        std::size_t at = text.find(edit.from);
        EXPECT_NE(at, std::string::npos) << "the capture has no " << edit.from;
        while (at != std::string::npos) {
            text.replace(at, edit.from.size(), edit.to);
            at = text.find(edit.from, at + edit.to.size());
        }
    }
    return text;
}

// The names of the shipped DLL's exports by their slot; its two editions differ only in the addresses.
constexpr std::string_view kShippedExportNames[] = {
    "PeltoDeleteKey",  "PeltoDeleteVar", "PeltoGetDouble", "PeltoSetDouble",  "PeltoGetInteger",
    "PeltoSetInteger", "PeltoGetString", "PeltoSetString", "PeltoWebRequest",
};

std::vector<ExportSlot> ShippedExports(const std::vector<std::uint32_t>& rvas) {
    std::vector<ExportSlot> slots;
    for (std::size_t slot = 0; slot < rvas.size(); ++slot) {
        slots.push_back(
            {static_cast<std::uint32_t>(slot + 1), rvas[slot], {std::string(kShippedExportNames[slot])}, ""});
    }
    return slots;
}

// The facts of a listing of a DLL with an export table: its kind, where it lies, its sections,
// exports and imports.
ImageFacts DllFacts(std::string file_format, std::string architecture, bool pe32_plus,
                    std::uint64_t image_base, std::vector<Section> sections, std::string dll_name,
                    std::vector<ExportSlot> exports, std::vector<std::string> imported_dlls) {
    ImageFacts facts;
    facts.file_format = std::move(file_format);
    facts.architecture = std::move(architecture);
    facts.pe32_plus = pe32_plus;
    facts.dll = true;
    facts.image_base = image_base;
    facts.sections = std::move(sections);
    facts.has_export_table = true;
    facts.export_dll_name = std::move(dll_name);
    facts.exports = std::move(exports);
    facts.imported_dlls = std::move(imported_dlls);
    return facts;
}

ImageFacts Win32Facts() {
    return DllFacts("pei-i386", "i386", false, 0x66500000,
                    {
                        {".text", 0x66501000, 0x3ba90, 0x400, true},
                        {".edata", 0x66574000, 0x11b, 0x70400, false},
                        {".idata", 0x66575000, 0x960, 0x70600, false},
                        {".reloc", 0x66578000, 0x1b80, 0x71400, false},
                    },
                    "KELPA_BASE.dll",
                    ShippedExports({0x2720, 0x2600, 0x2440, 0x23a0, 0x2320, 0x22b0, 0x2540, 0x24e0, 0x3dc0}),
                    {"ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll", "USER32.dll", "WSOCK32.DLL"});
}

ImageFacts Win64Facts() {
    return DllFacts("pei-x86-64", "i386:x86-64", true, 0x2247f0000,
                    {
                        {".text", 0x2247f1000, 0x30c80, 0x400, true},
                        {".pdata", 0x22484a000, 0x2778, 0x57800, false},
                        {".edata", 0x224851000, 0x11b, 0x5c600, false},
                        {".idata", 0x224852000, 0xc5c, 0x5c800, false},
                    },
                    "KELPA_BASE.dll",
                    ShippedExports({0x2500, 0x2400, 0x2260, 0x21e0, 0x2160, 0x2100, 0x2350, 0x2300, 0x3cb0}),
                    {"ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll", "USER32.dll", "WSOCK32.dll"});
}

ImageFacts ForwarderFacts() {
    return DllFacts("pei-i386", "i386", false, 0x6d440000,
                    {
                        {".text", 0x6d441000, 0x1404, 0x600, true},
                        {".edata", 0x6d447000, 0x92, 0x2a00, false},
                        {".idata", 0x6d448000, 0x314, 0x2c00, false},
                        {".debug_line_str", 0x6d459000, 0x9c8, 0xce00, false},
                    },
                    "FWD.dll",
                    {
                        {3, 0x14b0, {"Alpha"}, ""},
                        {5, 0x14ba, {}, ""},
                        {6, 0x14c4, {"Gamma"}, ""},
                        {7, 0x14c4, {"Gamma2"}, ""},
                        {8, 0x7066, {"Fwd"}, "kernel32.GetTickCount"},
                    },
                    {"KERNEL32.dll", "msvcrt.dll"});
}

ImageFacts Changed(ImageFacts facts, const std::function<void(ImageFacts&)>& change) {
    change(facts);
    return facts;
}

struct ListingCase {
    const char* name;
    std::string_view capture_file;  // in tests/binaries/listings/
    std::vector<Edit> edits;
    ImageFacts expected;
};

void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }

const ListingCase kListingCases[] = {
    {"ShippedWin32", kWin32Capture, {}, Win32Facts()},
    {"ShippedWin64", kWin64Capture, {}, Win64Facts()},
    {"ForwarderAndOrdinalOnlySlot", kForwarderCapture, {}, ForwarderFacts()},
    {"TwoNamesForOneSlot",
     kForwarderCapture,
     {{"\t[   0] Alpha\n", "\t[   0] Alpha\n\t[   0] AlphaAlias\n"}},
     Changed(ForwarderFacts(), [](ImageFacts& f) { f.exports[0].names.push_back("AlphaAlias"); })},
    {"WithoutTheDllBit",
     kForwarderCapture,
     {{"Characteristics 0x2106\n\tDLL\n", "Characteristics 0x0106\n"}},
     Changed(ForwarderFacts(), [](ImageFacts& f) { f.dll = false; })},
    {"DelayLoadDirectory",
     kWin32Capture,
     {{"Entry d 00000000 00000000", "Entry d 00075960 00000040"}},
     Changed(Win32Facts(), [](ImageFacts& f) { f.has_delay_imports = true; })},
    {"WindowsLineEnds", kWin32Capture, {{"\n", "\r\n"}}, Win32Facts()},
};

class ImageListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ImageListing, GivesTheImagesFacts) {
    const ListingCase& c = GetParam();
    const ParseOutcome outcome = ParseImageListing(Edited(c.capture_file, c.edits));
    EXPECT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.facts.has_value());
    EXPECT_EQ(*outcome.facts, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Listing, ImageListing, ::testing::ValuesIn(kListingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::string_view capture_file;  // in tests/binaries/listings/
    std::vector<Edit> edits;
    std::string_view cut_at;  // the listing ends just before this text, when it is given
    std::string_view error;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const FailureCase kFailureCases[] = {
    {"NothingListed", "nothing.txt", {}, "", "objdump named no file format"},
    {"NotAnImage",
     "not_an_image.txt",  // objdump's message alone
     {},
     "",
     "objdump reported: x86_64-w64-mingw32-objdump: notes.txt: file format not recognized"},
    {"TruncatedFile",
     kTruncatedCapture,
     {},
     "",
     "objdump reported: x86_64-w64-mingw32-objdump: error: trunc2.dll(.idata) is too large (0x960 bytes)"},
    {"TruncatedFileWithoutTheMessages",
     kTruncatedCapture,
     {{"x86_64-w64-mingw32-objdump: error: trunc2.dll(.idata) is too large (0x960 bytes)\n", ""},
      {"x86_64-w64-mingw32-objdump: error: trunc2.dll(.reloc) is too large (0x1b80 bytes)\n", ""}},
     "",
     "the header names an export directory that objdump did not decode"},
    {"ImportTableNotDecoded",
     kWin32Capture,
     {{"\tDLL Name: ", "\tDLL: "}},
     "",
     "the header names an import directory that objdump did not decode"},
    {"NoArchitecture",
     kWin32Capture,
     {{"architecture: i386, flags", "flags"}},
     "",
     "objdump named no architecture"},
    {"NoImageHeader",
     kWin32Capture,
     {{"Magic\t\t\t010b\t(PE32)\n", ""}},
     "",
     "no image header in the listing"},
    {"NoImageBase", kWin32Capture, {{"ImageBase\t\t66500000\n", ""}}, "", "no image header in the listing"},
    {"ListingEndsBeforeTheSections", kWin32Capture, {}, "\nSections:", "no section table in the listing"},
    {"RomImageMagic",
     kWin32Capture,
     {{"010b\t(PE32)", "0107\t(ROM)"}},
     "",
     "not a 32-bit or 64-bit image header: Magic\t\t\t0107\t(ROM)"},
    {"NameOfAnUnusedSlot",
     kForwarderCapture,
     {{"\t[   5] Fwd", "\t[   1] Fwd"}},
     "",
     "export name for an unused slot: [   1] Fwd"},
    {"UnreadableExportAddress",
     kWin32Capture,
     {{"2720 Export RVA", "2720 Import RVA"}},
     "",
     "unreadable export address table line: [   0] +base[   1] 2720 Import RVA"},
    {"ForwarderWithoutATarget",
     kForwarderCapture,
     {{"Forwarder RVA -- kernel32.GetTickCount", "Forwarder RVA -- "}},
     "",
     "unreadable export address table line: [   5] +base[   8] 7066 Forwarder RVA --"},
    {"UnreadableSectionLine",
     kWin32Capture,
     {{"00070400  2**2", "0007040g  2**2"}},
     "",
     "unreadable section table line: 5 .edata        0000011b  66574000  66574000  0007040g  2**2"},
};

class ImageListingFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ImageListingFailure, IsReportedNeverAnEmptyImage) {
    const FailureCase& c = GetParam();
    std::string listing = Edited(c.capture_file, c.edits);
    if (!c.cut_at.empty()) {
        const std::size_t at = listing.find(c.cut_at);
        ASSERT_NE(at, std::string::npos);
        listing.resize(at);
    }
    const ParseOutcome outcome = ParseImageListing(listing);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_FALSE(outcome.facts.has_value());
}

INSTANTIATE_TEST_SUITE_P(Listing, ImageListingFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpa::test::image
