// The April 2022 plan end to end on a sample that had the October 2021 change: the tree of the
// 12.5% code, the date gate, the run to the standard rate with the 12.5% code's validity ended,
// the journal naming the plan and both codes, and undo putting everything back.
#include "PlanFile.h"
#include "RunFixture.h"
#include "UndoRun.h"

namespace {

const char* const ServerHint = "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
constexpr int HospitalityCode = sample::kFirstFreeVatId; // the October change created it

// The small sample after the October change, with the update recorders; made once.
const fs::path& AfterOctoberTemplate()
{
    static TempFolder folder;
    static const fs::path file = [] {
        SampleOptions options;
        options.folder = folder.path();
        options.afterOctober2021 = true;
        const SampleSummary made = CreateSampleBackOffice(options);
        for (const char* sql : UpdateRecorders)
            ExecOn(made.databaseFile.string(), sql);
        return made.databaseFile;
    }();
    return file;
}

ChangeoverPlan AprilPlan() { return ReadPlanFile(std::string(MERIDEL_PLANS_FOLDER) + "/april-2022.toml"); }

// The tree in tree order as "level caption #id", and every section's entries. Products of equal
// descriptions come in the order the engine's sort leaves them, which rows rewritten since may
// change: within a node they are compared as a set.
std::vector<std::string> Dump(const DepartmentTree& tree, const SelectionStore& store)
{
    std::vector<std::string> lines;
    for (const int id : tree.TreeOrder()) {
        const TreeNode& node = tree.Node(id);
        lines.push_back(std::to_string(node.Level) + " " + node.Text + " #" + std::to_string(node.Data));
        std::vector<std::string> entries;
        store.ForEachEntry(tree.Key(id), [&](const std::string& ident, const std::string& value) {
            entries.push_back("  " + ident + "=" + value);
        });
        std::sort(entries.begin(), entries.end());
        lines.insert(lines.end(), entries.begin(), entries.end());
    }
    return lines;
}

class AprilPlanTest : public ::testing::TestWithParam<Backend>, public BackOffice {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(GetParam()))
            GTEST_SKIP() << ServerHint;
        Start(GetParam(), AfterOctoberTemplate());
    }
    void TearDown() override { Finish(); }

    LoadResult LoadPlan(const ChangeoverPlan& plan)
    {
        return LoadDepartments(conx, q1, tree, store, newVID, v62Plus, nullptr, ProductQueries::OneForAllNodes, plan);
    }

    static std::string FileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

// Everything the October change moved is on 12.5% now, so the April plan's tree is the tree the
// built-in plan showed on the sample before the October change: the same nodes, the same products.
TEST_P(AprilPlanTest, TreeIsWhatTheOctoberChangeMoved)
{
    const LoadResult result = LoadPlan(AprilPlan());
    EXPECT_EQ(result.fivePercentId, HospitalityCode);
    EXPECT_EQ(newVID, sample::kStandardVat);
    EXPECT_EQ(result.sourceCode, "10 \"12.5% HOSPITALITY\" (12.5%, type 5)");
    EXPECT_EQ(result.targetCode, "1 \"STANDARD 20%\" (20%, type 1)");
    EXPECT_TRUE(result.productsInBulk);

    BackOffice october;
    october.Start(GetParam(), TemplateDatabase());
    october.Load();
    EXPECT_GT(october.tree.Count(), 20);
    EXPECT_EQ(Dump(tree, store), Dump(october.tree, october.store));
    october.Finish();
}

