// The run without the window against the window's own run: the same ticks, given as the window's
// journal, leave the same database on a copy of the same site; a dry run changes nothing at all;
// rows the site does not have as the file says are skipped and reported.
#include "../changeover/RunFixture.h"

#include "ApplyCommand.h"
#include "UndoCommand.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// One copy of the sample site; the window's and the headless run's each get their own.
class Site : public BackOffice {
public:
    ~Site() { Finish(); }
};

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class HeadlessRunTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(GetParam()))
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
    }

    // The window's run with these ticks on a fresh site; returns its journal and what it changed.
    std::pair<std::string, std::set<std::string>> WindowRun(const std::function<void(Site&)>& tick)
    {
        Site window;
        window.Start(GetParam());
        const Snapshot before = TakeSnapshot(window.address);
        window.Load();
        tick(window);
        window.dialogs.answers = {mrYes};
        ChangeoverContext context = window.Context();
        EXPECT_TRUE(RunChangeover(context));
        window.conx.Close();
        const auto backups = window.BackupFiles();
        EXPECT_EQ(backups.size(), 1u);
        const fs::path journal = journals / "window.csv";
        fs::copy_file(JournalPathFor(backups.front().string()), journal);
        return {journal.string(), Changes(before, TakeSnapshot(window.address))};
    }

    int Apply(Site& site, const std::string& selection, bool yes, std::string& out)
    {
        HeadlessOptions options{"pub-7", (journals / "report.json").string(), site.markerFolder, yes};
        std::ostringstream printed;
        const int code = ApplyCommand({selection, options}).Run(printed);
        out = printed.str();
        return code;
    }

    nlohmann::json Report() const { return nlohmann::json::parse(FileText(journals / "report.json")); }

    TempFolder folder;
    fs::path journals = folder.path();
};

TEST_P(HeadlessRunTest, TheWindowsJournalAsTheSelectionLeavesTheSameDatabase)
{
    const auto [journal, windowChanges] = WindowRun([](Site& w) {
        w.TickNode(1, 1);            // a department with everything below it
        w.ToggleProduct(1, 1, 2);    // ... but one of its products unticked
        w.ToggleProduct(3, 1009, 29); // a product under a node that stays unticked
    });
    ASSERT_FALSE(windowChanges.empty());

    Site headless;
    headless.Start(GetParam());
    const Snapshot before = TakeSnapshot(headless.address);
    std::string out;
    ASSERT_EQ(Apply(headless, journal, true, out), 0) << out;
    EXPECT_EQ(Changes(before, TakeSnapshot(headless.address)), windowChanges);
    EXPECT_EQ(headless.TriggerState(), "active");

    const nlohmann::json report = Report();
    EXPECT_EQ(report["outcome"], "done");
    EXPECT_EQ(report["exitCode"], 0);
    EXPECT_EQ(report["site"], "pub-7");
    EXPECT_EQ(report["database"], headless.address);
    EXPECT_EQ(report["counts"]["skipped"], 0);
    EXPECT_EQ(report["counts"]["leftAlone"], 0);
    const JournalContents windowJournal = ReadJournal(journal);
    EXPECT_EQ(report["counts"]["moved"], static_cast<int>(windowJournal.rows.size()));
    ASSERT_TRUE(report["journal"].is_string());
    const JournalContents own = ReadJournal(report["journal"].get<std::string>());
    EXPECT_EQ(own.outcome, OutcomeCommitted);
    EXPECT_EQ(own.rows.size(), windowJournal.rows.size());
    EXPECT_TRUE(fs::exists(report["backup"].get<std::string>()));
    EXPECT_EQ(report["message"], PlainLineEnds(DoneText));

    // The same selection again: every row is where it should be, so there is nothing to do.
    ASSERT_EQ(Apply(headless, journal, true, out), 3);
    EXPECT_EQ(Report()["outcome"], "nothing to do");
    EXPECT_EQ(headless.BackupFiles().size(), 1u) << "no backup when nothing is to move";
}

TEST_P(HeadlessRunTest, DryRunChangesNothingAndListsWhatWouldMove)
{
    const auto [journal, windowChanges] = WindowRun([](Site& w) { w.TickNode(1, 5); });
    Site headless;
    headless.Start(GetParam());
    // A fresh sample has no 12.5% code yet: a dry run must not create it.
    const Snapshot before = TakeSnapshot(headless.address);
    std::string out;
    ASSERT_EQ(Apply(headless, journal, false, out), 0) << out;
    EXPECT_EQ(TakeSnapshot(headless.address), before);
    EXPECT_TRUE(headless.BackupFiles().empty());

    const std::size_t journalled = ReadJournal(journal).rows.size();
    std::size_t listed = 0;
    for (std::size_t at = out.find("would move: "); at != std::string::npos; at = out.find("would move: ", at + 1))
        ++listed;
    EXPECT_EQ(listed, journalled) << out;
    const nlohmann::json report = Report();
    EXPECT_EQ(report["outcome"], "dry run");
    EXPECT_EQ(report["dryRun"], true);
    EXPECT_EQ(report["counts"]["wouldMove"], static_cast<int>(journalled));
    EXPECT_EQ(report["counts"]["moved"], 0);
    EXPECT_TRUE(report["backup"].is_null());
}

