// The changeover run end to end on real sample back offices: what moves and what stays, the
// trigger, the backup, the dialogs, the audit line, and the repair after a lost connection or a
// killed program.
#include "RunFixture.h"

#include "Backup.h"
#include "ChangeJournal.h"
#include "ChangeoverRun.h"
#include "DatabaseFixture.h"
#include "FirebirdTools.h"
#include "LoadingSequence.h"
#include "LocaleFormat.h"
#include "Log.h"
#include "OrvixReg.h"
#include "PathHelpers.h"
#include "SampleBackOffice.h"
#include "SelectionHandling.h"
#include "TextHelpers.h"
#include "TriggerMarker.h"
#include "UndoRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Gives the killed child the same environment as this test, including the settings folder that
// Start arranged.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Every way a run can end, one row each.

enum class Ends { Done, DateGate, Declined, BackupFailed, SetupFails, StopsAfterBackup };

// RunEnds takes a case through prepare, Load, tick and RunChangeover, then checks the ending named
// in ends. The last three fields have defaults, so most rows leave them out.
struct RunCase {
    const char* name;
    std::function<void(BackOffice&)> prepare; // before loading: database, settings, program folder
    std::function<Moves(BackOffice&)> tick;    // ticks, and says what must move when the run gets that far
    LocalDate now;
    int answer;
    Ends ends;
    // Also tells whether the run looked at the setting at all: a run that asks for a missing
    // "Tarnwell" leaves "0" behind, as the date gate case shows.
    const char* tarnwellAfter; // nullptr: the value must not exist afterwards
    bool restoreBackup = false;
    const char* stopsWith = nullptr; // StopsAfterBackup: the error names this
    // What the database holds after the run. It differs from "active" just where the case itself
    // dropped the trigger.
    const char* triggerAfter = "active";
};

// Without it GoogleTest would print the case as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

void Nothing(BackOffice&) {}

// Ticks department 5, whose branch is the sub-departments 501 and 502, and reads the products from
// the database while they are still on 5%. Many cases share it because they differ in how the run
// ends, not in what is ticked.
Moves TickHotFood(BackOffice& t)
{
    t.TickNode(1, 5);
    return {{{1, 5}, {2, 501}, {2, 502}}, t.ProductsOn5("DEPT_ID = 5"), {}};
}

// One row per ending or per kind of selection. A row that changes the database or the settings
// does so in prepare, before Load, so the program meets the change as it would at a real start.
const RunCase RunCases[] = {
    {"NothingTickedStillBacksUpAndSwitchesTheTrigger", Nothing, [](BackOffice&) { return Moves{}; },
     AfterTheStart, mrYes, Ends::Done, nullptr},
    // Hot Drinks reaches all three levels; Hot Chocolate (103) is on 20% but in the tree through its
    // third-level department 1008. The product unticked in the grid must stay on 5%, which it only
    // does while the trigger is off.
    {"TickedDepartmentMovesItsBranchButNotItsUntickedProduct", Nothing,
     [](BackOffice& t) {
         // The order matters: ticking the department ticks its products, and the toggle then takes
         // product 2 off again. Toggled first, it would not end up unticked by this route.
         t.TickNode(1, 1);
         t.ToggleProduct(1, 1, 2);
         std::set<std::int64_t> products = t.ProductsOn5("DEPT_ID = 1");
         // Product 2 leaves the expected moves and goes into leftOn5 instead. The final true of
         // this row asks for the backup to be restored and compared.
         products.erase(2);
         return Moves{{{1, 1}, {2, 101}, {2, 102}, {2, 103}, {3, 1001}, {3, 1002}, {3, 1004}, {3, 1008}}, products, {2}};
     },
     AfterTheStart, mrYes, Ends::Done, nullptr, true},
    {"TickedNodeWithoutProductsMovesOnlyItsRow",
     [](BackOffice& t) {
         // Inserted before Load so that the tree has a node for it. No product refers to
         // department 20.
         t.Exec("insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP)\r\n"
                " values (20, 'Counter Without Products', 3, 3, 'Y', 4)");
     },
     [](BackOffice& t) {
         t.TickNode(1, 20);
         // The default "none" comes back when the node has no entries, which proves that the node
         // really is empty before the run moves its row.
         EXPECT_EQ(t.store.ReadString(t.tree.Key(t.NodeOf(1, 20)), "", "none"), "none");
         return Moves{{{1, 20}}, {}, {}};
     },
     AfterTheStart, mrYes, Ends::Done, nullptr},
    // 29 is listed under department 13, sub-department 1301 and third-level department 1009.
    {"ProductsTickedUnderUntickedNodesMoveAloneAndOnce", Nothing,
     [](BackOffice& t) {
         // Just products are ticked here, so nodes stays empty: the rows of departments 13 and 14
         // must keep their codes. Product 29 may be written once only, although three nodes list
         // it.
         t.ToggleProduct(3, 1009, 29);
         t.ToggleProduct(1, 14, 31);
         return Moves{{}, {29, 31}, {}};
     },
     AfterTheStart, mrYes, Ends::Done, nullptr},
    {"TarnwellOneOpensTheGateEarly", [](BackOffice&) { TOrvixReg().WriteString("", "Tarnwell", "1", 1); },
     [](BackOffice& t) {
         // At the last second before October the date gate would stop this run; the stored "1"
         // lets it pass, and the value must still be "1" afterwards.
         t.TickNode(1, 14);
         return Moves{{{1, 14}}, t.ProductsOn5("DEPT_ID = 14"), {}};
     },
     LastSecondBefore, mrYes, Ends::Done, "1"},
    {"FromTheFirstSecondOfOctoberTheSettingIsNotRead", Nothing,
     [](BackOffice& t) {
         // The run starts at the first second the gate allows. That "Tarnwell" does not exist
         // afterwards shows that the date alone decided.
         t.TickNode(1, 2);
         return Moves{{{1, 2}, {2, 201}}, t.ProductsOn5("DEPT_ID = 2"), {}};
     },
     FirstSecond, mrYes, Ends::Done, nullptr},
    {"EmptySetupTableDoesNotStopTheRun", [](BackOffice& t) { t.Exec("delete from TBL_SETUP"); },
     [](BackOffice& t) {
         // An empty table returns no row, which the run accepts. A missing table or a missing STX
         // column, further down, is an error and ends it.
         t.TickNode(1, 3);
         return Moves{{{1, 3}}, t.ProductsOn5("DEPT_ID = 3"), {}};
     },
     AfterTheStart, mrYes, Ends::Done, nullptr},
    {"DateGateWithoutTheSettingStopsAndStoresZero", Nothing, TickHotFood, LastSecondBefore, mrYes, Ends::DateGate, "0"},
    {"DateGateWithTheSettingAtZeroStops", [](BackOffice&) { TOrvixReg().WriteString("", "Tarnwell", "0", 1); },
     TickHotFood, LastSecondBefore, mrYes, Ends::DateGate, "0"},
    {"AnswerNoChangesNothing", Nothing, TickHotFood, AfterTheStart, mrNo, Ends::Declined, nullptr},
    {"MissingBackupLibraryChangesNothing",
     [](BackOffice& t) { fs::remove(t.folder.path() / "program" / "Backup.dll"); }, TickHotFood, AfterTheStart,
     mrYes, Ends::BackupFailed, nullptr},
    {"MissingSetupTableStopsBeforeTheBackup", [](BackOffice& t) { t.Exec("drop table TBL_SETUP"); }, TickHotFood,
     AfterTheStart, mrYes, Ends::SetupFails, nullptr},
    {"SetupTableWithoutSTXStopsBeforeTheBackup", [](BackOffice& t) { t.Exec("alter table TBL_SETUP drop STX"); },
     TickHotFood, AfterTheStart, mrYes, Ends::SetupFails, nullptr},
    {"MissingDepartmentTriggerStopsWithNothingChanged", [](BackOffice& t) { t.Exec("drop trigger TAU_DEPT"); },
     TickHotFood, AfterTheStart, mrYes, Ends::StopsAfterBackup, nullptr, false, "TAU_DEPT", "missing"},
    {"MarkerThatCannotBeWrittenKeepsTheTriggerOn",
     [](BackOffice& t) { t.markerFolder = (t.folder.path() / "no such folder").string(); }, TickHotFood,
     AfterTheStart, mrYes, Ends::StopsAfterBackup, nullptr, false, "no such folder"},
};

