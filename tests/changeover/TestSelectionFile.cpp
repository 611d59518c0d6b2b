// The selection file as read, before any site: which rows are taken, which are skipped and why,
// and which files are refused as a whole.
#include "SelectionFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One input text with its expected outcome. With refused set, parsing must throw and the two lists
// are not looked at; without it, both lists must match in full and in file order.
struct FileCase {
    const char* name;
    std::string text;
    std::vector<std::string> taken;   // "level id description"
    std::vector<std::string> skipped; // "line: reason" (a part of the reason)
    const char* refused = nullptr;    // part of the error when the whole file is refused
};

// Writes the level as its number, counted from the top: 0 department, 1 sub-department, 2
// third-level department, 3 product. Product 4 becomes "3 4 Matcha".
std::string Taken(const SelectionRow& row)
{
    return std::to_string(row.level) + " " + std::to_string(row.id) + " " + row.description;
}

const std::string Journal = "Meridel2020 journal,changeover,,,,,\r\n"
                            "Date and time,2026-12-16 09:30:15,,,,,\r\n"
                            "Database,localhost:/srv/pub.fdb,,,,,\r\n"
                            ",,,,,,\r\n"
                            "Table,Id,Description,Old sales code,Old purchase code,New code,Action\r\n"
                            "TBL_DEPARTMENTS,1,Hot Drinks,3,3,10,moved\r\n"
                            "TBL_SUB_DEPARTMENTS,7,\"Teas, loose\",3,3,10,moved\r\n"
                            "TBL_PRODUCTS,4,Matcha Green Tea,3,,10,moved\r\n"
                            "TBL_PRODUCTS,9,Scone,6,,,left alone: on code 6 when the run started\r\n"
                            ",,,,,,\r\n"
                            "Rows,4,,,,,\r\n"
                            "Outcome,committed,,,,,\r\n";

// Line numbers in the reasons count every line from 1, header and blank ones included. Level and
// id together identify a row, so Department 4 is no duplicate of Product 4, and a line of bare
// commas counts as blank. Repeated rows with the same description keep the first, while differing
// descriptions drop them all. BinaryFile gives its length of 8, because a string built from the
// literal alone would end at the first zero byte. LatinOneText ends in a lone \xE9, which is not
// valid UTF-8.
const FileCase FileCases[] = {
    {"EveryLevelByItsName",
     "Level,Id,Description\nDepartment,1,Hot Drinks\nsub-department,7,Teas\nThird-level department,3,Green\nProduct,4,Matcha\n",
     {"0 1 Hot Drinks", "1 7 Teas", "2 3 Green", "3 4 Matcha"}, {}},
    {"QuotedDescriptionsKeepCommasQuotesAndSpaces",
     "\xEF\xBB\xBFLevel,Id,Description\r\nProduct,2,\"  Flat White, \"\"large\"\"\"\r\nProduct,3,Tea_Earl_Grey=Large\r\n",
     {"3 2   Flat White, \"large\"", "3 3 Tea_Earl_Grey=Large"}, {}},
    {"UnknownLevel", "Level,Id,Description\nShelf,1,Hot Drinks\nProduct,4,Matcha\n", {"3 4 Matcha"},
     {"2: \"Shelf\" is no level"}},
    {"IdThatIsNoNumber", "Level,Id,Description\nProduct,4a,Matcha\nProduct,0,Zero\nProduct,-3,Minus\n", {},
     {"2: \"4a\" is no id", "3: \"0\" is no id", "4: \"-3\" is no id"}},
    {"UnquotedCommaInADescription", "Level,Id,Description\nProduct,5,Fish, chips\n", {},
     {"2: the row has 4 fields, not 3"}},
    {"RowWithoutADescription", "Level,Id,Description\nProduct,5\n", {}, {"2: a row needs a level, an id and a description"}},
    {"DuplicateRowIsTakenOnce", "Level,Id,Description\nProduct,4,Matcha\nDepartment,4,Matcha\nProduct,4,Matcha\n",
     {"3 4 Matcha", "0 4 Matcha"}, {"4: listed again: line 2 has it"}},
    {"DuplicateWithAnotherDescriptionIsNotTakenAtAll", "Level,Id,Description\nProduct,4,Matcha\nProduct,4,Matcha Tea\n", {},
     {"2: listed more than once with different descriptions (lines 2, 3)",
      "3: listed more than once with different descriptions (lines 2, 3)"}},
    {"BlankLinesAreNoRows", "\n\nLevel,Id,Description\n\nProduct,4,Matcha\n,,\n", {"3 4 Matcha"}, {}},
    {"JournalOfARunAsItIs", Journal, {"0 1 Hot Drinks", "1 7 Teas, loose", "3 4 Matcha Green Tea"},
     {"9: the run of the journal did not move it"}},
    {"EmptyFile", "", {}, {}, "is empty"},
    {"OnlyBlankLines", "\r\n  \r\n", {}, {}, "is empty"},
    {"HeaderWithoutRows", "Level,Id,Description\r\n", {}, {}, "lists no rows"},
    {"NotACsvButJson", "{\"rows\": [1, 2]}\n", {}, {}, "is not a selection file: line 1 is not Level,Id,Description"},
    {"ColumnsInAnotherOrder", "Id,Level,Description\n4,Product,Matcha\n", {}, {}, "is not a selection file"},
    {"BinaryFile", std::string("PK\x03\x04\0\0\x08\0", 8), {}, {}, "it is not UTF-8 text"},
    {"LatinOneText", "Level,Id,Description\nProduct,4,Caf\xE9\n", {}, {}, "it is not UTF-8 text"},
    {"QuoteLeftOpen", "Level,Id,Description\nProduct,4,\"Matcha\nProduct,5,Latte\n", {}, {}, "a double quote is left open"},
    {"JournalOfAnUndo", "Meridel2020 journal,undo,,,,,\r\n,,,,,,\r\nTable,Id,Description\r\n", {}, {},
     "is the journal of an undo"},
};