// What a site that differs from the selection's makes of it.
struct SiteCase {
    const char* name;
    const char* row;          // the selection's one row to look at
    const char* change;       // made to the site first; empty: none
    const char* reason;       // the skipped row's reason, or nullptr when it is taken
};

const SiteCase SiteCases[] = {
    {"UnknownId", "Product,987654,Flat White", "", "this site has no product 987654"},
    {"ChangedDescription", "Product,4,Matcha Green Tea",
     "update TBL_PRODUCTS set DESCRIPTION = 'Matcha Latte' where SID = 4", "its description here is \"Matcha Latte\""},
    {"NoLongerOnTheFivePercentCode", "Product,4,Matcha Green Tea", "update TBL_PRODUCTS set VAT_ID = 1 where SID = 4",
     "not on the 5% code here"},
    {"DescriptionWithBlanksKeptExactly", "Product,2,\"  Flat White  \"", "", nullptr},
    {"DescriptionTrimmedIsAnotherDescription", "Product,2,Flat White", "", "its description here is \"  Flat White  \""},
    {"DepartmentUnknownAtThisLevel", "Third-level department,1,Hot Drinks", "", "this site has no third-level department 1"},
};

class SiteDifferenceTest : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteDifferenceTest, RowIsTakenOnlyWhenTheSiteHasItAsTheFileSays)
{
    const SiteCase& c = GetParam();
    TempFolder scratch;
    Site site;
    site.Start(Backend::Embedded);
    if (*c.change)
        site.Exec(c.change);
    const fs::path selection = scratch.path() / "selection.csv";
    std::ofstream(selection) << "Level,Id,Description\nDepartment,2,Coffee\n" << c.row << "\n";
    const Snapshot before = TakeSnapshot(site.address);
    HeadlessOptions options{"pub-7", (scratch.path() / "report.json").string(), site.markerFolder, false};
    std::ostringstream out;
    EXPECT_EQ(ApplyCommand({selection.string(), options}).Run(out), 0) << out.str();
    EXPECT_EQ(TakeSnapshot(site.address), before);
    const nlohmann::json report = nlohmann::json::parse(FileText(scratch.path() / "report.json"));
    if (!c.reason) {
        EXPECT_EQ(report["counts"]["wouldMove"], 2) << report.dump();
        EXPECT_TRUE(report["skipped"].empty()) << report.dump();
        return;
    }
    EXPECT_EQ(report["counts"]["wouldMove"], 1) << report.dump();
    ASSERT_EQ(report["skipped"].size(), 1u) << report.dump();
    EXPECT_EQ(report["skipped"][0]["line"], 3);
    EXPECT_EQ(report["skipped"][0]["reason"], c.reason);
}

INSTANTIATE_TEST_SUITE_P(Sites, SiteDifferenceTest, ::testing::ValuesIn(SiteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessSelection, AnUnusableFileIsRefusedBeforeTheDatabaseIsReached)
{
    TempFolder scratch;
    const fs::path selection = scratch.path() / "selection.csv";
    std::ofstream(selection) << "";
    HeadlessOptions options{"pub-7", (scratch.path() / "report.json").string(), scratch.path().string(), true};
    std::ostringstream out;
    EXPECT_EQ(ApplyCommand({selection.string(), options}).Run(out), 4);
    const nlohmann::json report = nlohmann::json::parse(FileText(scratch.path() / "report.json"));
    EXPECT_EQ(report["outcome"], "refused");
    EXPECT_TRUE(report["database"].is_null());
    EXPECT_NE(report["message"].get<std::string>().find("is empty"), std::string::npos);
}

TEST_P(HeadlessRunTest, UndoWithYesPutsTheRunBack)
{
    Site headless;
    headless.Start(GetParam());
    const Snapshot before = TakeSnapshot(headless.address);
    const fs::path selection = journals / "selection.csv";
    std::ofstream(selection) << "Level,Id,Description\nDepartment,2,Coffee\nProduct,4,Matcha Green Tea\n";
    std::string out;
    ASSERT_EQ(Apply(headless, selection.string(), true, out), 0);
    const std::string journal = Report()["journal"];
    HeadlessOptions options{"pub-7", (journals / "report.json").string(), headless.markerFolder, true};
    ASSERT_EQ(UndoCommand({journal, options}).Run(), 0);
    const nlohmann::json report = Report();
    EXPECT_EQ(report["command"], "undo");
    EXPECT_EQ(report["outcome"], "done");
    EXPECT_EQ(report["counts"]["moved"], 2);
    // Only the new code, which every start makes, differs from the site before.
    for (const std::string& change : Changes(before, TakeSnapshot(headless.address)))
        EXPECT_EQ(change.rfind("TBL_VAT_CODES", 0), 0u) << change;
    // A second undo of the same journal is refused.
    EXPECT_EQ(UndoCommand({journal, options}).Run(), 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, HeadlessRunTest, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);

} // namespace
