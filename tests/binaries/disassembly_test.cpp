// Reading objdump's listings, and the stdcall return check over them: listings in the shape objdump
// prints for the shipping DLLs, and the ways an export's code can fail the check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disassembly.h"

namespace kelpa::test::disassembly {
namespace {

// What a listing was read as, one line a fact, so that a case compares it whole: an instruction's
// address (hexadecimal), mnemonic and operands; a function's extent.
std::string Describe(const Instruction& instruction) {
    // "%llx" prints lowercase hex without padding, as objdump does ("6a741770"); 24 characters
    // hold the 16 digits of any 64-bit address and the terminator.
    char address[24];
    std::snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(instruction.address));
    // Leaves out both the operands and their space when there are none, so a bare return reads
    // "6b70163f ret".
    return std::string(address) + " " + instruction.mnemonic +
           (instruction.operands.empty() ? "" : " " + instruction.operands);
}

std::string Describe(const AddressRange& range) {
    // Room for two 16-digit values, the dots and the terminator.
    char extent[48];
    std::snprintf(extent, sizeof extent, "%llx..%llx", static_cast<unsigned long long>(range.begin),
                  static_cast<unsigned long long>(range.end));
    return extent;
}

// Turns a vector of instructions or ranges into strings, so that EXPECT_EQ compares a whole
// listing and prints all of it on a mismatch.
template <typename Read>
std::vector<std::string> Described(const std::vector<Read>& read) {
    std::vector<std::string> lines;
    for (const Read& item : read) {
        lines.push_back(Describe(item));
    }
    return lines;
}

// Headings, blank lines and the "\t..." gap are dropped, symbol annotations are cut from the
// operands, and operands with commas and parentheses stay whole.
TEST(DisassemblyListing, ReadsInstructionsAndSkipsHeadingsAndAnnotations) {
    const std::vector<Instruction> code = ParseDisassembly(
        "\n"
        "KELPA_LATTICE.dll:     file format pei-i386\n"
        "\n"
        "\n"
        "Disassembly of section .text:\n"
        "\n"
        "6a741770 <_LATTICE2@40>:\n"
        "6a741770:\tpush   %ebp\n"
        "6a7417bb:\tcall   6a741510 <__ZN5kelpa5frame14OperationsLockEv>\n"
        "6a741867:\tjmp    6a741820 <_LATTICE2@40+0xb0>\n"
        "\t...\n"
        "6a741835:\tret    $0x28\n"
        "6a741838:\tlea    0x0(%esi,%eiz,1),%esi\n");
    // Five instructions out of the thirteen lines; the call and the jump keep only their target
    // address.
    EXPECT_EQ(Described(code), (std::vector<std::string>{"6a741770 push %ebp", "6a7417bb call 6a741510",
                                                         "6a741867 jmp 6a741820", "6a741835 ret $0x28",
                                                         "6a741838 lea 0x0(%esi,%eiz,1),%esi"}));
    // Asserted before code[3] is indexed, so a short result stops the test rather than reading
    // past the end.
    ASSERT_EQ(code.size(), 5u);
    // The line is kept as objdump printed it, tab and padding included, minus the newline.
    EXPECT_EQ(code[3].line, "6a741835:\tret    $0x28");
    // "$0x28" is 40 bytes, the same count as the "@40" in the symbol heading.
    EXPECT_EQ(NearReturnBytes(code[3]), 40);
}

// The CIE and its Augmentation line, and the DW_CFA line, give no range; the third FDE's range
// 6a741900..6a741900 is empty and is dropped, leaving two.
TEST(DisassemblyListing, ReadsTheFunctionExtentsOfTheUnwindTable) {
    const std::vector<AddressRange> ranges = ParseUnwindRanges(
        "Contents of the .eh_frame section:\n"
        "\n"
        "00000000 00000014 00000000 CIE\n"
        "  Augmentation:          \"zR\"\n"
        "00000294 00000048 0000001c FDE cie=0000027c pc=6a741590..6a741765\n"
        "  DW_CFA_advance_loc: 1 to 6a741591\n"
        "000002e0 00000070 00000068 FDE cie=0000027c pc=6a741770..6a7418bb\n"
        "00000300 00000010 00000010 FDE cie=0000027c pc=6a741900..6a741900\n");
    EXPECT_EQ(Described(ranges), (std::vector<std::string>{"6a741590..6a741765", "6a741770..6a7418bb"}));
}

// One objdump line and what IsReturn and NearReturnBytes must make of it; label names the
// generated case.
struct ReturnLine {
    const char* label;
    const char* line;
    bool is_return;
    std::optional<int> near_bytes;
};

class ReturnInstruction : public ::testing::TestWithParam<ReturnLine> {};

// Each line has to parse as exactly one instruction before it is classified.
TEST_P(ReturnInstruction, IsClassifiedByItsMnemonicAndOperand) {
    const std::vector<Instruction> code = ParseDisassembly(GetParam().line);
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(IsReturn(code[0]), GetParam().is_return);
    EXPECT_EQ(NearReturnBytes(code[0]), GetParam().near_bytes);
}

// 0x3c is 60 and 0x7c is 124. retw, lret and iret are returns without a near byte count. The jump
// stays a non-return because only the mnemonic counts and the "<_ret>" annotation is cut off. A
// register operand is a return with no readable count.
const ReturnLine kReturnLines[] = {
    {"ImmediateBytes", "6b70163f:\tret    $0x3c", true, 60},
    {"Plain", "6b70163f:\tret", true, 0},
    {"PlainWithTrailingSpaces", "6b70163f:\tret    ", true, 0},
    {"RepPrefixed", "6b70163f:\trepz ret", true, 0},
    {"LongForm", "6b70163f:\tretl   $0x7c", true, 124},
    {"SixteenBit", "6b70163f:\tretw   $0x8", true, std::nullopt},
    {"Far", "6b70163f:\tlret   $0x8", true, std::nullopt},
    {"Interrupt", "6b70163f:\tiret", true, std::nullopt},
    {"JumpToASymbolNamedRet", "6b70163f:\tjmp    6b701700 <_ret>", false, std::nullopt},
    {"ImmediateNotHex", "6b70163f:\tret    %eax", true, std::nullopt},
};

// Each case is named by its label, which is why the labels are single identifiers.
INSTANTIATE_TEST_SUITE_P(ObjdumpLines, ReturnInstruction, ::testing::ValuesIn(kReturnLines),
                         [](const auto& info) { return std::string(info.param.label); });

// One listing checked at one extent and argument size, with the text its failure must contain.
struct StdcallCase {
    const char* label;
    const char* listing;
    CodeExtent extent;
    int argument_bytes;
    const char* failure;  // a part of the failure message; empty when the code passes
};

class StdcallReturnCheck : public ::testing::TestWithParam<StdcallCase> {};

// The failure is matched as a substring, so a case can pin down only the part of the message that
// matters.
TEST_P(StdcallReturnCheck, JudgesTheReturnsOfTheListedCode) {
    const ReturnCheck check = CheckStdcallReturns(ParseDisassembly(GetParam().listing), GetParam().extent,
                                                  GetParam().argument_bytes);
    if (std::string(GetParam().failure).empty()) {
        EXPECT_EQ(check.failure, "");
    } else {
        // Prints the whole message when it does not contain the expected part.
        EXPECT_NE(check.failure.find(GetParam().failure), std::string::npos) << check.failure;
    }
}

// Two return paths, both removing 40 bytes, with a jump between them.
constexpr const char* kTwoReturns =
    "10001000:\tpush   %ebx\n"
    "10001001:\tje     10001010 <_f@40+0x10>\n"
    "10001003:\tpop    %ebx\n"
    "10001004:\tret    $0x28\n"
    "10001010:\txor    %eax,%eax\n"
    "10001012:\tpop    %ebx\n"
    "10001013:\tret    $0x28\n";

// The first path removes 40 bytes, the second none.
constexpr const char* kMismatchedSecondReturn =
    "10001000:\tpush   %ebx\n"
    "10001001:\tje     10001010 <_f@40+0x10>\n"
    "10001004:\tret    $0x28\n"
    "10001010:\tpop    %ebx\n"
    "10001013:\tret\n";

// WrongByteCount checks from the entry, so the first return, at 10001004, is the one named. The
// two kMismatchedSecondReturn cases show the extent at work: the whole function fails on its
// second return, while code from the entry passes after the first. A bare ret passes with no
// argument bytes, and undecodable bytes fail even before a correct return.
const StdcallCase kStdcallCases[] = {
    {"EveryReturnRemovesTheArguments", kTwoReturns, CodeExtent::kWholeFunction, 40, ""},
    {"FirstReturnFromTheEntry", kTwoReturns, CodeExtent::kFromEntry, 40, ""},
    {"WrongByteCount", kTwoReturns, CodeExtent::kFromEntry, 44,
     "10001004:\tret    $0x28: removes 40 bytes, the parameter list takes 44"},
    {"CdeclReturn", "10001000:\txor    %eax,%eax\n10001002:\tret\n", CodeExtent::kWholeFunction, 8,
     "a plain ret leaves the 8 argument bytes on the stack, so the export is not stdcall (ret $0x8 "
     "expected)"},
    {"NoArgumentsPlainReturn", "10001000:\txor    %eax,%eax\n10001002:\tret\n", CodeExtent::kWholeFunction, 0,
     ""},
    {"SecondReturnOfTheFunctionDiffers", kMismatchedSecondReturn, CodeExtent::kWholeFunction, 40,
     "10001013:\tret: a plain ret leaves the 40 argument bytes"},
    {"CodeAfterTheFirstReturnMayBelongElsewhere", kMismatchedSecondReturn, CodeExtent::kFromEntry, 40, ""},
    {"LeavesOnlyByATailJump", "10001000:\tpop    %ebx\n10001001:\tjmp    10002000 <_g@40>\n",
     CodeExtent::kWholeFunction, 40, "has no return instruction of its own"},
    {"NothingReturnsFromTheEntry", "10001000:\tpop    %ebx\n", CodeExtent::kFromEntry, 40,
     "no return instruction follows the entry"},
    {"UndecodableBytesBeforeTheReturn", "10001000:\t(bad)\n10001001:\tret    $0x28\n", CodeExtent::kFromEntry,
     40, "objdump could not decode the export's code: 10001000:\t(bad)"},
    {"FarReturn", "10001000:\tlret   $0x28\n", CodeExtent::kFromEntry, 40,
     "10001000:\tlret   $0x28: not a near 32-bit return"},
};

INSTANTIATE_TEST_SUITE_P(Listings, StdcallReturnCheck, ::testing::ValuesIn(kStdcallCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelpa::test::disassembly