const char* const ServerHint = "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";

// Becomes part of test names, where GoogleTest accepts letters, digits and underscores.
std::string BackendText(Backend backend) { return backend == Backend::Embedded ? "Embedded" : "Server"; }

} // namespace

// Readable parameters in failure messages.
static void PrintTo(Backend backend, std::ostream* os) { *os << BackendText(backend); }

namespace {

// Joins the GoogleTest parameter with the sample back office. The parameter is a plain backend in
// some tests and a tuple or a case in others, so each derived class says through Which where the
// backend comes from.
template <typename Param>
class BackOfficeTest : public ::testing::TestWithParam<Param>, public BackOffice {
protected:
    virtual Backend Which() const = 0;
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so Start is not reached, the test body does not run and
        // Finish has nothing to undo.
        if (!BackendAvailable(Which()))
            GTEST_SKIP() << ServerHint;
        Start(Which());
    }
    void TearDown() override { Finish(); }
};

class RunEnds : public BackOfficeTest<std::tuple<Backend, RunCase>> {
protected:
    Backend Which() const override { return std::get<0>(GetParam()); }
};

// Runs one case and checks it in two parts: what holds for every ending (trigger, marker,
// setting), then the dialogs, files and log lines of the one expected. An ending that changes
// nothing is also checked against snapshot and update records.
TEST_P(RunEnds, AsTheCaseSays)
{
    const RunCase& c = std::get<1>(GetParam());
    // Has to come before Load: a missing table, a new department or a stored setting should be
    // there when the program starts.
    c.prepare(*this);
    Load();
    const Moves moves = c.tick(*this);
    // Taken after Load, because loading may itself add the new VAT code, and that row is not the
    // run's doing.
    const Snapshot before = TakeSnapshot(address);
    now = c.now;
    dialogs.answers = {c.answer};

    ChangeoverContext context = Context();
    bool closes = false;
    std::optional<std::string> error;
    bool databaseError = false;
    // The real clock, not the one in the context: together with ended it brackets the second in
    // the backup's name.
    const std::time_t started = std::time(nullptr);
    try {
        closes = RunChangeover(context);
    } catch (const std::exception& e) {
        error = e.what();
        // The exception is gone once this block ends, so its kind is noted here for the check
        // further down.
        databaseError = dynamic_cast<const DatabaseError*>(&e) != nullptr;
    }
    const std::time_t ended = std::time(nullptr);
    // Two endings leave RunChangeover by an exception; the others return normally, with a dialog
    // to say what happened.
    const bool stops = c.ends == Ends::SetupFails || c.ends == Ends::StopsAfterBackup;
    EXPECT_EQ(error.has_value(), stops) << error.value_or("");
    if (c.ends == Ends::SetupFails) {
        EXPECT_TRUE(databaseError) << "the database layer's error, passed on: " << error.value_or("");
    }

    const Snapshot after = TakeSnapshot(address);
    EXPECT_EQ(TriggerState(), c.triggerAfter);
    // Whatever the ending, no note may be left, or the next start would take the run for an
    // interrupted one.
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
    if (c.tarnwellAfter) {
        // Existence comes first, so that the default given to ReadString is not mistaken for a
        // stored value.
        EXPECT_TRUE(TarnwellExists());
        EXPECT_EQ(TOrvixReg().ReadString("", "Tarnwell", "missing", 1), c.tarnwellAfter);
    } else {
        EXPECT_FALSE(TarnwellExists()) << "\"Tarnwell\" was read";
    }

    // Equal values alone would not do: a row rewritten with its old code leaves no difference but
    // does leave an entry in TEST_UPDATES.
    if (c.ends != Ends::Done) {
        EXPECT_EQ(Changes(before, after), std::set<std::string>{});
        EXPECT_EQ(Updates(), std::multiset<std::string>{});
        EXPECT_EQ(seenWhileOff, std::vector<std::string>{}) << "the trigger went off";
    }
    switch (c.ends) {
    case Ends::Done: {
        EXPECT_TRUE(closes);
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"ShowInfo", DoneText}}));
        // Exactly one entry: the trigger went off once, was seen as inactive by another
        // connection, and the marker was already written.
        EXPECT_EQ(seenWhileOff, std::vector<std::string>{"inactive, marker"});
        // Works both ways: a row that should have moved and did not fails, and so does any other
        // value that changed.
        EXPECT_EQ(Changes(before, after), ExpectedChanges(before, moves, newVID));
        EXPECT_EQ(Updates(), ExpectedUpdates(moves)) << "each row written once, none by the department trigger";
        // The comparison above already covers these products; this one names the product if the
        // trigger moved it after all.
        for (const std::int64_t sid : moves.leftOn5)
            EXPECT_EQ(after.at("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID"), IntToText(FivePercent)) << sid;
        const auto backups = BackupFiles();
        // Stops the test here, since the lines below take the first file.
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_TRUE(ProposedBackupNames(started, ended).contains(backups[0].string())) << backups[0];
        EXPECT_EQ(LogLines("Changeover run:"), std::vector<std::string>{AuditLine(backups[0].string(), moves, "done")});
        if (c.restoreBackup) {
            // Restores into a new database and compares it with the snapshot from before the run,
            // so a backup taken too late, with rows already moved, would be caught.
            EXPECT_EQ(Changes(before, Restored(backups[0])), std::set<std::string>{})
                << "the backup holds every row as it was before the run";
        }
        break;
    }
    // The gate comes before the question: the error is the only dialog, and the scripted Yes is
    // left unused.
    case Ends::DateGate:
        EXPECT_FALSE(closes);
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"ShowError", DateGateText}}));
        EXPECT_FALSE(fs::exists(folder.path() / "Backups"));
        break;
    case Ends::Declined:
        EXPECT_FALSE(closes);
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}}));
        EXPECT_FALSE(fs::exists(folder.path() / "Backups"));
        break;
    case Ends::BackupFailed: {
        // The run reports that the window may close, although nothing was changed.
        EXPECT_TRUE(closes);
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"ShowInfo", "Backup failed"}}));
        EXPECT_EQ(BackupFiles(), std::vector<fs::path>{});
        const auto audit = LogLines("Changeover run:");
        ASSERT_EQ(audit.size(), 1u);
        EXPECT_NE(audit[0].find("backup failed"), std::string::npos) << audit[0];
        break;
    }
    // The setup table is read before the question is asked, so the error comes with no dialog
    // shown and no backup folder made.
    case Ends::SetupFails:
        EXPECT_EQ(dialogs.shown, std::vector<Shown>{});
        EXPECT_FALSE(fs::exists(folder.path() / "Backups"));
        break;
    // The operator has said Yes and the backup exists, but the trigger could not be switched off.
    // The exception and the one audit line both have to name the cause, so the log explains a
    // backup without a run.
    case Ends::StopsAfterBackup: {
        EXPECT_NE(error.value_or("").find(c.stopsWith), std::string::npos) << error.value_or("");
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}}));
        EXPECT_EQ(BackupFiles().size(), 1u);
        const auto audit = LogLines("Changeover run:");
        ASSERT_EQ(audit.size(), 1u);
        EXPECT_NE(audit[0].find("stopped, nothing changed"), std::string::npos) << audit[0];
        EXPECT_NE(audit[0].find(c.stopsWith), std::string::npos) << audit[0];
        break;
    }
    }
}

