// The PE32 and PE32+ reader. Offsets are carried as 64-bit values, so no sum of 32-bit fields from the file
// can wrap around and pass a bounds check it should fail.
#include "pe_image.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace kelpa::test::pe {
namespace {

// The DOS header: its magic, its size, and where it keeps the offset of the PE headers (e_lfanew).
constexpr std::uint16_t kDosMagic = 0x5A4D;  // "MZ"
// ReadHeaders refuses any file shorter than this before it reads anything, so the magic and
// e_lfanew lie inside the file.
constexpr std::uint64_t kDosHeaderSize = 64;
// e_lfanew is a 32-bit little-endian file offset of the "PE\0\0" signature. It may hold any value,
// so the read that follows it is bounds-checked.
constexpr std::uint64_t kDosNewHeaderField = 0x3C;

// Read as a little-endian 32-bit word, the bytes 'P', 'E', 0, 0 give this value.
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint64_t kPeSignatureSize = 4;

// The COFF file header, and its fields.
constexpr std::uint64_t kCoffHeaderSize = 20;
// Offsets within the COFF header, counted from its start just after the signature.
constexpr std::uint64_t kCoffMachine = 0;
constexpr std::uint64_t kCoffSectionCount = 2;
constexpr std::uint64_t kCoffOptionalHeaderSize = 16;
constexpr std::uint64_t kCoffCharacteristics = 18;

// The optional header: its magic, the fields read, and the data directories after its fixed part.
// PE32+ (64-bit images) widens the image base to 64 bits and drops the base of data before it, so
// the fields after it sit 16 bytes further on.
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// Offsets are counted from the start of the optional header. directory_count is where the number
// of data directories is kept, and fixed_size is where the first directory begins.
struct OptionalHeaderLayout {
    std::uint64_t image_base;
    std::uint64_t image_base_size;
    std::uint64_t directory_count;
    std::uint64_t fixed_size;
};
// For example, a PE32 header with all 16 directories needs 96 + 16 * 8 = 224 bytes, and a PE32+
// one needs 112 + 128 = 240.
constexpr OptionalHeaderLayout kPe32Layout{28, 4, 92, 96};
constexpr OptionalHeaderLayout kPe32PlusLayout{24, 8, 108, 112};
constexpr std::uint64_t kDataDirectorySize = 8;
constexpr std::uint32_t kMaxDataDirectories = 16;  // the loader reads no more than these

// One entry of the section table, and its fields.
constexpr std::uint64_t kSectionHeaderSize = 40;
// The name is padded with NULs; a name of exactly eight bytes has no NUL and keeps all eight.
constexpr std::size_t kSectionNameSize = 8;
constexpr std::uint64_t kSectionVirtualSize = 8;
constexpr std::uint64_t kSectionVirtualAddress = 12;
constexpr std::uint64_t kSectionRawSize = 16;
constexpr std::uint64_t kSectionRawOffset = 20;
constexpr std::uint64_t kSectionCharacteristics = 36;

// Indices into directories_; an entry past the header's directory count stays zero, so it reads as
// absent.
constexpr std::uint32_t kExportDirectoryIndex = 0;
constexpr std::uint32_t kImportDirectoryIndex = 1;
constexpr std::uint32_t kDelayImportDirectoryIndex = 13;

// The export directory, and its fields.
constexpr std::uint64_t kExportDirectorySize = 40;
// Byte offsets within the 40-byte export directory.
constexpr std::uint64_t kExportName = 12;
constexpr std::uint64_t kExportOrdinalBase = 16;
constexpr std::uint64_t kExportFunctionCount = 20;
constexpr std::uint64_t kExportNameCount = 24;
constexpr std::uint64_t kExportFunctions = 28;
constexpr std::uint64_t kExportNames = 32;
constexpr std::uint64_t kExportNameOrdinals = 36;
// Ordinals are 16-bit: a sound export directory has no more slots or names than this.
constexpr std::uint64_t kOrdinalLimit = 65536;

// One import descriptor, and its fields; the list ends with an empty descriptor.
constexpr std::uint64_t kImportDescriptorSize = 20;
constexpr std::uint64_t kImportLookupTable = 0;
constexpr std::uint64_t kImportName = 12;
constexpr std::uint64_t kImportAddressTable = 16;

// One delay-load import descriptor, and its fields; the list ends with an empty descriptor.
constexpr std::uint64_t kDelayImportDescriptorSize = 32;
constexpr std::uint64_t kDelayImportAttributes = 0;
constexpr std::uint64_t kDelayImportName = 4;
constexpr std::uint32_t kDelayImportUsesRvas = 1;  // attribute bit: the name is an RVA, not an address

// No name that a DLL exports or imports comes near this; a longer run without a NUL is corruption.
constexpr std::uint64_t kMaxNameLength = 4096;

// Same formatting as objdump_tool's Address: lowercase hex with no padding.
std::string Hex(std::uint64_t value) {
    char text[2 + 16] = {'0', 'x'};
    const auto end = std::to_chars(text + 2, text + sizeof(text), value, 16).ptr;
    return std::string(text, end);
}

// The bytes of the section that come from the file: the loader fills the rest with zeros.
std::uint64_t FileBackedSize(const Section& section) {
    // A virtual size of 0 means only the raw size is known. For example, virtual 0x11b with raw
    // 0x200 gives 0x11b, and virtual 0x3000 with raw 0x1000 gives 0x1000.
    return section.virtual_size == 0 ? section.raw_size : std::min(section.virtual_size, section.raw_size);
}

// An rva of 0 marks a directory the image does not have; the readers below test only rva for that.
struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

// Reads the image in one fixed order, each step filling state that later ones use. ReadHeaders
// sets the section count, the table offset and the directories; ReadSectionTable fills
// image_.sections, which MapRva and ReadName search. So the table readers can only run after both.
class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> file) : file_(file) {}

    ParseOutcome Run() {
        ParseOutcome outcome;
        // && stops at the first step that fails, so error_ holds that step's message and no later
        // step runs on headers that did not pass.
        if (ReadHeaders() && ReadSectionTable() && ReadExports() && ReadImports() && ReadDelayImports()) {
            outcome.image = std::move(image_);
        } else {
            outcome.error = std::move(error_);
        }
        return outcome;
    }

