/*
 * Converts text between the code pages a database may use and UTF-8. A table checks each pair in
 * both directions, and separate tests cover undefined bytes, malformed input and refusals. Reading
 * replaces what it cannot decode, while writing throws, so no character is lost unnoticed on its
 * way out.
 */
#include <gtest/gtest.h>

#include <string>

#include "CodePageText.h"

namespace {

struct CodePageCase {
    const char* name;
    const char* codePage;
    std::string bytes;
    std::string text;
};

// Some literals are split because a hex escape takes in every hex digit that follows: "\xE9e"
// would be read as one escape, while "\xE9" "e" gives the byte and then the letter.
const CodePageCase Cases[] = {
    {"Win1252Letters", "WIN1252", "Cr\xE8me br\xFBl\xE9" "e, M\xFCsli, Pi\xF1" "a", "Crème brûlée, Müsli, Piña"},
    {"Win1252Bytes80To9F", "WIN1252", "\x80 \x82\x84\x85\x91\x92\x93\x94\x95\x96\x97\x99\x8A\x9A\x8C\x9C\x8E\x9E\x9F\x83\x89\x8B\x9B\x86\x87\x88\x98",
     "€ ‚„…‘’“”•–—™ŠšŒœŽžŸƒ‰‹›†‡ˆ˜"},
    {"Win1252ByIcuName", "windows-1252", "Z\xE9ro \x80", "Zéro €"},
    {"Win1250", "WIN1250", "\xA3\xF3" "d\x9F", "Łódź"},
    {"Iso8859_1", "ISO8859_1", "Caf\xE9", "Café"},
    {"Dos850", "DOS850", "Caf\x82", "Café"},
    {"Koi8r", "KOI8R", "\xFE\xC1\xCA", "Чай"},
    {"Utf8", "UTF8", "Caf\xC3\xA9", "Café"},
    {"AsciiAsIs", "WIN1252", "Latte 330ml", "Latte 330ml"},
    {"Empty", "WIN1252", "", ""},
};

class CodePageTextTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageTextTest, ReadsAndWritesTheSameCharacters)
{
    const CodePageCase& c = GetParam();
    const CodePageText codePage(c.codePage);
    EXPECT_EQ(codePage.ToUtf8(c.bytes), c.text);
    EXPECT_EQ(codePage.FromUtf8(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(CodePages, CodePageTextTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<CodePageCase>& info) { return std::string(info.param.name); });

TEST(CodePageText, BytesWindowsLeavesUndefinedComeBackAsTheyWere)
{
    // 81, 8D, 8F, 90 and 9D stand for nothing in Windows-1252; they come back as the C1 controls
    // Windows maps them to, so that writing them back gives the same bytes.
    const CodePageText codePage("WIN1252");
    const std::string bytes = "\x81\x8D\x8F\x90\x9D";
    // Byte 81 becomes U+0081, which UTF-8 writes as C2 81; the other four follow the same pattern.
    EXPECT_EQ(codePage.ToUtf8(bytes), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
    EXPECT_EQ(codePage.FromUtf8(codePage.ToUtf8(bytes)), bytes);
}

TEST(CodePageText, MalformedUtf8BytesBecomeTheReplacementCharacter)
{
    const CodePageText codePage("UTF8");
    // E9 opens a three-byte sequence in UTF-8, but "!" cannot continue it. The lone byte becomes
    // U+FFFD, written EF BF BD, and the "!" survives.
    EXPECT_EQ(codePage.ToUtf8("Caf\xE9!"), "Caf\xEF\xBF\xBD!");
}

// An unknown code page is refused at construction with invalid_argument. Text that is no valid
// UTF-8, or has letters with no place in the code page, is refused at conversion with range_error.
TEST(CodePageText, RefusesWhatItCannotNameOrHold)
{
    EXPECT_THROW(CodePageText("WIN9999"), std::invalid_argument);
    EXPECT_THROW(CodePageText("KLINGON"), std::invalid_argument);
    const CodePageText codePage("WIN1252");
    EXPECT_THROW(codePage.FromUtf8("Ελληνικός"), std::range_error);
    EXPECT_THROW(codePage.FromUtf8("Caf\xE9"), std::range_error) << "not UTF-8";
}

} // namespace
