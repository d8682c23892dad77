// The shipping DLLs of every edition (the rows of the edition table) as the shipping builds leave them in
// the package, read as files through the edition's cross objdump: each is a DLL of its edition's machine
// (32-bit x86 PE32, or x86-64 PE32+), exports exactly the rows of the export table under their plain names
// and ordinals, and imports only Windows system DLLs, the same ones in every edition. An export of an
// edition whose row says stdcall (the 32-bit one) also removes exactly its parameter list from the stack on
// return; x86-64 has one calling convention, in which the caller cleans up. The checks are shown to fail on
// patched copies of a shipped DLL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "disassembly.h"
#include "export_table.h"
#include "objdump_tool.h"
#include "image_listing.h"
#include "shipping_editions.h"

namespace kelpa::test {

// Names a row in test failures. Outside the unnamed namespace, so that the test framework finds it
// next to ExpectedExport.
static void PrintTo(const ExpectedExport& row, std::ostream* out) {
    *out << row.deliverable << " " << row.name << " @" << row.ordinal << " (" << row.parameters << ")";
}

namespace {

// Every deliverable may import these: the kernel, the registry, and the C run-time that ships with
// Windows, on which the MinGW run-time linked into each DLL builds.
constexpr std::string_view kSystemImports[] = {"kernel32.dll", "advapi32.dll", "msvcrt.dll"};
// The web client adds Windows Sockets 1.1, the user interface for its message box and wsprintfA,
// the security package interface for HTTPS (Schannel behind secur32) and the certificate functions
// with which it checks the server's certificate itself.
constexpr std::string_view kWebClientImports[] = {"wsock32.dll", "user32.dll", "secur32.dll", "crypt32.dll"};
// HTTPS is the security package's and the certificate store's: no TLS library is linked in.
constexpr std::string_view kTlsImports[] = {"secur32.dll", "crypt32.dll"};

// One edition, from its row of the edition table: where its DLLs are, what kind of image each must be in
// objdump's words, and the objdump that reads them.
struct Edition {
    const char* name;  // also the preset that builds them
    const char* dist_dir;
    const char* package_folder;  // the same folder, below the package's top
    const char* file_format;
    const char* architecture;
    bool pe32_plus;
    bool stdcall;
    const char* objdump;
};

#define KELPA_EDITION_ROW(name, dist_dir, package_folder, file_format, architecture, pe32_plus, stdcall, \
                          objdump)                                                                       \
    Edition{name, dist_dir, package_folder, file_format, architecture, pe32_plus != 0, stdcall != 0, objdump},
constexpr Edition kEditions[] = {KELPA_SHIPPING_EDITIONS(KELPA_EDITION_ROW)};
#undef KELPA_EDITION_ROW

void PrintTo(const Edition& edition, std::ostream* out) { *out << edition.name; }

struct ShippedDll {
    std::filesystem::path path;
    std::string failure;  // why the file could not be read as an image
    image::ImageFacts image;
};

ShippedDll ReadDll(const Edition& edition, std::filesystem::path path) {
    ShippedDll dll{std::move(path), {}, {}};
    const objdump::ToolOutput headers = objdump::ImageHeaders(edition.objdump, dll.path);
    if (!headers.failure.empty()) {
        dll.failure = headers.failure;
        return dll;
    }
    image::ParseOutcome outcome = image::ParseImageListing(headers.text);
    if (!outcome.facts) {
        dll.failure = dll.path.string() + ": " + outcome.error;
        return dll;
    }
    dll.image = std::move(*outcome.facts);
    return dll;
}

// The folder of an edition's DLLs: the build's, or the same folder of another package named by
// KELPA_CHECK_PACKAGE_DIR (the signing test checks signed copies so).
std::filesystem::path DistDir(const Edition& edition) {
    const char* other = std::getenv("KELPA_CHECK_PACKAGE_DIR");
    return other != nullptr && *other != '\0' ? std::filesystem::path(other) / edition.package_folder
                                              : std::filesystem::path(edition.dist_dir);
}

std::filesystem::path ShippedPath(const Edition& edition, std::string_view deliverable) {
    return DistDir(edition) / (std::string(deliverable) + ".dll");
}

ShippedDll ReadShippedDll(const Edition& edition, std::string_view deliverable) {
    const std::filesystem::path path = ShippedPath(edition, deliverable);
    if (!std::filesystem::is_regular_file(path)) {
        return {path,
                "cannot open " + path.string() + ": build the " + edition.name +
                    " preset into this folder first (tools/build.sh)",
                {}};
    }
    return ReadDll(edition, path);
}

// Said by a test of the package's DLLs when the package is not there: the build command lays it out,
// and the test command, which builds it first, sets KELPA_REQUIRE_PACKAGE=1 so that a missing DLL
// fails instead. The line is the one every test of the package says (tests/release/if_package_built.py).
constexpr char kPackageNotBuilt[] = KELPA_PACKAGE_NOT_BUILT;

bool SkippedWithoutPackage(const Edition& edition, std::string_view deliverable) {
    const char* required = std::getenv("KELPA_REQUIRE_PACKAGE");
    const bool package_required = required != nullptr && std::string_view(required) == "1";
    return !package_required && !std::filesystem::exists(ShippedPath(edition, deliverable));
}

std::string Lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool Contains(std::span<const std::string_view> words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

using ExportPairs = std::vector<std::pair<std::uint32_t, std::string>>;

// The (ordinal, name) pairs of the export table's rows for one deliverable, sorted.
ExportPairs ExpectedExportPairs(std::string_view deliverable) {
    ExportPairs expected;
    for (const ExpectedExport& row : kExpectedExports) {
        if (row.deliverable == deliverable) {
            expected.emplace_back(row.ordinal, row.name);
        }
    }
    std::sort(expected.begin(), expected.end());
    return expected;
}

// The (ordinal, name) pairs a DLL exports, sorted; a slot exported by ordinal alone shows as such.
ExportPairs ExportedPairs(const image::ImageFacts& dll) {
    ExportPairs exported;
    for (const image::ExportSlot& slot : dll.exports) {
        if (slot.names.empty()) {
            exported.emplace_back(slot.ordinal, "(exported by ordinal alone)");
        }
        for (const std::string& name : slot.names) {
            exported.emplace_back(slot.ordinal, name);
        }
    }
    std::sort(exported.begin(), exported.end());
    return exported;
}

// The imported DLLs that are not among those the deliverable may use, as the DLL spells them.
std::vector<std::string> ForeignImports(const image::ImageFacts& dll, std::string_view deliverable) {
    const bool web_client = CarriesWebClient(deliverable);
    std::vector<std::string> foreign;
    for (const std::string& imported : dll.imported_dlls) {
        const std::string name = Lowercase(imported);
        if (!Contains(kSystemImports, name) && !(web_client && Contains(kWebClientImports, name))) {
            foreign.push_back(imported);
        }
    }
    return foreign;
}

using EditionDeliverable = std::tuple<Edition, std::string_view>;

class ShippedDeliverable : public ::testing::TestWithParam<EditionDeliverable> {
protected:
    void SetUp() override {
        if (SkippedWithoutPackage(edition(), deliverable())) {
            GTEST_SKIP() << kPackageNotBuilt;
        }
        dll_ = ReadShippedDll(edition(), deliverable());
        ASSERT_EQ(dll_.failure, "");
    }
    const Edition& edition() const { return std::get<0>(GetParam()); }
    std::string_view deliverable() const { return std::get<1>(GetParam()); }

    ShippedDll dll_;
};

TEST_P(ShippedDeliverable, IsADllOfItsEditionsMachine) {
    EXPECT_EQ(dll_.image.file_format, edition().file_format);
    EXPECT_EQ(dll_.image.architecture, edition().architecture);
    EXPECT_EQ(dll_.image.pe32_plus, edition().pe32_plus);
    EXPECT_TRUE(dll_.image.dll);
}

TEST_P(ShippedDeliverable, ExportDirectoryNamesTheDeliverableFile) {
    ASSERT_TRUE(dll_.image.has_export_table);
    EXPECT_EQ(dll_.image.export_dll_name, std::string(deliverable()) + ".dll");
}

// Exact equality of (ordinal, name) lists: a decorated name ("_Name@N", "Name@N"), a name at the
// wrong ordinal, an extra name, a slot exported by ordinal alone and a missing row all show in it.
TEST_P(ShippedDeliverable, ExportsExactlyItsTableRowsUnderPlainNames) {
    for (const image::ExportSlot& slot : dll_.image.exports) {
        EXPECT_EQ(slot.forwarder, "") << "ordinal " << slot.ordinal << " is a forwarder";
    }
    EXPECT_EQ(ExportedPairs(dll_.image), ExpectedExportPairs(deliverable()));
}

// objdump does not name the DLLs of a delay-load import directory, so a DLL must have none: what it
// would load later could not be checked.
TEST_P(ShippedDeliverable, ImportsOnlyItsWindowsSystemDlls) {
    EXPECT_EQ(ForeignImports(dll_.image, deliverable()), std::vector<std::string>{})
        << ::testing::PrintToString(dll_.image.imported_dlls);
    EXPECT_FALSE(dll_.image.has_delay_imports) << "a delay-load import directory, whose DLLs go unchecked";
}

// The deliverables with the web client reach TLS through Windows alone; the others import neither.
TEST_P(ShippedDeliverable, ImportsTheSecurityPackageExactlyWhenItCarriesTheWebClient) {
    const bool web_client = CarriesWebClient(deliverable());
    for (std::string_view tls_dll : kTlsImports) {
        bool imported = false;
        for (const std::string& dll : dll_.image.imported_dlls) {
            imported = imported || Lowercase(dll) == tls_dll;
        }
        EXPECT_EQ(imported, web_client) << tls_dll;
    }
}

// Every edition of a deliverable needs the same services of Windows: the same DLLs, in any order, as the
// next edition of the table (the last one's as the first one's).
const Edition& OtherEdition(std::string_view name) {
    const auto at = std::find_if(std::begin(kEditions), std::end(kEditions),
                                 [name](const Edition& edition) { return edition.name == name; });
    return kEditions[(static_cast<std::size_t>(at - std::begin(kEditions)) + 1) % std::size(kEditions)];
}

TEST_P(ShippedDeliverable, ImportsTheSameSystemDllsAsTheOtherEdition) {
    const ShippedDll other = ReadShippedDll(OtherEdition(edition().name), deliverable());
    ASSERT_EQ(other.failure, "");
    std::vector<std::string> own;
    std::vector<std::string> others;
    for (const std::string& dll : dll_.image.imported_dlls) {
        own.push_back(Lowercase(dll));
    }
    for (const std::string& dll : other.image.imported_dlls) {
        others.push_back(Lowercase(dll));
    }
    std::sort(own.begin(), own.end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(own, others);
}

INSTANTIATE_TEST_SUITE_P(Dist, ShippedDeliverable,
                         ::testing::Combine(::testing::ValuesIn(kEditions),
                                            ::testing::ValuesIn(kDeliverables)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::string(std::get<1>(info.param));
                         });

// The stack bytes an export of a stdcall edition (the 32-bit one) removes on return, read from its machine
// code. The function's extent comes from the DLL's own unwind table (.eh_frame), so every return of the
// function is checked and none of another's. Without an unwind entry starting at the export, only the first
// return after the entry counts, and the listing stops at the next export or the end of the section.
using EditionExport = std::tuple<Edition, ExpectedExport>;

class ShippedExportCode : public ::testing::TestWithParam<EditionExport> {};

std::vector<Edition> StdcallEditions() {
    std::vector<Edition> stdcall;
    std::copy_if(std::begin(kEditions), std::end(kEditions), std::back_inserter(stdcall),
                 [](const Edition& edition) { return edition.stdcall; });
    return stdcall;
}

TEST_P(ShippedExportCode, RemovesExactlyItsParameterListOnReturn) {
    const Edition& edition = std::get<0>(GetParam());
    const ExpectedExport& row = std::get<1>(GetParam());
    if (SkippedWithoutPackage(edition, row.deliverable)) {
        GTEST_SKIP() << kPackageNotBuilt;
    }
    const ShippedDll dll = ReadShippedDll(edition, row.deliverable);
    ASSERT_EQ(dll.failure, "");
    const auto function =
        std::find_if(dll.image.exports.begin(), dll.image.exports.end(), [&row](const image::ExportSlot& f) {
            return f.ordinal == static_cast<std::uint32_t>(row.ordinal) &&
                   std::find(f.names.begin(), f.names.end(), row.name) != f.names.end();
        });
    ASSERT_TRUE(function != dll.image.exports.end())
        << row.name << " is not exported at ordinal " << row.ordinal;
    const std::uint64_t base = dll.image.image_base;
    const std::uint64_t entry = base + function->rva;
    const image::Section* section = dll.image.SectionAt(entry);
    ASSERT_NE(section, nullptr) << row.name << " points outside every section";
    ASSERT_TRUE(section->code) << row.name << " points into " << section->name << ", which holds no code";

    const objdump::ToolOutput unwind = objdump::UnwindTable(edition.objdump, dll.path);
    ASSERT_EQ(unwind.failure, "");
    const std::vector<disassembly::AddressRange> ranges = disassembly::ParseUnwindRanges(unwind.text);
    const auto own = std::find_if(ranges.begin(), ranges.end(),
                                  [entry](const disassembly::AddressRange& r) { return r.begin == entry; });

    disassembly::CodeExtent extent = disassembly::CodeExtent::kWholeFunction;
    std::uint64_t end = 0;
    if (own != ranges.end()) {
        end = own->end;
    } else {
        extent = disassembly::CodeExtent::kFromEntry;
        end = section->address + section->size;
        for (const image::ExportSlot& other : dll.image.exports) {
            if (other.rva > function->rva) {
                end = std::min(end, base + other.rva);
            }
        }
    }
    const objdump::ToolOutput listing = objdump::Disassemble(edition.objdump, dll.path, entry, end);
    ASSERT_EQ(listing.failure, "");
    const std::vector<disassembly::Instruction> code = disassembly::ParseDisassembly(listing.text);
    ASSERT_FALSE(code.empty()) << listing.text;
    ASSERT_EQ(code.front().address, entry) << listing.text;

    const disassembly::ReturnCheck check =
        disassembly::CheckStdcallReturns(code, extent, StdcallArgumentBytes(row.parameters));
    EXPECT_EQ(check.failure, "") << listing.text;
    RecordProperty("first_return", check.first_return);
}

INSTANTIATE_TEST_SUITE_P(Dist, ShippedExportCode,
                         ::testing::Combine(::testing::ValuesIn(StdcallEditions()),
                                            ::testing::ValuesIn(kExpectedExports)),
                         [](const auto& info) {
                             const ExpectedExport& row = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::string(row.deliverable) + "_" + std::string(row.name);
                         });

// The checks above, on copies of a shipped DLL damaged in one way each, in a folder of the test's own:
// each damage must show in the check that looks for it.
enum class Damage {
    kExportRenamed,  // one name of the export name table, at the same length
    kForeignImport,  // an imported DLL's name changed to one no deliverable may use, at the same length
    kTruncated,      // the file cut off halfway
};

struct PatchCase {
    const char* label;
    Damage damage;
};

constexpr std::string_view kPatchedDeliverable = "KELPA_BASE";
constexpr std::string_view kExportName = "PeltoSetDouble";
constexpr std::string_view kRenamedExport = "PeltoSetDoubly";
constexpr std::string_view kImportName = "USER32.dll";
constexpr std::string_view kForeignImportName = "UXER32.dll";
constexpr PatchCase kPatchCases[] = {
    {"ExportRenamed", Damage::kExportRenamed},
    {"ForeignImport", Damage::kForeignImport},
    {"Truncated", Damage::kTruncated},
};

void PrintTo(const PatchCase& patch, std::ostream* out) { *out << patch.label; }

// A folder under the system's temporary one, removed with everything in it when the test ends.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("kelpa-binary-check-" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the one NUL-terminated string `from` inside the named section by `to`, of the same length.
// Says what went wrong, or nothing.
std::string ReplaceInSection(std::string& bytes, const image::ImageFacts& dll, std::string_view section_name,
                             std::string_view from, std::string_view to) {
    const auto section =
        std::find_if(dll.sections.begin(), dll.sections.end(),
                     [section_name](const image::Section& s) { return s.name == section_name; });
    if (section == dll.sections.end()) {
        return "no section " + std::string(section_name);
    }
    const std::string needle = '\0' + std::string(from) + '\0';
    const std::size_t begin = static_cast<std::size_t>(section->file_offset);
    const std::size_t end = std::min(bytes.size(), begin + static_cast<std::size_t>(section->size));
    const std::string_view contents = std::string_view(bytes).substr(begin, end - begin);
    const std::size_t at = contents.find(needle);
    if (at == std::string_view::npos || contents.find(needle, at + 1) != std::string_view::npos) {
        return std::string(from) + " is not in " + std::string(section_name) + " exactly once";
    }
    bytes.replace(begin + at + 1, to.size(), to);
    return "";
}

using EditionPatch = std::tuple<Edition, PatchCase>;

class PatchedCopy : public ::testing::TestWithParam<EditionPatch> {};

TEST_P(PatchedCopy, FailsTheCheckForItsDamage) {
    const Edition& edition = std::get<0>(GetParam());
    const PatchCase& patch = std::get<1>(GetParam());
    if (SkippedWithoutPackage(edition, kPatchedDeliverable)) {
        GTEST_SKIP() << kPackageNotBuilt;
    }
    const ShippedDll original = ReadShippedDll(edition, kPatchedDeliverable);
    ASSERT_EQ(original.failure, "");
    const ExportPairs expected = ExpectedExportPairs(kPatchedDeliverable);
    ASSERT_EQ(ExportedPairs(original.image), expected);
    ASSERT_EQ(ForeignImports(original.image, kPatchedDeliverable), std::vector<std::string>{});

    std::string bytes = ReadBytes(original.path);
    ASSERT_FALSE(bytes.empty());
    switch (patch.damage) {
        case Damage::kExportRenamed:
            ASSERT_EQ(ReplaceInSection(bytes, original.image, ".edata", kExportName, kRenamedExport), "");
            break;
        case Damage::kForeignImport:
            ASSERT_EQ(ReplaceInSection(bytes, original.image, ".idata", kImportName, kForeignImportName), "");
            break;
        case Damage::kTruncated:
            bytes.resize(bytes.size() / 2);
            break;
    }
    const TempFolder folder(std::string(edition.name) + "-" + patch.label + "-" +
                            std::to_string(static_cast<long>(::getpid())));
    const std::filesystem::path copy = folder.path() / (std::string(kPatchedDeliverable) + ".dll");
    {
        std::ofstream out(copy, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << copy;
    }
    const ShippedDll patched = ReadDll(edition, copy);

    switch (patch.damage) {
        case Damage::kExportRenamed: {
            ASSERT_EQ(patched.failure, "");
            ExportPairs renamed = expected;
            for (auto& [ordinal, name] : renamed) {
                if (name == kExportName) {
                    name = kRenamedExport;
                }
            }
            std::sort(renamed.begin(), renamed.end());
            EXPECT_NE(ExportedPairs(patched.image), expected);
            EXPECT_EQ(ExportedPairs(patched.image), renamed);
            break;
        }
        case Damage::kForeignImport:
            ASSERT_EQ(patched.failure, "");
            EXPECT_EQ(ForeignImports(patched.image, kPatchedDeliverable),
                      std::vector<std::string>{std::string(kForeignImportName)});
            break;
        case Damage::kTruncated:
            EXPECT_EQ(patched.failure.substr(0, copy.string().size() + 2), copy.string() + ": ");
            EXPECT_NE(patched.failure.find(": objdump reported: "), std::string::npos) << patched.failure;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Dist, PatchedCopy,
                         ::testing::Combine(::testing::ValuesIn(kEditions), ::testing::ValuesIn(kPatchCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).label;
                         });

}  // namespace
}  // namespace kelpa::test