TEST_P(AprilPlanTest, RunJournalAndUndo)
{
    // A site whose 12.5% code was left open-ended: the plan ends it on 31 March 2022.
    Exec("update TBL_VAT_CODES set VALID_TO = '2099-12-31' where VAT_ID = " + IntToText(HospitalityCode));
    const ChangeoverPlan plan = AprilPlan();
    const LoadResult loadedCodes = LoadPlan(plan);
    fivePercentId = loadedCodes.fivePercentId;
    loaded = loadedCodes.database;
    TickNode(1, 1); // Hot Drinks, with everything below it
    Moves moves;
    const int hotDrinks = NodeOf(1, 1);
    for (const int node : std::vector<int>{hotDrinks}) {
        std::vector<int> all = tree.Descendants(node);
        all.push_back(node);
        for (const int id : all) {
            moves.nodes.insert({tree.Node(id).Level + 1, tree.Node(id).Data});
            store.ForEachEntry(tree.Key(id), [&](const std::string& ident, const std::string&) {
                moves.products.insert(ProductIdOfIdent(ident));
            });
        }
    }
    ASSERT_GT(moves.products.size(), 10u);
    const Snapshot before = TakeSnapshot(address);

    ChangeoverContext context = Context();
    context.plan = plan;
    context.sourceCodeName = loadedCodes.sourceCode;
    context.targetCodeName = loadedCodes.targetCode;

    // The plan's own gate: the last second of March is too early.
    now = {2022, 3, 31, 23, 59, 59};
    EXPECT_FALSE(RunChangeover(context));
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{"ShowError", "This tool can only be run from 00:00:00 on 01 Apr 2022"}}));
    EXPECT_TRUE(BackupFiles().empty());

    now = {2022, 4, 1, 0, 0, 0};
    dialogs.shown.clear();
    dialogs.answers = {mrYes};
    EXPECT_TRUE(RunChangeover(context));
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{"AskYesNo", "Changeover plan: 12.5% hospitality back to the standard rate on 1 April 2022"
                                               "\r\n\r\nAll checked departments and all checked products\r\n"
                                               "will change sales/purchases VAT from 12.5% to 20%.\r\n\r\n"
                                               "Do you wish to proceed?"},
                                  {"ShowInfo", DoneText}}));
    const Snapshot after = TakeSnapshot(address);
    std::set<std::string> expected = ExpectedChanges(before, moves, sample::kStandardVat);
    expected.insert("TBL_VAT_CODES 10 VALID_TO: 2099-12-31 -> 2022-03-31");
    EXPECT_EQ(Changes(before, after), expected);
    EXPECT_EQ(TriggerState(), "active");

    // The journal names the plan and both codes.
    ASSERT_EQ(BackupFiles().size(), 1u);
    const std::string journal = JournalPathFor(BackupFiles().front().string());
    const std::string text = FileText(journal);
    const std::string planFile = std::string(MERIDEL_PLANS_FOLDER) + "/april-2022.toml";
    for (const std::string& line : std::vector<std::string>{
         "Plan,12.5% hospitality back to the standard rate on 1 April 2022,,,,,\r\n", "Plan file," + planFile + ",,,,,\r\n",
          std::string("Source code,\"10 \"\"12.5% HOSPITALITY\"\" (12.5%, type 5)\",,,,,\r\n"),
          std::string("Target code,\"1 \"\"STANDARD 20%\"\" (20%, type 1)\",,,,,\r\n"), std::string("Source code id,10,,,,,\r\n"),
          std::string("Target code id,1,,,,,\r\n"),
          std::string("TBL_VAT_CODES,10,12.5% HOSPITALITY,2099-12-31,,2022-03-31,validity ended\r\n"),
          std::string("TBL_DEPARTMENTS,1,Hot Drinks,10,10,1,moved\r\n"), std::string("Outcome,committed,,,,,\r\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("5% code id"), std::string::npos) << text;
    const JournalContents read = ReadJournal(journal);
    EXPECT_EQ(read.facts.fivePercentId, "10");
    EXPECT_EQ(read.facts.newVID, "1");
    EXPECT_EQ(read.facts.plan, plan.name);

    // Undo puts every row and the code's validity back.
    conx.Close();
    dialogs.shown.clear();
    dialogs.answers = {mrYes};
    Connection undoConnection;
    Query undoQuery(undoConnection);
    UndoContext undo{undoConnection, undoQuery, dialogs, journal, markerFolder};
    EXPECT_EQ(RunUndo(undo), 0);
    ASSERT_EQ(dialogs.Kinds(), (std::vector<std::string>{"AskYesNo", "ShowInfo"}));
    EXPECT_NE(dialogs.shown[0].text.find("VAT code 10 \"12.5% HOSPITALITY\" is valid to 2099-12-31 again"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_EQ(Changes(before, TakeSnapshot(address)), std::set<std::string>{});
    const JournalContents undone = ReadJournal(journal);
    ASSERT_FALSE(undone.undoneBy.empty());
    const JournalContents undoJournal = ReadJournal(undone.undoneBy);
    EXPECT_EQ(undoJournal.facts.plan, plan.name);
    EXPECT_EQ(undoJournal.outcome, OutcomeCommitted);
    bool validityRestored = false;
    for (const JournalRow& row : undoJournal.rows)
        validityRestored = validityRestored || (row.table == "TBL_VAT_CODES" && row.action == "validity restored" &&
                                                row.codeAfter == "2099-12-31");
    EXPECT_TRUE(validityRestored);
}

INSTANTIATE_TEST_SUITE_P(Backends, AprilPlanTest, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);
