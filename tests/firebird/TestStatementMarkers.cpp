/*
 * Runs ParseMarkers and ParseBlockMarkers over tables of statement texts and compares the two
 * things each returns: the text for Firebird and the list of parameter names. In plain statements
 * a named marker becomes a question mark and its name joins the list; in EXECUTE BLOCK texts the
 * text comes back unchanged and only the question marks are counted. Many cases hide a colon or
 * question mark in a literal, quoted identifier or comment, where it must stay plain text. Both
 * suites share one case type and one naming function.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Database.h"

namespace {

struct MarkerCase {
    const char* name;
    // The input. In the block cases it equals `sql`, since there nothing may be rewritten.
    std::string text;
    std::string sql;
    // One entry for each placeholder in `sql`, in the order they stand, so a value can be bound by
    // position; a name used twice is listed twice.
    std::vector<std::string> names;
};

// GoogleTest builds the test's name from this, so a case name may hold only letters and digits and
// must be unique within its suite.
std::string CaseName(const ::testing::TestParamInfo<MarkerCase>& info) { return info.param.name; }

class StatementMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(StatementMarkers, GiveFirebirdTextAndNamesInOrder)
{
    const MarkerCase& c = GetParam();
    const ParsedStatement parsed = ParseMarkers(c.text);
    EXPECT_EQ(parsed.sql, c.sql);
    EXPECT_EQ(parsed.names, c.names);
}

// Each `?` in an expected text that stands for a marker needs its entry in the names: "A = :V, B =
// :V2, C = :V where ID = :ID" gives four of each, V twice. In the q'{...}' case the apostrophe in
// "it's" must not end the literal, or :NOT would count as a marker. In "a::int" the second colon
// touches a name yet starts none.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatementMarkers,
    ::testing::Values(
        MarkerCase{"NoMarkers", "select * from TBL_SETUP", "select * from TBL_SETUP", {}},
        MarkerCase{"NumberedInOrder", "select * from TBL_PRODUCTS where DEPT_ID = :DID and VAT_ID = :VID",
                   "select * from TBL_PRODUCTS where DEPT_ID = ? and VAT_ID = ?", {"DID", "VID"}},
        MarkerCase{"RepeatedNameKeepsEachPosition", "update T set A = :V, B = :V2, C = :V where ID = :ID",
                   "update T set A = ?, B = ?, C = ? where ID = ?", {"V", "V2", "V", "ID"}},
        MarkerCase{"MultiLineWithCrLf",
                   "update TBL_VAT_CODES set DESCRIPTION = :DSC, RATE = :R, VALID_FROM = :D1,\r\n"
                   " VALID_TO = :D2, IS_ACTIVE = 'Y' where VAT_ID = :ID",
                   "update TBL_VAT_CODES set DESCRIPTION = ?, RATE = ?, VALID_FROM = ?,\r\n"
                   " VALID_TO = ?, IS_ACTIVE = 'Y' where VAT_ID = ?",
                   {"DSC", "R", "D1", "D2", "ID"}},
        MarkerCase{"MarkerAtEndOfText", "where X=:LAST", "where X=?", {"LAST"}},
        MarkerCase{"NameOfLettersDigitsUnderscore", "values (:a_1,:B2)", "values (?,?)", {"a_1", "B2"}},
        MarkerCase{"NameEndsAtOtherCharacters", "x = :A+:B||:C)", "x = ?+?||?)", {"A", "B", "C"}},
        MarkerCase{"InsideStringLiteral", "select ':NOT' from R where A = :YES", "select ':NOT' from R where A = ?", {"YES"}},
        MarkerCase{"DoubledQuoteStaysInLiteral", "select 'it'':s :NOT' , :YES from R", "select 'it'':s :NOT' , ? from R", {"YES"}},
        MarkerCase{"InsideQuotedIdentifier", "select \"A:B\" from \"T:X\" where ID = :ID",
                   "select \"A:B\" from \"T:X\" where ID = ?", {"ID"}},
        MarkerCase{"InsideLineComment", "select 1 -- :NOT here\r\n from R where A = :YES",
                   "select 1 -- :NOT here\r\n from R where A = ?", {"YES"}},
        MarkerCase{"LineCommentAtEnd", "select :A from R -- :B", "select ? from R -- :B", {"A"}},
        MarkerCase{"InsideBlockComment", "select /* :NOT\r\n :NEITHER */ :YES from R", "select /* :NOT\r\n :NEITHER */ ? from R", {"YES"}},
        MarkerCase{"UnclosedBlockComment", "select :A /* :B", "select ? /* :B", {"A"}},
        MarkerCase{"DoubleColonIsNoMarker", "select a::int, :B from R", "select a::int, ? from R", {"B"}},
        MarkerCase{"LoneColon", "select ': ' || x, : y from R", "select ': ' || x, : y from R", {}},
        MarkerCase{"AlternativeQuoteLiteral", "select q'{it's :NOT}' from R where A = :YES",
                   "select q'{it's :NOT}' from R where A = ?", {"YES"}},
        MarkerCase{"MinusAloneIsNoComment", "select 5 - :A from R", "select 5 - ? from R", {"A"}},
        MarkerCase{"NonAsciiTextKept", "select 'Crème :X' from R where D = :D", "select 'Crème :X' from R where D = ?", {"D"}}),
    CaseName);

class BlockMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(BlockMarkers, LeaveTheBlocksVariablesAndCountItsParameters)
{
    const MarkerCase& c = GetParam();
    const ParsedStatement parsed = ParseBlockMarkers(c.text);
    EXPECT_EQ(parsed.sql, c.sql);
    EXPECT_EQ(parsed.names, c.names);
}

// Here `:A` is a variable of the block itself and must reach Firebird as it is. Parameters have no
// names, so they are numbered from 1: two question marks give "?1" and "?2". The last case holds
// four question marks, but those in the line comment, the literal and the block comment do not
// count, which leaves "?1" alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockMarkers,
    ::testing::Values(
        MarkerCase{"VariablesStay", "execute block as declare A integer; begin select 1 from R where X = :A into :A; end",
                   "execute block as declare A integer; begin select 1 from R where X = :A into :A; end", {}},
        MarkerCase{"ParametersInOrder", "execute block (IDS varchar(10) = ?, V integer = ?) as begin update R set A = :V; end",
                   "execute block (IDS varchar(10) = ?, V integer = ?) as begin update R set A = :V; end", {"?1", "?2"}},
        MarkerCase{"QuestionMarkInLiteralOrCommentIsText", "execute block (V integer = ?) as begin -- why?\r\n A = '?'; /* ? */ end",
                   "execute block (V integer = ?) as begin -- why?\r\n A = '?'; /* ? */ end", {"?1"}}),
    CaseName);

} // namespace
