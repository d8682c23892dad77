// The PE32 and PE32+ reader on a small hand-made DLL image, sound and corrupted: the checker of the shipping
// DLLs must neither crash on a damaged file nor read a table out of garbage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pe_image.h"

namespace kelpa::test::pe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Where the hand-made image keeps its parts, as file offsets.
constexpr std::size_t kNewHeader = 0x40;
// After the four-byte signature "PE\0\0" at 0x40 comes the 20-byte file header at 0x44, then the
// optional header at 0x58.
constexpr std::size_t kCoff = kNewHeader + 4;
constexpr std::size_t kOptional = kCoff + 20;
// The PE32 image; the PE32+ one has a fixed part of 112 bytes, which moves what follows it.
constexpr std::size_t kPe32FixedSize = 96;
constexpr std::size_t kPe32PlusFixedSize = 112;
// Each data directory is an 8-byte pair of RVA and size, so 16 of them take 128 bytes.
constexpr std::size_t kDirectoryBytes = 16 * 8;  // all 16 data directories
constexpr std::size_t kOptionalSize = kPe32FixedSize + kDirectoryBytes;
// These two positions hold for the PE32 image only: directories at 0x58 + 96 = 0xB8 and the
// section table at 0x58 + 224 = 0x138, the offset the section-table error names. In the PE32+
// image both lie 16 bytes later, so corruptions that use these constants start from the PE32
// image.
constexpr std::size_t kDirectories = kOptional + kPe32FixedSize;
constexpr std::size_t kSectionTable = kOptional + kOptionalSize;
// The file is 0x200 + 0x110 = 0x310 bytes, with the raw data of .rdata filling its tail.
constexpr std::size_t kSectionData = 0x200;
constexpr std::size_t kSectionSize = 0x110;

// Its one section, .rdata, is mapped at this RVA and holds, at these offsets into it:
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::size_t kExportDirectory = 0x00;
// The export directory is 40 bytes, so the slots begin at 0x28. Three 4-byte slots end at 0x34,
// two 4-byte name RVAs end at 0x3C, and two 16-bit name ordinals end at 0x40, where the DLL name
// starts.
constexpr std::size_t kExportFunctions = 0x28;  // three slots; the middle one unused
constexpr std::size_t kExportNames = 0x34;
constexpr std::size_t kExportNameOrdinals = 0x3C;
constexpr std::size_t kDllName = 0x40;
constexpr std::size_t kAlphaName = 0x50;
constexpr std::size_t kBetaName = 0x58;
// Three 20-byte descriptors end at 0x9C. The two 32-byte delay-load descriptors end at 0x100,
// where USER32.dll starts and still ends before 0x110.
constexpr std::size_t kImportDescriptors = 0x60;  // two, then the closing empty one
constexpr std::size_t kKernelName = 0xA0;
constexpr std::size_t kRuntimeName = 0xB0;
constexpr std::size_t kDelayImportDescriptors = 0xC0;  // one, then the closing empty one
constexpr std::size_t kUserName = 0x100;

constexpr std::uint32_t kImageBase = 0x10000000;
constexpr std::uint64_t kImageBase64 = 0x180000000;  // where the 64-bit linker puts a DLL: above 4 GiB
// Slot 0 becomes ordinal 5 and slot 2 becomes ordinal 7.
constexpr std::uint32_t kOrdinalBase = 5;

// Maps an offset into .rdata to its RVA: Rva(kDllName) is 0x1040.
constexpr std::uint32_t Rva(std::size_t offset_in_section) {
    return kSectionRva + static_cast<std::uint32_t>(offset_in_section);
}

