// The changeover run end to end on real sample back offices: what moves and what stays, the
// trigger, the backup, the dialogs, the audit line, and the repair after a lost connection or a
// killed program.
#include "Backup.h"
#include "ChangeoverRun.h"
#include "ChildProcess.h"
#include "DatabaseFixture.h"
#include "DepartmentTrigger.h"
#include "FirebirdTools.h"
#include "IsqlSession.h"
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

const std::string ConfirmText = "All checked departments and all checked products\r\n"
                                "will change sales/purchases VAT from 5% to 12.5%.\r\n\r\n"
                                "Do you wish to proceed?";
const std::string DoneText = "Done.\r\n\r\nPlease check that the your vat rates are now correct\r\n"
                             "then check your wholesaler VAT rates\r\n"
                             "and then send full product file to the till";
const std::string DateGateText = "This tool can only be run from 00:00:00 on 01 Oct 2021";
const std::string NothingChanged = "No department or product was changed.";
constexpr int FivePercent = sample::kReducedVat;

// ---------------------------------------------------------------------------------------------
// Dialogs that answer from a script and keep what was shown.

struct Shown {
    std::string kind;
    std::string text;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* os)
{
    std::string text;
    for (const char ch : shown.text)
        text += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
    *os << shown.kind << "(\"" << text << "\")";
}

class ScriptedDialogs : public IDialogs {
public:
    std::vector<Shown> shown;
    std::vector<std::chrono::steady_clock::time_point> when; // each shown, as it was
    std::deque<int> answers; // for AskYesNo, in order

    int AskYesNo(const std::string& message, const std::string&) override
    {
        shown.push_back({"AskYesNo", message});
        when.push_back(std::chrono::steady_clock::now());
        if (answers.empty()) {
            ADD_FAILURE() << "a question the script does not answer: " << message;
            return mrNo;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    int ShowInfo(const std::string& message, const std::string&) override { return Record("ShowInfo", message); }
    int ShowError(const std::string& message, const std::string&) override { return Record("ShowError", message); }
    int ShowWarning(const std::string& message, const std::string&) override { return Record("ShowWarning", message); }

    std::vector<std::string> Kinds() const
    {
        std::vector<std::string> kinds;
        for (const Shown& s : shown)
            kinds.push_back(s.kind);
        return kinds;
    }

private:
    int Record(const char* kind, const std::string& message)
    {
        shown.push_back({kind, message});
        when.push_back(std::chrono::steady_clock::now());
        return mrOk;
    }
};

struct LocalDate {
    int year, month, day, hour, minute, second;
};

std::chrono::system_clock::time_point LocalTime(const LocalDate& d)
{
    std::tm date{};
    date.tm_year = d.year - 1900;
    date.tm_mon = d.month - 1;
    date.tm_mday = d.day;
    date.tm_hour = d.hour;
    date.tm_min = d.minute;
    date.tm_sec = d.second;
    date.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&date));
}

constexpr LocalDate AfterTheStart{2021, 10, 1, 9, 30, 15};
constexpr LocalDate LastSecondBefore{2021, 9, 30, 23, 59, 59};
constexpr LocalDate FirstSecond{2021, 10, 1, 0, 0, 0};

std::string Gbak() { return FirebirdTool("gbak"); }

// Every row update lands in TEST_UPDATES, so a test sees which rows were written and how often,
// also by the department trigger when it should have been off.
const char* const UpdateRecorders[] = {
    "create table TEST_UPDATES (TBL varchar(31), ID integer)",
    "create trigger TEST_AU_DEPARTMENTS for TBL_DEPARTMENTS after update as\r\n"
    "begin insert into TEST_UPDATES values ('TBL_DEPARTMENTS', new.DEPT_ID); end",
    "create trigger TEST_AU_SUB_DEPARTMENTS for TBL_SUB_DEPARTMENTS after update as\r\n"
    "begin insert into TEST_UPDATES values ('TBL_SUB_DEPARTMENTS', new.SUB_DEPT); end",
    "create trigger TEST_AU_L3DEPARTMENTS for TBL_L3DEPARTMENTS after update as\r\n"
    "begin insert into TEST_UPDATES values ('TBL_L3DEPARTMENTS', new.L3DID); end",
    "create trigger TEST_AU_PRODUCTS for TBL_PRODUCTS after update as\r\n"
    "begin insert into TEST_UPDATES values ('TBL_PRODUCTS', new.SID); end",
};

