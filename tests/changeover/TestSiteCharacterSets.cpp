// Back offices whose texts are in no character set (Windows-1252 bytes), in a declared single-byte
// one, or in UTF-8: the tree, the grid, the journal and undo carry the right characters, the
// stored descriptions keep their bytes, and both ways of loading agree.
#include "RunFixture.h"

#include "ChangeJournal.h"
#include "ProductLoading.h"
#include "UndoRun.h"

#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

// One kind of database reached through one backend. The expected texts are written in UTF-8, as
// the program should show them, whatever bytes the database stores for them.
struct CharsetCase {
    const char* name;
    const char* charset;
    Backend backend;
    // Department 14 and its second product, which differ by kind; department 13 is alike in all.
    const char* department14;
    const char* product;
    std::int64_t productSid;
    int productBytes; // octet_length of its description as stored
};

// The byte counts tell stored bytes from shown characters. The 24 characters of the Piña Colada
// text take one byte each in Windows-1252, although ñ, —, … and € need more in UTF-8; the 11 Greek
// letters of Σπανακόπιτα take two bytes each in UTF-8, hence 22.
const CharsetCase Cases[] = {
    {"NoneEmbedded", "NONE", Backend::Embedded, "Cocina Española – Tapas", "Piña Colada — Virgin… €4", 32, 24},
    {"NoneServer", "NONE", Backend::Server, "Cocina Española – Tapas", "Piña Colada — Virgin… €4", 32, 24},
    {"Win1252Embedded", "WIN1252", Backend::Embedded, "Cocina Española – Tapas", "Piña Colada — Virgin… €4", 32, 24},
    {"Win1252Server", "WIN1252", Backend::Server, "Cocina Española – Tapas", "Piña Colada — Virgin… €4", 32, 24},
    {"Utf8Embedded", "UTF8", Backend::Embedded, "Ελληνική Κουζίνα", "Σπανακόπιτα", 32, 22},
    {"Utf8Server", "UTF8", Backend::Server, "Ελληνική Κουζίνα", "Σπανακόπιτα", 32, 22},
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside CharsetCase;
// without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

// The small sample of that kind with the update recorders, made once per kind.
const fs::path& TemplateOfKind(const std::string& charset)
{
    // Static, so that each TempFolder object lives until the program ends. The key is the
    // character set alone, so the embedded and the server case of a kind share one template, and
    // the returned reference stays valid when another kind is added, because a std::map does not
    // move its elements.
    static std::map<std::string, std::pair<std::unique_ptr<TempFolder>, fs::path>> made;
    auto& entry = made[charset];
    if (!entry.first) {
        entry.first = std::make_unique<TempFolder>();
        SampleOptions options;
        options.folder = entry.first->path();
        options.charset = charset;
        entry.second = CreateSampleBackOffice(options).databaseFile;
        for (const char* sql : UpdateRecorders)
            ExecOn(entry.second.string(), sql);
    }
    return entry.second;
}

bool ValidUtf8(const std::string& text)
{
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    // With no target buffer ICU only measures and checks. Well-formed text ends in the overflow
    // error because nothing fits into 0 units, empty text in the not-terminated warning, and
    // malformed bytes in another error, which makes the result false.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &error);
    return error == U_BUFFER_OVERFLOW_ERROR || error == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(error);
}

std::string FileText(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk, which the UTF-8 check depends on. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SiteCharacterSets : public ::testing::TestWithParam<CharsetCase>, public BackOffice {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(GetParam().backend))
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
        Start(GetParam().backend, TemplateOfKind(GetParam().charset));
    }
    // GoogleTest calls this even when SetUp skipped the test, so Finish also runs for a site that
    // was never started.
    void TearDown() override { Finish(); }

    // Every description as the database holds it, in bytes, by "TABLE id".
    std::map<std::string, std::string> StoredDescriptions()
    {
        Connection c;
        OpenAsTestUser(c, address);
        Query q(c);
        std::map<std::string, std::string> bytes;
        const std::pair<const char*, const char*> tables[] = {
            {"TBL_DEPARTMENTS", "DEPT_ID"}, {"TBL_SUB_DEPARTMENTS", "SUB_DEPT"}, {"TBL_L3DEPARTMENTS", "L3DID"}, {"TBL_PRODUCTS", "SID"}};
        for (const auto& [table, key] : tables) {
            // Cast to no character set, a declared one hands over its bytes unconverted.
            q.SetSQL(std::string("select ") + key + ", cast(DESCRIPTION as varchar(240) character set octets) from " + table);
            // Keys look like "TBL_PRODUCTS 32". The table name is part of the key because the same
            // number may occur as an id in several tables.
            for (q.Open(); !q.Eof(); q.Next())
                bytes[std::string(table) + " " + q.FieldText(0)] = q.FieldBytes(1);
            q.Close();
        }
        return bytes;
    }

    int Undo(const std::string& journal)
    {
        // Forgetting the run's dialogs first means that a failure message lists only what the undo
        // showed. The single mrYes answers its question, and the undo works on a connection of its
        // own, as a separate start would.
        dialogs.shown.clear();
        dialogs.answers = {mrYes};
        Connection undoConnection;
        Query undoQuery(undoConnection);
        UndoContext context{undoConnection, undoQuery, dialogs, journal, markerFolder};
        return RunUndo(context);
    }

    std::string NewestJournal() const
    {
        auto backups = BackupFiles();
        // Journals are found through their backups: the backup written last leads to the journal
        // path that belongs to it. The order rests on file times, not names, and without a backup
        // the result is an empty path.
        std::sort(backups.begin(), backups.end(),
                  [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
        return backups.empty() ? std::string() : JournalPathFor(backups.back().string());
    }
};

// Follows the same texts through a whole cycle: stored bytes, tree and grid, changeover, journal,
// undo. What is shown is compared as UTF-8 and what is stored as bytes, so a wrong conversion on
// reading and an unwanted rewrite of a description are caught separately.
TEST_P(SiteCharacterSets, ShowJournalAndUndoTheRightCharactersLeavingTheBytesAlone)
{
    const CharsetCase& c = GetParam();
    const auto storedBefore = StoredDescriptions();
    ASSERT_EQ(storedBefore.at("TBL_PRODUCTS " + IntToText(c.productSid)).size(), static_cast<std::size_t>(c.productBytes));

    Load();
    EXPECT_EQ(tree.Node(NodeOf(1, 13)).Text, "Crème & Pâtisserie");
    EXPECT_EQ(tree.Node(NodeOf(1, 14)).Text, c.department14);
    EXPECT_EQ(tree.Node(NodeOf(2, 1301)).Text, "Crème brûlée & Custards");
    ProductDataset cds;
    FillProducts(tree, store, NodeOf(1, 14), cds);
    std::vector<std::string> grid;
    for (int row = 0; row < cds.RecordCount(); ++row)
        grid.push_back(IntToText(cds.Row(row).SKU) + " " + cds.Row(row).PRODUCT);
    EXPECT_NE(std::find(grid.begin(), grid.end(), IntToText(c.productSid) + " " + c.product), grid.end())
        << ::testing::PrintToString(grid);

    // Taken after Load, so whatever loading itself writes to the database belongs to the starting
    // state and does not count as a change of the run or of the undo.
    const Snapshot before = TakeSnapshot(address);
    TickNode(1, 13);
    TickNode(1, 14);
    dialogs.answers = {mrYes};
    ChangeoverContext context = Context();
    ASSERT_TRUE(RunChangeover(context));
    conx.Close();
    const Snapshot afterRun = TakeSnapshot(address);
    for (const std::string& change : Changes(before, afterRun))
        EXPECT_EQ(change.find(" DESCRIPTION:"), std::string::npos) << change;
    // Without this the loop above would also pass if the run had changed nothing.
    EXPECT_FALSE(Changes(before, afterRun).empty());
    // The snapshots compare the rows; this compares the undecoded bytes, where a description
    // converted to another encoding would show up even if it still reads the same.
    EXPECT_EQ(StoredDescriptions(), storedBefore);

    const std::string journalPath = NewestJournal();
    const std::string text = FileText(journalPath);
    EXPECT_TRUE(ValidUtf8(text));
    const JournalContents journal = ReadJournal(journalPath);
    std::map<std::string, std::string> described;
    // A row absent from the journal gives an empty description through operator[] below, so the
    // comparison fails instead of throwing.
    for (const JournalRow& row : journal.rows)
        described[row.table + " " + IntToText(row.id)] = row.description;
    EXPECT_EQ(described["TBL_DEPARTMENTS 13"], "Crème & Pâtisserie");
    EXPECT_EQ(described["TBL_DEPARTMENTS 14"], c.department14);
    EXPECT_EQ(described["TBL_SUB_DEPARTMENTS 1301"], "Crème brûlée & Custards");
    EXPECT_EQ(described["TBL_PRODUCTS " + IntToText(c.productSid)], c.product);

    EXPECT_EQ(Undo(journalPath), 0) << ::testing::PrintToString(dialogs.shown);
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(StoredDescriptions(), storedBefore);
    const std::string undoJournal = NewestJournal();
    // The undo has to leave a backup and journal of its own; otherwise the checks below would only
    // read the run's journal a second time.
    ASSERT_NE(undoJournal, journalPath);
    EXPECT_TRUE(ValidUtf8(FileText(undoJournal)));
    EXPECT_NE(FileText(undoJournal).find(c.product), std::string::npos);
}

// Loads the same database twice, first with one product query per node and then with one for all
// nodes, and writes each tree and store out as lines of text. Comparing the vectors also compares
// the order of nodes, sections and entries.
TEST_P(SiteCharacterSets, PackedAndPerNodeLoadingGiveTheSameTreeAndStore)
{
    std::vector<std::string> lines[2];
    bool inBulk[2] = {false, false};
    const ProductQueries ways[2] = {ProductQueries::OnePerNode, ProductQueries::OneForAllNodes};
    for (int way = 0; way < 2; ++way) {
        Connection c;
        Query q(c);
        DepartmentTree t;
        SelectionStore s;
        int code = 0;
        bool withL3 = false;
        inBulk[way] = LoadDepartments(c, q, t, s, code, withL3, nullptr, ways[way]).productsInBulk;
        // A node becomes its level, text and data, as in "1 Crème & Pâtisserie#" followed by the
        // data, so a difference in any of the three shows in the printed lines.
        for (const int id : t.TreeOrder())
            lines[way].push_back(IntToText(t.Node(id).Level) + " " + t.Node(id).Text + "#" + IntToText(t.Node(id).Data));
        TStringList sections;
        s.ReadSections(sections);
        for (const std::string& section : sections) {
            lines[way].push_back("[" + section + "]");
            s.ForEachEntry(section, [&](const std::string& ident, const std::string& value) { lines[way].push_back(ident + "=" + value); });
        }
    }
    // Had the second way not loaded in bulk, the comparison below would say nothing about the
    // packed path.
    EXPECT_TRUE(inBulk[1]) << "the packed path serves this kind of database";
    EXPECT_EQ(lines[1], lines[0]);
    // Equal lines could still be equally wrong, so one entry is checked against the known text;
    // for the Windows-1252 kinds it starts with "32_Piña Colada".
    EXPECT_NE(std::find(lines[0].begin(), lines[0].end(), IntToText(GetParam().productSid) + "_" + GetParam().product + "=N"),
              lines[0].end());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SiteCharacterSets, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// A site whose texts are in another code page says so in the settings; a name the program does not
// know stops loading with a message that names the setting.
class SiteCodePageSetting : public ::testing::TestWithParam<Backend>, public BackOffice {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(GetParam()))
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
        // A database of kind NONE does not say what its bytes mean, so only the setting can decide
        // how this product reads.
        Start(GetParam(), TemplateOfKind("NONE"));
        // "Łódź" in Windows-1250 bytes.
        Exec("update TBL_PRODUCTS set DESCRIPTION = x'A3F3649F' where SID = 32");
    }
    void TearDown() override { Finish(); }
};

TEST_P(SiteCodePageSetting, NamesTheCodePageOfTheTexts)
{
    // Written before Load, since the name is needed while the texts are being read. The default
    // "missing" below tells an absent entry from an unticked one, which holds "N".
    TOrvixReg().WriteString("Database", "CharacterSet", "WIN1250", 0);
    Load();
    EXPECT_EQ(store.ReadString("100014", "32_Łódź", "missing"), "N");
}

TEST_P(SiteCodePageSetting, MissingSettingIsWrittenWithWindows1252)
{
    Load();
    // The same four bytes now read as £ódŸ. The literal is split before the d because a hex escape
    // takes in every hex digit that follows, and d is one.
    EXPECT_EQ(store.ReadString("100014", "32_\xC2\xA3\xC3\xB3" "d\xC5\xB8", "missing"), "N") << "£ód Ÿ read as Windows-1252";
    EXPECT_EQ(TOrvixReg().ReadString("Database", "CharacterSet", "", 0), "WIN1252");
}

TEST_P(SiteCodePageSetting, UnknownCodePageStopsLoadingAndNamesTheSetting)
{
    TOrvixReg().WriteString("Database", "CharacterSet", "KLINGON", 0);
    try {
        Load();
        // Reached only when Load returns normally. The handler takes DatabaseError alone, so an
        // exception of another type also fails the test.
        ADD_FAILURE() << "loaded with an unknown code page";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("\"CharacterSet\" in \"Database\""), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("KLINGON"), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SiteCodePageSetting, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);

} // namespace
