// The parser of objdump's image listings, on listings captured from objdump (trimmed of what is not read)
// and hand-edited variants of them: the exact facts of each, and the error for each listing that does not
// describe a whole image.
#include "image_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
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
constexpr std::string_view kWin32Capture = R"(dist/MQL4/Libraries/KELPA_BASE.dll:     file format pei-i386
architecture: i386, flags 0x00000103:
HAS_RELOC, EXEC_P, D_PAGED
start address 0x66501390

Characteristics 0x230e
	DLL

Magic			010b	(PE32)
AddressOfEntryPoint	00001390
ImageBase		66500000

The Data Directory
Entry 0 00074000 0000011b Export Directory [.edata (or where ever we found it)]
Entry 1 00075000 00000960 Import Directory [parts of .idata]
Entry 2 00000000 00000000 Resource Directory [.rsrc]
Entry 3 00000000 00000000 Exception Directory [.pdata]
Entry 4 00000000 00000000 Security Directory
Entry 5 00078000 00001b80 Base Relocation Directory [.reloc]
Entry 6 00000000 00000000 Debug Directory
Entry 7 00000000 00000000 Description Directory
Entry 8 00000000 00000000 Special Directory
Entry 9 000405a4 00000018 Thread Storage Directory [.tls]
Entry a 00000000 00000000 Load Configuration Directory
Entry b 00000000 00000000 Bound Import Directory
Entry c 000751dc 00000164 Import Address Table Directory
Entry d 00000000 00000000 Delay Import Directory
Entry e 00000000 00000000 CLR Runtime Header
Entry f 00000000 00000000 Reserved

There is an import table in .idata at 0x66575000

The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
                 Table   Stamp     Chain    Name      Thunk
 00075000	00075078 00000000 00000000 000757ec 000751dc

	DLL Name: ADVAPI32.dll
	vma:  Hint/Ord Member-Name Bound-To
	75340	 1569  RegCloseKey

 00075014	0007509c 00000000 00000000 00075878 00075200

	DLL Name: KERNEL32.dll
	vma:  Hint/Ord Member-Name Bound-To
	753c8	  136  CloseHandle

 00075028	0007511c 00000000 00000000 0007590c 00075280

	DLL Name: msvcrt.dll
	vma:  Hint/Ord Member-Name Bound-To
	755e8	   69  __mb_cur_max

 0007503c	000751a4 00000000 00000000 0007591c 00075308

	DLL Name: USER32.dll
	vma:  Hint/Ord Member-Name Bound-To
	75738	  650  MessageBoxA

 00075050	000751ac 00000000 00000000 00075954 00075310

	DLL Name: WSOCK32.DLL
	vma:  Hint/Ord Member-Name Bound-To
	75746	   26  WSACleanup

 00075064	00000000 00000000 00000000 00000000 00000000

There is an export table in .edata at 0x66574000

The Export Tables (interpreted .edata section contents)

Export Flags 			0
Time/Date stamp 		6b1d6cd1
Name 				00074082 KELPA_BASE.dll
Ordinal Base 			1
Number in:
	Export Address Table 		00000009
	[Name Pointer/Ordinal] Table	00000009
Table Addresses
	Export Address Table 		00074028
	Name Pointer Table 		0007404c
	Ordinal Table 			00074070

Export Address Table -- Ordinal Base 1
	[   0] +base[   1] 2720 Export RVA
	[   1] +base[   2] 2600 Export RVA
	[   2] +base[   3] 2440 Export RVA
	[   3] +base[   4] 23a0 Export RVA
	[   4] +base[   5] 2320 Export RVA
	[   5] +base[   6] 22b0 Export RVA
	[   6] +base[   7] 2540 Export RVA
	[   7] +base[   8] 24e0 Export RVA
	[   8] +base[   9] 3dc0 Export RVA

