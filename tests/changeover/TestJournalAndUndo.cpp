// After a run: its journal checked row by row against the database, products changed by someone
// else between loading and the run, and undo of a run from its journal, refused where it must be.
#include "RunFixture.h"

#include "ChangeJournal.h"
#include "UndoRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

class JournalTest : public ::testing::TestWithParam<Backend>, public BackOffice {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(GetParam()))
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
        Start(GetParam());
    }
    void TearDown() override { Finish(); }

    // Loads, ticks, runs (answering Yes) and returns the run's journal.
    std::string RunWith(const std::function<void()>& tick)
    {
        conx.Close();
        store = SelectionStore(); // as a new start of the program has it
        Load();
        tick();
        dialogs.answers = {mrYes};
        ChangeoverContext context = Context();
        const auto backupsBefore = BackupFiles().size();
        EXPECT_TRUE(RunChangeover(context));
        const auto backups = BackupFiles();
        EXPECT_EQ(backups.size(), backupsBefore + 1);
        conx.Close();
        return backups.empty() ? std::string() : JournalPathFor(NewestBackup().string());
    }

    fs::path NewestBackup() const
    {
        auto backups = BackupFiles();
        std::sort(backups.begin(), backups.end(),
                  [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
        return backups.back();
    }

    int Undo(const std::string& journal, std::deque<int> answers = {mrYes})
    {
        dialogs.shown.clear();
        dialogs.answers = std::move(answers);
        Connection undoConnection;
        Query undoQuery(undoConnection);
        UndoContext context{undoConnection, undoQuery, dialogs, journal, markerFolder};
        return RunUndo(context);
    }

    static std::string FileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

const char* const TableOfLevel[] = {"TBL_DEPARTMENTS", "TBL_SUB_DEPARTMENTS", "TBL_L3DEPARTMENTS"};

} // namespace

TEST_P(JournalTest, ListsEveryChangedRowWithItsCodesBeforeAndAfter)
{
    Load();
    conx.Close();
    const Snapshot before = TakeSnapshot(address);
    Moves moves;
    const std::string journalPath = RunWith([&] {
        TickNode(1, 1);
        ToggleProduct(1, 1, 2); // unticked again: stays and is not journalled
        moves = {{{1, 1}, {2, 101}, {2, 102}, {2, 103}, {3, 1001}, {3, 1002}, {3, 1004}, {3, 1008}},
                 ProductsOn5("DEPT_ID = 1 and SID <> 2"),
                 {}};
    });
    const Snapshot after = TakeSnapshot(address);
    ASSERT_EQ(Changes(before, after), ExpectedChanges(before, moves, newVID));

    const JournalContents journal = ReadJournal(journalPath);
    EXPECT_EQ(journal.facts.kind, "changeover");
    EXPECT_EQ(journal.facts.database, address);
    EXPECT_EQ(journal.facts.backupFile, NewestBackup().string());
    EXPECT_EQ(journal.facts.fivePercentId, IntToText(FivePercent));
    EXPECT_EQ(journal.facts.newVID, IntToText(newVID));
    EXPECT_FALSE(journal.facts.machine.empty());
    EXPECT_FALSE(journal.facts.user.empty());
    EXPECT_EQ(journal.facts.dateTime.size(), 19u) << journal.facts.dateTime;
    EXPECT_TRUE(journal.rowsComplete);
    EXPECT_EQ(journal.outcome, "committed");

    // Every journalled row against the tables before and after; together exactly the rows moved.
    std::set<std::string> journalled;
    for (const JournalRow& row : journal.rows) {
        SCOPED_TRACE(row.table + " " + IntToText(row.id));
        EXPECT_EQ(row.action, "moved");
        EXPECT_EQ(row.newCode, IntToText(newVID));
        const std::string key = row.table + " " + IntToText(row.id) + " ";
        if (row.table == "TBL_PRODUCTS") {
            EXPECT_EQ(row.oldSales, before.at(key + "VAT_ID"));
            EXPECT_EQ(row.description, before.at(key + "DESCRIPTION"));
            EXPECT_EQ(after.at(key + "VAT_ID"), row.newCode);
            EXPECT_TRUE(row.oldPurchase.empty());
        } else {
            const bool top = row.table == "TBL_DEPARTMENTS";
            EXPECT_EQ(row.oldSales, before.at(key + (top ? "VAT_ID" : "SALES_VID")));
            EXPECT_EQ(row.oldPurchase, before.at(key + (top ? "PURCH_VAT" : "PURCH_VID")));
            EXPECT_EQ(row.description, before.at(key + "DESCRIPTION"));
        }
        journalled.insert(row.table + " " + IntToText(row.id));
    }
    std::set<std::string> moved;
    for (const auto& [levelNumber, id] : moves.nodes)
        moved.insert(std::string(TableOfLevel[levelNumber - 1]) + " " + IntToText(id));
    for (const std::int64_t sid : moves.products)
        moved.insert("TBL_PRODUCTS " + IntToText(sid));
    EXPECT_EQ(journalled, moved);

    const std::string text = FileText(journalPath);
    EXPECT_EQ(text.rfind("Meridel2020 journal,changeover", 0), 0u);
    EXPECT_NE(text.find("\r\nTable,Id,Description,Old sales code,Old purchase code,New code,Action\r\n"), std::string::npos);
}

TEST_P(JournalTest, ProductChangedAfterLoadingIsLeftAloneAndListedWithItsCode)
{
    const std::string journalPath = RunWith([&] {
        TickNode(1, 5);
        Exec("update TBL_PRODUCTS set VAT_ID = " + IntToText(sample::kStandardVat) +
             " where SID = (select min(SID) from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(FivePercent) + ")");
    });
    const JournalContents journal = ReadJournal(journalPath);
    const auto changed = Sids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(sample::kStandardVat));
    ASSERT_FALSE(changed.empty());
    int leftAlone = 0;
    for (const JournalRow& row : journal.rows) {
        if (row.table != "TBL_PRODUCTS" || !changed.contains(row.id))
            continue;
        ++leftAlone;
        EXPECT_EQ(row.action, "left alone: no longer on the 5% code");
        EXPECT_EQ(row.oldSales, IntToText(sample::kStandardVat));
        EXPECT_EQ(row.newCode, "");
    }
    EXPECT_EQ(leftAlone, 1);
    EXPECT_EQ(Sids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(FivePercent)).size(), 0u);
    EXPECT_EQ(journal.outcome, "committed");
}