class SelectionFileCases : public ::testing::TestWithParam<FileCase> {};

// Parses the text under the made-up name sel.csv, so nothing is read from disk, then goes one of
// two ways: a refused file has to throw, any other has to give the expected rows, reasons and
// journal flag.
TEST_P(SelectionFileCases, TakesSkipsOrRefuses)
{
    const FileCase& c = GetParam();
    if (c.refused) {
        try {
            ParseSelection(c.text, "sel.csv");
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "the file was not refused";
        } catch (const SelectionFileError& error) {
            // Both the reason and the file name must be in the message, so that a user with
            // several files can tell which one was refused.
            EXPECT_NE(std::string(error.what()).find(c.refused), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("sel.csv"), std::string::npos) << error.what();
        }
        return;
    }
    const SelectionFile file = ParseSelection(c.text, "sel.csv");
    std::vector<std::string> taken;
    for (const SelectionRow& row : file.rows)
        taken.push_back(Taken(row));
    EXPECT_EQ(taken, c.taken);
    // An assert, not an expect: the loop below indexes both lists by the same i and would run past
    // the end of the shorter one.
    ASSERT_EQ(file.skipped.size(), c.skipped.size());
    for (std::size_t i = 0; i < c.skipped.size(); ++i) {
        const std::string got = std::to_string(file.skipped[i].row.line) + ": " + file.skipped[i].reason;
        // rfind with position 0 finds only a match at the very start, so this is a prefix test.
        // The expected text may stop early, as "2: \"Shelf\" is no level" may, but its line number
        // must be exact: "2:" does not match "12:".
        EXPECT_EQ(got.rfind(c.skipped[i], 0), 0u) << got;
    }
    // The expected flag is worked out from the text itself: true when it begins with the journal's
    // title, as in JournalOfARunAsItIs, and false for a plain list. The undo journal never gets
    // here, as it is refused above.
    EXPECT_EQ(file.journal, c.text.rfind("Meridel2020 journal", 0) == 0);
}

// The case names become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, SelectionFileCases, ::testing::ValuesIn(FileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The one case that goes through the file system: a path that cannot be opened must give the same
// exception type as bad content, so a caller needs only one handler.
TEST(SelectionFile, AFileThatCannotBeReadIsRefused)
{
    EXPECT_THROW(ReadSelectionFile("/nonexistent/selection.csv"), SelectionFileError);
}

} // namespace