[Ordinal/Name Pointer] Table
	[   0] PeltoDeleteKey
	[   1] PeltoDeleteVar
	[   2] PeltoGetDouble
	[   4] PeltoGetInteger
	[   6] PeltoGetString
	[   3] PeltoSetDouble
	[   5] PeltoSetInteger
	[   7] PeltoSetString
	[   8] PeltoWebRequest


Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         0003ba90  66501000  66501000  00000400  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, CODE, DATA
  5 .edata        0000011b  66574000  66574000  00070400  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  6 .idata        00000960  66575000  66575000  00070600  2**2
                  CONTENTS, ALLOC, LOAD, DATA
  9 .reloc        00001b80  66578000  66578000  00071400  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
)";

// The same DLL of the 64-bit edition, with the function table that only it has.
constexpr std::string_view kWin64Capture = R"(dist/MQL5/Libraries/KELPA_BASE.dll:     file format pei-x86-64
architecture: i386:x86-64, flags 0x00000103:
HAS_RELOC, EXEC_P, D_PAGED
start address 0x00000002247f1320

Characteristics 0x222e
	DLL

Magic			020b	(PE32+)
AddressOfEntryPoint	0000000000001320
ImageBase		00000002247f0000

The Data Directory
Entry 0 0000000000061000 0000011b Export Directory [.edata (or where ever we found it)]
Entry 1 0000000000062000 00000c5c Import Directory [parts of .idata]
Entry 2 0000000000000000 00000000 Resource Directory [.rsrc]
Entry 3 000000000005a000 00002778 Exception Directory [.pdata]
Entry 4 0000000000000000 00000000 Security Directory
Entry 5 0000000000065000 000003dc Base Relocation Directory [.reloc]
Entry 6 0000000000000000 00000000 Debug Directory
Entry 7 0000000000000000 00000000 Description Directory
Entry 8 0000000000000000 00000000 Special Directory
Entry 9 0000000000035a60 00000028 Thread Storage Directory [.tls]
Entry a 0000000000000000 00000000 Load Configuration Directory
Entry b 0000000000000000 00000000 Bound Import Directory
Entry c 0000000000062340 000002c8 Import Address Table Directory
Entry d 0000000000000000 00000000 Delay Import Directory
Entry e 0000000000000000 00000000 CLR Runtime Header
Entry f 0000000000000000 00000000 Reserved

There is an import table in .idata at 0x224852000

The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
                 Table   Stamp     Chain    Name      Thunk
 00062000	00062078 00000000 00000000 00062ae8 00062340

	DLL Name: ADVAPI32.dll
	vma:  Hint/Ord Member-Name Bound-To
	62608	 1604  RegCloseKey

 00062014	000620c0 00000000 00000000 00062b7c 00062388

	DLL Name: KERNEL32.dll
	vma:  Hint/Ord Member-Name Bound-To
	62690	  141  CloseHandle

 00062028	000621d0 00000000 00000000 00062c08 00062498

	DLL Name: msvcrt.dll
	vma:  Hint/Ord Member-Name Bound-To
	628e0	   64  ___lc_codepage_func

 0006203c	000622d0 00000000 00000000 00062c18 00062598

	DLL Name: USER32.dll
	vma:  Hint/Ord Member-Name Bound-To
	62a34	  613  MessageBoxA

 00062050	000622e0 00000000 00000000 00062c50 000625a8

	DLL Name: WSOCK32.dll
	vma:  Hint/Ord Member-Name Bound-To
	62a42	   28  WSACleanup

 00062064	00000000 00000000 00000000 00000000 00000000

There is an export table in .edata at 0x224851000

The Export Tables (interpreted .edata section contents)

Export Flags 			0
Time/Date stamp 		6b1d6d3e
Name 				0000000000061082 KELPA_BASE.dll
Ordinal Base 			1
Number in:
	Export Address Table 		00000009
	[Name Pointer/Ordinal] Table	00000009
Table Addresses
	Export Address Table 		0000000000061028
	Name Pointer Table 		000000000006104c
	Ordinal Table 			0000000000061070

