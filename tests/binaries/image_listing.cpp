// Parsing objdump's listing of an image's headers, line by line.
#include "image_listing.h"
#include "listing_words.h"

#include <algorithm>
#include <charconv>

namespace kelpa::test::image {
namespace {

// The DLL bit of the file header's characteristics.
constexpr std::uint32_t kCharacteristicDll = 0x2000;
// The optional header's magic numbers: the 32-bit image and the 64-bit one.
constexpr std::uint32_t kMagicPe32 = 0x10B;
constexpr std::uint32_t kMagicPe32Plus = 0x20B;
// The data directory entries read here, by their index in the header.
constexpr std::uint32_t kExportDirectoryEntry = 0x0;
constexpr std::uint32_t kImportDirectoryEntry = 0x1;
constexpr std::uint32_t kDelayImportDirectoryEntry = 0xD;

// objdump's own messages start with its name: "x86_64-w64-mingw32-objdump: error: ...".
constexpr std::string_view kToolName = "objdump";
// The flag word that marks a section as code; ReadSectionLine looks for it among the
// comma-separated words of the flags line.
constexpr std::string_view kCodeFlag = "CODE";

using listing::kSpaces;
using listing::NextWord;
using listing::Trim;

// Takes "0x" off only in base 16. The whole text has to be read, must not be empty, and must fit
// in Number: "100000000" in base 16 fails for a std::uint32_t.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base) {
    if (base == 16 && text.starts_with("0x")) {
        text.remove_prefix(2);
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "[   5]" gives 5; the text is left after the closing bracket.
bool TakeBracketedNumber(std::string_view& text, std::uint32_t& value) {
    text = Trim(text);
    const auto close = text.find(']');
    // The '[' test comes first, so close is at least 1 when reached and close - 1 cannot wrap. The
    // number inside may be padded, as in "[   5]".
    if (!text.starts_with('[') || close == std::string_view::npos ||
        !ParseNumber(Trim(text.substr(1, close - 1)), value, 10)) {
        return false;
    }
    // "[   5] +base[   8] 7066" gives 5 and leaves " +base[   8] 7066"; on failure the text is
    // trimmed but not moved past the bracket.
    text.remove_prefix(close + 1);
    return true;
}

// True for a line whose text before the first ": " ends in "objdump", so a prefixed cross tool's
// name matches too; "KELPA_BASE.dll:     file format ..." does not.
bool IsToolMessage(std::string_view line) {
    const auto colon = line.find(": ");
    return colon != std::string_view::npos && line.substr(0, colon).ends_with(kToolName);
}

// The part of the listing being read, set only by StartsPart headings; it picks the reader for
// each later line. kOther lines go to ReadHeaderLine, which ignores what it does not know, so the
// data directory's "Entry" lines are read there.
enum class Part {
    kOther,
    kImports,
    kExportHeader,
    kExportAddresses,
    kExportNames,
    kSections,
};

// Built for one listing: Read moves facts_ out, and the first error stops the reading.
class ListingReader {
public:
    ParseOutcome Read(std::string_view listing) {
        // Reading ends at the first error, so error_ keeps the first message and the lines after
        // it are never read.
        while (!listing.empty() && error_.empty()) {
            const auto end = std::min(listing.find('\n'), listing.size());
            ReadLine(listing.substr(0, end));
            listing.remove_prefix(std::min(end + 1, listing.size()));
        }
        // Completeness is checked only after all lines were read without error; the outcome gets
        // facts or error, never both.
        if (error_.empty()) {
            CheckComplete();
        }
        ParseOutcome outcome;
        if (error_.empty()) {
            outcome.facts = std::move(facts_);
        } else {
            outcome.error = error_;
        }
        return outcome;
    }

private:
    void ReadLine(std::string_view line) {
        // A CRLF listing loses the '\r', so comparisons such as "Export RVA" and the ends of names
        // still match.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Checked before the part is looked at, so a diagnostic anywhere, even inside a table,
        // fails the whole listing.
        if (IsToolMessage(line)) {
            error_ = "objdump reported: " + std::string(line);
            return;
        }
        const std::string_view text = Trim(line);
        // A blank line closes the export address and name tables, so lines after them are not
        // taken as entries; the other parts go on across blank lines.
        if (text.empty()) {
            if (part_ == Part::kExportAddresses || part_ == Part::kExportNames) {
                part_ = Part::kOther;
            }
            return;
        }
        if (StartsPart(text)) {
            return;
        }
        // The section reader also gets the untrimmed line, since it tells a flags line by its
        // indent.
        if (part_ == Part::kSections) {
            ReadSectionLine(line, text);
            return;
        }
        // Every other part's lines by their trimmed text, each part's by its own reader.
        const auto read = part_ == Part::kImports           ? &ListingReader::ReadImportLine
                          : part_ == Part::kExportHeader    ? &ListingReader::ReadExportHeaderLine
                          : part_ == Part::kExportAddresses ? &ListingReader::ReadExportAddressLine
                          : part_ == Part::kExportNames     ? &ListingReader::ReadExportNameLine
                                                            : &ListingReader::ReadHeaderLine;
        (this->*read)(text);
    }

    // The headings that open the parts read line by line.
    bool StartsPart(std::string_view text) {
        // The specific headings come before the "The " catch-all, which would take them too.
        // has_export_table is set by the heading alone, even if no entries follow.
        if (text.starts_with("The Import Tables")) {
            part_ = Part::kImports;
        } else if (text.starts_with("The Export Tables")) {
            part_ = Part::kExportHeader;
            facts_.has_export_table = true;
        } else if (text.starts_with("Export Address Table -- ")) {
            part_ = Part::kExportAddresses;
        } else if (text == "[Ordinal/Name Pointer] Table") {
            part_ = Part::kExportNames;
        } else if (text == "Sections:") {
            part_ = Part::kSections;
        } else if (text.starts_with("The ") || text.starts_with("PE File Base Relocations")) {
            part_ =
                Part::kOther;  // the data directory, the function table and the like: not read line by line
        } else {
            return false;
        }
        return true;
    }

    void ReadHeaderLine(std::string_view text) {
        const auto format = text.find(":     file format ");
        if (format != std::string_view::npos && facts_.file_format.empty()) {
            // Past the colon, skipping the words "file" and "format" leaves the format name, such
            // as "pei-i386"; only the first such line counts.
            std::string_view rest = text.substr(format + 1);
            NextWord(rest);
            NextWord(rest);
            facts_.file_format = Trim(rest);
            return;
        }
        if (text.starts_with("architecture: ")) {
            const std::string_view rest = text.substr(std::string_view("architecture: ").size());
            // Up to the first comma: "architecture: i386, flags 0x..." gives "i386". With no comma
            // the find gives npos and the whole rest is kept.
            facts_.architecture = Trim(rest.substr(0, rest.find(',')));
            return;
        }
        std::string_view rest = text;
        const std::string_view word = NextWord(rest);
        if (word == "Characteristics") {
            std::uint32_t value = 0;
            if (!ParseNumber(NextWord(rest), value, 16)) {
                error_ = "unreadable characteristics: " + std::string(text);
                return;
            }
            // Any value with bit 0x2000 set marks a DLL, whatever the other bits.
            facts_.dll = (value & kCharacteristicDll) != 0;
        } else if (word == "Magic") {
            std::uint32_t magic = 0;
            // A magic other than the two known values, or one that is not hex, fails the listing.
            if (!ParseNumber(NextWord(rest), magic, 16) || (magic != kMagicPe32 && magic != kMagicPe32Plus)) {
                error_ = "not a 32-bit or 64-bit image header: " + std::string(text);
                return;
            }
            facts_.pe32_plus = magic == kMagicPe32Plus;
            seen_magic_ = true;
        } else if (word == "ImageBase") {
            if (!ParseNumber(NextWord(rest), facts_.image_base, 16)) {
                error_ = "unreadable image base: " + std::string(text);
                return;
            }
            seen_image_base_ = true;
        } else if (word == "Entry") {
            ReadDirectoryEntry(text, rest);
        }
    }

    // "Entry 1 00075000 00000960 Import Directory [parts of .idata]"
    void ReadDirectoryEntry(std::string_view text, std::string_view rest) {
        // The index is read as hex, so "Entry d" is the delay-import entry 13. An entry is present
        // when its RVA or size is nonzero; "Entry 1 00075000 00000960" marks the import directory
        // present. Other indices are still parsed, so a malformed entry of any index fails, but
        // are otherwise ignored.
        std::uint32_t index = 0;
        std::uint64_t rva = 0;
        std::uint64_t size = 0;
        if (!ParseNumber(NextWord(rest), index, 16) || !ParseNumber(NextWord(rest), rva, 16) ||
            !ParseNumber(NextWord(rest), size, 16)) {
            error_ = "unreadable data directory entry: " + std::string(text);
            return;
        }
        const bool present = rva != 0 || size != 0;
        if (index == kExportDirectoryEntry) {
            export_directory_ = present;
        } else if (index == kImportDirectoryEntry) {
            import_directory_ = present;
        } else if (index == kDelayImportDirectoryEntry) {
            facts_.has_delay_imports = present;
        }
    }

    // Only "DLL Name:" lines are taken, in listing order, with repeats kept; the function lists
    // under each DLL are passed over.
    void ReadImportLine(std::string_view text) {
        constexpr std::string_view kDllName = "DLL Name:";
        if (text.starts_with(kDllName)) {
            facts_.imported_dlls.emplace_back(Trim(text.substr(kDllName.size())));
        }
    }

    // "Name \t\t\t\t00074082 KELPA_BASE.dll"; "Name Pointer Table ..." further down is another line.
    void ReadExportHeaderLine(std::string_view text) {
        std::string_view rest = text;
        std::uint64_t rva = 0;
        // "Name Pointer Table ..." fails here because "Pointer" is not hex, so only the name line
        // sets the DLL name: the text after the RVA.
        if (NextWord(rest) == "Name" && ParseNumber(NextWord(rest), rva, 16)) {
            facts_.export_dll_name = Trim(rest);
        }
    }

    // "[   0] +base[   1] 2720 Export RVA" or "[   5] +base[   8] 7066 Forwarder RVA --
    // kernel32.GetTickCount"
    void ReadExportAddressLine(std::string_view text) {
        // "[   5] +base[   8] 7066 Forwarder RVA -- kernel32.GetTickCount" gives slot 5, ordinal
        // 8, RVA 0x7066 and that forwarder. An RVA that does not fit in 32 bits, an empty
        // forwarder, or any other tail fails the whole listing.
        std::string_view rest = text;
        std::uint32_t slot = 0;
        ExportSlot entry;
        bool readable = TakeBracketedNumber(rest, slot);
        rest = Trim(rest);
        readable = readable && rest.starts_with("+base");
        if (readable) {
            rest.remove_prefix(std::string_view("+base").size());
            readable = TakeBracketedNumber(rest, entry.ordinal) && ParseNumber(NextWord(rest), entry.rva, 16);
        }
        rest = Trim(rest);
        constexpr std::string_view kForwarder = "Forwarder RVA -- ";
        if (readable && rest.starts_with(kForwarder)) {
            entry.forwarder = Trim(rest.substr(kForwarder.size()));
            readable = !entry.forwarder.empty();
        } else {
            readable = readable && rest == "Export RVA";
        }
        if (!readable) {
            error_ = "unreadable export address table line: " + std::string(text);
            return;
        }
        // slots_ stays index for index with facts_.exports, which is how ReadExportNameLine finds
        // the entry for a name.
        slots_.push_back(slot);
        facts_.exports.push_back(std::move(entry));
    }

    // "[   3] PeltoSetDouble": the name of the export address table's slot 3.
    void ReadExportNameLine(std::string_view text) {
        std::string_view rest = text;
        std::uint32_t slot = 0;
        if (!TakeBracketedNumber(rest, slot) || Trim(rest).empty()) {
            error_ = "unreadable export name line: " + std::string(text);
            return;
        }
        // Names are matched by slot, not by ordinal. A slot may take several names, and a name for
        // a slot the address table never listed is an error.
        const auto found = std::find(slots_.begin(), slots_.end(), slot);
        if (found == slots_.end()) {
            error_ = "export name for an unused slot: " + std::string(text);
            return;
        }
        facts_.exports[static_cast<std::size_t>(found - slots_.begin())].names.emplace_back(Trim(rest));
    }

    // "  0 .text         0003ba90  699c1000  699c1000  00000400  2**2", then the flags on their own line.
    void ReadSectionLine(std::string_view line, std::string_view text) {
        // A line that does not open with a number is either the "Idx" column heading, which is
        // skipped, or an indented flags line for the last section. An unnumbered line before any
        // section, or one starting at column 0, is an error.
        std::string_view rest = text;
        std::uint32_t index = 0;
        if (!ParseNumber(NextWord(rest), index, 10)) {
            if (text.starts_with("Idx ")) {
                return;
            }
            if (facts_.sections.empty() || line.find_first_not_of(kSpaces) == 0) {
                error_ = "unreadable section table line: " + std::string(text);
                return;
            }
            // A flags line such as "CONTENTS, ALLOC, LOAD, READONLY, CODE" sets code; once set it
            // stays set.
            while (!text.empty()) {
                const auto comma = std::min(text.find(','), text.size());
                facts_.sections.back().code =
                    facts_.sections.back().code || Trim(text.substr(0, comma)) == kCodeFlag;
                text.remove_prefix(std::min(comma + 1, text.size()));
            }
            return;
        }
        Section section;
        section.name = NextWord(rest);
        std::uint64_t load_address = 0;
        // The columns are size, VMA, LMA and file offset. The VMA becomes address, the LMA is read
        // only so that a bad value fails, and the alignment column is not read.
        if (section.name.empty() || !ParseNumber(NextWord(rest), section.size, 16) ||
            !ParseNumber(NextWord(rest), section.address, 16) ||
            !ParseNumber(NextWord(rest), load_address, 16) ||
            !ParseNumber(NextWord(rest), section.file_offset, 16)) {
            error_ = "unreadable section table line: " + std::string(text);
            return;
        }
        facts_.sections.push_back(std::move(section));
    }

    // Only the first missing fact is reported, in this order. A directory the header marks present
    // with nothing decoded for it is an error.
    void CheckComplete() {
        if (facts_.file_format.empty()) {
            error_ = "objdump named no file format";
        } else if (facts_.architecture.empty()) {
            error_ = "objdump named no architecture";
        } else if (!seen_magic_ || !seen_image_base_) {
            error_ = "no image header in the listing";
        } else if (facts_.sections.empty()) {
            error_ = "no section table in the listing";
        } else if (export_directory_ && facts_.exports.empty()) {
            error_ = "the header names an export directory that objdump did not decode";
        } else if (import_directory_ && facts_.imported_dlls.empty()) {
            error_ = "the header names an import directory that objdump did not decode";
        }
    }

    ImageFacts facts_;
    std::vector<std::uint32_t> slots_;  // the export address table slot of each entry of facts_.exports
    // Starts as kOther, so the header lines before any heading go to ReadHeaderLine.
    Part part_ = Part::kOther;
    // Kept apart from the facts because a zero image base and a false pe32_plus cannot show
    // whether the line was read.
    bool seen_magic_ = false;
    bool seen_image_base_ = false;
    // Set from data directory entries 0 and 1 and compared with what the tables gave in
    // CheckComplete.
    bool export_directory_ = false;
    bool import_directory_ = false;
    std::string error_;
};

}  // namespace

// Gives the first section whose [address, address + size) holds at, or null. Contains compares at
// - address with size, so address + size is never computed, and a section of size zero never
// matches.
const Section* ImageFacts::SectionAt(std::uint64_t at) const {
    const auto found = std::find_if(sections.begin(), sections.end(),
                                    [at](const Section& section) { return section.Contains(at); });
    return found == sections.end() ? nullptr : &*found;
}

// A fresh reader for each call, so no part, slot or error carries over from one listing to the
// next.
ParseOutcome ParseImageListing(std::string_view listing) { return ListingReader().Read(listing); }

}  // namespace kelpa::test::image