// Writes little-endian. at() throws std::out_of_range for an offset past the buffer instead of
// writing outside it.
void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    Put16(bytes, offset, static_cast<std::uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// Writes no NUL: the terminator is the zero the buffer was filled with, so the byte after each
// text must still be zero.
void PutText(Bytes& bytes, std::size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Takes an offset into .rdata and writes at its file offset, since the section's raw data starts
// at 0x200.
void PutInSection(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    Put32(bytes, kSectionData + offset, value);
}

enum class ImageKind { kPe32, kPe32Plus };

// A DLL named TEST.dll exporting Alpha at ordinal 5 and Beta at ordinal 7, importing KERNEL32.dll and
// msvcrt.dll, and USER32.dll by delay-load: a 32-bit x86 one, or a 64-bit x86-64 one. Its last
// section ends at the end of the file, so any truncation cuts into data the reader must check.
Bytes SmallDll(ImageKind kind = ImageKind::kPe32) {
    const bool plus = kind == ImageKind::kPe32Plus;
    // The wider PE32+ fixed part moves the directories from 0xB8 to 0xC8 and the section table
    // from 0x138 to 0x148.
    const std::size_t fixed_size = plus ? kPe32PlusFixedSize : kPe32FixedSize;
    const std::size_t directories = kOptional + fixed_size;
    const std::size_t section_table = directories + kDirectoryBytes;
    // Zero fill supplies every field left unwritten, every string's NUL, and the all-zero closing
    // import and delay-load descriptors.
    Bytes bytes(kSectionData + kSectionSize, 0);
    PutText(bytes, 0, "MZ");
    // The DOS header's field at 0x3C gives the file offset of the PE signature.
    Put32(bytes, 0x3C, kNewHeader);
    PutText(bytes, kNewHeader, std::string_view("PE\0\0", 4));
    Put16(bytes, kCoff + 2, 1);  // sections
    // SizeOfOptionalHeader is 96 + 128 = 224 for PE32 and 112 + 128 = 240 for PE32+.
    Put16(bytes, kCoff + 16, static_cast<std::uint16_t>(fixed_size + kDirectoryBytes));
    if (plus) {
        Put16(bytes, kCoff, kMachineAmd64);
        Put16(bytes, kCoff + 18, 0x2022);  // DLL, large addresses, executable
        // PE32+ has no 32-bit base-of-data field, so its 64-bit image base sits at +24 and is
        // written as two halves. The count of data directories is the last field of the fixed
        // part: +108 here, +92 for PE32.
        Put16(bytes, kOptional, 0x20B);
        Put32(bytes, kOptional + 24, static_cast<std::uint32_t>(kImageBase64));
        Put32(bytes, kOptional + 28, static_cast<std::uint32_t>(kImageBase64 >> 32));
        Put32(bytes, kOptional + 108, 16);
    } else {
        Put16(bytes, kCoff, kMachineI386);
        Put16(bytes, kCoff + 18, 0x2102);  // DLL, 32-bit machine, executable
        Put16(bytes, kOptional, 0x10B);
        Put32(bytes, kOptional + 28, kImageBase);
        Put32(bytes, kOptional + 92, 16);
    }
    // Directory 0 is the export one, 1 the import one (three 20-byte descriptors, the last empty)
    // and 13 the delay-load one (two 32-byte descriptors).
    Put32(bytes, directories + 0 * 8, Rva(kExportDirectory));
    Put32(bytes, directories + 0 * 8 + 4, 0x60);
    Put32(bytes, directories + 1 * 8, Rva(kImportDescriptors));
    Put32(bytes, directories + 1 * 8 + 4, 3 * 20);
    Put32(bytes, directories + 13 * 8, Rva(kDelayImportDescriptors));
    Put32(bytes, directories + 13 * 8 + 4, 2 * 32);

    // Section header layout: an 8-byte name, then virtual size at +8, RVA at +12, raw size at +16,
    // raw offset at +20 and characteristics at +36.
    PutText(bytes, section_table, ".rdata");
    Put32(bytes, section_table + 8, kSectionSize);
    Put32(bytes, section_table + 12, kSectionRva);
    Put32(bytes, section_table + 16, kSectionSize);
    Put32(bytes, section_table + 20, kSectionData);
    // Neither bit 0x20 nor 0x20000000 is set, so IsCode() is false.
    Put32(bytes, section_table + 36, 0x40000040);  // initialised data, readable

    // Export directory fields: name RVA at +12, ordinal base at +16, slot count at +20, name count
    // at +24, and the RVAs of the slot, name and name-ordinal tables at +28, +32 and +36.
    PutInSection(bytes, kExportDirectory + 12, Rva(kDllName));
    PutInSection(bytes, kExportDirectory + 16, kOrdinalBase);
    PutInSection(bytes, kExportDirectory + 20, 3);
    PutInSection(bytes, kExportDirectory + 24, 2);
    PutInSection(bytes, kExportDirectory + 28, Rva(kExportFunctions));
    PutInSection(bytes, kExportDirectory + 32, Rva(kExportNames));
    PutInSection(bytes, kExportDirectory + 36, Rva(kExportNameOrdinals));
    // Slot 1 stays zero, an unused slot, so only ordinals 5 and 7 are reported.
    PutInSection(bytes, kExportFunctions, 0x2010);
    PutInSection(bytes, kExportFunctions + 8, 0x2020);
    PutInSection(bytes, kExportNames, Rva(kAlphaName));
    PutInSection(bytes, kExportNames + 4, Rva(kBetaName));
    // Name ordinals are slot indices, not ordinals: Alpha names slot 0 and Beta names slot 2.
    Put16(bytes, kSectionData + kExportNameOrdinals, 0);
    Put16(bytes, kSectionData + kExportNameOrdinals + 2, 2);
    PutText(bytes, kSectionData + kDllName, "TEST.dll");
    PutText(bytes, kSectionData + kAlphaName, "Alpha");
    PutText(bytes, kSectionData + kBetaName, "Beta");

    // Import descriptor layout: DLL name RVA at +12, address table RVA at +16.
    PutInSection(bytes, kImportDescriptors + 12, Rva(kKernelName));
    PutInSection(bytes, kImportDescriptors + 16, 0x3000);
    PutInSection(bytes, kImportDescriptors + 20 + 12, Rva(kRuntimeName));
    PutInSection(bytes, kImportDescriptors + 20 + 16, 0x3100);
    PutText(bytes, kSectionData + kKernelName, "KERNEL32.dll");
    PutText(bytes, kSectionData + kRuntimeName, "msvcrt.dll");

    // Attribute bit 1 says the descriptor's fields are RVAs. With it cleared, the name field is
    // read as an address, and 0x1100 lies below the image base, which the last corruption case
    // relies on.
    PutInSection(bytes, kDelayImportDescriptors, 1);  // names are RVAs
    PutInSection(bytes, kDelayImportDescriptors + 4, Rva(kUserName));
    PutText(bytes, kSectionData + kUserName, "USER32.dll");
    return bytes;
}

struct SoundImage {
    const char* label;
    ImageKind kind;
    std::uint16_t machine;
    std::uint16_t characteristics;
    bool pe32_plus;
    std::uint64_t image_base;
};

// The characteristics expected are exactly the words SmallDll writes for that kind.
const SoundImage kSoundImages[] = {
    {"Pe32", ImageKind::kPe32, kMachineI386, 0x2102, false, kImageBase},
    {"Pe32Plus", ImageKind::kPe32Plus, kMachineAmd64, 0x2022, true, kImageBase64},
};

// One suite runs over both images, fed by kSoundImages.
class SoundImageReader : public ::testing::TestWithParam<SoundImage> {};

TEST_P(SoundImageReader, ReadsTheTablesExactly) {
    const Bytes bytes = SmallDll(GetParam().kind);
    const ParseOutcome outcome = ParsePeImage(bytes);
    ASSERT_TRUE(outcome.image.has_value()) << outcome.error;
    const PeImage& image = *outcome.image;
    EXPECT_EQ(image.machine, GetParam().machine);
    EXPECT_EQ(image.characteristics, GetParam().characteristics);
    EXPECT_EQ(image.pe32_plus, GetParam().pe32_plus);
    EXPECT_EQ(image.image_base, GetParam().image_base);
    ASSERT_EQ(image.sections.size(), 1u);
    EXPECT_EQ(image.sections[0].name, ".rdata");
    EXPECT_EQ(image.sections[0].virtual_address, kSectionRva);
    EXPECT_EQ(image.sections[0].raw_offset, kSectionData);
    EXPECT_FALSE(image.sections[0].IsCode());

    EXPECT_TRUE(image.has_export_directory);
    EXPECT_EQ(image.export_dll_name, "TEST.dll");
    // Two entries, not three, because the zero middle slot is skipped.
    ASSERT_EQ(image.exports.size(), 2u);
    EXPECT_EQ(image.exports[0].ordinal, 5u);
    EXPECT_EQ(image.exports[0].rva, 0x2010u);
    EXPECT_EQ(image.exports[0].names, std::vector<std::string>{"Alpha"});
    EXPECT_FALSE(image.exports[0].forwarded);
    EXPECT_EQ(image.exports[1].ordinal, 7u);
    EXPECT_EQ(image.exports[1].rva, 0x2020u);
    EXPECT_EQ(image.exports[1].names, std::vector<std::string>{"Beta"});

    EXPECT_EQ(image.imported_dlls, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll", "USER32.dll"}));
}

// Tries every prefix of 0 to size − 1 bytes. Since .rdata ends at the file's end, even the copy
// one byte short loses section data.
TEST_P(SoundImageReader, EveryTruncationIsAnError) {
    const Bytes whole = SmallDll(GetParam().kind);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // An exactly sized copy, so that a read past its end is a sanitizer finding.
        const Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const ParseOutcome outcome = ParsePeImage(truncated);
        EXPECT_FALSE(outcome.image.has_value()) << size << " bytes";
        EXPECT_NE(outcome.error, "") << size << " bytes";
    }
}

// Names each instance after its label, e.g.
// HandMade/SoundImageReader.ReadsTheTablesExactly/Pe32Plus.
INSTANTIATE_TEST_SUITE_P(HandMade, SoundImageReader, ::testing::ValuesIn(kSoundImages),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PeImageReader, AnOrdinalOnlySlotAndAForwarderAreReportedAsSuch) {
    Bytes bytes = SmallDll();
    // With only one name, slot 2 keeps its RVA but loses Beta. Slot 1 now points at 0x1040, inside
    // the export directory's range 0x1000 to 0x1060, so it is a forwarder at ordinal 5 + 1 = 6.
    PutInSection(bytes, kExportDirectory + 24, 1);             // only Alpha is named: slot 2 is unnamed
    PutInSection(bytes, kExportFunctions + 4, Rva(kDllName));  // slot 1 points into the directory
    const ParseOutcome outcome = ParsePeImage(bytes);
    ASSERT_TRUE(outcome.image.has_value()) << outcome.error;
    ASSERT_EQ(outcome.image->exports.size(), 3u);
    EXPECT_EQ(outcome.image->exports[1].ordinal, 6u);
    EXPECT_TRUE(outcome.image->exports[1].forwarded);
    EXPECT_TRUE(outcome.image->exports[1].names.empty());
    EXPECT_TRUE(outcome.image->exports[2].names.empty());
}

TEST(PeImageReader, AnImageWithoutExportOrImportDirectoriesHasEmptyTables) {
    Bytes bytes = SmallDll();
    // Zeroes NumberOfRvaAndSizes at +92 of the PE32 header. The directories SmallDll wrote stay in
    // the bytes but are no longer counted.
    Put32(bytes, kOptional + 92, 0);  // no data directories at all
    const ParseOutcome outcome = ParsePeImage(bytes);
    ASSERT_TRUE(outcome.image.has_value()) << outcome.error;
    EXPECT_FALSE(outcome.image->has_export_directory);
    EXPECT_TRUE(outcome.image->exports.empty());
    EXPECT_TRUE(outcome.image->imported_dlls.empty());
}

// Sets every byte of the PE32 image in turn to 0x00, 0x7F and 0xFF, giving 0x310 × 3 parses.
TEST(PeImageReader, EverySingleByteCorruptionGivesAnImageOrAnError) {
    const Bytes whole = SmallDll();
    for (std::size_t offset = 0; offset < whole.size(); ++offset) {
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
            Bytes corrupt = whole;
            corrupt[offset] = value;
            const ParseOutcome outcome = ParsePeImage(corrupt);
            // Asserts no particular outcome, only that exactly one of image and error is given:
            // both set or neither set fails.
            EXPECT_NE(outcome.image.has_value(), !outcome.error.empty()) << "offset " << offset;
        }
    }
}

struct Corruption {
    const char* label;
    std::function<void(Bytes&)> apply;
    const char* error;  // a part of the message the reader must give
};

class CorruptImage : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptImage, IsRejectedWithItsReason) {
    Bytes bytes = SmallDll();
    GetParam().apply(bytes);
    const ParseOutcome outcome = ParsePeImage(bytes);
    EXPECT_FALSE(outcome.image.has_value());
    // The expected text need only appear somewhere in the message.
    EXPECT_NE(outcome.error.find(GetParam().error), std::string::npos) << outcome.error;
}

