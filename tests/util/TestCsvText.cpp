/*
 * Checks CSV writing and reading as exact opposites, for whole records and for the apostrophe that
 * marks a field as text. Each table row gives a value and its written form; the tests compare the
 * written form first and then read it back, so two errors that cancel out would still show.
 */
#include "CsvText.h"

#include <gtest/gtest.h>

namespace {

struct CsvCase {
    const char* name;
    std::vector<std::string> fields;
    const char* text;
};

// A comma, quote or line break puts the field in quotes, and a quote inside is doubled. Blanks and
// accents need none. An empty last field shows only as the comma before the line end:
// {"two\r\nlines", ""} ends in `",` and CR LF.
const CsvCase Cases[] = {
    {"PlainFieldsStandBare", {"TBL_PRODUCTS", "29", "Latte"}, "TBL_PRODUCTS,29,Latte\r\n"},
    {"CommaIsQuoted", {"Coffee, hot"}, "\"Coffee, hot\"\r\n"},
    {"QuoteIsDoubled", {"Tea \"Earl\" Grey"}, "\"Tea \"\"Earl\"\" Grey\"\r\n"},
    {"LineBreakIsQuoted", {"two\r\nlines", ""}, "\"two\r\nlines\",\r\n"},
    {"EmptyFieldsKeepTheirPlaces", {"", "", "x"}, ",,x\r\n"},
    {"TrailingBlanksAndAccentsStay", {"Crème  ", " a"}, "Crème  , a\r\n"},
};

class CsvRoundTrip : public ::testing::TestWithParam<CsvCase> {};

} // namespace

TEST_P(CsvRoundTrip, WritesAndReadsBack)
{
    const CsvCase& c = GetParam();
    EXPECT_EQ(CsvRecord(c.fields), c.text);
    const auto records = ParseCsv(c.text);
    // Stops the test here, since records[0] would not exist in an empty result.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], c.fields);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvRoundTrip, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty line between records is a record with one empty field, so "x", blank, "y" gives three
// records, while wholly empty text gives none.
TEST(ParseCsv, RecordsEndWithEitherLineEndAndALastRecordNeedsNone)
{
    const auto records = ParseCsv("a,b\r\nc\nd,\"e\"");
    EXPECT_EQ(records, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}, {"d", "e"}}));
    EXPECT_EQ(ParseCsv("x\r\n\r\ny\r\n"), (std::vector<std::vector<std::string>>{{"x"}, {""}, {"y"}}));
    EXPECT_TRUE(ParseCsv("").empty());
}

namespace {

// What a spreadsheet would run as a formula gets an apostrophe; everything comes back as it was.
struct SpreadsheetCase {
    const char* name;
    const char* field;
    const char* written;
};

// A leading apostrophe gets another one because reading takes one away: 'kept is written as ''kept
// and comes back whole. Signs further inside the field change nothing.
const SpreadsheetCase SpreadsheetCases[] = {
    {"Equals", "=1+2", "'=1+2"},         {"Plus", "+SUM(A1)", "'+SUM(A1)"},     {"Minus", "-3", "'-3"},
    {"At", "@A1", "'@A1"},               {"Tab", "\tx", "'\tx"},                {"Return", "\rx", "'\rx"},
    {"Apostrophe", "'kept", "''kept"},   {"LoneApostrophe", "'", "''"},         {"Plain", "Latte", "Latte"},
    {"Empty", "", ""},                   {"SignInside", "Tea = good", "Tea = good"},
};

class SpreadsheetText : public ::testing::TestWithParam<SpreadsheetCase> {};

} // namespace

TEST_P(SpreadsheetText, IsWrittenAsTextAndReadBackExactly)
{
    const SpreadsheetCase& c = GetParam();
    EXPECT_EQ(AsSpreadsheetText(c.field), c.written);
    EXPECT_EQ(AsWritten(AsSpreadsheetText(c.field)), c.field);
}

INSTANTIATE_TEST_SUITE_P(Fields, SpreadsheetText, ::testing::ValuesIn(SpreadsheetCases),
                         [](const auto& info) { return std::string(info.param.name); });
