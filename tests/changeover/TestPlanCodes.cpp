/*
 * Puts well-formed changeover plans in front of a small set of VAT codes and checks what
 * LoadDepartments makes of them. Plan text goes to a temporary file, ReadPlanFile turns it into a
 * ChangeoverPlan, and LoadDepartments matches it against the codes with a fresh connection, tree
 * and store. A refused plan must throw PlanError with the key and line at fault and leave the tree
 * empty. An accepted one must hand back the source's id in fivePercentId and the target's id in
 * newVID.
 */
#include "BackOfficeFixture.h"
#include "LoadingSequence.h"
#include "PlanFile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A site after the October 2021 change: the standard rate, the 5% codes and the 12.5% code.
const std::initializer_list<const char*> Codes = {
    "insert into TBL_VAT_CODES values (1, 'STANDARD 20%', 20, '2011-01-04', '2099-12-31', 'Y', 1)",
    "insert into TBL_VAT_CODES values (3, '5% HOSPITALITY', 5, '2020-07-15', '2099-12-31', 'Y', 3)",
    "insert into TBL_VAT_CODES values (4, '5% HOSPITALITY (OLD)', 5, '2020-07-15', '2021-03-31', 'N', 3)",
    "insert into TBL_VAT_CODES values (10, '12.5% HOSPITALITY', 12.5, '2021-10-01', '2022-03-31', 'Y', 5)",
    "set generator GEN_VAT to 10",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (1, 'Hot Drinks', 10, 10, 'Y', 2)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (100, 'Latte', 1, null, null, 10)",
};

// Ordered by id, so that two snapshots can be compared row by row and the last row is the code
// with the highest id.
const char* const AllCodes =
    "select VAT_ID, DESCRIPTION, RATE, VALID_FROM, VALID_TO, IS_ACTIVE, VAT_TYPE from TBL_VAT_CODES order by VAT_ID";

// Lines 1 to 4 are the same in every plan; the source's two lines are 5 and 6, "[target]" is
// line 7 and its label line 8, the target's own lines start at 9.
std::string PlanText(const std::string& source, const std::string& target)
{
    return "name = \"test plan\"\nstart = 2022-04-01T00:00:00\n[source]\nlabel = \"12.5%\"\n" + source + "[target]\n"
           "label = \"20%\"\n" + target;
}

// What a case adds to the plan and the codes, and the error it must give: line and key are
// compared exactly, says is just a part of the message.
struct BadCodes {
    const char* name;
    const char* extraRow; // inserted before loading, or null
    std::string source;   // two lines
    std::string target;
    int line;
    const char* key;
    const char* says;
};

const BadCodes Cases[] = {
    {"SourceMissing", nullptr, "type = 5\nrate = 17.5\n", "id = 1\n", 6, "source.rate",
     "No active VAT code has type 5 and rate 17.5%."},
    {"SourceOnlyInactive", nullptr, "id = 4\n#\n", "id = 1\n", 5, "source.id",
     "VAT code 4 \"5% HOSPITALITY (OLD)\" (5%, type 3, not active) matches, but is not active."},
    {"SourceAmbiguous", "insert into TBL_VAT_CODES values (11, 'HOSPITALITY', 12.5, '2021-10-01', '2022-03-31', 'Y', 5)",
     "type = 5\nrate = 12.5\n", "id = 1\n", 6, "source.rate", "2 active VAT codes have type 5 and rate 12.5%"},
    {"TargetMissing", nullptr, "type = 5\nrate = 12.5\n", "description = \"STANDARD 17.5%\"\n", 9, "target.description",
     "No active VAT code has the description \"STANDARD 17.5%\"."},
    {"TargetAmbiguous", "insert into TBL_VAT_CODES values (11, 'BAR STANDARD', 20, '2011-01-04', '2099-12-31', 'Y', 1)",
     "type = 5\nrate = 12.5\n", "type = 1\nrate = 20\n", 10, "target.rate", "2 active VAT codes have type 1 and rate 20%"},
    {"TargetIsTheSource", nullptr, "id = 10\n#\n", "type = 5\nrate = 12.5\n", 7, "target",
     "The target is the source code itself: VAT code 10"},
    {"RateDoesNotMatch", nullptr, "id = 10\nrate = 5\n", "id = 1\n", 6, "source.rate",
     "The rate does not match: VAT code 10 \"12.5% HOSPITALITY\" (12.5%, type 5) has the rate 12.5%, not 5%."},
    {"TypeDoesNotMatch", nullptr, "type = 5\nrate = 12.5\n", "description = \"standard 20%\"\ntype = 2\n", 10, "target.type",
     "is of type 1, not 2"},
    {"CreatedTargetWouldRefreshTheSource", nullptr, "type = 5\nrate = 12.5\n",
     "create = true\ndescription = \"NEW\"\ntype = 5\nrate = 10\nvalid_from = 2021-12-01\nvalid_to = 2022-12-31\n", 13,
     "target.valid_from", "would refresh the source code itself"},
};

