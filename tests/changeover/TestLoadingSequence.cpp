/*
 * Runs LoadDepartments against a small back office database and compares the outcome with
 * hand-written expectations. Each test builds its rows with MakeBackOffice, ExecAll and Exec, or
 * changes a setting, and then calls Load, which fills the fixture's tree and store. Dump and
 * Section turn those two into lists of strings, so that order, nesting, ids and initial state are
 * all compared at once. The remaining tests make the load fail and check which error comes out and
 * what was left unfilled.
 */
#include "BackOfficeConnection.h"
#include "BackOfficeFixture.h"
#include "LoadingSequence.h"
#include "OrvixReg.h"

#include <gtest/gtest.h>

namespace {

// Code 3 is the 5% code, 1 the standard rate.
const std::initializer_list<const char*> Codes = {
    "insert into TBL_VAT_CODES values (1, 'STANDARD', 20, '2011-01-04', '2099-12-31', 'Y', 1)",
    "insert into TBL_VAT_CODES values (3, '5% REDUCED', 5, '2020-07-15', '2099-12-31', 'Y', 3)",
};

// A department tree with every case loading has to get right.
const std::initializer_list<const char*> Departments = {
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (1, 'Hot Drinks', 3, 3, 'Y', 2)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (2, 'Coffee', 3, 3, 'Y', 2)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (3, 'COFFEE', 3, 3, 'Y', 3)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (4, 'Report One', 3, 3, 'Y', 1)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (5, 'No Group', 3, 3, 'Y', null)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (6, 'Bar', 1, 1, 'Y', 2)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (7, 'Closed', 3, 3, 'N', 2)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (8, '  Padded Name  ', 3, 3, 'Y', 2)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (9, 'A department description of over thirty', 3, 3, 'Y', 2)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (10, 'Group One Parent', 1, 1, 'Y', 1)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (123456, 'Too Big', 3, 3, 'Y', 2)",
    "insert into TBL_SUB_DEPARTMENTS (SUB_DEPT, DEPT_ID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (20, 1, 'Espresso', 3, 3, 'Y')",
    "insert into TBL_SUB_DEPARTMENTS (SUB_DEPT, DEPT_ID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (21, 6, 'Cocktails', 3, 3, 'Y')",
    "insert into TBL_SUB_DEPARTMENTS (SUB_DEPT, DEPT_ID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (22, 10, 'Hidden', 3, 3, 'Y')",
    "insert into TBL_SUB_DEPARTMENTS (SUB_DEPT, DEPT_ID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (23, 1, 'Tea', 1, 1, 'Y')",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (100, 'Latte', 1, 20, 30, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (101, 'Flat_White=Big', 1, 20, null, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (102, 'Full Rate', 1, null, null, 1)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (103, 'Mojito', 6, 21, null, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (104, 'Hidden Snack', 10, 22, null, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (105, ' Crème brûlée ', 8, null, null, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (106, 'Ελληνικός καφές', 2, null, null, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (107, 'Group one item', 4, null, null, 3)",
};

// Kept apart from Departments so that the test without a third level can load the other rows
// alone. Green Tea (31) is on 5% under Tea (23), which is at the standard rate, so Tea can enter
// the tree only for its child's sake.
const std::initializer_list<const char*> ThirdLevel = {
    "insert into TBL_L3DEPARTMENTS (L3DID, L2DID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (30, 20, 'Double', 3, 3, 'Y')",
    "insert into TBL_L3DEPARTMENTS (L3DID, L2DID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (31, 23, 'Green Tea', 3, 3, 'Y')",
};

// The tree in tree order, one line per node: indentation by level, caption, id, state.
std::vector<std::string> Dump(const DepartmentTree& tree)
{
    std::vector<std::string> lines;
    for (const int id : tree.TreeOrder()) {
        const TreeNode& node = tree.Node(id);
        // Data is the plain database id, not the store's key: Cocktails shows as #21 while its
        // section is 200021. A "!" marks any state other than unticked, so expected lines without
        // one also prove that the nodes start unticked.
        lines.push_back(std::string(static_cast<std::size_t>(node.Level) * 2, ' ') + node.Text + "#" +
                        std::to_string(node.Data) + (node.StateIndex == StateUnticked ? "" : "!"));
    }
    return lines;
}

// The key is a level digit followed by the id in five digits: department 1 is 100001,
// sub-department 20 is 200020 and third-level department 30 is 300030. Entries keep the order in
// which the store hands them out, so a changed product order fails the comparison too.
std::vector<std::string> Section(const SelectionStore& store, const std::string& key)
{
    std::vector<std::string> entries;
    // Joining with "=" hides where the ident ends. For product 101, whose name contains "=", the
    // comparison proves the whole text but not the point of the split.
    store.ForEachEntry(key, [&](const std::string& ident, const std::string& value) { entries.push_back(ident + "=" + value); });
    return entries;
}

class LoadingSequence : public BackOfficeTest {
protected:
    // Does not open conx itself: the settings are looked up and the connection made during the
    // load, which is why the failure tests can expect their errors from this call. The tree,
    // store, newVID and v62Plus are filled through references, and the query goes away before the
    // connection it was built on.
    LoadResult Load()
    {
        Query q1(conx);
        return LoadDepartments(conx, q1, tree, store, newVID, v62Plus);
    }
    Connection conx;
    DepartmentTree tree;
    SelectionStore store;
    // Starts at 0 so that a test can tell a load that failed early from one that got as far as
    // finding the new code.
    int newVID = 0;
    bool v62Plus = false;
};

} // namespace

// Coffee (2) and COFFEE (3) tie when case is ignored, so the id decides. Department 8 sorts first
// by its leading blanks although its caption is trimmed, and department 9's caption is cut to 30
// characters. Bar (6) is at the full rate and comes in for Cocktails, but Group One Parent (10)
// stays out together with its 5% child Hidden (22), because report group 1 is not overridden by a
// child.
TEST_P(LoadingSequence, BuildsTheTreeAndTheStoreNodeByNode)
{
    MakeBackOffice(true);
    ExecAll(Codes);
    ExecAll(Departments);
    ExecAll(ThirdLevel);

    const LoadResult result = Load();

    EXPECT_TRUE(v62Plus);
    EXPECT_EQ(result.fivePercentId, 3);
    EXPECT_EQ(newVID, 10);
    // Sorted by description ignoring case (leading blanks count), then parent, then id; report
    // group 1 and NULL, inactive and full-rate departments left out unless a child needs them.
    EXPECT_EQ(Dump(tree), (std::vector<std::string>{
                              "Padded Name#8",
                              "A department description of ov#9",
                              "Bar#6",
                              "  Cocktails#21",
                              "Coffee#2",
                              "COFFEE#3",
                              "Hot Drinks#1",
                              "  Espresso#20",
                              "    Double#30",
                              "  Tea#23",
                              "    Green Tea#31",
                          }));
    // Products sort by description, so 101 (Flat) precedes 100 (Latte). Each is listed at every
    // level it belongs to: 100 also appears under 300030, while 101 has no third level and stops
    // at 200020. Product 102 is at the full rate and appears nowhere.
    EXPECT_EQ(Section(store, "100001"), (std::vector<std::string>{"101_Flat_White=Big=N", "100_Latte=N"}));
    EXPECT_EQ(Section(store, "200020"), (std::vector<std::string>{"101_Flat_White=Big=N", "100_Latte=N"}));
    EXPECT_EQ(Section(store, "300030"), (std::vector<std::string>{"100_Latte=N"}));
    EXPECT_EQ(Section(store, "100006"), (std::vector<std::string>{"103_Mojito=N"}));
    EXPECT_EQ(Section(store, "200021"), (std::vector<std::string>{"103_Mojito=N"}));
    // Unlike department captions, product names keep their outer blanks.
    EXPECT_EQ(Section(store, "100008"), (std::vector<std::string>{"105_ Crème brûlée =N"}));
    EXPECT_EQ(Section(store, "100002"), (std::vector<std::string>{"106_Ελληνικός καφές=N"}));
    // Nodes without products have no section; left-out departments none either.
    TStringList sections;
    store.ReadSections(sections);
    // Sections come level by level, in tree order within each level. In pure tree order 200021
    // would directly follow 100006.
    EXPECT_EQ(sections.Items(), (std::vector<std::string>{"100008", "100006", "100002", "100001", "200021", "200020", "300030"}));
    // Only the department whose id is too long for a key is reported: 100000 + 123456 would give
    // 223456, which reads as a sub-department's key. Inactive or report group 1 departments are
    // left out without a message.
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_NE(result.skipped[0].find("123456"), std::string::npos);
}

TEST_P(LoadingSequence, WithoutThirdLevelTableOnlyDepartmentsAreLoaded)
{
    MakeBackOffice(false);
    ExecAll(Codes);
    ExecAll(Departments);

    Load();

    EXPECT_FALSE(v62Plus);
    // Bar is gone here, since sub-departments are not loaded and no child calls for it.
    EXPECT_EQ(Dump(tree), (std::vector<std::string>{"Padded Name#8", "A department description of ov#9", "Coffee#2",
                                                    "COFFEE#3", "Hot Drinks#1"}));
    // The department's own product query still lists everything of the department on 5%.
    EXPECT_EQ(Section(store, "100001"), (std::vector<std::string>{"101_Flat_White=Big=N", "100_Latte=N"}));
}

TEST_P(LoadingSequence, NothingOnFivePercentGivesAnEmptyTree)
{
    MakeBackOffice(true);
    ExecAll(Codes);
    Exec("insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (6, 'Bar', 1, 1, 'Y', 2)");
    // The 5% code does exist here, so the empty result comes from Bar being at the full rate with
    // no children. That is not a skip, hence the empty list.
    const LoadResult result = Load();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(store.SectionCount(), 0);
    EXPECT_TRUE(result.skipped.empty());
}

TEST_P(LoadingSequence, MissingDatabaseSettingIsNamed)
{
    MakeBackOffice(true);
    TOrvixReg().WriteString("Database\\List\\SAMPLE", "ServerPath", "", 0);
    try {
        Load();
        // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL() << "no error";
    } catch (const MissingDatabaseSetting& error) {
        EXPECT_NE(std::string(error.what()).find("\"ServerPath\""), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("SAMPLE"), std::string::npos) << error.what();
    }
    // ServerPath is still empty at this point, yet the error has to name DefaultDatabase: the
    // default database is looked up before its path.
    TOrvixReg().WriteString("Database", "DefaultDatabase", "", 0);
    try {
        Load();
        FAIL() << "no error";
    } catch (const MissingDatabaseSetting& error) {
        EXPECT_NE(std::string(error.what()).find("\"DefaultDatabase\""), std::string::npos) << error.what();
    }
    EXPECT_EQ(tree.Count(), 0);
}

TEST_P(LoadingSequence, MissingDatabaseFileGivesFirebirdsMessage)
{
    MakeBackOffice(true);
    // The address is built for the backend under test, and no file is created at that path, so the
    // settings are complete and the failure comes from connecting.
    const std::string missing = DatabaseAddress(GetParam(), folder.path() / "nowhere.fdb");
    TOrvixReg().WriteString("Database\\List\\SAMPLE", "ServerPath", missing, 0);
    try {
        Load();
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("nowhere.fdb"), std::string::npos) << error.what();
    }
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(newVID, 0);
}

// Every test above runs once per backend with the same expectations. GetParam returns the backend,
// and BackendName supplies the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, LoadingSequence, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);
