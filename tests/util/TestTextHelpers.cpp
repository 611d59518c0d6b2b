/*
 * Pins down the text helpers through example tables and small single tests: splitting, padding,
 * number parsing, flags, trimming and ASCII-only case folding. Text is UTF-8 throughout, so many
 * examples use accented or Chinese characters to show where characters count and where bytes do.
 * The edge cases matter most, as the helpers answer odd input with an empty text or a default.
 */
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <limits>

struct TokenCase {
    const char* text;
    const char* sep;
    // Counts from 0. A negative index acts as 0, and one past the last token gives an empty text.
    int index;
    const char* expected;
};

class GetTokenCases : public ::testing::TestWithParam<TokenCase> {};

TEST_P(GetTokenCases, ReturnsToken)
{
    const auto& c = GetParam();
    EXPECT_EQ(GetToken(c.index, c.text, c.sep), c.expected) << c.text << " #" << c.index;
}

// An empty result can mean an empty token or none at all: "A__C" at 1 and "123_Coffee" at 2 look
// the same. Separators are taken from the left without overlap: in "aaa" the separator "aa" covers
// the first two letters, so token 0 is empty and token 1 is "a".
INSTANTIATE_TEST_SUITE_P(Examples, GetTokenCases,
                         ::testing::Values(TokenCase{"123_Coffee", "_", 0, "123"},
                                           TokenCase{"123_Coffee", "_", 1, "Coffee"},
                                           TokenCase{"123_Coffee", "_", 2, ""},
                                           TokenCase{"123_Tea_Bags", "_", 1, "Tea"},
                                           TokenCase{"A__C", "_", 1, ""},
                                           TokenCase{"A__C", "_", 2, "C"},
                                           TokenCase{"A__C", "_", -1, "A"},
                                           TokenCase{"_A", "_", 0, ""},
                                           TokenCase{"A_", "_", 1, ""},
                                           TokenCase{"a::b::c", "::", 2, "c"},
                                           TokenCase{"aaa", "aa", 1, "a"},
                                           TokenCase{"7_Crème brûlée_Ω", "_", 1, "Crème brûlée"},
                                           TokenCase{"九_十_千", "_", 2, "千"},
                                           TokenCase{"é→ü→ö", "→", 1, "ü"}));

// The count is occurrences plus one, and overlapping ones count: "aa" stands in "aaa" at 0 and at
// 1, which gives 3. GetToken does not overlap, so with such separators the count can exceed the
// tokens it finds. Empty text still counts as one token.
TEST(TokenCount, CountsEveryOccurrenceIncludingOverlaps)
{
    EXPECT_EQ(TokenCount("", "_"), 1);
    EXPECT_EQ(TokenCount("_A", "_"), 2);
    EXPECT_EQ(TokenCount("A_", "_"), 2);
    EXPECT_EQ(TokenCount("aaa", "aa"), 3);
    EXPECT_EQ(TokenCount("Café_Noir_Été", "_"), 3);
}

struct PadCase {
    // Which side receives the padding: true adds it after the text, false before it.
    bool right;
    const char* text;
    int width;
    const char* pad;
    // Without this, a text longer than `width` comes back whole.
    bool truncate;
    const char* expected;
};

class PadCases : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadCases, Pads)
{
    const auto& c = GetParam();
    const auto got = c.right ? PadRight(c.text, c.width, c.pad, c.truncate) : PadLeft(c.text, c.width, c.pad, c.truncate);
    EXPECT_EQ(got, c.expected);
}

// Truncation keeps the beginning on both sides: PadLeft cuts "123456" to "12345", not to the last
// five digits. "Crèm" is four characters but five bytes, so a cut by bytes would give a different
// text.
INSTANTIATE_TEST_SUITE_P(Examples, PadCases,
                         ::testing::Values(PadCase{true, "Tea", 6, " ", false, "Tea   "},
                                           PadCase{true, "Darjeeling", 4, " ", false, "Darjeeling"},
                                           PadCase{true, "Darjeeling", 4, " ", true, "Darj"},
                                           PadCase{false, "42", 5, "0", false, "00042"},
                                           PadCase{false, "123456", 5, "0", false, "123456"},
                                           PadCase{false, "123456", 5, "0", true, "12345"},
                                           // Widths and cuts count characters, not bytes.
                                           PadCase{true, "Café", 6, " ", true, "Café  "},
                                           PadCase{true, "Crème brûlée", 4, " ", true, "Crèm"},
                                           PadCase{true, "九十千万", 2, " ", true, "九十"},
                                           PadCase{false, "ü", 3, "·", false, "··ü"}));

struct IntCase {
    const char* text;
    std::int64_t expected;
};

class TextToIntCases : public ::testing::TestWithParam<IntCase> {};

TEST_P(TextToIntCases, ParsesOrDefaults)
{
    EXPECT_EQ(TextToInt(GetParam().text, 0), GetParam().expected) << "'" << GetParam().text << "'";
}