// Every case runs against both backends; those for the server are skipped where no server is
// available.
INSTANTIATE_TEST_SUITE_P(Cases, RunEnds,
                         ::testing::Combine(::testing::Values(Backend::Embedded, Backend::Server),
                                            ::testing::ValuesIn(RunCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, RunCase>>& info) {
                             // Gives names such as "AnswerNoChangesNothing_Embedded", so one case
                             // can be picked with a filter.
                             return std::string(std::get<1>(info.param).name) + "_" + BackendText(std::get<0>(info.param));
                         });

class ChangeoverRunTest : public BackOfficeTest<Backend> {
protected:
    Backend Which() const override { return GetParam(); }
};

// The same context serves both presses, without loading or ticking again: a No must leave the
// selection as it was. The two scripted answers are used up in order, and just the second press
// takes a backup.
TEST_P(ChangeoverRunTest, AnswerNoThenYesRunsOnTheSecondPress)
{
    Load();
    const Moves moves = TickHotFood(*this);
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrNo, mrYes};

    ChangeoverContext context = Context();
    EXPECT_FALSE(RunChangeover(context));
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(folder.path() / "Backups"));

    EXPECT_TRUE(RunChangeover(context));
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"AskYesNo", ConfirmText}, {"ShowInfo", DoneText}}));
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID));
    EXPECT_EQ(BackupFiles().size(), 1u);
    EXPECT_EQ(TriggerState(), "active");
}

// One row of the run refuses its update, after the department row and others were written.
struct RefusedCase {
    const char* name;
    // Complete SQL, run before loading. The exception it raises has to exist by then.
    const char* refusal; // the trigger that refuses
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// The refusals hit different stages: a product, a node on the third level, and the commit itself,
// when every row has already been written. The run has to roll back from each of them.
const RefusedCase RefusedCases[] = {
    {"Product", "create trigger TEST_BU_REFUSE for TBL_PRODUCTS before update as\r\n"
                "begin if (new.SID = 1) then exception E_TEST_REFUSED; end"},
    {"ThirdLevelDepartment", "create trigger TEST_BU_REFUSE for TBL_L3DEPARTMENTS before update as\r\n"
                             "begin if (new.L3DID = 1008) then exception E_TEST_REFUSED; end"},
    // Only the run's own transaction has written to TEST_UPDATES when it commits.
    {"Commit", "create trigger TEST_REFUSE_COMMIT on transaction commit as\r\n"
               "begin if (exists(select 1 from TEST_UPDATES)) then exception E_TEST_REFUSED; end"},
};

class UpdateRefused : public BackOfficeTest<std::tuple<Backend, RefusedCase>> {
protected:
    Backend Which() const override { return std::get<0>(GetParam()); }
};

// Lets a real database error strike in the middle of the run, then checks that rows, update
// records and trigger are as before and that dialog, log and journal all give the reason.
TEST_P(UpdateRefused, RollsBackSwitchesTheTriggerOnAndSaysNothingChanged)
{
    // Created before the trigger, which could not be compiled without it.
    Exec("create exception E_TEST_REFUSED 'refused for the test'");
    Exec(std::get<1>(GetParam()).refusal);
    Load();
    // Hot Drinks reaches down to third-level department 1008, the row one of the cases refuses.
    TickNode(1, 1);
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};

    ChangeoverContext context = Context();
    EXPECT_FALSE(RunChangeover(context)) << "the window stays open";

    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    // The recorders write in the run's own transaction, so a rollback takes their entries away as
    // well. An entry left here would mean that something had been committed.
    EXPECT_EQ(Updates(), std::multiset<std::string>{});
    // The trigger did go off, so its being active below is the work of the run's clean-up and not
    // a run that stopped early.
    EXPECT_EQ(seenWhileOff, std::vector<std::string>{"inactive, marker"});
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
    EXPECT_EQ(BackupFiles().size(), 1u);
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowError"}));
    const std::string& error = dialogs.shown[1].text;
    // A result of 0 from rfind with start 0 means that the text begins with this sentence; the
    // reason has to follow it.
    EXPECT_EQ(error.rfind(NothingChanged, 0), 0u) << error;
    EXPECT_NE(error.find("E_TEST_REFUSED"), std::string::npos) << error;
    EXPECT_NE(error.find("refused for the test"), std::string::npos) << error;
    const auto audit = LogLines("Changeover run:");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("nothing changed"), std::string::npos) << audit[0];
    EXPECT_NE(audit[0].find("refused for the test"), std::string::npos) << audit[0];
    // The journal is found through the backup's name. It survives the rollback because it is a
    // file, and its outcome records why the run failed.
    const JournalContents journal = ReadJournal(JournalPathFor(BackupFiles().at(0).string()));
    EXPECT_EQ(journal.outcome.rfind("rolled back: ", 0), 0u) << journal.outcome;
    EXPECT_NE(journal.outcome.find("refused for the test"), std::string::npos) << journal.outcome;
}