// Worked numbers behind the messages: 20 section headers of 40 bytes from 0x138 overrun the
// 0x310-byte file, and so does a raw size of 0x1000 from 0x200. An export directory at 0x10F0
// needs 40 bytes, up to 0x1118, past .rdata's end at 0x1110. 0x100 slots take 1024 bytes from
// 0x1028. Import descriptor 0 at 0x1108 needs 20 bytes, up to 0x111C. Offsets near 4 GiB, where
// offset plus length passes 32 bits, must give the same overrun messages.
const Corruption kCorruptions[] = {
    {"Empty", [](Bytes& b) { b.clear(); }, "shorter than a DOS header"},
    {"NoDosMagic", [](Bytes& b) { b[0] = 'X'; }, "does not start with the DOS magic"},
    {"NewHeaderPastTheEnd", [](Bytes& b) { Put32(b, 0x3C, 0x10000); },
     "the PE signature at file offset 0x10000 runs past the end of the file"},
    {"NewHeaderNearFourGiB", [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFFE); },
     "the PE signature at file offset 0xfffffffe runs past the end of the file"},
    {"NoPeSignature", [](Bytes& b) { b[kNewHeader] = 'X'; }, "no PE signature at file offset 0x40"},
    {"UnknownOptionalHeaderMagic", [](Bytes& b) { Put16(b, kOptional, 0x107); },
     "neither PE32 nor PE32+ (magic 0x107)"},
    // A PE32 header under the PE32+ magic: its size (96 + 128) is short of PE32+'s fixed part and
    // 16 directories (112 + 128).
    {"Pe32HeaderUnderThePe32PlusMagic", [](Bytes& b) { Put16(b, kOptional, 0x20B); },
     "too short for its 16 data directories"},
    {"OptionalHeaderShorterThanItsFixedPart", [](Bytes& b) { Put16(b, kCoff + 16, 0x40); },
     "shorter than the fixed part of a PE32 one"},
    {"Pe32PlusHeaderShorterThanItsFixedPart",
     [](Bytes& b) {
         // Starts over from the PE32+ image, whose fixed part is 112 bytes, so 100 falls short of
         // it.
         b = SmallDll(ImageKind::kPe32Plus);
         Put16(b, kCoff + 16, 100);
     },
     "(100 bytes) is shorter than the fixed part of a PE32+ one"},
    {"OptionalHeaderTooShortForItsDirectories", [](Bytes& b) { Put16(b, kCoff + 16, 0x80); },
     "too short for its 16 data directories"},
    {"SectionTablePastTheEnd", [](Bytes& b) { Put16(b, kCoff + 2, 20); },
     "the section table at file offset 0x138 runs past the end of the file"},
    {"SectionDataPastTheEnd", [](Bytes& b) { Put32(b, kSectionTable + 16, 0x1000); },
     "the file data of section .rdata at file offset 0x200 runs past the end of the file"},
    {"SectionDataNearFourGiB", [](Bytes& b) { Put32(b, kSectionTable + 20, 0xFFFFFF00); },
     "the file data of section .rdata at file offset 0xffffff00 runs past the end of the file"},
    {"ExportDirectoryOutsideEverySection", [](Bytes& b) { Put32(b, kDirectories, 0x5000); },
     "the export directory (RVA 0x5000) lies outside every section"},
    {"ExportDirectoryNearFourGiB", [](Bytes& b) { Put32(b, kDirectories, 0xFFFFFFF0); },
     "the export directory (RVA 0xfffffff0) lies outside every section"},
    {"ExportDirectoryRunningPastItsSection", [](Bytes& b) { Put32(b, kDirectories, Rva(0xF0)); },
     "the export directory (RVA 0x10f0, 40 bytes) runs past the end of section .rdata"},
    {"ExportSlotCountBeyondSixteenBits", [](Bytes& b) { PutInSection(b, kExportDirectory + 20, 0xFFFFFFFF); },
     "ordinals are 16-bit"},
    {"ExportAddressTableRunningPastItsSection",
     [](Bytes& b) { PutInSection(b, kExportDirectory + 20, 0x100); },
     "the export address table (RVA 0x1028, 1024 bytes) runs past the end of section .rdata"},
    {"ExportNameOutsideEverySection", [](Bytes& b) { PutInSection(b, kExportNames, 0x9000); },
     "export name 0 (RVA 0x9000) lies outside every section"},
    {"DllNameWithoutNul",
     [](Bytes& b) {
         // The name takes the last four bytes of .rdata, 0x110C to 0x110F, all 'x', so no NUL
         // comes before the section ends.
         PutInSection(b, kExportDirectory + 12, Rva(kSectionSize - 4));
         PutText(b, kSectionData + kSectionSize - 4, "xxxx");
     },
     "the export directory's DLL name (RVA 0x110c) has no terminating NUL within 4 bytes"},
    {"NameOrdinalPastTheAddressTable", [](Bytes& b) { Put16(b, kSectionData + kExportNameOrdinals + 2, 7); },
     "export name Beta refers to slot 7, which holds no function"},
    {"NameOfAnEmptySlot", [](Bytes& b) { Put16(b, kSectionData + kExportNameOrdinals + 2, 1); },
     "export name Beta refers to slot 1, which holds no function"},
    {"ImportNameOutsideEverySection", [](Bytes& b) { PutInSection(b, kImportDescriptors + 12, 0x7000); },
     "the DLL name of import descriptor 0 (RVA 0x7000) lies outside every section"},
    {"ImportDescriptorsWithoutTheirClosingEntry",
     [](Bytes& b) { Put32(b, kDirectories + 1 * 8, Rva(kSectionSize - 8)); },
     "import descriptor 0 (RVA 0x1108, 20 bytes) runs past the end of section .rdata"},
    {"DelayImportNameBelowTheImageBase", [](Bytes& b) { PutInSection(b, kDelayImportDescriptors, 0); },
     "the DLL name of delay-load import descriptor 0 lies below the image base"},
};

// Every corruption starts from the PE32 image unless its apply replaces the bytes.
INSTANTIATE_TEST_SUITE_P(HandMade, CorruptImage, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelpa::test::pe
