/*
 * Gives a changeover test a private database to run against and the means to tell exactly what the
 * run did to it. A template database is built once per test program; Start copies it into a
 * temporary folder and points settings, program folder and log there, Load fills the tree and the
 * store, and ticks, Context and scripted dialogs then feed RunChangeover. Two records check the
 * result: snapshots compare values, while TEST_UPDATES counts writes, so a row written twice shows
 * even when its value ends up right. Settings folder, program folder and log path belong to the
 * whole process, so Finish has to follow Start before another test begins.
 */
#pragma once
// A sample back office per test for the changeover run and undo: a copy of the small sample with
// update recorders, its settings and program folder, the program's state after loading it, and
// snapshots of every row the run may touch.
#include "Backup.h"
#include "ChangeJournal.h"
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
#include "TriggerRepair.h"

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

// POSIX leaves this declaration to the program. A test that spawns a child passes it on, so that
// the child inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;


// Tests compare this text whole, line ends included, so it has to follow the program's wording to
// the letter.
inline const std::string ConfirmText = "All checked departments and all checked products\r\n"
                                "will change sales/purchases VAT from 5% to 12.5%.\r\n\r\n"
                                "Do you wish to proceed?";
inline const std::string DoneText = "Done.\r\n\r\nPlease check that the your vat rates are now correct\r\n"
                             "then check your wholesaler VAT rates\r\n"
                             "and then send full product file to the till";
inline const std::string DateGateText = "This tool can only be run from 00:00:00 on 01 Oct 2021";
// Refusal messages go on with a reason after this sentence, so tests look for it at the start of
// the text instead of comparing the whole.
inline const std::string NothingChanged = "No department or product was changed.";
// The VAT_ID of the 5% code as the rows hold it, not a percentage.
inline constexpr int FivePercent = sample::kReducedVat;

// ---------------------------------------------------------------------------------------------
// Dialogs that answer from a script and keep what was shown.

struct Shown {
    // Name of the IDialogs method that was called. The second argument of the call is not kept, so
    // tests cannot check it.
    std::string kind;
    std::string text;
    // Lets a test compare whole lists of dialogs, which makes their order and number part of the
    // check.
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by its name and argument type. Line ends are written out as \r and \n, so
// texts that differ just in those look different in a failure message.
inline void PrintTo(const Shown& shown, std::ostream* os)
{
    std::string text;
    for (const char ch : shown.text)
        text += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
    *os << shown.kind << "(\"" << text << "\")";
}

// Stands in for the windows an operator would see: a call is recorded and answered at once, so a
// run goes through without anyone at the screen and the time between two dialogs is the program's
// own.
class ScriptedDialogs : public IDialogs {
public:
    std::vector<Shown> shown;
    // Runs parallel to shown, index by index, which holds as long as a test that uses it clears
    // both together. The steady clock keeps differences right if the system time is set meanwhile.
    std::vector<std::chrono::steady_clock::time_point> when; // each shown, as it was
    std::deque<int> answers; // for AskYesNo, in order