Export Address Table -- Ordinal Base 1
	[   0] +base[   1] 2500 Export RVA
	[   1] +base[   2] 2400 Export RVA
	[   2] +base[   3] 2260 Export RVA
	[   3] +base[   4] 21e0 Export RVA
	[   4] +base[   5] 2160 Export RVA
	[   5] +base[   6] 2100 Export RVA
	[   6] +base[   7] 2350 Export RVA
	[   7] +base[   8] 2300 Export RVA
	[   8] +base[   9] 3cb0 Export RVA

[Ordinal/Name Pointer] Table
	[   0] PeltoDeleteKey
	[   1] PeltoDeleteVar
	[   2] PeltoGetDouble
	[   4] PeltoGetInteger
	[   6] PeltoGetString
	[   3] PeltoSetDouble
	[   5] PeltoSetInteger
	[   7] PeltoSetString
	[   8] PeltoWebRequest

The Function Table (interpreted .pdata section contents)
vma:			BeginAddress	 EndAddress	  UnwindData
 000000022484a000:	00000002247f1000 00000002247f100c 000000022484d000

Dump of .xdata
	Version: 1, Flags: none
	Nbr codes: 0, Prologue size: 0x00, Frame offset: 0x0, Frame reg: none

Sections:
Idx Name          Size      VMA               LMA               File off  Algn
  0 .text         00030c80  00000002247f1000  00000002247f1000  00000400  2**4
                  CONTENTS, ALLOC, LOAD, READONLY, CODE, DATA
  3 .pdata        00002778  000000022484a000  000000022484a000  00057800  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  6 .edata        0000011b  0000000224851000  0000000224851000  0005c600  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  7 .idata        00000c5c  0000000224852000  0000000224852000  0005c800  2**2
                  CONTENTS, ALLOC, LOAD, DATA
)";

// A 32-bit DLL linked for this test from a definition file: an ordinal base of 3, an unused slot, a slot
// exported by ordinal alone, two slots at one address, and a forwarder. Not stripped: its section names
// are not cut to eight characters.
constexpr std::string_view kForwarderCapture = R"(fwd.dll:     file format pei-i386
architecture: i386, flags 0x0000013b:
HAS_RELOC, EXEC_P, HAS_DEBUG, HAS_SYMS, HAS_LOCALS, D_PAGED
start address 0x6d441390

Characteristics 0x2106
	DLL

Magic			010b	(PE32)
AddressOfEntryPoint	00001390
ImageBase		6d440000

The Data Directory
Entry 0 00007000 00000092 Export Directory [.edata (or where ever we found it)]
Entry 1 00008000 00000314 Import Directory [parts of .idata]
Entry 2 00000000 00000000 Resource Directory [.rsrc]
Entry 3 00000000 00000000 Exception Directory [.pdata]
Entry 4 00000000 00000000 Security Directory
Entry 5 0000b000 000001d8 Base Relocation Directory [.reloc]
Entry 6 00000000 00000000 Debug Directory
Entry 7 00000000 00000000 Description Directory
Entry 8 00000000 00000000 Special Directory
Entry 9 00004048 00000018 Thread Storage Directory [.tls]
Entry a 00000000 00000000 Load Configuration Directory
Entry b 00000000 00000000 Bound Import Directory
Entry c 000080ac 00000070 Import Address Table Directory
Entry d 00000000 00000000 Delay Import Directory
Entry e 00000000 00000000 CLR Runtime Header
Entry f 00000000 00000000 Reserved

There is an import table in .idata at 0x6d448000

The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
                 Table   Stamp     Chain    Name      Thunk
 00008000	0000803c 00000000 00000000 000082c4 000080ac

	DLL Name: KERNEL32.dll
	vma:  Hint/Ord Member-Name Bound-To
	811c	  277  DeleteCriticalSection

 00008014	00008074 00000000 00000000 00008308 000080e4

	DLL Name: msvcrt.dll
	vma:  Hint/Ord Member-Name Bound-To
	820c	  142  _amsg_exit

 00008028	00000000 00000000 00000000 00000000 00000000