INSTANTIATE_TEST_SUITE_P(Refused, UpdateRefused,
                         ::testing::Combine(::testing::Values(Backend::Embedded, Backend::Server),
                                            ::testing::ValuesIn(RefusedCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, RefusedCase>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + BackendText(std::get<0>(info.param));
                         });

// The connection is cut while the trigger is off (an administrator ends it, the server restarts):
// nothing can be moved and the trigger cannot be switched on from this run.
TEST_P(ChangeoverRunTest, LostConnectionLeavesTheTriggerOffSaysSoAndTheNextStartRepairs)
{
    Load();
    TickNode(1, 3);
    // Asked through q1, so the number belongs to conx, the connection the run is going to use.
    q1.SetSQL("select current_connection from rdb$database");
    q1.Open();
    const std::int64_t attachment = q1.FieldInt(0);
    q1.Close();
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};

    ChangeoverContext context = Context();
    // Kept because the new callback replaces it: the cut is added to the usual observation, not
    // put in its place.
    const auto observe = context.afterTriggerOff;
    context.afterTriggerOff = [&] {
        observe();
        // Deleting the row from this monitoring table makes Firebird end that connection. It is
        // done over another connection, which survives.
        Exec("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + IntToText(attachment));
    };
    EXPECT_FALSE(RunChangeover(context));

    EXPECT_EQ(seenWhileOff, std::vector<std::string>{"inactive, marker"});
    EXPECT_EQ(TriggerState(), "inactive");
    // The marker has to stay: it is what tells the next start that the trigger was left off by a
    // run.
    EXPECT_TRUE(TriggerMarker(markerFolder).Exists()) << "the next start must find it";
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    // Two separate errors: the first says the rows are unchanged, the second that the trigger is
    // still off and why. The operator needs both, since unchanged rows do not mean that the
    // database is back to normal.
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowError", "ShowError"}));
    EXPECT_EQ(dialogs.shown[1].text.rfind(NothingChanged, 0), 0u) << dialogs.shown[1].text;
    const std::string& stillOff = dialogs.shown[2].text;
    EXPECT_NE(stillOff.find("TAU_DEPT is still inactive"), std::string::npos) << stillOff;
    EXPECT_NE(stillOff.find("shutdown"), std::string::npos) << "Firebird's own message: " << stillOff;
    const auto reason = LogLines("The department trigger TAU_DEPT is still inactive");
    ASSERT_EQ(reason.size(), 1u);
    EXPECT_NE(reason[0].find("shutdown"), std::string::npos) << reason[0];
    const auto audit = LogLines("Changeover run:");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("nothing changed"), std::string::npos) << audit[0];
    EXPECT_NE(audit[0].find("trigger still inactive"), std::string::npos) << audit[0];

    // The next start, on a connection of its own.
    Connection next;
    // Stands for a new start of the program: nothing from the broken connection is used again, and
    // the marker folder is the one link to the earlier run.
    Query nextQuery(next);
    ScriptedDialogs nextDialogs;
    RepairTriggerAfterCrash(next, nextQuery, nextDialogs, markerFolder);
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
    ASSERT_EQ(nextDialogs.Kinds(), std::vector<std::string>{"ShowWarning"});
    EXPECT_NE(nextDialogs.shown[0].text.find("switched on again"), std::string::npos) << nextDialogs.shown[0].text;
    EXPECT_EQ(LogLines("An earlier changeover run was interrupted").size(), 1u);
}

// The program is killed the moment the trigger is off; the next start puts it right, once.
TEST_P(ChangeoverRunTest, KilledRunIsRepairedAtTheNextStart)
{
    // Done here so that the child finds the code already there and adds no row between the two
    // snapshots.
    Load(); // the first start provisions the VAT code
    // An embedded database cannot be shared between two programs, so this one lets go before the
    // child opens it.
    conx.Close();
    const Snapshot before = TakeSnapshot(address);

    const std::string program = (folder.path() / "program").string() + "/";
    const std::string errors = (folder.path() / "child.err").string();
    std::vector<std::string> args = {CRASH_CHILD_FILE, "die-with-trigger-off", markerFolder, program, "5"};
    // Points into the strings of args, which therefore have to stay unchanged until the child has
    // been started.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's error output to a file, so that a child that failed early can say why in
    // this test's message.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waits until the child is gone before the database is looked at, and collects its exit
    // status.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream errorText(errors);
    const std::string childSaid((std::istreambuf_iterator<char>(errorText)), std::istreambuf_iterator<char>());
    // SIGKILL cannot be caught, so no clean-up code ran in the child. Any other ending means it
    // never reached the point this test is about.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status << ": " << childSaid;

    EXPECT_EQ(TriggerState(), "inactive");
    const TriggerMarker marker(markerFolder);
    ASSERT_TRUE(marker.Exists()) << marker.Path();
    // The marker names the database, which lets the next start see whether the note is about the
    // one it is using.
    EXPECT_EQ(marker.Database(), address);
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});

    // Opens the closed connection's database again and repairs it, with no tree loaded: the repair
    // does not depend on Load.
    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder);
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(marker.Exists());
    ASSERT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowWarning"});
    EXPECT_NE(dialogs.shown[0].text.find("TAU_DEPT was still switched off and has now been switched on again"),
              std::string::npos)
        << dialogs.shown[0].text;
    const auto logged = LogLines("An earlier changeover run was interrupted");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("switched on again"), std::string::npos) << logged[0];

    // With the marker gone the second call has to stay silent; dialog and log counts therefore
    // remain at one.
    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder);
    EXPECT_EQ(dialogs.shown.size(), 1u) << "a second start has nothing to repair";
    EXPECT_EQ(LogLines("An earlier changeover run was interrupted").size(), 1u);
    EXPECT_EQ(TriggerState(), "active");
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangeoverRunTest, ::testing::Values(Backend::Embedded, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend>& info) { return BackendText(info.param); });

// Inherits from ChangeoverRunTest just for the backend parameter; SetUp is replaced because the
// large template has to be given to Start.
class GeneratedSiteRun : public ChangeoverRunTest {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(Which()))
            GTEST_SKIP() << ServerHint;
        Start(Which(), GeneratedTemplateDatabase());
    }
};

// Thousands of rows go in lists of ids, several statements per table: each listed row is moved, once.
TEST_P(GeneratedSiteRun, EverythingTickedMovesEveryListedRowOnce)
{
    Load();
    // Toggling the top level is enough, since a tick on a node carries down to everything below
    // it.
    for (const int node : tree.TopLevel())
        ToggleNodeTick(tree, store, node);
    Moves moves;
    // Collects the expected moves from the whole tree. Node levels count from 0 and Moves from 1,
    // hence the added one. A product listed under several nodes goes into the set once, just as
    // the run may write it once.
    for (int node = 0; node < tree.Count(); ++node) {
        moves.nodes.insert({tree.Node(node).Level + 1, tree.Node(node).Data});
        store.ForEachEntry(tree.Key(node), [&](const std::string& ident, const std::string&) {
            moves.products.insert(ProductIdOfIdent(ident));
        });
    }
    // Guards the purpose of the test: with few products one statement per table would do, and the
    // splitting into lists would go untested.
    ASSERT_GT(moves.products.size(), 2500u);
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};

    ChangeoverContext context = Context();
    EXPECT_TRUE(RunChangeover(context));

    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"ShowInfo", DoneText}}));
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID));
    // Where lists are split, a row at the seam could be left out or sent twice. The first shows in
    // the snapshot, the second just here.
    EXPECT_EQ(Updates(), ExpectedUpdates(moves)) << "each row written once, none by the department trigger";
    EXPECT_EQ(TriggerState(), "active");
}

