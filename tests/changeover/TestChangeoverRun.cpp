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

extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Every way a run can end, one row each.

enum class Ends { Done, DateGate, Declined, BackupFailed, SetupFails, StopsAfterBackup };

struct RunCase {
    const char* name;
    std::function<void(BackOffice&)> prepare; // before loading: database, settings, program folder
    std::function<Moves(BackOffice&)> tick;    // ticks, and says what must move when the run gets that far
    LocalDate now;
    int answer;
    Ends ends;
    const char* tarnwellAfter; // nullptr: the value must not exist afterwards
    bool restoreBackup = false;
    const char* stopsWith = nullptr; // StopsAfterBackup: the error names this
    const char* triggerAfter = "active";
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

void Nothing(BackOffice&) {}

Moves TickHotFood(BackOffice& t)
{
    t.TickNode(1, 5);
    return {{{1, 5}, {2, 501}, {2, 502}}, t.ProductsOn5("DEPT_ID = 5"), {}};
}

const RunCase RunCases[] = {
    {"NothingTickedStillBacksUpAndSwitchesTheTrigger", Nothing, [](BackOffice&) { return Moves{}; },
     AfterTheStart, mrYes, Ends::Done, nullptr},
    // Hot Drinks reaches all three levels; Hot Chocolate (103) is on 20% but in the tree through its
    // third-level department 1008. The product unticked in the grid must stay on 5%, which it only
    // does while the trigger is off.
    {"TickedDepartmentMovesItsBranchButNotItsUntickedProduct", Nothing,
     [](BackOffice& t) {
         t.TickNode(1, 1);
         t.ToggleProduct(1, 1, 2);
         std::set<std::int64_t> products = t.ProductsOn5("DEPT_ID = 1");
         products.erase(2);
         return Moves{{{1, 1}, {2, 101}, {2, 102}, {2, 103}, {3, 1001}, {3, 1002}, {3, 1004}, {3, 1008}}, products, {2}};
     },
     AfterTheStart, mrYes, Ends::Done, nullptr, true},
    {"TickedNodeWithoutProductsMovesOnlyItsRow",
     [](BackOffice& t) {
         t.Exec("insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP)\r\n"
                " values (20, 'Counter Without Products', 3, 3, 'Y', 4)");
     },
     [](BackOffice& t) {
         t.TickNode(1, 20);
         EXPECT_EQ(t.store.ReadString(t.tree.Key(t.NodeOf(1, 20)), "", "none"), "none");
         return Moves{{{1, 20}}, {}, {}};
     },
     AfterTheStart, mrYes, Ends::Done, nullptr},
    // 29 is listed under department 13, sub-department 1301 and third-level department 1009.
    {"ProductsTickedUnderUntickedNodesMoveAloneAndOnce", Nothing,
     [](BackOffice& t) {
         t.ToggleProduct(3, 1009, 29);
         t.ToggleProduct(1, 14, 31);
         return Moves{{}, {29, 31}, {}};
     },
     AfterTheStart, mrYes, Ends::Done, nullptr},
    {"TarnwellOneOpensTheGateEarly", [](BackOffice&) { TOrvixReg().WriteString("", "Tarnwell", "1", 1); },
     [](BackOffice& t) {
         t.TickNode(1, 14);
         return Moves{{{1, 14}}, t.ProductsOn5("DEPT_ID = 14"), {}};
     },
     LastSecondBefore, mrYes, Ends::Done, "1"},
    {"FromTheFirstSecondOfOctoberTheSettingIsNotRead", Nothing,
     [](BackOffice& t) {
         t.TickNode(1, 2);
         return Moves{{{1, 2}, {2, 201}}, t.ProductsOn5("DEPT_ID = 2"), {}};
     },
     FirstSecond, mrYes, Ends::Done, nullptr},
    {"EmptySetupTableDoesNotStopTheRun", [](BackOffice& t) { t.Exec("delete from TBL_SETUP"); },
     [](BackOffice& t) {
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

std::string BackendText(Backend backend) { return backend == Backend::Embedded ? "Embedded" : "Server"; }

} // namespace

// Readable parameters in failure messages.
static void PrintTo(Backend backend, std::ostream* os) { *os << BackendText(backend); }

namespace {

template <typename Param>
class BackOfficeTest : public ::testing::TestWithParam<Param>, public BackOffice {
protected:
    virtual Backend Which() const = 0;
    void SetUp() override
    {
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

TEST_P(RunEnds, AsTheCaseSays)
{
    const RunCase& c = std::get<1>(GetParam());
    c.prepare(*this);
    Load();
    const Moves moves = c.tick(*this);
    const Snapshot before = TakeSnapshot(address);
    now = c.now;
    dialogs.answers = {c.answer};

    ChangeoverContext context = Context();
    bool closes = false;
    std::optional<std::string> error;
    bool databaseError = false;
    const std::time_t started = std::time(nullptr);
    try {
        closes = RunChangeover(context);
    } catch (const std::exception& e) {
        error = e.what();
        databaseError = dynamic_cast<const DatabaseError*>(&e) != nullptr;
    }
    const std::time_t ended = std::time(nullptr);
    const bool stops = c.ends == Ends::SetupFails || c.ends == Ends::StopsAfterBackup;
    EXPECT_EQ(error.has_value(), stops) << error.value_or("");
    if (c.ends == Ends::SetupFails) {
        EXPECT_TRUE(databaseError) << "the database layer's error, passed on: " << error.value_or("");
    }

    const Snapshot after = TakeSnapshot(address);
    EXPECT_EQ(TriggerState(), c.triggerAfter);
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
    if (c.tarnwellAfter) {
        EXPECT_TRUE(TarnwellExists());
        EXPECT_EQ(TOrvixReg().ReadString("", "Tarnwell", "missing", 1), c.tarnwellAfter);
    } else {
        EXPECT_FALSE(TarnwellExists()) << "\"Tarnwell\" was read";
    }

    if (c.ends != Ends::Done) {
        EXPECT_EQ(Changes(before, after), std::set<std::string>{});
        EXPECT_EQ(Updates(), std::multiset<std::string>{});
        EXPECT_EQ(seenWhileOff, std::vector<std::string>{}) << "the trigger went off";
    }
    switch (c.ends) {
    case Ends::Done: {
        EXPECT_TRUE(closes);
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"ShowInfo", DoneText}}));
        EXPECT_EQ(seenWhileOff, std::vector<std::string>{"inactive, marker"});
        EXPECT_EQ(Changes(before, after), ExpectedChanges(before, moves, newVID));
        EXPECT_EQ(Updates(), ExpectedUpdates(moves)) << "each row written once, none by the department trigger";
        for (const std::int64_t sid : moves.leftOn5)
            EXPECT_EQ(after.at("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID"), IntToText(FivePercent)) << sid;
        const auto backups = BackupFiles();
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_TRUE(ProposedBackupNames(started, ended).contains(backups[0].string())) << backups[0];
        EXPECT_EQ(LogLines("Changeover run:"), std::vector<std::string>{AuditLine(backups[0].string(), moves, "done")});
        if (c.restoreBackup) {
            EXPECT_EQ(Changes(before, Restored(backups[0])), std::set<std::string>{})
                << "the backup holds every row as it was before the run";
        }
        break;
    }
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
        EXPECT_TRUE(closes);
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"ShowInfo", "Backup failed"}}));
        EXPECT_EQ(BackupFiles(), std::vector<fs::path>{});
        const auto audit = LogLines("Changeover run:");
        ASSERT_EQ(audit.size(), 1u);
        EXPECT_NE(audit[0].find("backup failed"), std::string::npos) << audit[0];
        break;
    }
    case Ends::SetupFails:
        EXPECT_EQ(dialogs.shown, std::vector<Shown>{});
        EXPECT_FALSE(fs::exists(folder.path() / "Backups"));
        break;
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