void ExecOn(const std::string& address, const std::string& sql)
{
    Connection conx;
    conx.SetDatabase(address);
    conx.SetCredentials(TestUser(), TestPassword());
    conx.Open();
    Query q(conx);
    q.SetSQL(sql);
    q.ExecSQL();
}

// The small sample with the update recorders, made once per test program; tests copy the file.
const fs::path& TemplateDatabase()
{
    static TempFolder folder;
    static const fs::path file = [] {
        SampleOptions options;
        options.folder = folder.path();
        const SampleSummary made = CreateSampleBackOffice(options);
        for (const char* sql : UpdateRecorders)
            ExecOn(made.databaseFile.string(), sql);
        return made.databaseFile;
    }();
    return file;
}

// Every value of every row of the tables the run may touch, by "TABLE id COLUMN".
using Snapshot = std::map<std::string, std::string>;

struct TableKey {
    const char* table;
    const char* key; // nullptr: rows are told apart by their position
};
constexpr TableKey SnapshotTables[] = {{"TBL_SETUP", nullptr},          {"TBL_VAT_CODES", "VAT_ID"},
                                       {"TBL_DEPARTMENTS", "DEPT_ID"},  {"TBL_SUB_DEPARTMENTS", "SUB_DEPT"},
                                       {"TBL_L3DEPARTMENTS", "L3DID"}, {"TBL_PRODUCTS", "SID"}};

Snapshot TakeSnapshot(const std::string& address)
{
    Connection conx;
    conx.SetDatabase(address);
    conx.SetCredentials(TestUser(), TestPassword());
    conx.Open();
    Query q(conx);
    Snapshot all;
    for (const TableKey& t : SnapshotTables) {
        q.SetSQL("select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T\r\n"
                 "order by RDB$FIELD_POSITION");
        q.SetParamText(0, t.table);
        std::vector<std::string> columns;
        for (q.Open(); !q.Eof(); q.Next())
            columns.push_back(q.FieldText(0));
        q.Close();
        if (columns.empty())
            continue; // a table the test removed
        std::string list;
        for (const std::string& column : columns)
            list += (list.empty() ? "" : ", ") + column;
        q.SetSQL("select " + list + " from " + t.table + " order by " + (t.key ? t.key : list));
        int position = 0;
        for (q.Open(); !q.Eof(); q.Next(), ++position) {
            const std::string id = t.key ? q.FieldText(t.key) : "#" + std::to_string(position);
            for (int c = 0; c < static_cast<int>(columns.size()); ++c)
                all[std::string(t.table) + " " + id + " " + columns[static_cast<std::size_t>(c)]] = q.FieldText(c);
        }
        q.Close();
    }
    return all;
}

// "TABLE id COLUMN: before -> after" for every value that differs.
std::set<std::string> Changes(const Snapshot& before, const Snapshot& after)
{
    std::set<std::string> changes;
    auto describe = [&](const std::string& key) {
        const auto b = before.find(key);
        const auto a = after.find(key);
        changes.insert(key + ": " + (b == before.end() ? "(none)" : b->second) + " -> " +
                       (a == after.end() ? "(none)" : a->second));
    };
    for (const auto& [key, value] : before)
        if (const auto a = after.find(key); a == after.end() || a->second != value)
            describe(key);
    for (const auto& [key, value] : after)
        if (!before.contains(key))
            describe(key);
    return changes;
}

// What a run must move: tree nodes as (level number, id), products by SID.
struct Moves {
    std::set<std::pair<int, int>> nodes;
    std::set<std::int64_t> products;
    // Listed under a ticked node but unticked in the grid: these stay on 5%.
    std::set<std::int64_t> leftOn5;
};