INSTANTIATE_TEST_SUITE_P(Backends, GeneratedSiteRun, ::testing::Values(Backend::Embedded, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend>& info) { return BackendText(info.param); });

// What a start finds, one row each: how the trigger stands and what the marker says.
struct RepairCase {
    const char* name;
    bool triggerOff;
    // OtherDatabase stands for a marker left by a run on a different site that shares this marker
    // folder.
    enum { None, ThisDatabase, OtherDatabase } marker;
    const char* warningHolds; // nullptr: nothing is shown
    const char* triggerAfter;
    bool markerAfter;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

// The trigger is switched on in just one case, where it is off and the marker names this database.
// An inactive trigger without a marker may have been switched off on purpose, so it is left alone.
const RepairCase RepairCases[] = {
    {"NoMarkerDoesNothing", true, RepairCase::None, nullptr, "inactive", false},
    {"TriggerStillOffIsSwitchedOn", true, RepairCase::ThisDatabase, "switched on again", "active", false},
    {"TriggerAlreadyOnOnlyTells", false, RepairCase::ThisDatabase, "TAU_DEPT is switched on", "active", false},
    {"MarkerOfAnotherDatabaseIsKeptAndTold", true, RepairCase::OtherDatabase, "is not the one in use now", "inactive", true},
};

class RepairAtStart : public BackOfficeTest<std::tuple<Backend, RepairCase>> {
protected:
    Backend Which() const override { return std::get<0>(GetParam()); }
};

// Sets up trigger and marker by hand, without a run or a crash, so combinations can be tried that
// a killed run would not leave.
TEST_P(RepairAtStart, ActsOnlyOnTheMarkersDatabase)
{
    const RepairCase& c = std::get<1>(GetParam());
    if (c.triggerOff)
        Exec("alter trigger TAU_DEPT inactive");
    const TriggerMarker marker(markerFolder);
    // The other address is not opened by the test; it just has to differ from the one in the
    // settings.
    if (c.marker != RepairCase::None)
        marker.Write(c.marker == RepairCase::ThisDatabase ? address : "otherhost:/srv/other.fdb");

    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder);

    EXPECT_EQ(TriggerState(), c.triggerAfter);
    // A marker for another database must survive, as that database may still need its repair.
    EXPECT_EQ(marker.Exists(), c.markerAfter);
    if (!c.warningHolds) {
        EXPECT_EQ(dialogs.shown, std::vector<Shown>{});
        return;
    }
    ASSERT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowWarning"});
    EXPECT_NE(dialogs.shown[0].text.find(c.warningHolds), std::string::npos) << dialogs.shown[0].text;
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairAtStart,
                         ::testing::Combine(::testing::Values(Backend::Embedded, Backend::Server),
                                            ::testing::ValuesIn(RepairCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, RepairCase>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + BackendText(std::get<0>(info.param));
                         });

} // namespace
// ---------------------------------------------------------------------------------------------
// A live site: other programs on the same database.

// Another program (an isql session through the server) holds what the run must change. The run
// answers within seconds, names what is held and which program holds it, changes nothing, leaves
// the trigger on, and runs as usual once it is free.
// Which change meets the held row: the run, or the undo of a run made before.
enum class HeldChange { Run, Undo };

