// After a run: its journal checked row by row against the database, products changed by someone
// else between loading and the run, and undo of a run from its journal, refused where it must be.
#include "RunFixture.h"

#include "ChangeJournal.h"
#include "UndoRun.h"
#include "OrvixReg.h"
#include "RowsInUse.h"
#include "RowChanges.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include <sys/resource.h>

namespace {

// Runs changeovers on a test database and checks the journal each leaves against snapshots of the
// tables, then undoes runs from those journals. RunWith loads, ticks, runs and returns the
// journal's path. Undo passes such a path to RunUndo over a connection of its own. Both answer
// through the shared `dialogs`: its answers are queued before a call, and what it showed is read
// afterwards. UseCopy points the settings, a journal and `address` at another database file, so
// later snapshots read that one.
class JournalTest : public ::testing::TestWithParam<Backend>, public BackOffice {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so Start is not reached and the test body does not run.
        // GoogleTest still calls TearDown, so Finish also runs with no Start before it.
        if (!BackendAvailable(GetParam()))
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
        Start(GetParam());
    }
    void TearDown() override { Finish(); }

    // Loads, ticks, runs (answering Yes) and returns the run's journal.
    std::string RunWith(const std::function<void()>& tick)
    {
        // Many tests load once themselves to take a snapshot, and some call RunWith twice, so
        // whatever connection is still open is closed before the fresh load.
        conx.Close();
        store = SelectionStore(); // as a new start of the program has it
        Load();
        // The callback runs between loading and the run. It can tick rows, and it can also change
        // the database behind the program's back, as the test with a product changed after loading
        // does.
        tick();
        dialogs.answers = {mrYes};
        ChangeoverContext context = Context();
        // The journal's path is derived from the backup's, so the run must add exactly one backup.
        // Counting before and after keeps this true for a second run in the same test, when one
        // backup is there already.
        const auto backupsBefore = BackupFiles().size();
        EXPECT_TRUE(RunChangeover(context));
        const auto backups = BackupFiles();
        EXPECT_EQ(backups.size(), backupsBefore + 1);
        conx.Close();
        // The EXPECT above does not stop the function, so an empty list is handled here.
        // NewestBackup takes the last element and must not be called without a backup.
        return backups.empty() ? std::string() : JournalPathFor(NewestBackup().string());
    }