INSTANTIATE_TEST_SUITE_P(Cases, RunEnds,
                         ::testing::Combine(::testing::Values(Backend::Embedded, Backend::Server),
                                            ::testing::ValuesIn(RunCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, RunCase>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + BackendText(std::get<0>(info.param));
                         });

class ChangeoverRunTest : public BackOfficeTest<Backend> {
protected:
    Backend Which() const override { return GetParam(); }
};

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
    const char* refusal; // the trigger that refuses
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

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

TEST_P(UpdateRefused, RollsBackSwitchesTheTriggerOnAndSaysNothingChanged)
{
    Exec("create exception E_TEST_REFUSED 'refused for the test'");
    Exec(std::get<1>(GetParam()).refusal);
    Load();
    TickNode(1, 1);
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};

    ChangeoverContext context = Context();
    EXPECT_FALSE(RunChangeover(context)) << "the window stays open";

    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(Updates(), std::multiset<std::string>{});
    EXPECT_EQ(seenWhileOff, std::vector<std::string>{"inactive, marker"});
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
    EXPECT_EQ(BackupFiles().size(), 1u);
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowError"}));
    const std::string& error = dialogs.shown[1].text;
    EXPECT_EQ(error.rfind(NothingChanged, 0), 0u) << error;
    EXPECT_NE(error.find("E_TEST_REFUSED"), std::string::npos) << error;
    EXPECT_NE(error.find("refused for the test"), std::string::npos) << error;
    const auto audit = LogLines("Changeover run:");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("nothing changed"), std::string::npos) << audit[0];
    EXPECT_NE(audit[0].find("refused for the test"), std::string::npos) << audit[0];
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
    q1.SetSQL("select current_connection from rdb$database");
    q1.Open();
    const std::int64_t attachment = q1.FieldInt(0);
    q1.Close();
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};

    ChangeoverContext context = Context();
    const auto observe = context.afterTriggerOff;
    context.afterTriggerOff = [&] {
        observe();
        Exec("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + IntToText(attachment));
    };
    EXPECT_FALSE(RunChangeover(context));

    EXPECT_EQ(seenWhileOff, std::vector<std::string>{"inactive, marker"});
    EXPECT_EQ(TriggerState(), "inactive");
    EXPECT_TRUE(TriggerMarker(markerFolder).Exists()) << "the next start must find it";
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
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
    Load(); // the first start provisions the VAT code
    conx.Close();
    const Snapshot before = TakeSnapshot(address);

    const std::string program = (folder.path() / "program").string() + "/";
    const std::string errors = (folder.path() / "child.err").string();
    std::vector<std::string> args = {CRASH_CHILD_FILE, markerFolder, program, "5"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream errorText(errors);
    const std::string childSaid((std::istreambuf_iterator<char>(errorText)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status << ": " << childSaid;

    EXPECT_EQ(TriggerState(), "inactive");
    const TriggerMarker marker(markerFolder);
    ASSERT_TRUE(marker.Exists()) << marker.Path();
    EXPECT_EQ(marker.Database(), address);
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});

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

    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder);
    EXPECT_EQ(dialogs.shown.size(), 1u) << "a second start has nothing to repair";
    EXPECT_EQ(LogLines("An earlier changeover run was interrupted").size(), 1u);
    EXPECT_EQ(TriggerState(), "active");
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangeoverRunTest, ::testing::Values(Backend::Embedded, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend>& info) { return BackendText(info.param); });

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
    for (const int node : tree.TopLevel())
        ToggleNodeTick(tree, store, node);
    Moves moves;
    for (int node = 0; node < tree.Count(); ++node) {
        moves.nodes.insert({tree.Node(node).Level + 1, tree.Node(node).Data});
        store.ForEachEntry(tree.Key(node), [&](const std::string& ident, const std::string&) {
            moves.products.insert(ProductIdOfIdent(ident));
        });
    }
    ASSERT_GT(moves.products.size(), 2500u);
    const Snapshot before = TakeSnapshot(address);
    dialogs.answers = {mrYes};

    ChangeoverContext context = Context();
    EXPECT_TRUE(RunChangeover(context));

    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"ShowInfo", DoneText}}));
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID));
    EXPECT_EQ(Updates(), ExpectedUpdates(moves)) << "each row written once, none by the department trigger";
    EXPECT_EQ(TriggerState(), "active");
}

INSTANTIATE_TEST_SUITE_P(Backends, GeneratedSiteRun, ::testing::Values(Backend::Embedded, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend>& info) { return BackendText(info.param); });

// What a start finds, one row each: how the trigger stands and what the marker says.
struct RepairCase {
    const char* name;
    bool triggerOff;
    enum { None, ThisDatabase, OtherDatabase } marker;
    const char* warningHolds; // nullptr: nothing is shown
    const char* triggerAfter;
    bool markerAfter;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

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

TEST_P(RepairAtStart, ActsOnlyOnTheMarkersDatabase)
{
    const RepairCase& c = std::get<1>(GetParam());
    if (c.triggerOff)
        Exec("alter trigger TAU_DEPT inactive");
    const TriggerMarker marker(markerFolder);
    if (c.marker != RepairCase::None)
        marker.Write(c.marker == RepairCase::ThisDatabase ? address : "otherhost:/srv/other.fdb");

    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder);

    EXPECT_EQ(TriggerState(), c.triggerAfter);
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
