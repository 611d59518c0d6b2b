// The products of the tree read both ways, one query per node (the reference) and one statement
// for all nodes, fill the same store: the same sections in the same order, the same entries in the
// same order, on the sample sites and on product tables of other shapes.
#include "BackOfficeFixture.h"
#include "LoadingSequence.h"
#include "ProductLoading.h"
#include "SampleBackOffice.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The tree in tree order, one line per node.
std::vector<std::string> TreeLines(const DepartmentTree& tree)
{
    std::vector<std::string> lines;
    for (const int id : tree.TreeOrder()) {
        const TreeNode& node = tree.Node(id);
        lines.push_back(std::string(static_cast<std::size_t>(node.Level) * 2, ' ') + node.Text + "#" + std::to_string(node.Data));
    }
    return lines;
}

// Every section in its order, each followed by its entries in theirs.
std::vector<std::string> StoreLines(const SelectionStore& store)
{
    TStringList sections;
    store.ReadSections(sections);
    std::vector<std::string> lines;
    for (const std::string& section : sections) {
        lines.push_back("[" + section + "]");
        store.ForEachEntry(section, [&](const std::string& ident, const std::string& value) { lines.push_back(ident + "=" + value); });
    }
    return lines;
}

struct Loaded {
    DepartmentTree tree;
    SelectionStore store;
    LoadResult result;
};

void LoadBothWays(Loaded& reference, Loaded& bulk)
{
    for (auto [loaded, queries] : {std::pair{&reference, ProductQueries::OnePerNode}, std::pair{&bulk, ProductQueries::OneForAllNodes}}) {
        Connection conx;
        Query q1(conx);
        int newVID = 0;
        bool v62Plus = false;
        loaded->result = LoadDepartments(conx, q1, loaded->tree, loaded->store, newVID, v62Plus, nullptr, queries);
    }
}

// Products that sort alike in one department, sub-department and third-level department: equal
// descriptions, descriptions equal but for trailing blanks or case or accents, NULL and empty
// descriptions, NULL lower levels. Inserted out of SID order, with times of change out of SID order,
// so that nothing but the engine's own order of ties puts them where they belong.
const char* const HardRows[] = {
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (40, 'Ties & Cases', 3, 3, 'Y', 2)",
    "insert into TBL_SUB_DEPARTMENTS (SUB_DEPT, DEPT_ID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (4001, 40, 'Ties Counter', 3, 3, 'Y')",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID, LAST_CHANGED) values (910, 'Latte', 40, 4001, 4011, 3, '2020-12-31 10:00')",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID, LAST_CHANGED) values (900, 'Latte', 40, 4001, 4011, 3, '2021-03-01 10:00')",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID, LAST_CHANGED) values (905, 'Latte  ', 40, null, null, 3, '2020-06-01 10:00')",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID, LAST_CHANGED) values (901, 'Latte', 40, 4001, null, 3, '2021-01-01 10:00')",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID, LAST_CHANGED) values (904, 'Latte ', 40, 4001, 4011, 3, '2021-02-01 10:00')",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (902, 'latte', 40, null, null, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (903, 'LATTE', 40, 4001, 4011, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (906, 'Lätte', 40, 4001, 4011, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (907, 'Latté', 40, 4001, null, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (912, ' Latte', 40, 4001, 4011, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (908, null, 40, 4001, 4011, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (909, '', 40, 4001, null, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (911, 'Crème brûlée', 40, 4001, 4011, 3)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (913, 'Latte', 40, 4001, 4011, null)",
    "insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) values (914, 'Latte', null, 4001, 4011, 3)",
};
const char* const HardThirdLevelRow =
    "insert into TBL_L3DEPARTMENTS (L3DID, L2DID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (4011, 4001, 'Ties Shelf', 3, 3, 'Y')";

// The SIDs of a section's entries whose description, blanks aside, is `description`, in entry order.
std::vector<std::int64_t> SidsOf(const SelectionStore& store, const std::string& section, const std::string& description)
{
    std::vector<std::int64_t> sids;
    store.ForEachEntry(section, [&](const std::string& ident, const std::string&) {
        const auto cut = ident.find('_');
        std::string text = ident.substr(cut + 1);
        text.erase(text.find_last_not_of(' ') + 1);
        if (text == description)
            sids.push_back(std::stoll(ident.substr(0, cut)));
    });
    return sids;
}

struct SiteCase {
    const char* name;
    Backend backend;
    bool withL3;
    long productsOn5; // 0: the small sample, with the hard rows added
    bool vatIndex;
    const char* index = nullptr; // another index the site has
};

void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.name; }

class BothWaysOnSamples : public ::testing::TestWithParam<SiteCase> {};