// The hold statements run in a separate isql session before the change is tried, and the warning
// is compared afterwards.
struct HeldCase {
    const char* name;
    std::function<std::string(BackOffice&)> hold;                    // the session's statements
    // Called after the refused attempt. That works because nothing has changed by then, so it
    // finds the same product as hold did.
    std::function<std::vector<std::string>(BackOffice&)> warningHolds; // besides the holder's name
    HeldChange change = HeldChange::Run;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

std::int64_t HeldProduct(BackOffice& t)
{
    // The last ticked product: the run has moved every department row and most products by then.
    const auto products = t.ProductsOn5("DEPT_ID = 5");
    // The set is sorted, so this is the highest SID, or 0 if no product is left on 5%.
    return products.empty() ? 0 : *products.rbegin();
}

// The last product the run moved: undo restores it last.
std::int64_t MovedProduct(BackOffice& t)
{
    // The same choice for undo: the moved products are found by the new code, which they keep
    // while an undo is refused.
    const auto products = t.Sids("select SID from TBL_PRODUCTS where DEPT_ID = 5 and VAT_ID = " + IntToText(t.newVID));
    return products.empty() ? 0 : *products.rbegin();
}

std::string ProductDescription(BackOffice& t, std::int64_t sid)
{
    Connection c;
    c.SetDatabase(t.address);
    c.SetCredentials(TestUser(), TestPassword());
    c.Open();
    Query q(c);
    // Can be read while isql holds the row: Firebird shows other connections the last committed
    // version instead of making them wait.
    q.SetSQL("select DESCRIPTION from TBL_PRODUCTS where SID = :SID");
    q.SetParamInt(0, sid);
    q.Open();
    return q.FieldText(0);
}

// The sessions leave their work uncommitted, which is what holds the row, the table or the
// trigger. Reserving a table needs a transaction of its own, so that case commits the current one
// first. isql commits definition changes by itself unless autoddl is off, so the trigger cases
// switch that off.
const HeldCase HeldCases[] = {
    {"ProductRow",
     [](BackOffice& t) {
         // Setting a column to its own value still locks the row until the transaction ends, and
         // leaves no difference in the snapshots.
         return "update TBL_PRODUCTS set DESCRIPTION = DESCRIPTION where SID = " + IntToText(HeldProduct(t)) + ";";
     },
     [](BackOffice& t) {
         const std::int64_t sid = HeldProduct(t);
         return std::vector<std::string>{"Product " + IntToText(sid) + " \"" + ProductDescription(t, sid) + "\"",
                                         "is being changed by another program right now", "No department or product was changed",
                                         "Press Proceed to try again"};
     }},
    {"DepartmentRow", [](BackOffice&) { return std::string("update TBL_DEPARTMENTS set DESCRIPTION = DESCRIPTION where DEPT_ID = 5;"); },
     [](BackOffice& t) {
         // The caption comes from the loaded tree, so the warning is checked against the name the
         // operator sees there.
         return std::vector<std::string>{"Department 5 \"" + t.tree.Node(t.NodeOf(1, 5)).Text + "\"",
                                         "is being changed by another program right now", "No department or product was changed",
                                         "Press Proceed to try again"};
     }},
    {"WholeProductsTable",
     [](BackOffice&) { return std::string("commit;\nset transaction reserving TBL_PRODUCTS for protected write;"); },
     [](BackOffice&) {
         return std::vector<std::string>{"The whole products table is reserved by another program right now",
                                         "No department or product was changed", "Press Proceed to try again"};
     }},
    {"DepartmentTrigger", [](BackOffice&) { return std::string("set autoddl off;\nalter trigger TAU_DEPT inactive;"); },
     [](BackOffice&) {
         return std::vector<std::string>{"TAU_DEPT cannot be switched off right now: another program is changing it",
                                         "No department or product was changed", "Press Proceed to try again"};
     }},
    {"UndoProductRow",
     [](BackOffice& t) {
         // Run after the changeover has moved the products, so the held row is one that undo has
         // to restore.
         return "update TBL_PRODUCTS set DESCRIPTION = DESCRIPTION where SID = " + IntToText(MovedProduct(t)) + ";";
     },
     [](BackOffice& t) {
         const std::int64_t sid = MovedProduct(t);
         return std::vector<std::string>{"Product " + IntToText(sid) + " \"" + ProductDescription(t, sid) + "\"",
                                         "is being changed by another program right now", "Nothing was undone",
                                         "Start the undo again"};
     },
     HeldChange::Undo},
    {"UndoDepartmentRow",
     [](BackOffice&) { return std::string("update TBL_DEPARTMENTS set DESCRIPTION = DESCRIPTION where DEPT_ID = 5;"); },
     [](BackOffice& t) {
         return std::vector<std::string>{"Department 5 \"" + t.tree.Node(t.NodeOf(1, 5)).Text + "\"",
                                         "is being changed by another program right now", "Nothing was undone",
                                         "Start the undo again"};
     },
     HeldChange::Undo},
    {"UndoDepartmentTrigger", [](BackOffice&) { return std::string("set autoddl off;\nalter trigger TAU_DEPT inactive;"); },
     [](BackOffice&) {
         return std::vector<std::string>{"TAU_DEPT cannot be switched off right now: another program is changing it",
                                         "Nothing was undone", "Start the undo again"};
     },
     HeldChange::Undo},
};

class HeldByAnotherProgram : public BackOfficeTest<HeldCase> {
protected:
    // The holder is a second program, and two programs can share the database just through the
    // server.
    Backend Which() const override { return Backend::Server; }
};

// Tries the change while it is blocked, checks the warning and that nothing was written, then
// frees the row and tries again. For undo cases a complete run comes first, and the two snapshots
// beforeRun and before differ by what that run moved.
TEST_P(HeldByAnotherProgram, IsNamedWithinSecondsAndNothingChangesUntilItIsFree)
{
    const HeldCase& c = GetParam();
    const bool undo = c.change == HeldChange::Undo;
    Load();
    const Moves moves = TickHotFood(*this);
    const Snapshot beforeRun = TakeSnapshot(address);
    std::string journal;
    if (undo) { // the run goes through first; its undo meets the held row
        dialogs.answers = {mrYes};
        ChangeoverContext run = Context();
        ASSERT_TRUE(RunChangeover(run));
        // The undo opens its own connection; the run's connection is no longer needed.
        conx.Close();
        ASSERT_EQ(BackupFiles().size(), 1u);
        journal = JournalPathFor(BackupFiles()[0].string());
        dialogs.shown.clear();
        // Cleared along with shown, so that index 1 means the same dialog in both lists when the
        // time is measured.
        dialogs.when.clear();
        // Removes the entries of the first run, so that anything recorded from here on was written
        // by the undo.
        Exec("delete from TEST_UPDATES");
    }
    const Snapshot before = TakeSnapshot(address);
    IsqlSession other(address);
    const std::string said = other.Run(c.hold(*this));
    // If the session failed to take hold, the change would meet nothing in its way and the test
    // would prove nothing.
    ASSERT_EQ(said.find("Statement failed"), std::string::npos) << said;
    dialogs.answers = {mrYes};

    ChangeoverContext context = Context();
    // Makes both kinds of change answer alike: true when done, false when refused. Each undo
    // attempt gets a new connection, while the run goes on with the one it loaded with.
    const auto change = [&] {
        if (!undo)
            return RunChangeover(context);
        Connection undoConnection;
        Query undoQuery(undoConnection);
        UndoContext undoContext{undoConnection, undoQuery, dialogs, journal, markerFolder};
        return RunUndo(undoContext) == 0;
    };
    EXPECT_FALSE(change()) << "the window stays open; undo ends with 1";

    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowWarning"}));
    const std::string& warning = dialogs.shown[1].text;
    // The scripted Yes takes no time, so the span between the two dialogs is the program's own:
    // backup, attempt and refusal.
    EXPECT_LE(dialogs.when[1] - dialogs.when[0], std::chrono::seconds(5)) << "from Yes to the answer, the backup included";
    for (const std::string& part : c.warningHolds(*this))
        EXPECT_NE(warning.find(part), std::string::npos) << part << "\nin: " << warning;
    if (std::string(c.name) != "WholeProductsTable") {
        // A reserved table has no row and no transaction number to follow to its program.
        EXPECT_NE(warning.find("isql"), std::string::npos) << warning;
        // The process number has to be that of the isql session itself, so the operator can find
        // the program to close.
        EXPECT_NE(warning.find("(process " + IntToText(other.Pid()) + ")"), std::string::npos) << warning;
    }
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    // Rows written before the held one was reached must have been rolled back, and their entries
    // with them.
    EXPECT_EQ(Updates(), std::multiset<std::string>{});
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
    const auto audit = LogLines(undo ? "Undo of " : "Changeover run:");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("nothing changed"), std::string::npos) << audit[0];

    // Free again: the same ticks, Proceed once more (or the same undo again).
    other.Run("rollback;");
    // The first Yes has been used up, and a question without an answer would fail the test.
    dialogs.answers = {mrYes};
    EXPECT_TRUE(change());
    if (undo) {
        EXPECT_EQ(dialogs.shown.back().text.rfind("Undo done.", 0), 0u) << dialogs.shown.back().text;
        // Compares with the state before the run, not with the one before the undo: only then has
        // the undo put everything back.
        EXPECT_EQ(Changes(beforeRun, TakeSnapshot(address)), std::set<std::string>{});
    } else {
        EXPECT_EQ(dialogs.shown.back(), (Shown{"ShowInfo", DoneText}));
        EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID));
    }
    EXPECT_EQ(TriggerState(), "active");
}