    // Newest by the file's last write time, not by its name. At least one backup must exist,
    // because back() on an empty vector is undefined.
    fs::path NewestBackup() const
    {
        auto backups = BackupFiles();
        std::sort(backups.begin(), backups.end(),
                  [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
        return backups.back();
    }

    // Returns RunUndo's exit code: 0 when the undo was done, 1 when it was refused or cancelled.
    // The shown list is emptied first, so shown[0] is this undo's first dialog and not one left
    // from the run. With no answers given, the one question is answered Yes.
    int Undo(const std::string& journal, std::deque<int> answers = {mrYes}, IProgress* progress = nullptr)
    {
        dialogs.shown.clear();
        dialogs.answers = std::move(answers);
        Connection undoConnection;
        Query undoQuery(undoConnection);
        UndoContext context{undoConnection, undoQuery, dialogs, journal, markerFolder};
        context.progress = progress;
        return RunUndo(context);
    }

    // The settings name `file` (a copy of the site's database) from now on, and the journal is
    // edited to name it too: only the database itself can tell it from the one the run changed.
    void UseCopy(const fs::path& file, const std::string& journalPath)
    {
        fs::permissions(file, fs::perms::all); // the server runs as another user
        const std::string copy = DatabaseAddress(backend, file);
        TOrvixReg().WriteString("Database\\List\\SAMPLE", "LocalPath", file.string(), 0);
        TOrvixReg().WriteString("Database\\List\\SAMPLE", "ServerPath", copy, 0);
        std::string text = FileText(journalPath);
        // The line break in front and the comma behind tie the match to the whole Database record,
        // so the same path inside another record is not taken for it.
        const std::string from = "\r\nDatabase," + address + ",";
        // A fatal assertion returns from this helper only. The calling test goes on, and the
        // journal and `address` are then still the old ones.
        ASSERT_NE(text.find(from), std::string::npos) << text;
        text.replace(text.find(from), from.size(), "\r\nDatabase," + copy + ",");
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the journal is complete on disk before anything reads it.
        std::ofstream(journalPath, std::ios::binary | std::ios::trunc) << text;
        // Changed last, because the search text above is built from the old address. From here on,
        // snapshots taken with `address` read the copy.
        address = copy;
    }

    // Opened in binary so that the \r\n the tests search for come back exactly as written.
    static std::string FileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Indexed by level minus one: a move {2, 101} becomes TableOfLevel[1], which gives the key
// "TBL_SUB_DEPARTMENTS 101".
const char* const TableOfLevel[] = {"TBL_DEPARTMENTS", "TBL_SUB_DEPARTMENTS", "TBL_L3DEPARTMENTS"};

} // namespace

TEST_P(JournalTest, ListsEveryChangedRowWithItsCodesBeforeAndAfter)
{
    // Loaded once before the snapshot, so anything a first load writes would already be in it. The
    // difference between the two snapshots is then the run's work alone.
    Load();
    conx.Close();
    const Snapshot before = TakeSnapshot(address);
    Moves moves;
    const std::string journalPath = RunWith([&] {
        TickNode(1, 1);
        ToggleProduct(1, 1, 2); // unticked again: stays and is not journalled
        // ProductsOn5 has to be asked here, before the run: afterwards the moved products are no
        // longer on the 5% code and the query would not find them. SID 2 is left out because it
        // was unticked again.
        moves = {{{1, 1}, {2, 101}, {2, 102}, {2, 103}, {3, 1001}, {3, 1002}, {3, 1004}, {3, 1008}},
                 ProductsOn5("DEPT_ID = 1 and SID <> 2"),
                 {}};
    });
    const Snapshot after = TakeSnapshot(address);
    // The database is checked first, and fatally. The journal is then compared with moves already
    // known to be the right ones.
    ASSERT_EQ(Changes(before, after), ExpectedChanges(before, moves, newVID));

    const JournalContents journal = ReadJournal(journalPath);
    EXPECT_EQ(journal.facts.kind, "changeover");
    EXPECT_EQ(journal.facts.database, address);
    EXPECT_EQ(journal.facts.backupFile, NewestBackup().string());
    EXPECT_EQ(journal.facts.fivePercentId, IntToText(FivePercent));
    EXPECT_EQ(journal.facts.newVID, IntToText(newVID));
    EXPECT_FALSE(journal.facts.machine.empty());
    EXPECT_FALSE(journal.facts.user.empty());
    // A date and time such as 2026-01-01 00:00:00 has 10 + 1 + 8 = 19 characters.
    EXPECT_EQ(journal.facts.dateTime.size(), 19u) << journal.facts.dateTime;
    EXPECT_TRUE(journal.rowsComplete);
    EXPECT_EQ(journal.outcome, "committed");

    // Every journalled row against the tables before and after; together exactly the rows moved.
    std::set<std::string> journalled;
    for (const JournalRow& row : journal.rows) {
        SCOPED_TRACE(row.table + " " + IntToText(row.id));
        EXPECT_EQ(row.action, "moved");
        EXPECT_EQ(row.codeAfter, IntToText(newVID));
        // Snapshot keys are table, id and column with spaces between, for example "TBL_PRODUCTS 2
        // VAT_ID". at() throws when the key is missing, so a journalled row that does not exist in
        // the tables fails the test.
        const std::string key = row.table + " " + IntToText(row.id) + " ";
        if (row.table == "TBL_PRODUCTS") {
            EXPECT_EQ(row.salesBefore, before.at(key + "VAT_ID"));
            EXPECT_EQ(row.description, before.at(key + "DESCRIPTION"));
            EXPECT_EQ(after.at(key + "VAT_ID"), row.codeAfter);
            // A product has a single code, which the journal keeps in the sales column, so the
            // purchase column must stay empty.
            EXPECT_TRUE(row.purchaseBefore.empty());
        } else {
            // The top table names its two code columns VAT_ID and PURCH_VAT, while both lower
            // levels use SALES_VID and PURCH_VID.
            const bool top = row.table == "TBL_DEPARTMENTS";
            EXPECT_EQ(row.salesBefore, before.at(key + (top ? "VAT_ID" : "SALES_VID")));
            EXPECT_EQ(row.purchaseBefore, before.at(key + (top ? "PURCH_VAT" : "PURCH_VID")));
            EXPECT_EQ(row.description, before.at(key + "DESCRIPTION"));
        }
        journalled.insert(row.table + " " + IntToText(row.id));
    }
    std::set<std::string> moved;
    for (const auto& [levelNumber, id] : moves.nodes)
        moved.insert(std::string(TableOfLevel[levelNumber - 1]) + " " + IntToText(id));
    for (const std::int64_t sid : moves.products)
        moved.insert("TBL_PRODUCTS " + IntToText(sid));
    // Set equality works both ways: a moved row missing from the journal fails, and so does a
    // journalled row that was not expected to move.
    EXPECT_EQ(journalled, moved);

    const std::string text = FileText(journalPath);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // same idiom is used further down for outcomes and messages.
    EXPECT_EQ(text.rfind("Meridel2020 journal,changeover", 0), 0u);
    EXPECT_NE(text.find("\r\nTable,Id,Description,Old sales code,Old purchase code,New code,Action\r\n"), std::string::npos);
}

TEST_P(JournalTest, ProductChangedAfterLoadingIsLeftAloneAndListedWithItsCode)
{
    const std::string journalPath = RunWith([&] {
        TickNode(1, 5);
        // min(SID) picks exactly one product that was on the 5% code when the selection was
        // loaded. The run still has it ticked, but must notice that its code is different by now.
        Exec("update TBL_PRODUCTS set VAT_ID = " + IntToText(sample::kStandardVat) +
             " where SID = (select min(SID) from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(FivePercent) + ")");
    });
    const JournalContents journal = ReadJournal(journalPath);
    // This may also find products that were on the standard code from the start. They do no harm
    // to the count below, since a product the run did not handle has no row in the journal.
    const auto changed = Sids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(sample::kStandardVat));
    ASSERT_FALSE(changed.empty());
    int leftAlone = 0;
    for (const JournalRow& row : journal.rows) {
        if (row.table != "TBL_PRODUCTS" || !changed.contains(row.id))
            continue;
        ++leftAlone;
        EXPECT_EQ(row.action, "left alone: no longer on the 5% code");
        EXPECT_EQ(row.salesBefore, IntToText(sample::kStandardVat));
        // The old code is the one found in the table at the run, not the one loaded, and the new
        // code is empty because nothing was written to the row.
        EXPECT_EQ(row.codeAfter, "");
    }
    EXPECT_EQ(leftAlone, 1);
    // Nothing in the department is left on the 5% code: one product had been moved away by hand
    // and the run moved the others.
    EXPECT_EQ(Sids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(FivePercent)).size(), 0u);
    EXPECT_EQ(journal.outcome, "committed");
}