struct LevelTable {
    const char* table;
    const char* sales;
    const char* purchase;
};
constexpr LevelTable Levels[] = {{"TBL_DEPARTMENTS", "VAT_ID", "PURCH_VAT"},
                                 {"TBL_SUB_DEPARTMENTS", "SALES_VID", "PURCH_VID"},
                                 {"TBL_L3DEPARTMENTS", "SALES_VID", "PURCH_VID"}};

std::set<std::string> ExpectedChanges(const Snapshot& before, const Moves& moves, int newVID)
{
    std::set<std::string> changes;
    auto moved = [&](const std::string& key) {
        const auto b = before.find(key);
        EXPECT_NE(b, before.end()) << key;
        if (b != before.end() && b->second != IntToText(newVID))
            changes.insert(key + ": " + b->second + " -> " + IntToText(newVID));
    };
    for (const auto& [levelNumber, id] : moves.nodes) {
        const LevelTable& level = Levels[levelNumber - 1];
        moved(std::string(level.table) + " " + IntToText(id) + " " + level.sales);
        moved(std::string(level.table) + " " + IntToText(id) + " " + level.purchase);
    }
    for (const std::int64_t sid : moves.products)
        moved("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID");
    return changes;
}

std::multiset<std::string> ExpectedUpdates(const Moves& moves)
{
    std::multiset<std::string> updates;
    for (const auto& [levelNumber, id] : moves.nodes)
        updates.insert(std::string(Levels[levelNumber - 1].table) + " " + IntToText(id));
    for (const std::int64_t sid : moves.products)
        updates.insert("TBL_PRODUCTS " + IntToText(sid));
    return updates;
}

// ---------------------------------------------------------------------------------------------

// One sample back office per test, with its settings, program folder and log, and the program's
// state after loading it.
class BackOffice {
public:
    void Start(Backend which)
    {
        started = true;
        backend = which;
        if (const char* old = std::getenv("MERIDEL_REGISTRY_DIR"))
            oldRegistry = old;
        file = folder.path() / SampleDatabaseName();
        fs::copy_file(TemplateDatabase(), file);
        fs::permissions(file, fs::perms::all); // the server runs as another user
        address = DatabaseAddress(backend, file);
        WriteSampleSettings(folder.path(), backend == Backend::Server ? address : std::string());
        ASSERT_TRUE(PrepareProgramFolder(folder.path(), BACKUP_LIBRARY_FILE));
        SetProgramFolder((folder.path() / "program").string() + "/");
        markerFolder = (folder.path() / "bin").string();
        fs::create_directories(markerFolder);
        SetLogExecutablePath(markerFolder + "/Meridel2020.exe");
        StopLog();
        StartLog();
    }

    void Finish()
    {
        if (!started)
            return;
        conx.Close();
        StopLog();
        SetLogExecutablePath({});
        SetProgramFolder({});
        if (oldRegistry)
            setenv("MERIDEL_REGISTRY_DIR", oldRegistry->c_str(), 1);
        else
            unsetenv("MERIDEL_REGISTRY_DIR");
    }

    void Exec(const std::string& sql) { ExecOn(address, sql); }

    std::set<std::int64_t> Sids(const std::string& sql)
    {
        Connection c;
        c.SetDatabase(address);
        c.SetCredentials(TestUser(), TestPassword());
        c.Open();
        Query q(c);
        q.SetSQL(sql);
        std::set<std::int64_t> sids;
        for (q.Open(); !q.Eof(); q.Next())
            sids.insert(q.FieldInt(0));
        return sids;
    }

    std::set<std::int64_t> ProductsOn5(const std::string& where)
    {
        return Sids("select SID from TBL_PRODUCTS where VAT_ID = " + IntToText(FivePercent) + " and (" + where + ")");
    }

    void Load()
    {
        loaded = LoadDepartments(conx, q1, tree, store, newVID, v62Plus).database;
        ASSERT_GT(newVID, 0);
        ASSERT_NE(newVID, FivePercent);
    }

    int NodeOf(int levelNumber, int id)
    {
        const int node = tree.Find(id, levelNumber);
        EXPECT_GE(node, 0) << "no node " << levelNumber << "/" << id;
        return node;
    }