class PlanCodes : public BackOfficeTest {
protected:
    // Binary mode keeps line ends as written. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before it is read; a second call replaces the first plan.
    std::string Write(const std::string& text)
    {
        const std::string path = (folder.path() / "plan.toml").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

} // namespace

// Each plan is refused before anything is changed or shown: the codes, the generator and the rows
// are as they were, and the tree is empty.
TEST_P(PlanCodes, BadPlansChangeNothing)
{
    MakeBackOffice(true);
    for (const BadCodes& bad : Cases) {
        SCOPED_TRACE(bad.name);
        // Clears the previous case's extra row too: two cases insert a code 11. Rows that refer to
        // others go first, products before departments before codes.
        ExecAll({"delete from TBL_PRODUCTS", "delete from TBL_DEPARTMENTS", "delete from TBL_VAT_CODES"});
        ExecAll(Codes);
        if (bad.extraRow)
            Exec(bad.extraRow);
        // Taken after the extra row is in, so that row counts as part of the state to be kept.
        const auto codesBefore = Rows(AllCodes, 7);
        const std::string path = Write(PlanText(bad.source, bad.target));
        // Outside the try on purpose: these plans must read without error, as their faults show
        // only against the codes in the database.
        const ChangeoverPlan plan = ReadPlanFile(path);

        Connection conx;
        Query q1(conx);
        DepartmentTree tree;
        SelectionStore store;
        int newVID = 0;
        bool v62Plus = false;
        try {
            LoadDepartments(conx, q1, tree, store, newVID, v62Plus, nullptr, ProductQueries::OneForAllNodes, plan);
            ADD_FAILURE() << "loaded with a bad plan";
        } catch (const PlanError& error) {
            EXPECT_EQ(error.Key(), bad.key);
            EXPECT_EQ(error.Line(), bad.line);
            const std::string message = error.what();
            EXPECT_NE(message.find(bad.says), std::string::npos) << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
        }
        conx.Close();
        EXPECT_EQ(tree.Count(), 0);
        EXPECT_EQ(newVID, 0);
        EXPECT_EQ(Rows(AllCodes, 7), codesBefore);
        // A step of 0 reads the generator without advancing it, so the check itself does not use
        // up an id.
        EXPECT_EQ(Rows("select gen_id(GEN_VAT, 0) from rdb$database", 1), std::vector<std::string>{"10"});
        EXPECT_EQ(Rows("select VAT_ID, PURCH_VAT from TBL_DEPARTMENTS", 2), std::vector<std::string>{"10|10"});
    }
}

// The 5% code's row is the one the guard against a second run holds during a run: a plan may not
// have the run write it.
TEST_P(PlanCodes, EndingTheValidityOfTheGuardsCodeIsRefused)
{
    MakeBackOffice(true);
    ExecAll(Codes);
    const ChangeoverPlan plan = ReadPlanFile(Write("name = \"end 5%\"\nstart = 2022-04-01\nend_source_validity = true\n"
                                                   "[source]\nid = 3\nlabel = \"5%\"\n[target]\nid = 1\nlabel = \"20%\"\n"));
    Connection conx;
    Query q1(conx);
    DepartmentTree tree;
    SelectionStore store;
    int newVID = 0;
    bool v62Plus = false;
    try {
        LoadDepartments(conx, q1, tree, store, newVID, v62Plus, nullptr, ProductQueries::OneForAllNodes, plan);
        ADD_FAILURE() << "loaded";
    } catch (const PlanError& error) {
        EXPECT_EQ(error.Key(), "end_source_validity");
        EXPECT_EQ(error.Line(), 3);
        EXPECT_NE(std::string(error.what()).find("The run cannot end the validity of VAT code 3"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(tree.Count(), 0);
}

// A plan with an existing target creates no code: loading only reads.
TEST_P(PlanCodes, ExistingTargetIsFoundAndNothingIsCreated)
{
    MakeBackOffice(true);
    ExecAll(Codes);
    const auto codesBefore = Rows(AllCodes, 7);
    // The description differs from the stored '12.5% HOSPITALITY' in case and outer blanks, and
    // must still find code 10.
    const ChangeoverPlan plan = ReadPlanFile(Write(PlanText("description = \" 12.5% hospitality \"\n#\n", "type = 1\nrate = 20.0\n")));
    Connection conx;
    Query q1(conx);
    DepartmentTree tree;
    SelectionStore store;
    int newVID = 0;
    bool v62Plus = false;
    const LoadResult result =
        LoadDepartments(conx, q1, tree, store, newVID, v62Plus, nullptr, ProductQueries::OneForAllNodes, plan);
    conx.Close();
    // Holds the id of the plan's source code whatever its rate, here the 12.5% code.
    EXPECT_EQ(result.fivePercentId, 10);
    EXPECT_EQ(newVID, 1);
    ASSERT_EQ(tree.Count(), 1);
    EXPECT_EQ(tree.Node(tree.TopLevel().front()).Text, "Hot Drinks");
    EXPECT_EQ(Rows(AllCodes, 7), codesBefore);
}

// A plan file that creates its target refreshes it as the program always has; the built-in plan's
// code is the same when written out in the shipped file.
TEST_P(PlanCodes, CreatedTargetIsProvisionedLikeTheBuiltInCode)
{
    MakeBackOffice(true);
    // Leaves out code 10, which the plan is to create, and the department and product. With the
    // generator at 9, the next id drawn is 10.
    ExecAll({Codes.begin()[0], Codes.begin()[1], Codes.begin()[2]});
    Exec("set generator GEN_VAT to 9");
    const ChangeoverPlan plan = ReadPlanFile(std::string(MERIDEL_PLANS_FOLDER) + "/october-2021.toml");
    // The first pass creates code 10; the second must find it again and report the same id. A
    // second insert would show as a fifth row in the count below.
    for (int start = 0; start < 2; ++start) {
        Connection conx;
        Query q1(conx);
        DepartmentTree tree;
        SelectionStore store;
        int newVID = 0;
        bool v62Plus = false;
        const LoadResult result =
            LoadDepartments(conx, q1, tree, store, newVID, v62Plus, nullptr, ProductQueries::OneForAllNodes, plan);
        EXPECT_EQ(result.fivePercentId, 3);
        EXPECT_EQ(newVID, 10);
    }
    EXPECT_EQ(Rows(AllCodes, 7).back(), "10|12.5% HOSPITALITY|12.500|2021-10-01|2022-03-31|Y|5");
    EXPECT_EQ(Rows(AllCodes, 7).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Backends, PlanCodes, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);