    int AskYesNo(const std::string& message, const std::string&) override
    {
        shown.push_back({"AskYesNo", message});
        when.push_back(std::chrono::steady_clock::now());
        // A question too many fails the test but is still answered with No, so the run declines
        // and ends instead of hanging or changing rows.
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

    // For tests that check the order of dialogs first and then look for parts of their texts.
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

// Calendar numbers as people write them: full year, months from 1. LocalTime shifts them to what
// std::tm wants.
struct LocalDate {
    int year, month, day, hour, minute, second;
};

// Reads the date in the machine's own time zone. October 2021 becomes tm_year 121 and tm_mon 9,
// since std::tm counts years from 1900 and months from 0.
inline std::chrono::system_clock::time_point LocalTime(const LocalDate& d)
{
    std::tm date{};
    date.tm_year = d.year - 1900;
    date.tm_mon = d.month - 1;
    date.tm_mday = d.day;
    date.tm_hour = d.hour;
    date.tm_min = d.minute;
    date.tm_sec = d.second;
    // Minus one leaves it to mktime whether summer time applies on that date. A fixed 0 would move
    // the result by an hour where it does, and the tests at the gate differ by one second.
    date.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&date));
}

constexpr LocalDate AfterTheStart{2021, 10, 1, 9, 30, 15};
// This and FirstSecond lie one second apart, on either side of the moment the date gate opens.
constexpr LocalDate LastSecondBefore{2021, 9, 30, 23, 59, 59};
constexpr LocalDate FirstSecond{2021, 10, 1, 0, 0, 0};

inline std::string Gbak() { return FirebirdTool("gbak"); }

// Every row update lands in TEST_UPDATES, so a test sees which rows were written and how often,
// also by the department trigger when it should have been off.
inline const char* const UpdateRecorders[] = {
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

// Uses a connection of its own, so a test can change the database without disturbing the one its
// run works on.
inline void ExecOn(const std::string& address, const std::string& sql)
{
    Connection conx;
    OpenAsTestUser(conx, address);
    Query q(conx);
    q.SetSQL(sql);
    q.ExecSQL();
}

// The recorders come after the sample has been filled, so TEST_UPDATES starts empty. With
// productsOn5 at 0 the callers get the small sample, with 3000 a generated site.
inline fs::path MakeTemplate(const fs::path& folder, long productsOn5)
{
    SampleOptions options;
    options.folder = folder;
    options.productsOn5 = productsOn5;
    const SampleSummary made = CreateSampleBackOffice(options);
    for (const char* sql : UpdateRecorders)
        ExecOn(made.databaseFile.string(), sql);
    return made.databaseFile;
}

// The small sample with the update recorders, made once per test program; tests copy the file.
inline const fs::path& TemplateDatabase()
{
    // Both statics are set up at the first call, the folder before the file that goes into it, and
    // last until the program ends, so later tests can still copy the file.
    static TempFolder folder;
    static const fs::path file = MakeTemplate(folder.path(), 0);
    return file;
}

// A generated site of some thousands of products, enough for a run to need several statements per
// table.
inline const fs::path& GeneratedTemplateDatabase()
{
    // Kept apart from the small template, so the large one is built just when a test asks for it.
    static TempFolder folder;
    static const fs::path file = MakeTemplate(folder.path(), 3000);
    return file;
}

// Every value of every row of the tables the run may touch, by "TABLE id COLUMN".
using Snapshot = std::map<std::string, std::string>;

struct TableKey {
    const char* table;
    const char* key; // nullptr: rows are told apart by their position
};
// A table missing here is invisible to Changes: if the run starts writing to another table, add it
// or the tests will not notice.
constexpr TableKey SnapshotTables[] = {{"TBL_SETUP", nullptr},          {"TBL_VAT_CODES", "VAT_ID"},
                                       {"TBL_DEPARTMENTS", "DEPT_ID"},  {"TBL_SUB_DEPARTMENTS", "SUB_DEPT"},
                                       {"TBL_L3DEPARTMENTS", "L3DID"}, {"TBL_PRODUCTS", "SID"}};

// Reads column names from the system tables, so a test may add or drop columns, or a whole table,
// without a change here. Its own connection sees committed data, not what a run still has pending.
inline Snapshot TakeSnapshot(const std::string& address)
{
    Connection conx;
    OpenAsTestUser(conx, address);
    Query q(conx);
    Snapshot all;
    for (const TableKey& t : SnapshotTables) {
        // The names are stored padded with blanks; without trim the padding would end up in the
        // snapshot keys.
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
        // Without a key, rows are sorted by every column, so their positions do not depend on how
        // the engine happens to return them.
        q.SetSQL("select " + list + " from " + t.table + " order by " + (t.key ? t.key : list));
        int position = 0;
        for (q.Open(); !q.Eof(); q.Next(), ++position) {
            const std::string id = t.key ? q.FieldText(t.key) : "#" + std::to_string(position);
            // Builds keys such as "TBL_PRODUCTS 29 VAT_ID". ExpectedChanges puts together the same
            // form, so both have to change together.
            for (int c = 0; c < static_cast<int>(columns.size()); ++c)
                all[std::string(t.table) + " " + id + " " + columns[static_cast<std::size_t>(c)]] = q.FieldText(c);
        }
        q.Close();
    }
    return all;
}

// "TABLE id COLUMN: before -> after" for every value that differs.
inline std::set<std::string> Changes(const Snapshot& before, const Snapshot& after)
{
    std::set<std::string> changes;
    // A key missing on one side is written as "(none)", which makes added and removed rows show up
    // as changes too.
    auto describe = [&](const std::string& key) {
        const auto b = before.find(key);
        const auto a = after.find(key);
        changes.insert(key + ": " + (b == before.end() ? "(none)" : b->second) + " -> " +
                       (a == after.end() ? "(none)" : a->second));
    };
    for (const auto& [key, value] : before)
        if (const auto a = after.find(key); a == after.end() || a->second != value)
            describe(key);
    // The loop above walks the old keys and so misses rows that are new; this one adds just those,
    // and no key is described twice.
    for (const auto& [key, value] : after)
        if (!before.contains(key))
            describe(key);
    return changes;
}

// What a run must move: tree nodes as (level number, id), products by SID.
struct Moves {
    // Level numbers start at 1 for departments, while TreeNode::Level starts at 0, so tests that
    // fill this from the tree add 1.
    std::set<std::pair<int, int>> nodes;
    std::set<std::int64_t> products;
    // Listed under a ticked node but unticked in the grid: these stay on 5%.
    std::set<std::int64_t> leftOn5;
};

struct LevelColumns {
    const char* table;
    const char* sales;
    const char* purchase;
};
// Indexed by level number minus one, so the order of the rows matters.
constexpr LevelColumns Levels[] = {{"TBL_DEPARTMENTS", "VAT_ID", "PURCH_VAT"},
                                 {"TBL_SUB_DEPARTMENTS", "SALES_VID", "PURCH_VID"},
                                 {"TBL_L3DEPARTMENTS", "SALES_VID", "PURCH_VID"}};

// Builds the text Changes would give if the run moved exactly these rows. Hot Drinks going from
// code 10 to code 1 yields "TBL_DEPARTMENTS 1 VAT_ID: 10 -> 1" and the same for PURCH_VAT. A value
// already on the new code is left out, as a snapshot comparison would not show it either.
inline std::set<std::string> ExpectedChanges(const Snapshot& before, const Moves& moves, int newVID)
{
    std::set<std::string> changes;
    auto moved = [&](const std::string& key) {
        const auto b = before.find(key);
        // A row the test expects to move but which is not in the snapshot is a failure, not a
        // silent gap in the expectation.
        EXPECT_NE(b, before.end()) << key;
        if (b != before.end() && b->second != IntToText(newVID))
            changes.insert(key + ": " + b->second + " -> " + IntToText(newVID));
    };
    for (const auto& [levelNumber, id] : moves.nodes) {
        const LevelColumns& level = Levels[levelNumber - 1];
        moved(std::string(level.table) + " " + IntToText(id) + " " + level.sales);
        moved(std::string(level.table) + " " + IntToText(id) + " " + level.purchase);
    }
    for (const std::int64_t sid : moves.products)
        moved("TBL_PRODUCTS " + IntToText(sid) + " VAT_ID");
    return changes;
}

// One entry per row, although a node has two VAT columns: both have to be written by a single
// update. Unlike ExpectedChanges it counts rows whose value stays the same, and as a multiset it
// reveals a second write.
inline std::multiset<std::string> ExpectedUpdates(const Moves& moves)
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
    void Start(Backend which, const fs::path& from = TemplateDatabase())
    {
        // Set before anything can fail, so Finish also cleans up after a Start that stopped
        // halfway.
        started = true;
        backend = which;
        // Remembered before the sample settings are written, so that Finish can put it back.
        if (const char* old = std::getenv("MERIDEL_REGISTRY_DIR"))
            oldRegistry = old;
        file = folder.path() / SampleDatabaseName();
        fs::copy_file(from, file);
        fs::permissions(file, fs::perms::all); // the server runs as another user
        address = DatabaseAddress(backend, file);
        WriteSampleSettings(folder.path(), backend == Backend::Server ? address : std::string());
        // A failure leaves Start at once; where SetUp made the call, GoogleTest then skips the
        // test body.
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
        // TearDown also runs after a skipped SetUp, when there is nothing to undo.
        if (!started)
            return;
        conx.Close();
        StopLog();
        SetLogExecutablePath({});
        SetProgramFolder({});
        // A variable that did not exist before is removed again, not left behind empty.
        if (oldRegistry)
            setenv("MERIDEL_REGISTRY_DIR", oldRegistry->c_str(), 1);
        else
            unsetenv("MERIDEL_REGISTRY_DIR");
    }

    void Exec(const std::string& sql) { ExecOn(address, sql); }

    std::set<std::int64_t> Sids(const std::string& sql)
    {
        Connection c;
        OpenAsTestUser(c, address);
        Query q(c);
        q.SetSQL(sql);
        std::set<std::int64_t> sids;
        for (q.Open(); !q.Eof(); q.Next())
            sids.insert(q.FieldInt(0));
        return sids;
    }

    // The parentheses keep a condition with "or" in it from escaping the test for the 5% code. Ask
    // before the run: moved products no longer match.
    std::set<std::int64_t> ProductsOn5(const std::string& where)
    {
        return Sids("select SID from TBL_PRODUCTS where VAT_ID = " + IntToText(FivePercent) + " and (" + where + ")");
    }

    // Fills the members the run works on. A new code equal to the 5% code would make a move
    // invisible in the snapshots, hence the last check.
    void Load()
    {
        const LoadResult result = LoadDepartments(conx, q1, tree, store, newVID, v62Plus);
        loaded = result.database;
        fivePercentId = result.fivePercentId;
        ASSERT_EQ(fivePercentId, FivePercent);
        ASSERT_GT(newVID, 0);
        ASSERT_NE(newVID, FivePercent);
    }

    // Returns the node's index in the tree, or a negative number after reporting a failure, so
    // callers have to check before they use it.
    int NodeOf(int levelNumber, int id)
    {
        const int node = tree.Find(id, levelNumber);
        EXPECT_GE(node, 0) << "no node " << levelNumber << "/" << id;
        return node;
    }

    // Toggles rather than sets: ticking a node that is ticked already would untick it and fail
    // here.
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
        // Just a local list of rows; the tick lasts because ToggleProductTick is given the store,
        // which the run gets too.
        ProductDataset cds;
        FillProducts(tree, store, node, cds);
        for (int row = 0; row < cds.RecordCount(); ++row)
            if (cds.Row(row).SKU == sid) {
                EXPECT_TRUE(ToggleProductTick(cds, row, store));
                return;
            }
        ADD_FAILURE() << "product " << sid << " is not listed under " << levelNumber << "/" << id;
    }