TEST_P(BothWaysOnSamples, FillTheSameTreeAndStore)
{
    const SiteCase& c = GetParam();
    if (!BackendAvailable(c.backend))
        GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
    TempFolder folder;
    const std::string address = DatabaseAddress(c.backend, folder.path() / SampleDatabaseName());
    SampleOptions options;
    options.folder = folder.path();
    options.withL3 = c.withL3;
    options.productsOn5 = c.productsOn5;
    options.productVatIndex = c.vatIndex;
    options.address = c.backend == Backend::Server ? address : std::string();
    CreateSampleBackOffice(options);
    WriteSampleSettings(folder.path(), address);
    if (c.productsOn5 == 0) {
        Connection conx;
        conx.SetDatabase(address);
        conx.SetCredentials(TestUser(), TestPassword());
        conx.Open();
        Query q(conx);
        std::vector<const char*> rows(std::begin(HardRows), std::end(HardRows));
        if (c.withL3)
            rows.insert(rows.begin() + 2, HardThirdLevelRow);
        if (c.index)
            rows.push_back(c.index);
        for (const char* sql : rows) {
            q.SetSQL(sql);
            q.ExecSQL();
        }
    }

    Loaded reference, bulk;
    LoadBothWays(reference, bulk);

    EXPECT_TRUE(bulk.result.productsInBulk);
    EXPECT_FALSE(reference.result.productsInBulk);
    EXPECT_EQ(TreeLines(bulk.tree), TreeLines(reference.tree));
    EXPECT_EQ(bulk.result.skipped, reference.result.skipped);
    const auto expected = StoreLines(reference.store);
    EXPECT_EQ(StoreLines(bulk.store), expected);
    EXPECT_GT(reference.store.EntryCount(), static_cast<std::size_t>(c.productsOn5 == 0 ? 250 : c.productsOn5));
    if (c.productsOn5 == 0) {
        // The fixture is only worth its name if its ties do not come in SID order.
        std::vector<std::string> sections = {"100040"};
        if (c.withL3)
            sections.push_back("204001");
        for (const std::string& section : sections) {
            const auto ties = SidsOf(reference.store, section, "Latte");
            EXPECT_GE(ties.size(), 3u) << section;
            EXPECT_FALSE(std::is_sorted(ties.begin(), ties.end())) << section;
        }
        EXPECT_NE(std::find(expected.begin(), expected.end(), "908_=N"), expected.end()) << "a NULL description reads as empty";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, BothWaysOnSamples,
    ::testing::Values(SiteCase{"SmallEmbedded", Backend::Embedded, true, 0, false},
                      SiteCase{"SmallServer", Backend::Server, true, 0, false},
                      SiteCase{"SmallWithoutThirdLevel", Backend::Embedded, false, 0, false},
                      SiteCase{"SmallVatIndexed", Backend::Embedded, true, 0, true},
                      // The engine then reads each node's products along this index instead of sorting them.
                      SiteCase{"SmallDescriptionIndexed", Backend::Embedded, true, 0, true,
                               "create index IX_PRODUCTS_DESCRIPTION on TBL_PRODUCTS (DESCRIPTION)"},
                      // Thousands of equal descriptions, and one department whose query sorts
                      // more rows than the engine sorts in one piece.
                      SiteCase{"GeneratedEmbedded", Backend::Embedded, true, 30000, false},
                      SiteCase{"GeneratedServerVatIndexed", Backend::Server, true, 30000, true}),
    [](const ::testing::TestParamInfo<SiteCase>& info) { return std::string(info.param.name); });

// Code 3 is the 5% code; department 1 reaches all three levels, department 6 is on the standard code.
const std::initializer_list<const char*> SmallTree = {
    "insert into TBL_VAT_CODES values (1, 'STANDARD', 20, '2011-01-04', '2099-12-31', 'Y', 1)",
    "insert into TBL_VAT_CODES values (3, '5% REDUCED', 5, '2020-07-15', '2099-12-31', 'Y', 3)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (1, 'Hot Drinks', 3, 3, 'Y', 2)",
    "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP) values (6, 'Bar', 1, 1, 'Y', 2)",
    "insert into TBL_SUB_DEPARTMENTS (SUB_DEPT, DEPT_ID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (20, 1, 'Espresso', 3, 3, 'Y')",
    "insert into TBL_L3DEPARTMENTS (L3DID, L2DID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE) values (30, 20, 'Double', 3, 3, 'Y')",
};

// (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID), the SID column named by the case.
const char* const ShapeRows[] = {
    "values (5, 'Latte', 1, 20, 30, 3)",   "values (3, 'Latte', 1, 20, null, 3)", "values (4, 'latte', 1, null, null, 3)",
    "values (1, 'Latte ', 1, 20, 30, 3)",  "values (2, 'Crème', 1, 20, 30, 3)",   "values (6, null, 1, 20, 30, 3)",
    "values (7, 'Tea', 1, 20, 30, 1)",     "values (8, 'Mojito', 6, null, null, 3)",
};

// Product tables of other shapes: the statement of all nodes passes texts on as the reference reads
// them, or leaves the reading to the reference.
struct ShapeCase {
    const char* name;
    const char* table;
    const char* sidColumn;
    bool inBulk; // false: left to the reference
};

const ShapeCase ShapeCases[] = {
    {"CharDescriptionLosesItsPadding",
     "create table TBL_PRODUCTS (SID integer not null, DESCRIPTION char(20), DEPT_ID integer, SUB_DEPT integer,\r\n"
     " L3DID integer, VAT_ID integer)",
     "SID", true},
    {"DescriptionInAnotherCharacterSet",
     "create table TBL_PRODUCTS (SID integer, DESCRIPTION varchar(60) character set WIN1252, DEPT_ID integer,\r\n"
     " SUB_DEPT integer, L3DID integer, VAT_ID integer)",
     "SID", true},
    {"ColumnsOfEveryKindAroundThem",
     "create table TBL_PRODUCTS (\"note\" blob sub_type text, PRICE numeric(15,2) default 2.5, DEPT_ID integer,\r\n"
     " \"Sid\" bigint, SUB_DEPT integer, L3DID integer, VAT_ID integer, ADDED date default '2021-09-30',\r\n"
     " RATIO double precision, FLAG boolean default true, DESCRIPTION varchar(60), \"Odd \"\"Name\" varchar(5) default 'x')",
     "\"Sid\"", true},
    {"SidAsTextIsLeftToTheReference",
     "create table TBL_PRODUCTS (SID varchar(12), DESCRIPTION varchar(60), DEPT_ID integer, SUB_DEPT integer,\r\n"
     " L3DID integer, VAT_ID integer)",
     "SID", false},
    {"DescriptionInOctetsIsLeftToTheReference",
     "create table TBL_PRODUCTS (SID integer, DESCRIPTION varchar(60) character set OCTETS, DEPT_ID integer,\r\n"
     " SUB_DEPT integer, L3DID integer, VAT_ID integer)",
     "SID", false},
    {"LongDescriptionIsLeftToTheReference",
     "create table TBL_PRODUCTS (SID integer, DESCRIPTION varchar(4000), DEPT_ID integer, SUB_DEPT integer,\r\n"
     " L3DID integer, VAT_ID integer)",
     "SID", false},
};

class ProductTableShapes : public BackOfficeTest {};

TEST_P(ProductTableShapes, GiveTheSameStoreBothWays)
{
    MakeBackOffice(true);
    ExecAll(SmallTree);
    Exec("drop trigger TAU_DEPT");
    for (const ShapeCase& shape : ShapeCases) {
        SCOPED_TRACE(shape.name);
        Exec("drop table TBL_PRODUCTS");
        Exec(shape.table);
        for (const char* row : ShapeRows)
            Exec(std::string("insert into TBL_PRODUCTS (") + shape.sidColumn + ", DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) " + row);

        Loaded reference, bulk;
        LoadBothWays(reference, bulk);

        EXPECT_EQ(bulk.result.productsInBulk, shape.inBulk);
        const auto expected = StoreLines(reference.store);
        EXPECT_EQ(StoreLines(bulk.store), expected);
        EXPECT_EQ(std::count(expected.begin(), expected.end(), "[100001]"), 1);
        EXPECT_EQ(reference.store.EntryCount(), 6u + 5 + 4) << "six products under the department, fewer below";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ProductTableShapes, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);

class ProductsInBulk : public BackOfficeTest {};

TEST_P(ProductsInBulk, NodeTheStatementDoesNotReachIsReadOnItsOwn)
{
    MakeBackOffice(true);
    ExecAll(SmallTree);
    for (const char* row : ShapeRows)
        Exec(std::string("insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID) ") + row);
    // Department 6 is on the standard code, so no department statement names it; a tree that
    // holds it all the same (its row changed after the tree was read) still gets its products.
    const std::vector<ProductNode> nodes = {{1, 6, "100006"}, {2, 20, "200020"}, {1, 1, "100001"}};

    Connection conx;
    Connect(conx);
    Query q1(conx);
    SelectionStore reference, bulk;
    LoadProductsNodeByNode(q1, nodes, 3, reference);
    EXPECT_TRUE(LoadProductsInBulk(q1, nodes, 3, true, bulk));

    EXPECT_EQ(StoreLines(bulk), StoreLines(reference));
    TStringList sections;
    bulk.ReadSections(sections);
    EXPECT_EQ(sections.Items(), (std::vector<std::string>{"100006", "200020", "100001"}));
    EXPECT_EQ(bulk.ReadString("100006", "8_Mojito", "missing"), "N");
}

INSTANTIATE_TEST_SUITE_P(Backends, ProductsInBulk, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);

} // namespace
