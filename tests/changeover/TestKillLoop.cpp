// The program killed (SIGKILL) at random points of changeover runs through the server, again and
// again: after each kill every department and product has either all moved or none, the trigger
// is on or a marker names the database, and the next start repairs what needs it and says so.
// CI runs it with the server (label "kill"); without MERIDEL_TEST_SERVER=1 it is skipped.
#include "ChildProcess.h"
#include "Database.h"
#include "DatabaseFixture.h"
#include "OrvixReg.h"
#include "PathHelpers.h"
#include "SampleBackOffice.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

constexpr int Kills = 32;
// The child waits this long once the trigger is off: the changes of the small sample take a few
// milliseconds, and kills should land while the trigger is off too.
const char* const PauseMs = "60";
const auto Patience = std::chrono::seconds(60);

std::vector<std::string> Rows(const std::string& address, const std::string& sql)
{
    Connection conx;
    OpenAsTestUser(conx, address);
    Query q(conx);
    q.SetSQL(sql);
    std::vector<std::string> rows;
    for (q.Open(); !q.Eof(); q.Next())
        rows.push_back(q.FieldText(0));
    return rows;
}

// Every department and product row on the new code, with both of its codes: a row half moved, or
// a run half done, shows as a set that is neither empty nor the whole run's.
std::set<std::string> OnTheNewCode(const std::string& address)
{
    const auto code = Rows(address, "select VAT_ID from TBL_VAT_CODES where DESCRIPTION = '12.5% HOSPITALITY'");
    if (code.empty())
        return {}; // killed before loading provisioned it
    const std::string n = code[0];
    const auto rows = Rows(address,
                           "select 'D ' || DEPT_ID || ' ' || VAT_ID || ' ' || PURCH_VAT from TBL_DEPARTMENTS where VAT_ID = " + n +
                               " or PURCH_VAT = " + n +
                               "\r\nunion all select 'S ' || SUB_DEPT || ' ' || SALES_VID || ' ' || PURCH_VID from TBL_SUB_DEPARTMENTS"
                               " where SALES_VID = " + n + " or PURCH_VID = " + n +
                               "\r\nunion all select 'T ' || L3DID || ' ' || SALES_VID || ' ' || PURCH_VID from TBL_L3DEPARTMENTS"
                               " where SALES_VID = " + n + " or PURCH_VID = " + n +
                               "\r\nunion all select 'P ' || SID from TBL_PRODUCTS where VAT_ID = " + n);
    return {rows.begin(), rows.end()};
}

std::string TriggerState(const std::string& address)
{
    const auto rows = Rows(address, "select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'TAU_DEPT'");
    return rows.empty() ? "missing" : rows[0] == "0" ? "active" : "inactive";
}

class KillLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(Backend::Server))
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to run the kill loop";
        // Made through the server: this process never loads the embedded engine.
        SampleOptions options;
        options.folder = folder.path() / "template";
        fs::create_directories(options.folder);
        fs::permissions(options.folder, fs::perms::all);
        options.address = "localhost:" + (options.folder / SampleDatabaseName()).string();
        template_ = CreateSampleBackOffice(options).databaseFile;
        WriteSampleSettings(folder.path(), "");
        ASSERT_TRUE(PrepareProgramFolder(folder.path(), BACKUP_LIBRARY_FILE));
        program = (folder.path() / "program").string() + "/";
        markerFolder = (folder.path() / "bin").string();
        fs::create_directories(markerFolder);
    }

    // A fresh copy of the sample, and the settings naming it, for each run.
    std::string FreshDatabase(int run)
    {
        const fs::path file = folder.path() / ("run-" + std::to_string(run) + ".fdb");
        fs::copy_file(template_, file);
        fs::permissions(file, fs::perms::all); // the server runs as another user
        TOrvixReg reg;
        reg.WriteString("Database\\List\\SAMPLE", "LocalPath", file.string(), 0);
        reg.WriteString("Database\\List\\SAMPLE", "ServerPath", "localhost:" + file.string(), 0);
        return "localhost:" + file.string();
    }

    // The marker the program's copies write: named after their executable.
    std::vector<std::string> MarkerLines() const
    {
        std::ifstream in(fs::path(markerFolder) / "changeover_tests.trigger-off");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    bool MarkerNames(const std::string& address) const
    {
        const auto lines = MarkerLines();
        return std::find(lines.begin(), lines.end(), address) != lines.end();
    }

    TempFolder folder;
    fs::path template_;
    std::string program;
    std::string markerFolder;
};