    // The callbacks hold on to this object. The clock reads now at each call, so a test may move
    // the date after it has made the context.
    ChangeoverContext Context()
    {
        ChangeoverContext context{conx, q1, tree, store, newVID, fivePercentId, dialogs};
        context.markerFolder = markerFolder;
        context.database = loaded;
        context.now = [this] { return LocalTime(now); };
        // A normal run leaves one entry, "inactive, marker": the trigger is off and its note is
        // already on disk.
        context.afterTriggerOff = [this] {
            seenWhileOff.push_back(TriggerState() + (TriggerMarker(markerFolder).Exists() ? ", marker" : ", no marker"));
        };
        return context;
    }

    // "active", "inactive" or "missing", as the database holds it.
    std::string TriggerState()
    {
        // A second connection sees committed changes only, so this tells what other programs would
        // find.
        Connection c;
        OpenAsTestUser(c, address);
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
        OpenAsTestUser(c, address);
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
        // Declined and gated runs make no folder at all, and iterating over a missing one would
        // throw.
        if (fs::exists(backups))
            for (const auto& entry : fs::recursive_directory_iterator(backups))
                if (entry.is_regular_file() && entry.path().extension() == ".gbk")
                    files.push_back(entry.path());
        return files;
    }

    // The standard backup's name for every second in [from, to].
    std::set<std::string> ProposedBackupNames(std::time_t from, std::time_t to) const
    {
        // A backup's name holds the second it was taken, and a test knows just when the run began
        // and ended, so each second between is allowed. For 09:30:15 on the 1st the file is
        // "01-093015.gbk", in a folder for year and month.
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
                // The file is read as bytes, so the carriage return is still at the end of the
                // line.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lines.push_back(line.substr(at));
            }
        return lines;
    }

    // The whole line the log should hold, with node counts taken per level from moves. For Hot
    // Food that is 1 department, 2 sub-departments and 0 third-level departments.
    std::string AuditLine(const std::string& backup, const Moves& moves, const std::string& outcome) const
    {
        int counts[3] = {0, 0, 0};
        for (const auto& node : moves.nodes)
            ++counts[node.first - 1];
        return "Changeover run: backup " + backup + ", journal " + JournalPathFor(backup) + ", new VAT code " + IntToText(newVID) + ", departments " +
               IntToText(counts[0]) + ", sub-departments " + IntToText(counts[1]) + ", third-level departments " +
               IntToText(counts[2]) + ", products " + IntToText(static_cast<std::int64_t>(moves.products.size())) +
               ": " + outcome;
    }

    bool TarnwellExists() const
    {
        // Looks through the names instead of reading the value, since a read returns its default
        // for a missing one and would not tell the two apart.
        std::vector<std::string> names;
        TOrvixReg().GetValueNames("", names);
        return std::find(names.begin(), names.end(), "Tarnwell") != names.end();
    }

    // Restores a backup file with gbak into a new database and returns its snapshot.
    Snapshot Restored(const fs::path& backup)
    {
        // gbak -c refuses to overwrite a database, so a test can restore one backup only.
        const fs::path restored = folder.path() / "restored.fdb";
        int exitCode = 0;
        const std::string output = RunCommand(Gbak() + " -c " + backup.string() + " " + restored.string(), exitCode);
        EXPECT_EQ(exitCode, 0) << output;
        return exitCode == 0 ? TakeSnapshot(restored.string()) : Snapshot{};
    }

    // Declared first, so it is destroyed last, after the connection and the query that use the
    // file in it.
    TempFolder folder;
    Backend backend = Backend::Embedded;
    bool started = false;
    std::optional<std::string> oldRegistry;
    fs::path file;
    std::string address;
    std::string markerFolder;
    Connection conx;
    // Has to come after conx, which it is built on.
    Query q1{conx};
    BackOfficeDatabase loaded;
    DepartmentTree tree;
    SelectionStore store;
    int newVID = 0;
    int fivePercentId = 0;
    bool v62Plus = false;
    ScriptedDialogs dialogs;
    // Read through Context's clock. Backup names go by the real time, not by this.
    LocalDate now = AfterTheStart;
    std::vector<std::string> seenWhileOff; // what the run's trigger-off moment showed
};