    void TickNode(int levelNumber, int id)
    {
        const int node = NodeOf(levelNumber, id);
        if (node >= 0) {
            EXPECT_EQ(ToggleNodeTick(tree, store, node), StateTicked);
        }
    }

    // A click in the tick column of a product's row in a node's grid.
    void ToggleProduct(int levelNumber, int id, std::int64_t sid)
    {
        const int node = NodeOf(levelNumber, id);
        if (node < 0)
            return;
        ProductDataset cds;
        FillProducts(tree, store, node, cds);
        for (int row = 0; row < cds.RecordCount(); ++row)
            if (cds.Row(row).SKU == sid) {
                EXPECT_TRUE(ToggleProductTick(cds, row, store));
                return;
            }
        ADD_FAILURE() << "product " << sid << " is not listed under " << levelNumber << "/" << id;
    }

    ChangeoverContext Context()
    {
        ChangeoverContext context{conx, q1, tree, store, newVID, dialogs};
        context.markerFolder = markerFolder;
        context.database = loaded;
        context.now = [this] { return LocalTime(now); };
        context.afterTriggerOff = [this] {
            seenWhileOff.push_back(TriggerState() + (TriggerMarker(markerFolder).Exists() ? ", marker" : ", no marker"));
        };
        return context;
    }

    // "active", "inactive" or "missing", as the database holds it.
    std::string TriggerState()
    {
        Connection c;
        c.SetDatabase(address);
        c.SetCredentials(TestUser(), TestPassword());
        c.Open();
        Query q(c);
        q.SetSQL("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'TAU_DEPT'");
        q.Open();
        if (q.Eof())
            return "missing";
        return q.FieldText(0) == "0" ? "active" : q.FieldText(0) == "1" ? "inactive" : "odd: " + q.FieldText(0);
    }

    std::multiset<std::string> Updates()
    {
        Connection c;
        c.SetDatabase(address);
        c.SetCredentials(TestUser(), TestPassword());
        c.Open();
        Query q(c);
        q.SetSQL("select TBL, ID from TEST_UPDATES");
        std::multiset<std::string> updates;
        for (q.Open(); !q.Eof(); q.Next())
            updates.insert(q.FieldText(0) + " " + q.FieldText(1));
        return updates;
    }

    std::vector<fs::path> BackupFiles() const
    {
        std::vector<fs::path> files;
        const fs::path backups = folder.path() / "Backups";
        if (fs::exists(backups))
            for (const auto& entry : fs::recursive_directory_iterator(backups))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        return files;
    }

    // The standard backup's name for every second in [from, to].
    std::set<std::string> ProposedBackupNames(std::time_t from, std::time_t to) const
    {
        std::set<std::string> names;
        for (std::time_t t = from; t <= to; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            char day[32];
            std::strftime(day, sizeof day, "%d-%H%M%S.gbk", &local);
            names.insert((folder.path() / "Backups" / "Daily" / std::to_string(local.tm_year + 1900) /
                          LocaleShortMonthName(local.tm_mon + 1) / day)
                             .string());
        }
        return names;
    }

    // Lines of this week's log holding `text`, from `text` on.
    std::vector<std::string> LogLines(const std::string& text) const
    {
        std::ifstream in(weeklyLogFileName(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find(text); at != std::string::npos) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lines.push_back(line.substr(at));
            }
        return lines;
    }

    std::string AuditLine(const std::string& backup, const Moves& moves, const std::string& outcome) const
    {
        int counts[3] = {0, 0, 0};
        for (const auto& node : moves.nodes)
            ++counts[node.first - 1];
        return "Changeover run: backup " + backup + ", new VAT code " + IntToText(newVID) + ", departments " +
               IntToText(counts[0]) + ", sub-departments " + IntToText(counts[1]) + ", third-level departments " +
               IntToText(counts[2]) + ", products " + IntToText(static_cast<std::int64_t>(moves.products.size())) +
               ": " + outcome;
    }