There is an export table in .edata at 0x6d447000

The Export Tables (interpreted .edata section contents)

Export Flags 			0
Time/Date stamp 		6b1d6cd3
Name 				00007058 FWD.dll
Ordinal Base 			3
Number in:
	Export Address Table 		00000006
	[Name Pointer/Ordinal] Table	00000004
Table Addresses
	Export Address Table 		00007028
	Name Pointer Table 		00007040
	Ordinal Table 			00007050

Export Address Table -- Ordinal Base 3
	[   0] +base[   3] 14b0 Export RVA
	[   2] +base[   5] 14ba Export RVA
	[   3] +base[   6] 14c4 Export RVA
	[   4] +base[   7] 14c4 Export RVA
	[   5] +base[   8] 7066 Forwarder RVA -- kernel32.GetTickCount

[Ordinal/Name Pointer] Table
	[   0] Alpha
	[   5] Fwd
	[   3] Gamma
	[   4] Gamma2


Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         00001404  6d441000  6d441000  00000600  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, CODE, DATA
  5 .edata        00000092  6d447000  6d447000  00002a00  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  6 .idata        00000314  6d448000  6d448000  00002c00  2**2
                  CONTENTS, ALLOC, LOAD, DATA
 15 .debug_line_str 000009c8  6d459000  6d459000  0000ce00  2**0
                  CONTENTS, READONLY, DEBUGGING
)";

// objdump on a 32-bit DLL cut off before its export and import tables: its messages, and what it could list.
constexpr std::string_view kTruncatedCapture = R"(trunc2.dll:     file format pei-i386
architecture: i386, flags 0x00000103:
HAS_RELOC, EXEC_P, D_PAGED
start address 0x699c1390

Characteristics 0x230e
	DLL

Magic			010b	(PE32)
AddressOfEntryPoint	00001390
ImageBase		699c0000

The Data Directory
Entry 0 00074000 0000011b Export Directory [.edata (or where ever we found it)]
Entry 1 00075000 00000960 Import Directory [parts of .idata]

There is an import table in .idata at 0x69a35000

The Import Tables (interpreted .idata section contents)
 vma:            Hint    Time      Forward  DLL       First
                 Table   Stamp     Chain    Name      Thunk
x86_64-w64-mingw32-objdump: error: trunc2.dll(.idata) is too large (0x960 bytes)

There is an export table in .edata at 0x69a34000


PE File Base Relocations (interpreted .reloc section contents)
x86_64-w64-mingw32-objdump: error: trunc2.dll(.reloc) is too large (0x1b80 bytes)

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         0003ba90  699c1000  699c1000  00000400  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, CODE, DATA
  5 .edata        0000011b  69a34000  69a34000  00070400  2**2
                  CONTENTS, ALLOC, LOAD, READONLY, DATA
  6 .idata        00000960  69a35000  69a35000  00070600  2**2
                  CONTENTS, ALLOC, LOAD, DATA
)";

// One text replacement; every occurrence is replaced, and there must be at least one.
struct Edit {
    std::string_view from;
    std::string_view to;
};

std::string Edited(std::string_view capture, const std::vector<Edit>& edits) {
    std::string text(capture);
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
    std::string_view capture;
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
    const ParseOutcome outcome = ParseImageListing(Edited(c.capture, c.edits));
    EXPECT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.facts.has_value());
    EXPECT_EQ(*outcome.facts, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Listing, ImageListing, ::testing::ValuesIn(kListingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::string_view capture;
    std::vector<Edit> edits;
    std::string_view cut_at;  // the listing ends just before this text, when it is given
    std::string_view error;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const FailureCase kFailureCases[] = {
    {"NothingListed", "", {}, "", "objdump named no file format"},
    {"NotAnImage",
     "x86_64-w64-mingw32-objdump: notes.txt: file format not recognized\n",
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
    std::string listing = Edited(c.capture, c.edits);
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
