// Numbers as registry text: the "%d" and "%f" forms, and the leading-number conversions that read
// them back.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "number_text.h"

namespace kelpa::store {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The largest double prints with 309 integer digits, a point and six decimals, 316 characters or
// 317 with a "-", so 512 bytes always hold the C library's whole "%f" text for the tests to
// compare against.
std::string PrintfFixed(double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

struct IntegerText {
    int value;
    const char* text;
};

class FormatIntegerText : public ::testing::TestWithParam<IntegerText> {};

// Filling the area with 'x' first means the check on the byte after the text can only pass if
// FormatInteger itself wrote the terminating NUL there.
TEST_P(FormatIntegerText, IsThePercentDForm) {
    NumberArea area;
    area.fill('x');
    const std::string_view text = FormatInteger(GetParam().value, area);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(area[text.size()], '\0');
}

// INT_MIN is the one int whose magnitude has no int of its own; its row checks that it still gives
// all eleven characters, sign included.
INSTANTIATE_TEST_SUITE_P(Values, FormatIntegerText,
                         ::testing::Values(IntegerText{0, "0"}, IntegerText{7, "7"}, IntegerText{-42, "-42"},
                                           IntegerText{INT_MAX, "2147483647"},
                                           IntegerText{INT_MIN, "-2147483648"}));

struct DoubleText {
    double value;
    const char* text;
};

void PrintTo(const DoubleText& row, std::ostream* out) { *out << row.text; }

class FormatDoubleText : public ::testing::TestWithParam<DoubleText> {};

// Every row here is finite and fits, so a refusal fails the test at once; the NUL check after the
// text works as in the integer test.
TEST_P(FormatDoubleText, IsThePercentFForm) {
    NumberArea area;
    area.fill('x');
    const auto text = FormatDouble(GetParam().value, area);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, GetParam().text);
    EXPECT_EQ(area[text->size()], '\0');
}

// The negative rows that round to zero keep their "-", as "%f" does; 2147483648.0 is one past
// INT_MAX, so the integer part must not go through an int; 0.1234565 shows the half-up decimal is
// not what decides the rounding.
INSTANTIATE_TEST_SUITE_P(Values, FormatDoubleText,
                         ::testing::Values(DoubleText{1.5, "1.500000"}, DoubleText{2.0 / 3.0, "0.666667"},
                                           DoubleText{4e-7, "0.000000"}, DoubleText{-0.0, "-0.000000"},
                                           DoubleText{-4e-7, "-0.000000"}, DoubleText{-2.0, "-2.000000"},
                                           // Rounded from the exact binary value: 5e-7 lies just below the
                                           // half, 1.5e-6 and 2.5e-6 just above it.
                                           DoubleText{5e-7, "0.000000"}, DoubleText{1.5e-6, "0.000002"},
                                           DoubleText{2.5e-6, "0.000003"}, DoubleText{0.1234565, "0.123456"},
                                           DoubleText{2147483648.0, "2147483648.000000"}));

// The longest text that fits is 127 characters: the double nearest 1e120 is just below it and has
// 120 integer digits; the next one up has 121. For negatives the "-" takes one of them.
TEST(FormatDoubleText, TheLongestTextsFitAndLongerOnesAreRefused) {
    NumberArea area;
    const double largest_fitting = 1e120;
    const double negative_largest_fitting = -1e119;
    // value_or("") turns a refusal into a text of size 0, so a refused value fails this size check
    // instead of stopping at an empty optional.
    ASSERT_EQ(FormatDouble(largest_fitting, area).value_or("").size(), 127u);
    ASSERT_EQ(FormatDouble(negative_largest_fitting, area).value_or("").size(), 127u);
    // Beyond the length, the fitting text must match printf digit for digit.
    EXPECT_EQ(FormatDouble(largest_fitting, area).value_or(""), PrintfFixed(largest_fitting));

    // One double past each largest fitting value, in both signs, and the largest double of all,
    // which prints 309 integer digits.
    for (double too_long : {std::nextafter(1e120, kInfinity), -std::nextafter(1e119, kInfinity),
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
        // This proves each of these really prints longer than 127 characters, so their refusal is
        // down to length alone.
        EXPECT_EQ(PrintfFixed(too_long).size() > 127, true);
        EXPECT_FALSE(FormatDouble(too_long, area).has_value()) << PrintfFixed(too_long);
    }
}

TEST(FormatDoubleText, InfinitiesAndNanAreRefused) {
    NumberArea area;
    // A NaN compares unequal to everything, so it goes through the loop as a value, like the two
    // infinities.
    for (double value : {kInfinity, -kInfinity, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(FormatDouble(value, area).has_value()) << value;
    }
}

// Against the C library's "%f" over doubles of every magnitude that fits, with random mantissas, and
// over values close to the rounding point of the sixth decimal.
TEST(FormatDoubleText, MatchesPrintfOverManyValues) {
    // A fixed seed gives the same sequence on every run, so a failing value can be found again.
    std::mt19937_64 random(20240611);
    NumberArea area;
    // With a mantissa in [1, 2), the largest exponent keeps every value below 2^395 in magnitude;
    // at the smallest, values stay below 2^-39, about 1.8e-12, and print as 0.000000 or -0.000000.
    std::uniform_int_distribution<int> binary_exponent(-40, 394);  // 2^395 is above 1e119
    for (int i = 0; i < 200000; ++i) {
        // Shifting the 64 random bits right by 12 leaves 52, and scaling by 2^-52 puts them in [0,
        // 1), so every bit of the 52-bit mantissa below the leading 1 is random.
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        // Even passes use the positive mantissa and odd ones the negative, so each sign gets half
        // of the values.
        const double value = std::ldexp((i % 2 == 0) ? mantissa : -mantissa, binary_exponent(random));
        // A refusal shows up as the text "refused" against printf's digits; on failure the value
        // is printed as a hexadecimal float, exactly as it is stored.
        ASSERT_EQ(FormatDouble(value, area).value_or("refused"), PrintfFixed(value))
            << std::hexfloat << value;
    }
    // Four trillion millionths either way is four million in magnitude, well inside what fits,
    // with seven or fewer integer digits.
    std::uniform_int_distribution<std::int64_t> millionths(-4'000'000'000'000, 4'000'000'000'000);
    for (int i = 0; i < 200000; ++i) {
        // Adding 0.5 to k millionths and dividing by a million gives the decimal halfway between
        // two sixth-decimal steps: k = 1 gives 1.5e-6. That half has no exact double, so the
        // nearest one lies just above or below it; its neighbours one step to each side test both
        // ways of rounding.
        const double near_half = (static_cast<double>(millionths(random)) + 0.5) / 1e6;
        for (double value :
             {near_half, std::nextafter(near_half, 0.0), std::nextafter(near_half, kInfinity)}) {
            ASSERT_EQ(FormatDouble(value, area).value_or("refused"), PrintfFixed(value))
                << std::hexfloat << value;
        }
    }
}

// A text and the number it reads as, a row of the two parsers' tables.
template <typename Number>
struct Reading {
    const char* text;
    Number value;
};

template <typename Number>
void PrintTo(const Reading<Number>& row, std::ostream* out) {
    *out << '"' << row.text << '"';
}

using IntegerReading = Reading<int>;
using DoubleReading = Reading<double>;

class ParseInteger : public ::testing::TestWithParam<IntegerReading> {};

// The parser gives a plain int and never a refusal: text with no leading number reads as 0.
TEST_P(ParseInteger, TakesTheLongestLeadingNumber) {
    EXPECT_EQ(ParseLeadingInteger(GetParam().text), GetParam().value);
}

// Leading white space of the six C space characters is skipped; a sign must be followed at once by
// a digit; reading stops at the first character that is not a digit, so "1e5" gives 1 and "0x1A"
// gives 0. Past the int range the value saturates at INT_MAX or INT_MIN, however many digits
// follow, while leading zeros do not count against the range.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseInteger,
    ::testing::Values(IntegerReading{"-42", -42}, IntegerReading{"12abc", 12}, IntegerReading{" 7", 7},
                      IntegerReading{" \t\n\v\f\r7", 7}, IntegerReading{"abc", 0}, IntegerReading{"", 0},
                      IntegerReading{"   ", 0}, IntegerReading{"1.750000", 1},
                      IntegerReading{"-1.500000", -1}, IntegerReading{"+5", 5}, IntegerReading{"-0", 0},
                      IntegerReading{"007", 7}, IntegerReading{"-", 0}, IntegerReading{"+", 0},
                      IntegerReading{"+-5", 0}, IntegerReading{"-+5", 0}, IntegerReading{"- 5", 0},
                      IntegerReading{"0x1A", 0}, IntegerReading{"1e5", 1},
                      IntegerReading{"2147483647", INT_MAX}, IntegerReading{"-2147483648", INT_MIN},
                      IntegerReading{"2147483648", INT_MAX}, IntegerReading{"-2147483649", INT_MIN},
                      IntegerReading{"99999999999", INT_MAX}, IntegerReading{"+99999999999", INT_MAX},
                      IntegerReading{"-99999999999", INT_MIN},
                      IntegerReading{"000000000000000000000000042", 42},
                      IntegerReading{"123456789012345678901234567890xyz", INT_MAX}));

class ParseDouble : public ::testing::TestWithParam<DoubleReading> {};

// Exact equality, the sign of a zero included: a decimal text has one nearest double.
TEST_P(ParseDouble, TakesTheLongestLeadingDecimalNumber) {
    // Comparing with == alone would take -0.0 for 0.0, so the sign bit is checked as well; rows
    // such as "-0.000000" and "-1e-999" need it.
    const double value = ParseLeadingDouble(GetParam().text);
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(std::signbit(value), std::signbit(GetParam().value));
}

// "0.0000000001e330" is 1e320, past the largest double, so it reads as an infinity despite its
// small mantissa; "12345678901234567890e-999" goes to zero despite its large one. "1e-310" is
// below the smallest normal double and must keep its subnormal value rather than become zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDouble,
    ::testing::Values(
        DoubleReading{"5", 5.0}, DoubleReading{"2e2", 200.0}, DoubleReading{"abc", 0.0},
        DoubleReading{"1.500000", 1.5}, DoubleReading{"-1.500000", -1.5}, DoubleReading{"0.666667", 0.666667},
        DoubleReading{"-0.000000", -0.0}, DoubleReading{" \t\n\v\f\r+.5", 0.5}, DoubleReading{"-.5", -0.5},
        DoubleReading{"5.", 5.0}, DoubleReading{".", 0.0}, DoubleReading{".e1", 0.0}, DoubleReading{"", 0.0},
        DoubleReading{"-", 0.0}, DoubleReading{"+", 0.0}, DoubleReading{"+-1", 0.0},
        DoubleReading{"- 1", 0.0}, DoubleReading{"1..2", 1.0}, DoubleReading{"1.2.3", 1.2},
        DoubleReading{"1.25e-2", 0.0125}, DoubleReading{"1E3", 1000.0}, DoubleReading{"1e+3x", 1000.0},
        // An exponent mark counts only with digits after it.
        DoubleReading{"1e", 1.0}, DoubleReading{"1e+", 1.0}, DoubleReading{"1e-", 1.0},
        DoubleReading{"1ex", 1.0},
        // No hexadecimal form, no infinity or NaN words.
        DoubleReading{"0x10", 0.0}, DoubleReading{"0x1p3", 0.0}, DoubleReading{"inf", 0.0},
        DoubleReading{"-inf", 0.0}, DoubleReading{"infinity", 0.0}, DoubleReading{"nan", 0.0},
        DoubleReading{"-nan", 0.0}, DoubleReading{"+NaN", 0.0},
        // Beyond the range of double: an infinity above it, a zero below it, with the sign.
        DoubleReading{"1e999", kInfinity}, DoubleReading{"-1e999", -kInfinity}, DoubleReading{"1e-999", 0.0},
        DoubleReading{"-1e-999", -0.0}, DoubleReading{"1e99999999999999999999", kInfinity},
        DoubleReading{"1e-99999999999999999999", 0.0}, DoubleReading{"0.0000000001e330", kInfinity},
        DoubleReading{"12345678901234567890e-999", 0.0}, DoubleReading{"1e-310", 1e-310},
        DoubleReading{"1.7976931348623157e308", std::numeric_limits<double>::max()},
        DoubleReading{"1.8e308", kInfinity}));

// What the atomic updates take for an integer: the whole text, "%d" and an optional "+", within
// the int range; anything else holds no integer.
struct WholeInteger {
    std::string text;
    // An empty optional means the text holds no integer that the atomic updates can use.
    std::optional<int> value;
};

void PrintTo(const WholeInteger& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class ParseWhole : public ::testing::TestWithParam<WholeInteger> {};

TEST_P(ParseWhole, TakesOnlyAWholeIntegerText) {
    EXPECT_EQ(ParseWholeInteger(GetParam().text), GetParam().value);
}

// Unlike the leading-number parser, values out of range are refused rather than saturated, and
// white space on either side is refused. The last row's NUL is the second of two characters, so
// the whole string's length counts, not only the text before a NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseWhole,
    ::testing::Values(WholeInteger{"0", 0}, WholeInteger{"-42", -42}, WholeInteger{"+7", 7},
                      WholeInteger{"007", 7}, WholeInteger{"2147483647", INT_MAX},
                      WholeInteger{"-2147483648", INT_MIN}, WholeInteger{"2147483648", std::nullopt},
                      WholeInteger{"-2147483649", std::nullopt},
                      WholeInteger{"99999999999999999999", std::nullopt}, WholeInteger{"", std::nullopt},
                      WholeInteger{"-", std::nullopt}, WholeInteger{"1.500000", std::nullopt},
                      WholeInteger{"12abc", std::nullopt}, WholeInteger{" 7", std::nullopt},
                      WholeInteger{"7 ", std::nullopt}, WholeInteger{"--1", std::nullopt},
                      WholeInteger{std::string("1\0", 2), std::nullopt}));

TEST(AddWithinRange, GivesTheSumOrNothingPastEitherLimit) {
    EXPECT_EQ(AddWithinRange(41, 1), 42);
    EXPECT_EQ(AddWithinRange(-5, -7), -12);
    EXPECT_EQ(AddWithinRange(INT_MAX - 1, 1), INT_MAX);
    EXPECT_EQ(AddWithinRange(INT_MAX, 1), std::nullopt);
    EXPECT_EQ(AddWithinRange(INT_MIN + 1, -1), INT_MIN);
    EXPECT_EQ(AddWithinRange(INT_MIN, -1), std::nullopt);
    // Operands of opposite signs can never leave the range: INT_MIN plus INT_MAX is -1.
    EXPECT_EQ(AddWithinRange(INT_MIN, INT_MAX), -1);
}

}  // namespace
}  // namespace kelpa::store