    bool TarnwellExists() const
    {
        std::vector<std::string> names;
        TOrvixReg().GetValueNames("", names);
        return std::find(names.begin(), names.end(), "Tarnwell") != names.end();
    }

    // Restores a backup file with gbak into a new database and returns its snapshot.
    Snapshot Restored(const fs::path& backup)
    {
        const fs::path restored = folder.path() / "restored.fdb";
        int exitCode = 0;
        const std::string output = RunCommand(Gbak() + " -c " + backup.string() + " " + restored.string(), exitCode);
        EXPECT_EQ(exitCode, 0) << output;
        return exitCode == 0 ? TakeSnapshot(restored.string()) : Snapshot{};
    }

    TempFolder folder;
    Backend backend = Backend::Embedded;
    bool started = false;
    std::optional<std::string> oldRegistry;
    fs::path file;
    std::string address;
    std::string markerFolder;
    Connection conx;
    Query q1{conx};
    BackOfficeDatabase loaded;
    DepartmentTree tree;
    SelectionStore store;
    int newVID = 0;
    bool v62Plus = false;
    ScriptedDialogs dialogs;
    LocalDate now = AfterTheStart;
    std::vector<std::string> seenWhileOff; // what the run's trigger-off moment showed
};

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
    std::vector<std::string> args = {CRASH_CHILD_FILE, "die-with-trigger-off", markerFolder, program, "5"};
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

// ---------------------------------------------------------------------------------------------
// A live site: other programs on the same database.