// Leading blanks are skipped, but anything left over after the digits gives the default, so "42 "
// and "12a" fail. The prefixes $, 0x and X mean hexadecimal: $1F is 1 * 16 + 15 = 31. The largest
// and smallest 64-bit values still parse; one more than the largest gives the default and does not
// wrap round.
INSTANTIATE_TEST_SUITE_P(Examples, TextToIntCases,
                         ::testing::Values(IntCase{"00042", 42}, IntCase{" 42", 42}, IntCase{"42 ", 0},
                                           IntCase{"", 0}, IntCase{"-7", -7}, IntCase{"+7", 7},
                                           IntCase{"$1F", 31}, IntCase{"0x1f", 31}, IntCase{"X10", 16},
                                           IntCase{"-", 0}, IntCase{"$", 0}, IntCase{"12a", 0},
                                           IntCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                                           IntCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                                           IntCase{"9223372036854775808", 0},
                                           IntCase{"99999999999999999999", 0}));

// The table above uses 0 as its default, where a failure looks like a parsed zero; other defaults
// tell the two apart.
TEST(TextToInt, ReturnsTheGivenDefault)
{
    EXPECT_EQ(TextToInt("nope", -5), -5);
    EXPECT_EQ(TextToInt("\t1", 9), 9); // only spaces are skipped
}

TEST(IntToText, WritesPlainDecimal)
{
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(-1234567), "-1234567");
    // The smallest value has no positive counterpart in 64 bits, so a conversion that first
    // negates the number would overflow here.
    EXPECT_EQ(IntToText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(Flags, ConvertExactly)
{
    EXPECT_TRUE(YNToBool("Y"));
    EXPECT_TRUE(YNToBool("y"));
    // Whatever is not exactly one Y or y counts as false, including "Yes" and a Y after a blank.
    for (const char* text : {"N", "Yes", " Y", "", "n"})
        EXPECT_FALSE(YNToBool(text)) << text;
    EXPECT_EQ(BoolToYN(true), "Y");
    EXPECT_EQ(BoolToYN(false), "N");
}

TEST(Utf8, CutsNeverSplitACharacter)
{
    // "é" takes two bytes, so "aé" has three. A limit of 2 falls inside the letter, which is then
    // dropped whole.
    EXPECT_EQ(Utf8CutBytes("aé", 2), "a");
    EXPECT_EQ(Utf8CutBytes("aé", 3), "aé");
    EXPECT_EQ(Utf8Length("\xff\xfe"), 2u); // stray bytes still count, one each
}

TEST(TrimControls, DropsBlanksAndControlsAtTheEndsOnly)
{
    EXPECT_EQ(TrimControls("  \t Padded Name \r\n"), "Padded Name");
    // Blanks and control characters between other text stay, even several in a row.
    EXPECT_EQ(TrimControls("inner  \x01 kept"), "inner  \x01 kept");
    EXPECT_EQ(TrimControls(" \x1f "), "");
    EXPECT_EQ(TrimControls(" Crème "), "Crème"); // multi-byte letters are never taken for blanks
}

struct NoCaseCase {
    const char* a;
    const char* b;
    bool same;
    // False both when `b` orders first and when the two are equal.
    bool less; // a orders before b
};

class AsciiNoCase : public ::testing::TestWithParam<NoCaseCase> {};

TEST_P(AsciiNoCase, FoldsTheLettersAToZOnly)
{
    const auto& c = GetParam();
    EXPECT_EQ(SameTextAsciiNoCase(c.a, c.b), c.same);
    EXPECT_EQ(LessAsciiNoCase(c.a, c.b), c.less);
    // Sorting and ordered containers need a strict order, in which two texts can never each come
    // before the other.
    EXPECT_FALSE(LessAsciiNoCase(c.a, c.b) && LessAsciiNoCase(c.b, c.a));
}

// Folding goes to upper case, which decides where the characters between Z and a fall: "[" is 5B
// and "a" folds to 41, so "[" comes later; folding to lower case would turn that round. Bytes must
// compare as unsigned: "é" starts with C3, which as a signed char would be negative and come
// before "z". "List" precedes "list_" because a text orders before its own extension.
INSTANTIATE_TEST_SUITE_P(Examples, AsciiNoCase,
                         ::testing::Values(NoCaseCase{"Software\\Kelvane", "SOFTWARE\\kelvane", true, false},
                                           NoCaseCase{"alpha", "BETA", false, true},
                                           NoCaseCase{"List", "list_", false, true},
                                           NoCaseCase{"É", "é", false, true},      // not an ASCII letter
                                           NoCaseCase{"zeta", "émile", false, true}, // a multi-byte character after every ASCII one
                                           NoCaseCase{"[", "a", false, false},     // '[' comes after 'A'-'Z'
                                           NoCaseCase{"", "", true, false}));

TEST(AsciiUpper, LeavesMultiByteCharactersAlone)
{
    EXPECT_EQ(AsciiUpper("shöp-1a"), "SHöP-1A");
    // Checked while compiling, so the single-character form must stay constexpr. "{" directly
    // follows "z" in ASCII and would show a range that is one too wide.
    static_assert(AsciiUpper('q') == 'Q' && AsciiUpper('{') == '{');
}

TEST(TwoDigits, PadsBelowTenOnly)
{
    EXPECT_EQ(TwoDigits(0), "00");
    EXPECT_EQ(TwoDigits(7), "07");
    EXPECT_EQ(TwoDigits(59), "59");
    // Larger numbers keep all their digits; nothing is cut down to two.
    EXPECT_EQ(TwoDigits(2021), "2021");
}