INSTANTIATE_TEST_SUITE_P(Server, HeldByAnotherProgram, ::testing::ValuesIn(HeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A message as a child program prints it: on one line.
std::string ChildLine(std::string text)
{
    // Each character becomes one space, so a blank line written as \r\n\r\n turns into four
    // spaces. The expected text has to go through the same change before it can be found in a
    // child's output.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Two copies of the program on one database: while the first is in the middle of its run (the
// trigger off), the second is told that a changeover is running and from where, and does nothing;
// a third that starts then leaves the trigger to the running one. The first then ends as usual.
TEST_P(ChangeoverRunTest, SecondCopyIsToldARunIsGoingOnAndDoesNothing)
{
    if (backend != Backend::Server)
        GTEST_SKIP() << "two programs share a database only through the server";
    Load(); // provisions the VAT code
    // From here on the children do the work; this process looks at the database through short
    // connections of its own.
    conx.Close();
    const Snapshot before = TakeSnapshot(address);
    // Written out by hand, since the ticks are made in another process. The products are read
    // before that process starts, while they are still on 5%.
    const Moves moves{{{1, 5}, {2, 501}, {2, 502}}, ProductsOn5("DEPT_ID = 5"), {}}; // the first copy ticks Hot Food
    const std::string program = (folder.path() / "program").string() + "/";
    // The longest wait for a child's answer, 30 seconds despite the name.
    const auto second = std::chrono::seconds(30);

    // Runs up to the moment the trigger is off and then waits for a line on its input, which gives
    // the test time to start the other copies.
    ChildProcess first({CRASH_CHILD_FILE, "hold", markerFolder, program, "5"});
    bool holding = false;
    const auto firstSaid = first.ReadUntil("holding", second, &holding);
    ASSERT_TRUE(holding) << ::testing::PrintToString(firstSaid);
    EXPECT_EQ(TriggerState(), "inactive");

    // Ticks department 14, not 5, so a row moved by this copy would show up in the final
    // comparison.
    ChildProcess copy({CRASH_CHILD_FILE, "run", markerFolder, program, "14"});
    bool returned = false;
    std::vector<std::string> copySaid = copy.ReadUntil("returned:", second, &returned);
    ASSERT_TRUE(returned) << ::testing::PrintToString(copySaid);
    // Progress lines are left out: how many there are is not what this test checks.
    std::vector<std::string> copyDialogs;
    for (const std::string& line : copySaid)
        if (line.rfind("step: ", 0) != 0)
            copyDialogs.push_back(line);
    ASSERT_EQ(copyDialogs.size(), 3u) << ::testing::PrintToString(copySaid);
    EXPECT_EQ(copyDialogs[0].rfind("AskYesNo: ", 0), 0u);
    EXPECT_EQ(copyDialogs[1].rfind("ShowWarning: A changeover is already running on this database, from ", 0), 0u)
        << copyDialogs[1];
    // The process number has to be that of the first copy, so the operator learns which program is
    // in the way.
    EXPECT_NE(copyDialogs[1].find(", process " + IntToText(first.Pid())), std::string::npos) << copyDialogs[1];
    EXPECT_EQ(copyDialogs[2], "returned: 0");
    EXPECT_EQ(BackupFiles().size(), 1u) << "the second copy took no backup";

    // A program that starts now finds the trigger off and a marker for its database, as after a
    // crash. It has to notice that the run is still alive and leave both alone.
    ChildProcess nextStart({CRASH_CHILD_FILE, "repair", markerFolder, program});
    bool repaired = false;
    const auto nextSaid = nextStart.ReadUntil("repaired", second, &repaired);
    ASSERT_TRUE(repaired) << ::testing::PrintToString(nextSaid);
    EXPECT_EQ(nextSaid, std::vector<std::string>{"repaired"}) << "nothing to tell, nothing done";
    EXPECT_EQ(TriggerState(), "inactive") << "left to the run that switched it off";
    EXPECT_TRUE(TriggerMarker(markerFolder).Holds(address));

    // Ends the first copy's wait, so its run goes on to move the rows.
    first.Write("go on\n");
    const auto firstEnd = first.ReadUntil("returned:", second, &returned);
    ASSERT_TRUE(returned) << ::testing::PrintToString(firstEnd);
    EXPECT_NE(std::find(firstEnd.begin(), firstEnd.end(), "ShowInfo: " + ChildLine(DoneText)), firstEnd.end())
        << ::testing::PrintToString(firstEnd);
    EXPECT_EQ(firstEnd.back(), "returned: 1");
    // What the first copy printed before the others started may hold its question and its steps,
    // but no warning or error.
    for (const std::string& line : firstSaid)
        EXPECT_TRUE(line.rfind("step: ", 0) == 0 || line == "holding" || line.rfind("AskYesNo: ", 0) == 0) << line;

    EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID))
        << "the first copy's run, and nothing of the second's";
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
}

// The settings name another database once the window has loaded (the back office switched sites):
// the run backs up and changes the database it loaded, and its note names that one.
TEST_P(ChangeoverRunTest, SettingsChangedAfterLoadingDoNotMoveTheRun)
{
    Load();
    const Moves moves = TickHotFood(*this);
    const Snapshot before = TakeSnapshot(address);
    // Neither the folder nor the file exists. If the run followed the new settings, it would fail
    // or leave something there.
    const fs::path elsewhere = folder.path() / "elsewhere" / "other.fdb";
    // Both paths are changed, so whichever of them the backend in use would read now leads away
    // from the loaded database.
    TOrvixReg().WriteString("Database\\List\\SAMPLE", "LocalPath", elsewhere.string(), 0);
    TOrvixReg().WriteString("Database\\List\\SAMPLE", "ServerPath", DatabaseAddress(backend, elsewhere), 0);
    dialogs.answers = {mrYes};
    ChangeoverContext context = Context();
    const auto observe = context.afterTriggerOff;
    std::vector<std::string> noted;
    context.afterTriggerOff = [&] {
        observe();
        // Read while the trigger is off, because the marker is removed again before the run
        // returns.
        noted = TriggerMarker(markerFolder).Databases();
    };

    EXPECT_TRUE(RunChangeover(context));

    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"ShowInfo", DoneText}}));
    EXPECT_EQ(noted, std::vector<std::string>{address});
    ASSERT_EQ(BackupFiles().size(), 1u) << "the backup is of the loaded database, beside it";
    // The backup's place alone would not prove which database is in it; its rows do.
    EXPECT_EQ(Changes(before, Restored(BackupFiles()[0])), std::set<std::string>{});
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID));
    EXPECT_FALSE(fs::exists(elsewhere.parent_path()));
}