// Another program (an isql session through the server) holds what the run must change. The run
// answers within seconds, names what is held and which program holds it, changes nothing, leaves
// the trigger on, and runs as usual once it is free.
struct HeldCase {
    const char* name;
    std::function<std::string(BackOffice&)> hold;                    // the session's statements
    std::function<std::vector<std::string>(BackOffice&)> warningHolds; // besides the holder's name
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

std::int64_t HeldProduct(BackOffice& t)
{
    // The last ticked product: the run has moved every department row and most products by then.
    const auto products = t.ProductsOn5("DEPT_ID = 5");
    return products.empty() ? 0 : *products.rbegin();
}

std::string ProductDescription(BackOffice& t, std::int64_t sid)
{
    Connection c;
    c.SetDatabase(t.address);
    c.SetCredentials(TestUser(), TestPassword());
    c.Open();
    Query q(c);
    q.SetSQL("select DESCRIPTION from TBL_PRODUCTS where SID = :SID");
    q.SetParamInt(0, sid);
    q.Open();
    return q.FieldText(0);
}

const HeldCase HeldCases[] = {
    {"ProductRow",
     [](BackOffice& t) {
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
};

class HeldByAnotherProgram : public BackOfficeTest<HeldCase> {
protected:
    Backend Which() const override { return Backend::Server; }
};

TEST_P(HeldByAnotherProgram, IsNamedWithinSecondsAndNothingChangesUntilItIsFree)
{
    const HeldCase& c = GetParam();
    Load();
    const Moves moves = TickHotFood(*this);
    const Snapshot before = TakeSnapshot(address);
    IsqlSession other(address);
    const std::string said = other.Run(c.hold(*this));
    ASSERT_EQ(said.find("Statement failed"), std::string::npos) << said;
    dialogs.answers = {mrYes};

    ChangeoverContext context = Context();
    EXPECT_FALSE(RunChangeover(context)) << "the window stays open";

    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowWarning"}));
    const std::string& warning = dialogs.shown[1].text;
    EXPECT_LE(dialogs.when[1] - dialogs.when[0], std::chrono::seconds(5)) << "from Yes to the answer, the backup included";
    for (const std::string& part : c.warningHolds(*this))
        EXPECT_NE(warning.find(part), std::string::npos) << part << "\nin: " << warning;
    if (std::string(c.name) != "WholeProductsTable") {
        // A reserved table has no row and no transaction number to follow to its program.
        EXPECT_NE(warning.find("isql"), std::string::npos) << warning;
        EXPECT_NE(warning.find("(process " + IntToText(other.Pid()) + ")"), std::string::npos) << warning;
    }
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(Updates(), std::multiset<std::string>{});
    EXPECT_EQ(TriggerState(), "active");
    EXPECT_FALSE(TriggerMarker(markerFolder).Exists());
    const auto audit = LogLines("Changeover run:");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_NE(audit[0].find("nothing changed"), std::string::npos) << audit[0];

    // Free again: the same ticks, Proceed once more.
    other.Run("rollback;");
    dialogs.answers = {mrYes};
    EXPECT_TRUE(RunChangeover(context));
    EXPECT_EQ(dialogs.shown.back(), (Shown{"ShowInfo", DoneText}));
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID));
    EXPECT_EQ(TriggerState(), "active");
}

INSTANTIATE_TEST_SUITE_P(Server, HeldByAnotherProgram, ::testing::ValuesIn(HeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A message as a child program prints it: on one line.
std::string ChildLine(std::string text)
{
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
    conx.Close();
    const Snapshot before = TakeSnapshot(address);
    const Moves moves{{{1, 5}, {2, 501}, {2, 502}}, ProductsOn5("DEPT_ID = 5"), {}}; // the first copy ticks Hot Food
    const std::string program = (folder.path() / "program").string() + "/";
    const auto second = std::chrono::seconds(30);

    ChildProcess first({CRASH_CHILD_FILE, "hold", markerFolder, program, "5"});
    bool holding = false;
    const auto firstSaid = first.ReadUntil("holding", second, &holding);
    ASSERT_TRUE(holding) << ::testing::PrintToString(firstSaid);
    EXPECT_EQ(TriggerState(), "inactive");

    ChildProcess copy({CRASH_CHILD_FILE, "run", markerFolder, program, "14"});
    bool returned = false;
    std::vector<std::string> copySaid = copy.ReadUntil("returned:", second, &returned);
    ASSERT_TRUE(returned) << ::testing::PrintToString(copySaid);
    std::vector<std::string> copyDialogs;
    for (const std::string& line : copySaid)
        if (line.rfind("step: ", 0) != 0)
            copyDialogs.push_back(line);
    ASSERT_EQ(copyDialogs.size(), 3u) << ::testing::PrintToString(copySaid);
    EXPECT_EQ(copyDialogs[0].rfind("AskYesNo: ", 0), 0u);
    EXPECT_EQ(copyDialogs[1].rfind("ShowWarning: A changeover is already running on this database, from ", 0), 0u)
        << copyDialogs[1];
    EXPECT_NE(copyDialogs[1].find(", process " + IntToText(first.Pid())), std::string::npos) << copyDialogs[1];
    EXPECT_EQ(copyDialogs[2], "returned: 0");
    EXPECT_EQ(BackupFiles().size(), 1u) << "the second copy took no backup";

    ChildProcess nextStart({CRASH_CHILD_FILE, "repair", markerFolder, program});
    bool repaired = false;
    const auto nextSaid = nextStart.ReadUntil("repaired", second, &repaired);
    ASSERT_TRUE(repaired) << ::testing::PrintToString(nextSaid);
    EXPECT_EQ(nextSaid, std::vector<std::string>{"repaired"}) << "nothing to tell, nothing done";
    EXPECT_EQ(TriggerState(), "inactive") << "left to the run that switched it off";
    EXPECT_TRUE(TriggerMarker(markerFolder).Holds(address));

    first.Write("go on\n");
    const auto firstEnd = first.ReadUntil("returned:", second, &returned);
    ASSERT_TRUE(returned) << ::testing::PrintToString(firstEnd);
    EXPECT_NE(std::find(firstEnd.begin(), firstEnd.end(), "ShowInfo: " + ChildLine(DoneText)), firstEnd.end())
        << ::testing::PrintToString(firstEnd);
    EXPECT_EQ(firstEnd.back(), "returned: 1");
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
    const fs::path elsewhere = folder.path() / "elsewhere" / "other.fdb";
    TOrvixReg().WriteString("Database\\List\\SAMPLE", "LocalPath", elsewhere.string(), 0);
    TOrvixReg().WriteString("Database\\List\\SAMPLE", "ServerPath", DatabaseAddress(backend, elsewhere), 0);
    dialogs.answers = {mrYes};
    ChangeoverContext context = Context();
    const auto observe = context.afterTriggerOff;
    std::vector<std::string> noted;
    context.afterTriggerOff = [&] {
        observe();
        noted = TriggerMarker(markerFolder).Databases();
    };

    EXPECT_TRUE(RunChangeover(context));

    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText}, {"ShowInfo", DoneText}}));
    EXPECT_EQ(noted, std::vector<std::string>{address});
    ASSERT_EQ(BackupFiles().size(), 1u) << "the backup is of the loaded database, beside it";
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
    const std::string lockFile = TriggerMarker(markerFolder).Path() + ".lock";
    context.afterTriggerOff = [&] {
        observe();
        // Even root cannot open a folder for writing: the note's lock, and so the note, is stuck.
        fs::remove(lockFile);
        fs::create_directories(fs::path(lockFile) / "stuck");
    };

    EXPECT_TRUE(RunChangeover(context));
    fs::remove_all(lockFile);

    EXPECT_EQ(TriggerState(), "active");
    EXPECT_TRUE(TriggerMarker(markerFolder).Holds(address)) << "the next start finds it and removes it";
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), ExpectedChanges(before, moves, newVID));
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowWarning", "ShowInfo"}));
    EXPECT_NE(dialogs.shown[1].text.find("TAU_DEPT is switched on again, but the note"), std::string::npos)
        << dialogs.shown[1].text;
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
    Exec("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + IntToText(attachment));
    const TriggerMarker marker(markerFolder);

    try {
        DepartmentTriggerOff off(conx, q1, marker, address);
        FAIL() << "the trigger went off on a lost connection";
    } catch (const TriggerSwitchFailed& error) {
        EXPECT_TRUE(error.NoteKept());
        EXPECT_FALSE(error.Busy());
    }
    EXPECT_TRUE(marker.Holds(address));
    EXPECT_EQ(TriggerState(), "active");
}