TEST_P(JournalTest, RunThatChangedNothingLeavesAJournalThatSaysSo)
{
    const JournalContents journal = ReadJournal(RunWith([] {}));
    EXPECT_TRUE(journal.rows.empty());
    EXPECT_TRUE(journal.rowsComplete);
    EXPECT_EQ(journal.outcome, "nothing changed");
}

TEST_P(JournalTest, OlderActiveHospitalityCodeIsNotWhereTheRowsGo)
{
    // Found first by a lookup of its type, but it is not the code this program made.
    Exec("insert into TBL_VAT_CODES values (7, 'OLD HOSP', 12.5, '2020-01-01', '2020-12-31', 'Y', 5)");
    const std::string journalPath = RunWith([&] { TickNode(1, 3); });
    EXPECT_EQ(Sids("select VAT_ID from TBL_VAT_CODES where DESCRIPTION = '12.5% HOSPITALITY' and VALID_FROM = '2021-10-01'"),
              std::set<std::int64_t>{newVID});
    EXPECT_NE(newVID, 7);
    EXPECT_EQ(Sids("select DEPT_ID from TBL_DEPARTMENTS where VAT_ID = 7").size(), 0u);
    EXPECT_EQ(ReadJournal(journalPath).facts.newVID, IntToText(newVID));
}