TEST_P(JournalTest, RunThatChangedNothingLeavesAJournalThatSaysSo)
{
    // Nothing is ticked, yet RunWith still expects a backup, and the journal beside it must be
    // complete with zero rows. An empty journal is thus told from one that was cut short.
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
    // Comparing with a set of one id proves two things: there is exactly one such code with this
    // start date, and it is the one the fixture knows as newVID.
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
    // Guards the comparison after the undo: had the run changed nothing, the tables would equal
    // the first snapshot without any undo.
    ASSERT_NE(Changes(before, TakeSnapshot(address)), std::set<std::string>{});

    ASSERT_EQ(Undo(journalPath), 0) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowInfo"}));
    EXPECT_NE(dialogs.shown[0].text.find("go back to the VAT codes they had before it"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_EQ(dialogs.shown[1].text.rfind("Undo done.", 0), 0u) << dialogs.shown[1].text;
    // Undo switches the department trigger off while it works. Afterwards the trigger must be on
    // again and the marker file gone, or the next start would take the undo for one that crashed.
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());

    // The two journals point at each other: the run's journal gains the path of the undo's
    // journal, which names the run's in undoOf. The undo lists as many rows as the run did.
    const JournalContents original = ReadJournal(journalPath);
    ASSERT_FALSE(original.undoneBy.empty());
    const JournalContents undo = ReadJournal(original.undoneBy);
    EXPECT_EQ(undo.facts.kind, "undo");
    EXPECT_EQ(undo.facts.undoOf, journalPath);
    EXPECT_EQ(undo.outcome, "committed");
    EXPECT_EQ(undo.rows.size(), original.rows.size());
    EXPECT_EQ(BackupFiles().size(), 2u) << "undo takes its own backup";

    // The link written into the first journal is what blocks a second undo. The refusal comes
    // before the question, so an error is the only dialog.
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

    // The older of two runs is undone while the newer one's changes are in place, so undo has to
    // work row by row and cannot simply restore a backup.
    ASSERT_EQ(Undo(first), 0) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
    // The first run's changes are gone, the second's stay.
    Snapshot expected = afterSecond;
    // A field is expected back at its first value when the first run changed it and the second did
    // not. With A as the old code and N as the new, a field that went A, N, N returns to A, while
    // one that went A, A, N belongs to the second run and stays N.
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
    // One moved product gets another code after the run, and department 5 gets another purchase
    // code while its sales code stays as the run left it. Undo has to recognise both rows as
    // changed since.
    const std::int64_t changedProduct = *moved.begin();
    Exec("update TBL_PRODUCTS set VAT_ID = " + IntToText(sample::kStandardVat) + " where SID = " + IntToText(changedProduct));
    Exec("update TBL_DEPARTMENTS set PURCH_VAT = " + IntToText(sample::kStandardVat) + " where DEPT_ID = 5");
    const Snapshot changedSince = TakeSnapshot(address);

    ASSERT_EQ(Undo(journalPath), 0);
    const Snapshot after = TakeSnapshot(address);
    EXPECT_EQ(after.at("TBL_PRODUCTS " + IntToText(changedProduct) + " VAT_ID"), IntToText(sample::kStandardVat));
    // The department's sales code still is the one the run wrote and could have gone back on its
    // own. A row with one differing code is left as a whole, so it does not end up with a mix of
    // old and later codes.
    EXPECT_EQ(after.at("TBL_DEPARTMENTS 5 VAT_ID"), changedSince.at("TBL_DEPARTMENTS 5 VAT_ID")) << "left alone whole";
    EXPECT_EQ(after.at("TBL_DEPARTMENTS 5 PURCH_VAT"), IntToText(sample::kStandardVat));
    for (const std::int64_t sid : moved) {
        if (sid != changedProduct) {
            EXPECT_EQ(after.at("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID"), before.at("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID"));
        }
    }
    // The sub-department below it was not touched since, so it goes back even though its parent is
    // left alone.
    EXPECT_EQ(after.at("TBL_SUB_DEPARTMENTS 501 SALES_VID"), before.at("TBL_SUB_DEPARTMENTS 501 SALES_VID"));

    // Two rows: the one product and department 5. The question tells this before anything is
    // changed, so the user can still say No.
    EXPECT_NE(dialogs.shown[0].text.find("2 rows were changed since and are left alone"), std::string::npos)
        << dialogs.shown[0].text;
    const JournalContents undo = ReadJournal(ReadJournal(journalPath).undoneBy);
    std::set<std::string> leftAlone;
    for (const JournalRow& row : undo.rows)
        if (row.action.rfind("left alone", 0) == 0)
            leftAlone.insert(row.table + " " + IntToText(row.id) + ": " + row.action);
    // The reason names the codes found now: both for a department, although only the purchase code
    // differs, and the single one for a product.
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
    // The dry run gets a stream instead of dialogs and no marker folder. It returns 0 because the
    // undo would be possible.
    EXPECT_EQ(DryRunUndo(c, q, journalPath, out), 0);
    EXPECT_NE(out.str().find("go back to the VAT codes they had before it"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Department 3 \""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Dry run: nothing was changed."), std::string::npos) << out.str();
    // Dialog texts break lines with \r\n, but what goes to the stream must have plain \n.
    EXPECT_EQ(out.str().find('\r'), std::string::npos);
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    // The journal must not be marked as undone by a dry run, or the real undo would then be
    // refused.
    EXPECT_TRUE(ReadJournal(journalPath).undoneBy.empty());
}

// Journals undo must refuse, each made from a real one.
struct RefusedJournal {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Gets the whole text of a committed run's journal and returns the altered one. The result
    // must differ from the input, which the test asserts.
    std::function<std::string(const std::string& text)> edit;
    // A piece of the refusal that is particular to this case, so that being refused for another
    // reason does not pass.
    const char* saying;
};

// Removes the first occurrence only. Text that is not found comes back unchanged, here and in the
// three helpers below, and the test then stops at its check that the journal was altered.
std::string Without(const std::string& text, const std::string& line)
{
    const auto at = text.find(line);
    return at == std::string::npos ? text : text.substr(0, at) + text.substr(at + line.size());
}

// Without the whole record that starts with `label`.
std::string WithoutLineOf(const std::string& text, const std::string& label)
{
    // The leading line break makes the label match only at the start of a record, so the file's
    // first line cannot be found this way.
    const auto at = text.find("\r\n" + label);
    if (at == std::string::npos)
        return text;
    // The search starts two characters on, past the line break just matched, which would otherwise
    // be found again. That first break is cut and the closing one kept: "a\r\nNew code id,9\r\nb"
    // becomes "a\r\nb". The record must be followed by a line break, since substr throws on npos.
    const auto end = text.find("\r\n", at + 2);
    return text.substr(0, at) + text.substr(end);
}

// The record that starts with `label` with its value emptied.
std::string EmptiedFact(const std::string& text, const std::string& label)
{
    const auto at = text.find("\r\n" + label);
    if (at == std::string::npos)
        return text;
    const auto end = text.find("\r\n", at + 2);
    // The record and its label stay but the value is empty, so undo meets a present yet unusable
    // id, which must be refused just like a missing one.
    return text.substr(0, at) + "\r\n" + label + ",,,,,," + text.substr(end);
}

// Changes the first occurrence only. The rest of the record stays: replacing "Outcome,committed"
// keeps the empty columns behind it, so the line still reads as an outcome record.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

// Each case alters one thing in a real journal. CutInItsRows keeps the line break before the first
// product row, so the file ends on a whole record but has no outcome. ForAnotherDatabase puts a
// path in front of the real address, which makes the two differ. AlreadyUndone appends its record
// after the outcome, where a real undo's link also has to be found.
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
    {"WithoutItsNewCodeId", [](const std::string& t) { return WithoutLineOf(t, "New code id,"); },
     "lacks a valid \"New code id\""},
    {"WithAnEmptyNewCodeId", [](const std::string& t) { return EmptiedFact(t, "New code id,"); },
     "lacks a valid \"New code id\""},
    {"WithoutItsFivePercentCodeId", [](const std::string& t) { return WithoutLineOf(t, "5% code id,"); },
     "lacks a valid \"5% code id\""},
    {"WithARowOfAnotherTable", [](const std::string& t) { return Replaced(t, "\r\nTBL_PRODUCTS,", "\r\nTBL_PRICES,"); },
     "lists a row of the table \"TBL_PRICES\""},
    {"WhoseCommitWasNotConfirmed",
     [](const std::string& t) { return Replaced(t, "Outcome,committed", "Outcome,outcome unknown: the reply to the commit was lost"); },
     "may or may not have been saved"},
};

// Takes a journal case as its parameter instead of a backend and runs on the embedded engine, so
// these cases need no server.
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
    // The test database is new, so the run's backup is the only one. at() throws if there is none.
    const std::string journalPath = JournalPathFor(BackupFiles().at(0).string());
    std::ifstream in(journalPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string edited = GetParam().edit(text);
    // If the journal's wording changes, an edit may find nothing to replace. This stops the test
    // there, instead of letting it undo an unaltered journal.
    ASSERT_NE(edited, text) << "the case must change the journal";
    // Written to a file of its own, so the run's real journal stays as it was.
    const std::string refusedPath = (folder.path() / "refused.csv").string();
    std::ofstream(refusedPath, std::ios::binary) << edited;

    const Snapshot before = TakeSnapshot(address);
    dialogs.shown.clear();
    Connection c;
    Query q(c);
    UndoContext undo{c, q, dialogs, refusedPath, markerFolder};
    EXPECT_EQ(RunUndo(undo), 1);
    // An error and no question: the journal is judged before the user is asked anything.
    ASSERT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowError"});
    EXPECT_NE(dialogs.shown[0].text.find(GetParam().saying), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("Nothing was changed."), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    // The one backup is the changeover's own.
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
    // A real crash needs a process of its own, so a helper program starts the undo and dies in it.
    // With exec the helper replaces the shell, so the status reports the kill signal itself and
    // not a shell's exit code.
    const std::string said = RunCommand("exec " + std::string(CRASH_CHILD_FILE) + " die-in-undo '" + markerFolder + "' '" +
                                            program + "' '" + journalPath + "'",
                                        status);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status << ": " << said;

    // The trigger is off although the undo's row changes are gone, so switching it off was
    // committed apart from them. That is why the marker is needed: the database's own rollback
    // cannot bring the trigger back.
    EXPECT_EQ(TriggerState(), "inactive");
    const TriggerMarker marker(markerFolder);
    ASSERT_TRUE(marker.Exists());
    EXPECT_EQ(Changes(afterRun, TakeSnapshot(address)), std::set<std::string>{}) << "the undo's transaction died with it";

    dialogs.shown.clear();
    // What the program does at its next start: finding the marker, it switches the trigger on,
    // removes the marker and warns the user.
    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder);
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(marker.Exists());
    EXPECT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowWarning"});
    // The link to the undo was not written, because the undo did not get as far as its commit. The
    // same journal can therefore be used again.
    EXPECT_TRUE(ReadJournal(journalPath).undoneBy.empty());
    conx.Close();
    EXPECT_EQ(Undo(journalPath), 0) << "the interrupted undo can be done again";
}

// The database answers a commit, but the answer never arrives (the network broke just then): the
// journal says the outcome is unknown and names the backup to compare with; undo refuses it.
TEST_P(JournalTest, CommitWhoseReplyIsLostIsJournalledAsUnknown)
{
    Load();
    TickNode(1, 3);
    dialogs.answers = {mrYes};
    ChangeoverContext context = Context();
    // The hook replaces the run's commit. It really commits and then throws, so the changes are in
    // the database while the run sees a failure.
    context.commit = [](Connection& conx) {
        conx.Commit();
        throw DatabaseError("Error reading data from the connection.", DatabaseError::InUse::No, 0, true);
    };
    // False although the rows were saved: the run cannot know, so it must report neither success
    // nor a rollback.
    EXPECT_FALSE(RunChangeover(context));
    conx.Close();

    ASSERT_EQ(BackupFiles().size(), 1u);
    const std::string backup = BackupFiles()[0].string();
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowError"}));
    EXPECT_NE(dialogs.shown[1].text.find("may or may not have been saved"), std::string::npos) << dialogs.shown[1].text;
    EXPECT_NE(dialogs.shown[1].text.find(backup), std::string::npos) << dialogs.shown[1].text;
    const JournalContents journal = ReadJournal(JournalPathFor(backup));
    EXPECT_TRUE(journal.rowsComplete);
    EXPECT_EQ(journal.outcome.rfind("outcome unknown: the reply to the commit was lost", 0), 0u) << journal.outcome;
    // Even with the outcome unknown, the trigger is switched on again and its marker removed.
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
    const auto audit = LogLines("Changeover run:");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("outcome unknown"), std::string::npos) << audit[0];

    // Undo clears the shown list, so index 0 below is its refusal and no longer the run's
    // question.
    EXPECT_EQ(Undo(JournalPathFor(backup)), 1);
    ASSERT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowError"});
    EXPECT_NE(dialogs.shown[0].text.find("may or may not have been saved"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("Compare the database with the backup it names:\r\n" + backup), std::string::npos)
        << dialogs.shown[0].text;
}

// A database restored from a backup is another database, even at a path the journal names: undo
// refuses it and says which is which.
TEST_P(JournalTest, UndoRefusesADatabaseThatIsNotTheJournals)
{
    const std::string journalPath = RunWith([&] { TickNode(1, 3); });
    const fs::path restored = folder.path() / "restored" / "site.fdb";
    fs::create_directories(restored.parent_path());
    // Like the file, its folder must be open to the other user the server runs as.
    fs::permissions(restored.parent_path(), fs::perms::all);
    int exitCode = 0;
    // gbak -c creates a new database from the backup, so the restored file has a creation identity
    // of its own.
    const std::string said = RunCommand(Gbak() + " -c " + NewestBackup().string() + " " + restored.string(), exitCode);
    ASSERT_EQ(exitCode, 0) << said;
    // Read before the journal is edited. This is the identity of the database the run changed,
    // which the refusal has to quote.
    const std::string identity = ReadJournal(journalPath).facts.databaseIdentity;
    ASSERT_EQ(identity.rfind("created ", 0), 0u) << identity;
    // After this the settings and the journal agree on the address, so a comparison of addresses
    // alone would let the undo through.
    UseCopy(restored, journalPath);
    const Snapshot before = TakeSnapshot(address);

    EXPECT_EQ(Undo(journalPath), 1);
    ASSERT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowError"});
    const std::string& refusal = dialogs.shown[0].text;
    EXPECT_NE(refusal.find(identity), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("is another one"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Nothing was changed."), std::string::npos) << refusal;
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(BackupFiles().size(), 1u) << "no backup for a refused undo";
}

// The same database under another name (a copy of the file) is the journal's; a product whose
// description is no longer the journal's is not the product the run moved, and stays.
TEST_P(JournalTest, UndoLeavesAProductThatNowStandsForAnotherOne)
{
    Load();
    conx.Close();
    const Snapshot start = TakeSnapshot(address);
    const std::string journalPath = RunWith([&] { TickNode(1, 5); });
    const fs::path copy = folder.path() / "copy" / "site.fdb";
    fs::create_directories(copy.parent_path());
    fs::permissions(copy.parent_path(), fs::perms::all);
    // Copied byte for byte after RunWith closed its connection. Unlike a restore through gbak,
    // this keeps the database's creation identity, so undo accepts the copy as the journal's
    // database.
    fs::copy_file(file, copy);
    UseCopy(copy, journalPath);
    const auto moved = Sids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(newVID));
    ASSERT_GE(moved.size(), 2u);
    const std::int64_t other = *moved.begin();
    // Only the description changes. The product still has the code the run gave it, so a check of
    // the codes alone would move it back.
    Exec("update TBL_PRODUCTS set DESCRIPTION = 'Another product' where SID = " + IntToText(other));

    ASSERT_EQ(Undo(journalPath), 0) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
    const Snapshot after = TakeSnapshot(address);
    EXPECT_EQ(after.at("TBL_PRODUCTS " + IntToText(other) + " VAT_ID"), IntToText(newVID));
    for (const std::int64_t sid : moved)
        if (sid != other) {
            EXPECT_EQ(after.at("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID"), start.at("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID"));
        }
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowInfo"}));
    // The message has a singular form for one row, unlike the "2 rows were changed" of the earlier
    // test.
    EXPECT_NE(dialogs.shown[0].text.find("1 row was changed since and is left alone:"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[1].text.find("1 row changed since was left alone:\r\n  Product " + IntToText(other) + " \""),
              std::string::npos)
        << dialogs.shown[1].text;
    EXPECT_NE(dialogs.shown[1].text.find("described differently since, now \"Another product\""), std::string::npos)
        << dialogs.shown[1].text;
}

// Descriptions a spreadsheet would run as formulas are written as text, and come back exactly.
TEST_P(JournalTest, FieldsASpreadsheetWouldRunAreWrittenAsTextAndReadBackExactly)
{
    // The first seven start with a character that gets an apostrophe put in front, and the last is
    // a control that must be written as it is.
    const char* const descriptions[] = {"=1+2", "+SUM(A1)", "-3", "@A1", "\tTab", "\rReturn", "'Quoted", "Plain"};
    Load();
    conx.Close();
    const auto products = ProductsOn5("DEPT_ID = 5");
    ASSERT_GE(products.size(), std::size(descriptions));
    std::map<std::int64_t, std::string> given;
    auto sid = products.begin();
    for (const char* description : descriptions) {
        Connection c;
        OpenAsTestUser(c, address);
        Query q(c);
        // Passed as parameters, since an apostrophe or a control character would not survive being
        // pasted into the SQL text.
        q.SetSQL("update TBL_PRODUCTS set DESCRIPTION = :D where SID = :SID");
        q.SetParamText(0, description);
        q.SetParamInt(1, *sid);
        q.ExecSQL();
        // Records the text under the current id and then moves to the next product, so each
        // description goes to a different one.
        given[*sid++] = description;
    }
    const Snapshot before = TakeSnapshot(address);
    const std::string journalPath = RunWith([&] { TickNode(1, 5); });

    const std::string text = FileText(journalPath);
    for (const auto& [id, description] : given) {
        // A leading apostrophe is marked as well: 'Quoted is written as ''Quoted. The reader can
        // then take one apostrophe off without losing one that belongs to the text.
        const bool formula = std::string("=+-@\t\r'").find(description[0]) != std::string::npos;
        const std::string field = (formula ? "'" : "") + std::string(description);
        // Quotes go round the field after the apostrophe is added. "\rReturn" therefore stands in
        // the file as a quote, an apostrophe, the return, the word and a quote, while the tab
        // needs no quotes.
        const std::string quoted = field.find_first_of("\r\"") != std::string::npos ? "\"" + field + "\"" : field;
        EXPECT_NE(text.find("\r\nTBL_PRODUCTS," + IntToText(id) + "," + quoted + ","), std::string::npos) << description;
    }
    std::map<std::int64_t, std::string> readBack;
    for (const JournalRow& row : ReadJournal(journalPath).rows)
        if (given.contains(row.id) && row.table == "TBL_PRODUCTS")
            readBack[row.id] = row.description;
    EXPECT_EQ(readBack, given);

    // Undo leaves a product alone when its description differs from the journal's. All of them
    // going back shows that the texts read from the journal equal those in the database.
    ASSERT_EQ(Undo(journalPath), 0) << (dialogs.shown.empty() ? "" : dialogs.shown.back().text);
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{}) << "every product matched its description";
}

// Undo shows the run's steps: those before the trigger goes off can be cancelled, the rest not,
// and the products are counted as they go back.
TEST_P(JournalTest, UndoShowsItsStepsAndCannotBeCancelledOnceTheTriggerIsOff)
{
    const std::string journalPath = RunWith([&] { TickNode(1, 5); });
    // Collected before the undo, since afterwards these products no longer have the new code.
    const auto moved = Sids("select SID from TBL_PRODUCTS where VAT_ID = " + IntToText(newVID));
    class Recorder : public IProgress {
    public:
        void Show(const std::string& text, std::int64_t done, std::int64_t total, bool cancellable) override
        {
            // Keeps each step as the user would read it, with a mark when it may be cancelled, so
            // both can be checked as plain text.
            seen.push_back(ProgressText(text, done, total) + (cancellable ? " (cancellable)" : ""));
        }
        bool CancelRequested() const override { return false; }
        std::vector<std::string> seen;
    } progress;

    ASSERT_EQ(Undo(journalPath, {mrYes}, &progress), 0);

    // The exact text without the mark is searched for, so this step must itself not be
    // cancellable. It divides the list into the two parts checked below.
    const auto off = std::find(progress.seen.begin(), progress.seen.end(), "Switching the department trigger off");
    ASSERT_NE(off, progress.seen.end()) << ::testing::PrintToString(progress.seen);
    // Searches only the steps before the trigger goes off. std::find returns `off` when nothing
    // matches, so inequality means the backup was found there.
    EXPECT_NE(std::find(progress.seen.begin(), off, "Backing up (cancellable)"), off) << ::testing::PrintToString(progress.seen);
    for (auto step = progress.seen.begin(); step != off; ++step)
        EXPECT_NE(step->find("(cancellable)"), std::string::npos) << *step;
    for (auto step = off; step != progress.seen.end(); ++step)
        EXPECT_EQ(step->find("(cancellable)"), std::string::npos) << *step;
    const std::string all = " of " + IntToText(static_cast<std::int64_t>(moved.size()));
    EXPECT_TRUE(std::any_of(progress.seen.begin(), progress.seen.end(), [&](const std::string& step) {
        // Looks for a product step that ends in the full count: with 12 products moved it must end
        // in " of 12". The length is compared first so that the subtraction on unsigned sizes
        // cannot wrap round.
        return step.rfind("Moving products ", 0) == 0 && step.size() > all.size() &&
               step.compare(step.size() - all.size(), std::string::npos, all) == 0;
    })) << ::testing::PrintToString(progress.seen);
}

// Cancel (or Ctrl+C, which the program turns into Cancel) during the undo's backup ends it with
// nothing changed and the trigger never touched.
TEST_P(JournalTest, UndoCancelledDuringTheBackupChangesNothing)
{
    const std::string journalPath = RunWith([&] { TickNode(1, 5); });
    const Snapshot before = TakeSnapshot(address);
    class CancelAtBackup : public IProgress {
    public:
        // Once the backup step has been shown the flag stays set, so the request holds however
        // often and however late it is asked for.
        void Show(const std::string& text, std::int64_t, std::int64_t, bool) override { cancelled = cancelled || text == "Backing up"; }
        bool CancelRequested() const override { return cancelled; }
        bool cancelled = false;
    } progress;
    seenWhileOff.clear();

    EXPECT_EQ(Undo(journalPath, {mrYes}, &progress), 1);

    // The user said Yes and then cancelled, so this is an information dialog and not an error,
    // though the exit code is 1.
    EXPECT_EQ(dialogs.shown.back(), (Shown{"ShowInfo", "The undo was cancelled.\r\n\r\nNothing was changed."}));
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_TRUE(ReadJournal(journalPath).undoneBy.empty());
    // A cancelled undo still leaves its one line in the log, which says how far it got.
    const auto audit = LogLines("Undo of ");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("cancelled after the backup, nothing changed"), std::string::npos) << audit[0];
}

// Two undos of one run asked at the same time: the one that gets the lock second reads the journal
// again and finds it undone, and takes no backup.
TEST_P(JournalTest, UndoReadsItsJournalAgainOnceItHoldsTheLock)
{
    const std::string journalPath = RunWith([&] { TickNode(1, 3); });
    class UndoFirst : public ScriptedDialogs {
    public:
        std::function<void()> whileAsked;
        int AskYesNo(const std::string& message, const std::string& caption) override
        {
            // The function is taken out before it is called, so the other undo runs once even if a
            // question is asked again.
            if (whileAsked)
                std::exchange(whileAsked, {})();
            return ScriptedDialogs::AskYesNo(message, caption);
        }
    } asking;
    asking.answers = {mrYes};
    int otherExit = -1;
    // The other undo runs from start to end while the first one's question is open. It uses the
    // fixture's `dialogs`, so what `asking` has shown is not disturbed.
    asking.whileAsked = [&] { otherExit = Undo(journalPath); };
    const auto backups = BackupFiles().size();

    Connection c;
    Query q(c);
    UndoContext context{c, q, asking, journalPath, markerFolder};
    // The first undo had read a journal without an undo in it, or it would not have asked. The
    // refusal after its Yes can only come from reading the journal a second time.
    EXPECT_EQ(RunUndo(context), 1);
    EXPECT_EQ(otherExit, 0);
    ASSERT_EQ(asking.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowError"}));
    EXPECT_NE(asking.shown[1].text.find("was undone already"), std::string::npos) << asking.shown[1].text;
    EXPECT_EQ(BackupFiles().size(), backups + 1) << "only the other undo's backup";
}

// A journal whose write fails half-way (here: the file-size limit, as a full disk would) is written
// again without rows, with the rollback as its outcome; the database is unchanged.
TEST_P(JournalTest, JournalCutShortStillEndsWithItsOutcome)
{
    if (backend != Backend::Server)
        GTEST_SKIP() << "the limit would stop the embedded engine's own writes too";
    Load();
    TickNode(1, 1);
    TickNode(1, 5);
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};
    ChangeoverContext context = Context();
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // Going over the file-size limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write fails with an error that the program can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Set only once the trigger is off. By then the backup has been written, so the limit strikes
    // the journal and not the backup.
    context.afterTriggerOff = [&] {
        // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
        // set again without special rights.
        const rlimit small{1500, unlimited.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    };
    const bool ends = RunChangeover(context);
    // Lifted before the signal handler is put back: in the other order, a write over the limit
    // between the two calls would end the process. It still stood while the journal was written
    // again, so the form without rows has to fit in 1500 bytes.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldHandler);
    conx.Close();

    EXPECT_FALSE(ends);
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowError"}));
    EXPECT_NE(dialogs.shown[1].text.find("Cannot write the journal"), std::string::npos) << dialogs.shown[1].text;
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(TriggerState(), "active");
    ASSERT_EQ(BackupFiles().size(), 1u);
    const JournalContents journal = ReadJournal(JournalPathFor(BackupFiles()[0].string()));
    EXPECT_TRUE(journal.rows.empty());
    // No rows and yet complete: the second writing replaces the half-written file, so a reader
    // does not take it for one that was cut off.
    EXPECT_TRUE(journal.rowsComplete);
    EXPECT_EQ(journal.outcome.rfind("rolled back: Cannot write the journal", 0), 0u) << journal.outcome;
}

// Registers each JournalTest twice, once per backend. The server half skips itself in SetUp when
// no server is available.
INSTANTIATE_TEST_SUITE_P(Backends, JournalTest, ::testing::Values(Backend::Embedded, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::Embedded ? "Embedded" : "Server");
                         });

// The held-row message of a list of rows that the probe no longer finds held: ten of them by name,
// then how many more; only the rows named are looked up.
class HeldRowsMessage : public ::testing::Test, public BackOffice {
protected:
    void SetUp() override { Start(Backend::Embedded); }
    void TearDown() override { Finish(); }
};

TEST_F(HeldRowsMessage, NamesTenRowsThenHowManyMore)
{
    // Sids returns a set, so the ids come out in ascending order and the first ten are known.
    const auto sids = Sids("select first 25 SID from TBL_PRODUCTS order by SID");
    ASSERT_EQ(sids.size(), 25u);
    const std::vector<std::int64_t> ids(sids.begin(), sids.end());
    OpenAsTestUser(conx, address);
    int lookedUp = 0;
    const std::string text = DescribeRowInUse(
        conx, RowsHeld(DatabaseError("lock conflict on no wait transaction", DatabaseError::InUse::Row, 0), ProductLevel, ids),
        [&](int level, std::int64_t id) {
            ++lookedUp;
            return level == ProductLevel ? "Item " + IntToText(id) : std::string();
        });

    std::string named;
    // The first ten ids in the order given, which leaves 25 - 10 = 15 for the closing line.
    for (std::size_t i = 0; i < 10; ++i)
        named += "\r\nProduct " + IntToText(ids[i]) + " \"Item " + IntToText(ids[i]) + "\"";
    EXPECT_EQ(text, "One of these rows is being changed by another program right now (the database does not say which "
                    "program):" + named + "\r\nand 15 more");
    // A list may be long, so names are looked up just for the ten rows shown and not for the
    // fifteen that are counted.
    EXPECT_EQ(lookedUp, 10);
}