// Cancel during the backup ends the run once the backup is done, with nothing changed and the
// trigger never touched.
class CancelDuringBackup : public IProgress {
public:
    void Show(const std::string& text, std::int64_t, std::int64_t, bool cancellable) override
    {
        steps.push_back(text + (cancellable ? " (cancellable)" : ""));
        if (text == "Backing up")
            cancelled = true;
    }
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

    EXPECT_FALSE(RunChangeover(context));

    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"AskYesNo", ConfirmText},
                                                 {"ShowInfo", "The changeover was cancelled.\r\n\r\nNo department or product was changed."}}));
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    EXPECT_EQ(seenWhileOff, std::vector<std::string>{}) << "the trigger never went off";
    EXPECT_EQ(BackupFiles().size(), 1u);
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

    const auto off = std::find(progress.seen.begin(), progress.seen.end(), "Switching the department trigger off");
    ASSERT_NE(off, progress.seen.end()) << ::testing::PrintToString(progress.seen);
    for (auto step = progress.seen.begin(); step != off; ++step)
        EXPECT_NE(step->find("(cancellable)"), std::string::npos) << *step;
    for (auto step = off; step != progress.seen.end(); ++step)
        EXPECT_EQ(step->find("(cancellable)"), std::string::npos) << *step;
    // The window is repainted every 40 ms: it sees each step, and the counts as far as they got.
    const auto counted = [&](const std::string& step, const std::string& total) {
        return std::any_of(progress.seen.begin(), progress.seen.end(), [&](const std::string& seen) {
            return seen.rfind(step + " ", 0) == 0 && seen.size() > total.size() + 4 &&
                   seen.compare(seen.size() - total.size() - 4, std::string::npos, " of " + total) == 0;
        });
    };
    EXPECT_TRUE(counted("Moving products", IntToText(static_cast<std::int64_t>(moves.products.size()))))
        << ::testing::PrintToString(progress.seen);
    EXPECT_TRUE(counted("Moving departments", "3")) << ::testing::PrintToString(progress.seen);
}

} // namespace