TEST_P(JournalTest, UndoGivesBackTheTablesAsTheyWereBeforeTheRun)
{
    Load();
    conx.Close();
    const Snapshot before = TakeSnapshot(address);
    const std::string journalPath = RunWith([&] {
        TickNode(1, 1);
        TickNode(1, 5);
        ToggleProduct(3, 1009, 29);
    });
    ASSERT_NE(Changes(before, TakeSnapshot(address)), std::set<std::string>{});

    ASSERT_EQ(Undo(journalPath), 0) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowInfo"}));
    EXPECT_NE(dialogs.shown[0].text.find("go back to the VAT codes they had before it"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_EQ(dialogs.shown[1].text.rfind("Undo done.", 0), 0u) << dialogs.shown[1].text;
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());

    const JournalContents original = ReadJournal(journalPath);
    ASSERT_FALSE(original.undoneBy.empty());
    const JournalContents undo = ReadJournal(original.undoneBy);
    EXPECT_EQ(undo.facts.kind, "undo");
    EXPECT_EQ(undo.facts.undoOf, journalPath);
    EXPECT_EQ(undo.outcome, "committed");
    EXPECT_EQ(undo.rows.size(), original.rows.size());
    EXPECT_EQ(BackupFiles().size(), 2u) << "undo takes its own backup";

    EXPECT_EQ(Undo(journalPath), 1) << "a second undo of the same run";
    ASSERT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowError"});
    EXPECT_NE(dialogs.shown[0].text.find("was undone already"), std::string::npos) << dialogs.shown[0].text;
}

TEST_P(JournalTest, UndoOfAnEarlierRunKeepsWhatALaterRunChanged)
{
    Load();
    conx.Close();
    const Snapshot start = TakeSnapshot(address);
    const std::string first = RunWith([&] { TickNode(1, 1); });
    const Snapshot afterFirst = TakeSnapshot(address);
    RunWith([&] { TickNode(1, 5); });
    const Snapshot afterSecond = TakeSnapshot(address);

    ASSERT_EQ(Undo(first), 0) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
    // The first run's changes are gone, the second's stay.
    Snapshot expected = afterSecond;
    for (const auto& [key, value] : start)
        if (afterFirst.at(key) != value && afterSecond.at(key) == afterFirst.at(key))
            expected[key] = value;
    EXPECT_EQ(Changes(expected, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_NE(Changes(start, afterSecond), Changes(start, expected)) << "the test must undo something";
}

TEST_P(JournalTest, UndoLeavesRowsChangedSinceAndListsThem)
{
    Load();
    conx.Close();
    const Snapshot before = TakeSnapshot(address);
    const std::string journalPath = RunWith([&] { TickNode(1, 5); });
    const auto moved = Sids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(newVID));
    ASSERT_GE(moved.size(), 2u);
    const std::int64_t changedProduct = *moved.begin();
    Exec("update TBL_PRODUCTS set VAT_ID = " + IntToText(sample::kStandardVat) + " where SID = " + IntToText(changedProduct));
    Exec("update TBL_DEPARTMENTS set PURCH_VAT = " + IntToText(sample::kStandardVat) + " where DEPT_ID = 5");
    const Snapshot changedSince = TakeSnapshot(address);

    ASSERT_EQ(Undo(journalPath), 0);
    const Snapshot after = TakeSnapshot(address);
    EXPECT_EQ(after.at("TBL_PRODUCTS " + IntToText(changedProduct) + " VAT_ID"), IntToText(sample::kStandardVat));
    EXPECT_EQ(after.at("TBL_DEPARTMENTS 5 VAT_ID"), changedSince.at("TBL_DEPARTMENTS 5 VAT_ID")) << "left alone whole";
    EXPECT_EQ(after.at("TBL_DEPARTMENTS 5 PURCH_VAT"), IntToText(sample::kStandardVat));
    for (const std::int64_t sid : moved) {
        if (sid != changedProduct) {
            EXPECT_EQ(after.at("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID"), before.at("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID"));
        }
    }
    EXPECT_EQ(after.at("TBL_SUB_DEPARTMENTS 501 SALES_VID"), before.at("TBL_SUB_DEPARTMENTS 501 SALES_VID"));

    EXPECT_NE(dialogs.shown[0].text.find("2 rows were changed since and are left alone"), std::string::npos)
        << dialogs.shown[0].text;
    const JournalContents undo = ReadJournal(ReadJournal(journalPath).undoneBy);
    std::set<std::string> leftAlone;
    for (const JournalRow& row : undo.rows)
        if (row.action.rfind("left alone", 0) == 0)
            leftAlone.insert(row.table + " " + IntToText(row.id) + ": " + row.action);
    EXPECT_EQ(leftAlone, (std::set<std::string>{
                             "TBL_DEPARTMENTS 5: left alone: changed since, now on sales code " + IntToText(newVID) +
                                 ", purchase code " + IntToText(sample::kStandardVat),
                             "TBL_PRODUCTS " + IntToText(changedProduct) + ": left alone: changed since, now on code " +
                                 IntToText(sample::kStandardVat),
                         }));
}

TEST_P(JournalTest, DryRunTellsWhatUndoWouldDoAndChangesNothing)
{
    const std::string journalPath = RunWith([&] { TickNode(1, 3); });
    const Snapshot before = TakeSnapshot(address);
    std::ostringstream out;
    Connection c;
    Query q(c);
    EXPECT_EQ(DryRunUndo(c, q, journalPath, out), 0);
    EXPECT_NE(out.str().find("go back to the VAT codes they had before it"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Department 3 \""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Dry run: nothing was changed."), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find('\r'), std::string::npos);
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_TRUE(ReadJournal(journalPath).undoneBy.empty());
}

// Journals undo must refuse, each made from a real one.
struct RefusedJournal {
    const char* name;
    std::function<std::string(const std::string& text)> edit;
    const char* saying;
};

std::string Without(const std::string& text, const std::string& line)
{
    const auto at = text.find(line);
    return at == std::string::npos ? text : text.substr(0, at) + text.substr(at + line.size());
}

std::string Replaced(const std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

const RefusedJournal RefusedJournals[] = {
    {"WithoutItsOutcome", [](const std::string& t) { return Without(t, "Outcome,committed,,,,,\r\n"); }, "is incomplete"},
    {"CutInItsRows",
     [](const std::string& t) { return t.substr(0, t.find("\r\nTBL_PRODUCTS") + 2); },
     "is incomplete"},
    {"RolledBack", [](const std::string& t) { return Replaced(t, "Outcome,committed", "Outcome,rolled back: refused"); },
     "was rolled back"},
    {"NothingChanged", [](const std::string& t) { return Replaced(t, "Outcome,committed", "Outcome,nothing changed"); },
     "changed nothing"},
    {"AlreadyUndone", [](const std::string& t) { return t + "Undone by,/somewhere/undo.csv,2026-01-01 00:00:00,,,,\r\n"; },
     "was undone already"},
    {"ForAnotherDatabase", [](const std::string& t) { return Replaced(t, "\r\nDatabase,", "\r\nDatabase,/elsewhere/x.fdb"); },
     "is for the database"},
    {"OfAnUndo", [](const std::string& t) { return Replaced(t, "journal,changeover", "journal,undo"); },
     "cannot itself be undone"},
    {"NotAJournal", [](const std::string&) { return std::string("SID,DESCRIPTION\r\n1,Latte\r\n"); },
     "is not a journal of this program"},
};

class UndoRefusedTest : public ::testing::TestWithParam<RefusedJournal>, public BackOffice {
protected:
    void SetUp() override { Start(Backend::Embedded); }
    void TearDown() override { Finish(); }
};

TEST_P(UndoRefusedTest, SaysWhyAndChangesNothing)
{
    Load();
    TickNode(1, 3);
    dialogs.answers = {mrYes};
    ChangeoverContext context = Context();
    ASSERT_TRUE(RunChangeover(context));
    conx.Close();
    const std::string journalPath = JournalPathFor(BackupFiles().at(0).string());
    std::ifstream in(journalPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string edited = GetParam().edit(text);
    ASSERT_NE(edited, text) << "the case must change the journal";
    const std::string refusedPath = (folder.path() / "refused.csv").string();
    std::ofstream(refusedPath, std::ios::binary) << edited;

    const Snapshot before = TakeSnapshot(address);
    dialogs.shown.clear();
    Connection c;
    Query q(c);
    UndoContext undo{c, q, dialogs, refusedPath, markerFolder};
    EXPECT_EQ(RunUndo(undo), 1);
    ASSERT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowError"});
    EXPECT_NE(dialogs.shown[0].text.find(GetParam().saying), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("Nothing was changed."), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(BackupFiles().size(), 1u) << "no backup for a refused undo";
}

INSTANTIATE_TEST_SUITE_P(Journals, UndoRefusedTest, ::testing::ValuesIn(RefusedJournals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(JournalTest, UndoKilledWithTheTriggerOffIsRepairedAtTheNextStart)
{
    const std::string journalPath = RunWith([&] { TickNode(1, 5); });
    const Snapshot afterRun = TakeSnapshot(address);

    const std::string program = (folder.path() / "program").string() + "/";
    int status = 0;
    const std::string said = RunCommand("exec " + std::string(CRASH_CHILD_FILE) + " die-in-undo '" + markerFolder + "' '" +
                                            program + "' '" + journalPath + "'",
                                        status);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status << ": " << said;

    EXPECT_EQ(TriggerState(), "inactive");
    const TriggerMarker marker(markerFolder);
    ASSERT_TRUE(marker.Exists());
    EXPECT_EQ(Changes(afterRun, TakeSnapshot(address)), std::set<std::string>{}) << "the undo's transaction died with it";

    dialogs.shown.clear();
    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder);
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(marker.Exists());
    EXPECT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowWarning"});
    EXPECT_TRUE(ReadJournal(journalPath).undoneBy.empty());
    conx.Close();
    EXPECT_EQ(Undo(journalPath), 0) << "the interrupted undo can be done again";
}

INSTANTIATE_TEST_SUITE_P(Backends, JournalTest, ::testing::Values(Backend::Embedded, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::Embedded ? "Embedded" : "Server");
                         });