// The trigger is on again but its note cannot be removed: that is what the operator is told, not
// that the trigger is still off; the run itself is done.
TEST_P(ChangeoverRunTest, NoteThatCannotBeRemovedIsToldForWhatItIs)
{
    Load();
    const Moves moves = TickHotFood(*this);
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};
    ChangeoverContext context = Context();
    const auto observe = context.afterTriggerOff;
    // The path of the marker's lock file, worked out here because the callback has to block it in
    // the middle of the run.
    const std::string lockFile = TriggerMarker(markerFolder).Path() + ".lock";
    context.afterTriggerOff = [&] {
        observe();
        // Even root cannot open a folder for writing: the note's lock, and so the note, is stuck.
        fs::remove(lockFile);
        // The inner folder also keeps the path from being deleted by a plain remove, which fails
        // on a folder that is not empty.
        fs::create_directories(fs::path(lockFile) / "stuck");
    };

    // The rows are committed and the trigger is on, so the leftover note does not turn the run
    // into a failure.
    EXPECT_TRUE(RunChangeover(context));
    fs::remove_all(lockFile);

    EXPECT_EQ(TriggerState(), "active");
    EXPECT_TRUE(TriggerMarker(markerFolder).Holds(address)) << "the next start finds it and removes it";
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID));
    // The warning about the note comes before the closing message, which is shown as after any
    // completed run.
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowWarning", "ShowInfo"}));
    EXPECT_NE(dialogs.shown[1].text.find("TAU_DEPT is switched on again, but the note"), std::string::npos)
        << dialogs.shown[1].text;
    // Telling the operator that the trigger is off would be untrue here and send them looking for
    // the wrong problem.
    EXPECT_EQ(dialogs.shown[1].text.find("still inactive"), std::string::npos) << dialogs.shown[1].text;
    EXPECT_EQ(dialogs.shown[2].text, DoneText);
}

// The trigger statement fails in a way that may still have reached the server (the connection is
// cut): its note is kept for the next start, which finds the trigger as it is and says so.
TEST_P(ChangeoverRunTest, FailedTriggerOffKeepsItsNoteWhenTheTriggerCannotBeReadBack)
{
    Load();
    q1.SetSQL("select current_connection from rdb$database");
    q1.Open();
    const std::int64_t attachment = q1.FieldInt(0);
    q1.Close();
    // Cuts the connection before the trigger is switched, so the statement fails and the trigger
    // cannot be read back over it either.
    Exec("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + IntToText(attachment));
    const TriggerMarker marker(markerFolder);

    try {
        // The constructor does the switching, so reaching the next line means that it worked.
        DepartmentTriggerOff off(conx, q1, marker, address);
        FAIL() << "the trigger went off on a lost connection";
    } catch (const TriggerSwitchFailed& error) {
        // With the trigger's state unknown the note is kept, to be on the safe side. Busy is false
        // because no other program held the trigger, so trying again would not help.
        EXPECT_TRUE(error.NoteKept());
        EXPECT_FALSE(error.Busy());
    }
    EXPECT_TRUE(marker.Holds(address));
    // Read over a new connection: the statement did not get through. The note is therefore one too
    // many, which the next start can settle.
    EXPECT_EQ(TriggerState(), "active");
}

// Cancel during the backup ends the run once the backup is done, with nothing changed and the
// trigger never touched.
class CancelDuringBackup : public IProgress {
public:
    // Asks for the cancel as soon as the backup step is shown, as an operator would during a long
    // backup.
    void Show(const std::string& text, std::int64_t, std::int64_t, bool cancellable) override
    {
        steps.push_back(text + (cancellable ? " (cancellable)" : ""));
        if (text == "Backing up")
            cancelled = true;
    }
    // Stays true once set, so it does not matter when the run next asks.
    bool CancelRequested() const override { return cancelled; }
    std::vector<std::string> steps;
    bool cancelled = false;
};

TEST_P(ChangeoverRunTest, CancelBeforeTheTriggerGoesOffChangesNothing)
{
    Load();
    TickHotFood(*this);
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};
    CancelDuringBackup progress;
    ChangeoverContext context = Context();
    context.progress = &progress;

    // The request falls into the last step that may be cancelled. The backup is finished and kept,
    // and the run stops before it touches the trigger.
    EXPECT_FALSE(RunChangeover(context));

    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText},
                                                 {"ShowInfo", "The changeover was cancelled.\r\n\r\nNo department or product was changed."}}));
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(seenWhileOff, std::vector<std::string>{}) << "the trigger never went off";
    EXPECT_EQ(BackupFiles().size(), 1u);
    // Steps that change the database are shown without Cancel, so one of them in this list would
    // mean that the run had gone on.
    for (const std::string& step : progress.steps)
        EXPECT_NE(step.find("(cancellable)"), std::string::npos) << step << ": no step after the backup was shown";
    const auto audit = LogLines("Changeover run:");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("cancelled after the backup, nothing changed"), std::string::npos) << audit[0];
}

// Once the trigger is off no step offers Cancel, and the products are counted as they move.
TEST_P(ChangeoverRunTest, StepsAfterTheTriggerGoesOffCannotBeCancelled)
{
    Load();
    const Moves moves = TickHotFood(*this);
    dialogs.answers = {mrYes};
    // Notes each step with its counts and whether it offered Cancel, and does not cancel itself.
    class Recorder : public IProgress {
    public:
        void Show(const std::string& text, std::int64_t done, std::int64_t total, bool cancellable) override
        {
            seen.push_back(ProgressText(text, done, total) + (cancellable ? " (cancellable)" : ""));
        }
        bool CancelRequested() const override { return false; }
        std::vector<std::string> seen;
    } progress;
    ChangeoverContext context = Context();
    context.progress = &progress;

    EXPECT_TRUE(RunChangeover(context));

    // Searches for the bare text, so finding it already shows that this step came without Cancel.
    // It divides the list: steps before it must offer Cancel, steps from it on must not.
    const auto off = std::find(progress.seen.begin(), progress.seen.end(), "Switching the department trigger off");
    ASSERT_NE(off, progress.seen.end()) << ::testing::PrintToString(progress.seen);
    for (auto step = progress.seen.begin(); step != off; ++step)
        EXPECT_NE(step->find("(cancellable)"), std::string::npos) << *step;
    for (auto step = off; step != progress.seen.end(); ++step)
        EXPECT_EQ(step->find("(cancellable)"), std::string::npos) << *step;
    // The window is repainted every 40 ms: it sees each step, and the counts as far as they got.
    const auto counted = [&](const std::string& step, const std::string& total) {
        // Looks for a text that begins with the step and ends with " of " and the total; the count
        // between them is left open. The 4 is the length of " of ". The length is checked first,
        // as the subtraction would otherwise wrap around for a short text and compare would throw.
        return std::any_of(progress.seen.begin(), progress.seen.end(), [&](const std::string& seen) {
            return seen.rfind(step + " ", 0) == 0 && seen.size() > total.size() + 4 &&
                   seen.compare(seen.size() - total.size() - 4, std::string::npos, " of " + total) == 0;
        });
    };
    EXPECT_TRUE(counted("Moving products", IntToText(static_cast<std::int64_t>(moves.products.size()))))
        << ::testing::PrintToString(progress.seen);
    // Three rows: department 5 and its sub-departments 501 and 502.
    EXPECT_TRUE(counted("Moving departments", "3")) << ::testing::PrintToString(progress.seen);
}