private:
    // Returns false so that callers can write `return Fail(...)` and still keep the bool chain.
    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    bool CheckFileRange(std::uint64_t offset, std::uint64_t size, std::string_view what) {
        // Compared as size > file size - offset, not offset + size > file size, so a huge offset
        // or size cannot wrap. offset is checked first so the subtraction cannot underflow. For
        // example, with a 100-byte file, offset 98 and size 4: 4 > 2 fails.
        if (offset > file_.size() || size > file_.size() - offset) {
            return Fail(std::string(what) + " at file offset " + Hex(offset) +
                        " runs past the end of the file (" + std::to_string(file_.size()) + " bytes)");
        }
        return true;
    }

    bool Read16(std::uint64_t offset, std::uint16_t& value, std::string_view what) {
        if (!CheckFileRange(offset, 2, what)) {
            return false;
        }
        // Little-endian: the byte at offset is the low one. The bytes are promoted to int before
        // the shift.
        value = static_cast<std::uint16_t>(file_[offset] | file_[offset + 1] << 8);
        return true;
    }

    bool Read64(std::uint64_t offset, std::uint64_t& value, std::string_view what) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        // The low word comes first in the file; offset + 4 is 64-bit, so it cannot wrap.
        if (!Read32(offset, low, what) || !Read32(offset + 4, high, what)) {
            return false;
        }
        value = std::uint64_t{high} << 32 | low;
        return true;
    }

    bool Read32(std::uint64_t offset, std::uint32_t& value, std::string_view what) {
        if (!CheckFileRange(offset, 4, what)) {
            return false;
        }
        // Each byte is widened to 32 bits before shifting, so the top byte's shift by 24 cannot go
        // into an int's sign bit.
        value = static_cast<std::uint32_t>(file_[offset]) |
                static_cast<std::uint32_t>(file_[offset + 1]) << 8 |
                static_cast<std::uint32_t>(file_[offset + 2]) << 16 |
                static_cast<std::uint32_t>(file_[offset + 3]) << 24;
        return true;
    }

    // The file offset of `size` bytes at `rva`, all of them inside one section's file-backed bytes;
    // `available` is how many bytes that section holds from `rva` on.
    bool MapRva(std::uint64_t rva, std::uint64_t size, std::string_view what, std::uint64_t& offset,
                std::uint64_t* available = nullptr) {
        // Picks the first section whose file-backed bytes hold rva. An RVA that falls only in a
        // section's zero-filled tail maps nowhere and fails. For example, with a section at
        // 0x74000 backed for 0x11b bytes at file offset 0x70400, RVA 0x74010 with size 40 gives
        // offset 0x70410 and available 0x10b.
        for (const Section& section : image_.sections) {
            const std::uint64_t backed = FileBackedSize(section);
            // This also skips sections with no file-backed bytes, since nothing is ever < 0.
            if (rva < section.virtual_address || rva - section.virtual_address >= backed) {
                continue;
            }
            const std::uint64_t into = rva - section.virtual_address;
            // into < backed here, so backed - into cannot underflow.
            if (size > backed - into) {
                return Fail(std::string(what) + " (RVA " + Hex(rva) + ", " + std::to_string(size) +
                            " bytes) runs past the end of section " + section.name);
            }
            offset = section.raw_offset + into;
            if (available != nullptr) {
                *available = backed - into;
            }
            return true;
        }
        return Fail(std::string(what) + " (RVA " + Hex(rva) + ") lies outside every section's file data");
    }

    // Only one byte is mapped, so a name may run up to the end of its section's file data. The NUL
    // search is bounded by that and by kMaxNameLength. The name excludes the NUL and is empty if
    // the first byte is NUL.
    bool ReadName(std::uint64_t rva, std::string_view what, std::string& name) {
        std::uint64_t offset = 0;
        std::uint64_t available = 0;
        if (!MapRva(rva, 1, what, offset, &available)) {
            return false;
        }
        // These bytes lie inside the file: ReadSectionTable checked each section's raw range, and
        // the backed size never exceeds raw_size.
        const auto first = file_.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto last = first + static_cast<std::ptrdiff_t>(std::min(available, kMaxNameLength));
        const auto nul = std::find(first, last, std::uint8_t{0});
        if (nul == last) {
            return Fail(std::string(what) + " (RVA " + Hex(rva) + ") has no terminating NUL within " +
                        std::to_string(last - first) + " bytes");
        }
        name.assign(first, nul);
        return true;
    }

    // Follows e_lfanew to the signature, then reads the COFF header, the optional header's image
    // base and its data directories. It ends by recording where the section table starts.
    bool ReadHeaders() {
        if (file_.size() < kDosHeaderSize) {
            return Fail("the file (" + std::to_string(file_.size()) + " bytes) is shorter than a DOS header");
        }
        std::uint16_t dos_magic = 0;
        std::uint32_t pe_offset = 0;
        if (!Read16(0, dos_magic, "the DOS magic") || !Read32(kDosNewHeaderField, pe_offset, "e_lfanew")) {
            return false;
        }
        if (dos_magic != kDosMagic) {
            return Fail("the file does not start with the DOS magic \"MZ\"");
        }
        std::uint32_t signature = 0;
        if (!Read32(pe_offset, signature, "the PE signature")) {
            return false;
        }
        if (signature != kPeSignature) {
            return Fail("no PE signature at file offset " + Hex(pe_offset));
        }
        // Widened before adding, so an e_lfanew near 2^32 cannot wrap past the bounds checks.
        const std::uint64_t coff = std::uint64_t{pe_offset} + kPeSignatureSize;
        std::uint16_t optional_size = 0;
        if (!Read16(coff + kCoffMachine, image_.machine, "the COFF machine") ||
            !Read16(coff + kCoffSectionCount, section_count_, "the COFF section count") ||
            !Read16(coff + kCoffOptionalHeaderSize, optional_size, "the COFF optional header size") ||
            !Read16(coff + kCoffCharacteristics, image_.characteristics, "the COFF characteristics")) {
            return false;
        }
        const std::uint64_t optional = coff + kCoffHeaderSize;
        std::uint16_t magic = 0;
        if (!Read16(optional, magic, "the optional header magic")) {
            return false;
        }
        if (magic != kPe32Magic && magic != kPe32PlusMagic) {
            return Fail("the optional header is neither PE32 nor PE32+ (magic " + Hex(magic) + ")");
        }
        image_.pe32_plus = magic == kPe32PlusMagic;
        const OptionalHeaderLayout& layout = image_.pe32_plus ? kPe32PlusLayout : kPe32Layout;
        const char* kind = image_.pe32_plus ? "PE32+" : "PE32";
        // The fixed part must be present before any field in it is trusted; for example, a PE32
        // header declaring 90 bytes fails here.
        if (optional_size < layout.fixed_size) {
            return Fail("the optional header (" + std::to_string(optional_size) +
                        " bytes) is shorter than the fixed part of a " + kind + " one");
        }
        std::uint32_t directory_count = 0;
        // PE32+ keeps an 8-byte image base and PE32 a 4-byte one; both end up in the 64-bit
        // image_.image_base.
        if (layout.image_base_size == 8) {
            if (!Read64(optional + layout.image_base, image_.image_base, "the image base")) {
                return false;
            }
        } else {
            std::uint32_t image_base = 0;
            if (!Read32(optional + layout.image_base, image_base, "the image base")) {
                return false;
            }
            image_.image_base = image_base;
        }
        if (!Read32(optional + layout.directory_count, directory_count, "the data directory count")) {
            return false;
        }
        // Directories past the count stay empty.
        directory_count_ = std::min(directory_count, kMaxDataDirectories);
        // With the count capped at 16, the product is at most 128, and the sum is compared in 64
        // bits.
        if (layout.fixed_size + directory_count_ * kDataDirectorySize > optional_size) {
            return Fail("the optional header (" + std::to_string(optional_size) +
                        " bytes) is too short for its " + std::to_string(directory_count_) +
                        " data directories");
        }
        for (std::uint32_t index = 0; index < directory_count_; ++index) {
            // Each directory holds an RVA followed by a size, 8 bytes apart.
            const std::uint64_t entry = optional + layout.fixed_size + index * kDataDirectorySize;
            if (!Read32(entry, directories_[index].rva, "a data directory") ||
                !Read32(entry + 4, directories_[index].size, "a data directory")) {
                return false;
            }
        }
        // The table follows the optional header by its declared size, not by the layout's fixed
        // size, so any extra bytes the header declares are skipped.
        section_table_ = optional + optional_size;
        return true;
    }

    bool ReadSectionTable() {
        // The whole table is checked at once, which keeps the subspan below in range; the product
        // is 64-bit and at most 65535 * 40.
        if (!CheckFileRange(section_table_, section_count_ * kSectionHeaderSize, "the section table")) {
            return false;
        }
        for (std::uint16_t index = 0; index < section_count_; ++index) {
            const std::uint64_t entry = section_table_ + index * kSectionHeaderSize;
            Section section;
            const auto name = file_.subspan(entry, kSectionNameSize);
            // The name is cut at the first NUL.
            section.name.assign(name.begin(), std::find(name.begin(), name.end(), std::uint8_t{0}));
            if (!Read32(entry + kSectionVirtualSize, section.virtual_size, "a section header") ||
                !Read32(entry + kSectionVirtualAddress, section.virtual_address, "a section header") ||
                !Read32(entry + kSectionRawSize, section.raw_size, "a section header") ||
                !Read32(entry + kSectionRawOffset, section.raw_offset, "a section header") ||
                !Read32(entry + kSectionCharacteristics, section.characteristics, "a section header")) {
                return false;
            }
            // Sections with no raw data, such as zero-filled ones, have their raw offset left
            // unchecked; MapRva never maps into them.
            if (section.raw_size != 0 && !CheckFileRange(section.raw_offset, section.raw_size,
                                                         "the file data of section " + section.name)) {
                return false;
            }
            image_.sections.push_back(std::move(section));
        }
        return true;
    }

    // Reads the DLL name, every slot address and every name. It then keeps only the slots that
    // hold an address, each with its ordinal, its names and whether it forwards.
    bool ReadExports() {
        const DataDirectory directory = directories_[kExportDirectoryIndex];
        if (directory.rva == 0) {
            return true;
        }
        image_.has_export_directory = true;
        std::uint64_t header = 0;
        std::uint32_t name_rva = 0, base = 0, function_count = 0, name_count = 0;
        std::uint32_t functions_rva = 0, names_rva = 0, name_ordinals_rva = 0;
        if (!MapRva(directory.rva, kExportDirectorySize, "the export directory", header) ||
            !Read32(header + kExportName, name_rva, "the export directory") ||
            !Read32(header + kExportOrdinalBase, base, "the export directory") ||
            !Read32(header + kExportFunctionCount, function_count, "the export directory") ||
            !Read32(header + kExportNameCount, name_count, "the export directory") ||
            !Read32(header + kExportFunctions, functions_rva, "the export directory") ||
            !Read32(header + kExportNames, names_rva, "the export directory") ||
            !Read32(header + kExportNameOrdinals, name_ordinals_rva, "the export directory")) {
            return false;
        }
        // The sum is computed in 64 bits. For example, base 3 with 6 slots gives 9 and passes,
        // while base 65535 with 2 slots gives 65537 and fails.
        if (std::uint64_t{base} + function_count > kOrdinalLimit || name_count > kOrdinalLimit) {
            return Fail("the export directory claims " + std::to_string(function_count) +
                        " slots from ordinal " + std::to_string(base) + " and " + std::to_string(name_count) +
                        " names; ordinals are 16-bit");
        }
        if (!ReadName(name_rva, "the export directory's DLL name", image_.export_dll_name)) {
            return false;
        }
        std::uint64_t functions = 0, names = 0, name_ordinals = 0;
        // A table is mapped only when its count is nonzero, so an empty table's RVA is never
        // looked up. Each table must lie whole within one section's file data.
        if ((function_count != 0 && !MapRva(functions_rva, 4 * std::uint64_t{function_count},
                                            "the export address table", functions)) ||
            (name_count != 0 &&
             (!MapRva(names_rva, 4 * std::uint64_t{name_count}, "the export name table", names) ||
              !MapRva(name_ordinals_rva, 2 * std::uint64_t{name_count}, "the export name ordinal table",
                      name_ordinals)))) {
            return false;
        }
        // Slots are indexed from 0; the ordinal of slot i is base + i.
        std::vector<ExportedFunction> slots(function_count);
        for (std::uint32_t slot = 0; slot < function_count; ++slot) {
            if (!Read32(functions + 4 * std::uint64_t{slot}, slots[slot].rva, "the export address table")) {
                return false;
            }
        }
        for (std::uint32_t index = 0; index < name_count; ++index) {
            std::uint16_t slot = 0;
            std::uint32_t export_name_rva = 0;
            std::string name;
            if (!Read16(name_ordinals + 2 * std::uint64_t{index}, slot, "the export name ordinal table") ||
                !Read32(names + 4 * std::uint64_t{index}, export_name_rva, "the export name table") ||
                !ReadName(export_name_rva, "export name " + std::to_string(index), name)) {
                return false;
            }
            // The name ordinal table holds slot indices, not biased ordinals. A name that points
            // past the table, or at a slot whose address is 0, is refused.
            if (slot >= function_count || slots[slot].rva == 0) {
                return Fail("export name " + name + " refers to slot " + std::to_string(slot) +
                            ", which holds no function of the " + std::to_string(function_count) +
                            " in the export address table");
            }
            slots[slot].names.push_back(std::move(name));
        }
        // Slots with address 0 are left out, so ordinals can have gaps. For example, with base 3
        // and slot 1 empty, the ordinals run 3, 5, 6 and so on, in slot order.
        for (std::uint32_t slot = 0; slot < function_count; ++slot) {
            ExportedFunction& function = slots[slot];
            if (function.rva == 0) {
                continue;
            }
            function.ordinal = base + slot;
            // An address inside the export directory's own range [rva, rva + size) points at a
            // forwarder string, not at code. For example, with the directory at 0x7000 and size
            // 0x92, 0x7066 is forwarded.
            function.forwarded =
                function.rva >= directory.rva && function.rva - directory.rva < std::uint64_t{directory.size};
            image_.exports.push_back(std::move(function));
        }
        return true;
    }

    // Walks the descriptors in order and appends each one's DLL name to imported_dlls, duplicates
    // included.
    bool ReadImports() {
        const DataDirectory directory = directories_[kImportDirectoryIndex];
        if (directory.rva == 0) {
            return true;
        }
        // Each pass reads 20 more bytes of one section's file data, so the walk ends within the file.
        for (std::uint64_t index = 0;; ++index) {
            const std::string what = "import descriptor " + std::to_string(index);
            std::uint64_t entry = 0;
            std::uint32_t lookup_table = 0, name_rva = 0, address_table = 0;
            if (!MapRva(directory.rva + index * kImportDescriptorSize, kImportDescriptorSize, what, entry) ||
                !Read32(entry + kImportLookupTable, lookup_table, what) ||
                !Read32(entry + kImportName, name_rva, what) ||
                !Read32(entry + kImportAddressTable, address_table, what)) {
                return false;
            }
            // Only these three fields decide the end; the descriptor's other fields are never
            // read.
            if (lookup_table == 0 && name_rva == 0 && address_table == 0) {
                return true;
            }
            std::string name;
            if (!ReadName(name_rva, "the DLL name of " + what, name)) {
                return false;
            }
            image_.imported_dlls.push_back(std::move(name));
        }
    }

    // Appends each delay-loaded DLL after the ordinary imports in imported_dlls, so the list does
    // not tell the two kinds apart.
    bool ReadDelayImports() {
        const DataDirectory directory = directories_[kDelayImportDirectoryIndex];
        if (directory.rva == 0) {
            return true;
        }
        for (std::uint64_t index = 0;; ++index) {
            const std::string what = "delay-load import descriptor " + std::to_string(index);
            std::uint64_t entry = 0;
            std::uint32_t attributes = 0, name = 0;
            if (!MapRva(directory.rva + index * kDelayImportDescriptorSize, kDelayImportDescriptorSize, what,
                        entry) ||
                !Read32(entry + kDelayImportAttributes, attributes, what) ||
                !Read32(entry + kDelayImportName, name, what)) {
                return false;
            }
            // A name of 0 ends the list; the descriptor's other fields are not checked.
            if (name == 0) {
                return true;
            }
            // The oldest form of the descriptor holds addresses in the loaded image, not RVAs.
            std::uint64_t name_rva = name;
            // With bit 0 clear, the name is an address in the loaded image. For example, with
            // image base 0x66500000, the name 0x66575960 gives RVA 0x75960.
            if ((attributes & kDelayImportUsesRvas) == 0) {
                if (name < image_.image_base) {
                    return Fail("the DLL name of " + what + " lies below the image base");
                }
                name_rva = name - image_.image_base;
            }
            std::string dll;
            if (!ReadName(name_rva, "the DLL name of " + what, dll)) {
                return false;
            }
            image_.imported_dlls.push_back(std::move(dll));
        }
    }

    // A view of the caller's bytes, not a copy: they must outlive the Parser.
    std::span<const std::uint8_t> file_;
    PeImage image_;
    std::uint16_t section_count_ = 0;
    std::uint64_t section_table_ = 0;
    std::uint32_t directory_count_ = 0;
    // Zero-initialized, so directories the header does not list read as absent.
    DataDirectory directories_[kMaxDataDirectories] = {};
    std::string error_;
};

}  // namespace

// The end is exclusive and computed in 64 bits, so it cannot wrap. For example, address 0x1000
// with virtual size 0x3ba90 ends at 0x3ca90; a virtual size of 0 falls back to raw_size.
std::uint64_t Section::EndRva() const {
    return std::uint64_t{virtual_address} + (virtual_size != 0 ? virtual_size : raw_size);
}

// Returns the first matching section, or nullptr when none matches; the pointer is into sections,
// so it is only valid while that vector is left unchanged.
const Section* PeImage::SectionOfRva(std::uint32_t rva) const {
    const auto found =
        std::find_if(sections.begin(), sections.end(), [rva](const Section& s) { return s.Contains(rva); });
    return found == sections.end() ? nullptr : &*found;
}

// Each call builds a fresh Parser, so no state is carried over between files; the outcome holds
// either the image or the first error.
ParseOutcome ParsePeImage(std::span<const std::uint8_t> file) { return Parser(file).Run(); }

}  // namespace kelpa::test::pe