TEST_F(KillLoop, EveryKillLeavesAllOrNothingAndTheNextStartRepairs)
{
    // One run to the end: what a whole run moves, and the steps a kill can land in.
    const std::string whole = FreshDatabase(0);
    std::vector<std::string> steps;
    {
        ChildProcess run({CRASH_CHILD_FILE, "run", markerFolder, program, "5", PauseMs});
        bool returned = false;
        steps = run.ReadUntil("returned:", Patience, &returned);
        ASSERT_TRUE(returned) << ::testing::PrintToString(steps);
        ASSERT_EQ(steps.back(), "returned: 1") << ::testing::PrintToString(steps);
    }
    const std::set<std::string> allMoved = OnTheNewCode(whole);
    ASSERT_FALSE(allMoved.empty());
    ASSERT_EQ(TriggerState(whole), "active");

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::set<std::string> landedAfter;
    int moved = 0, notMoved = 0, triggerOff = 0;
    for (int kill = 1; kill <= Kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string address = FreshDatabase(kill);
        // A step the run reaches, then a moment more inside it.
        const std::size_t target = std::uniform_int_distribution<std::size_t>(0, steps.size() - 1)(random);
        const auto extra = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 100)(random));
        {
            ChildProcess run({CRASH_CHILD_FILE, "run", markerFolder, program, "5", PauseMs});
            bool reached = false;
            const auto said = run.ReadUntil(steps[target], Patience, &reached);
            ASSERT_TRUE(reached) << steps[target] << " never came: " << ::testing::PrintToString(said);
            std::this_thread::sleep_for(extra);
            run.Kill(SIGKILL);
            const auto status = run.Wait(Patience);
            ASSERT_TRUE(status.has_value());
            landedAfter.insert(steps[target].substr(0, steps[target].find(':') + 20));
        }

        const std::set<std::string> now = OnTheNewCode(address);
        EXPECT_TRUE(now.empty() || now == allMoved) << "a run half done: " << ::testing::PrintToString(now);
        (now.empty() ? notMoved : moved) += 1;
        const std::string trigger = TriggerState(address);
        const bool noted = MarkerNames(address);
        EXPECT_TRUE(trigger == "active" || (trigger == "inactive" && noted))
            << "the trigger is " << trigger << " and the marker holds " << ::testing::PrintToString(MarkerLines());
        triggerOff += trigger == "inactive" ? 1 : 0;

        // The next start.
        ChildProcess next({CRASH_CHILD_FILE, "repair", markerFolder, program});
        bool repaired = false;
        const auto said = next.ReadUntil("repaired", Patience, &repaired);
        ASSERT_TRUE(repaired) << ::testing::PrintToString(said);
        if (!noted) {
            EXPECT_EQ(said, std::vector<std::string>{"repaired"});
        } else {
            ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
            EXPECT_EQ(said[0].rfind("ShowWarning: An earlier changeover run was interrupted.", 0), 0u) << said[0];
            const char* told = trigger == "inactive" ? "was still switched off and has now been switched on again"
                                                     : "TAU_DEPT is switched on.";
            EXPECT_NE(said[0].find(told), std::string::npos) << said[0];
        }
        EXPECT_EQ(TriggerState(address), "active");
        EXPECT_FALSE(MarkerNames(address));
        EXPECT_EQ(OnTheNewCode(address), now) << "the repair moves nothing";
    }
    // What the loop covered, for whoever reads the log.
    std::cout << "kills: " << Kills << ", all moved " << moved << ", none moved " << notMoved << ", trigger left off "
              << triggerOff << "; landed after: " << ::testing::PrintToString(landedAfter) << std::endl;
}

} // namespace
