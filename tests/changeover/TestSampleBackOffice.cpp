/*
 * Generates sample back-office databases in temporary folders and checks by query that they hold
 * the tables, VAT codes, departments, products and trigger the changeover is tried on. The
 * parameterised fixture creates one database for each test and opens a connection to it, embedded
 * or through a server, with or without third-level departments. The plain tests create their own
 * databases with special options and open them by file path. Creation has to come before
 * connecting, and a folder that already holds the database is refused. The settings tests at the
 * end need no database and work on an environment variable and plain files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Database.h"
#include "DatabaseFixture.h"
#include "OrvixReg.h"
#include "SampleBackOffice.h"

namespace {

// Runs a query the caller has already given its SQL and parameters, and gathers one column as a
// set, so row order and repeated ids do not show in a comparison. It closes the query at the end
// but leaves the SQL in place, so a caller can open the same query again to look at the order.
std::set<std::int64_t> Ids(Query& q, const std::string& column)
{
    std::set<std::int64_t> ids;
    for (q.Open(); !q.Eof(); q.Next()) {
        ids.insert(q.FieldInt(column));
    }
    q.Close();
    return ids;
}

struct SampleParam {
    Backend backend;
    bool withL3;
};

class SampleBackOfficeTest : public ::testing::TestWithParam<SampleParam> {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test meets a connection that was
        // never opened.
        if (!BackendAvailable(GetParam().backend)) {
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
        }
        SampleOptions options;
        options.folder = folder.path();
        options.withL3 = GetParam().withL3;
        const auto file = folder.path() / SampleDatabaseName();
        // The file always lies in the test's folder, but for the server it must also be created
        // through the server's address. The embedded case leaves options.address at its default.
        if (GetParam().backend == Backend::Server) {
            options.address = DatabaseAddress(Backend::Server, file);
        }
        summary = CreateSampleBackOffice(options);
        conx.SetDatabase(DatabaseAddress(GetParam().backend, file));
        conx.SetCredentials(TestUser(), TestPassword());
        conx.Open();
    }

    // Members are destroyed in reverse order, so the connection goes before the folder object that
    // stands for its file. Keep folder declared first.
    TempFolder folder;
    SampleSummary summary;
    Connection conx;
};

TEST_P(SampleBackOfficeTest, HoldsTheTablesTheProgramLooksFor)
{
    // The vectors are compared element by element, so this list has to stay in name order. The
    // third-level table belongs between TBL_DEPARTMENTS and TBL_PRODUCTS, which is why it is
    // inserted at position 1 and not appended.
    std::vector<std::string> expected = {"TBL_DEPARTMENTS", "TBL_PRODUCTS", "TBL_SETUP", "TBL_SUB_DEPARTMENTS", "TBL_VAT_CODES"};
    if (GetParam().withL3) {
        expected.insert(expected.begin() + 1, "TBL_L3DEPARTMENTS");
    }
    EXPECT_EQ(conx.GetTableNames(), expected);

    Query q(conx);
    q.SetSQL("select * from TBL_SETUP");
    q.Open();
    EXPECT_EQ(q.FieldInt("STX"), 1);
    q.SetSQL("select count(*) from TBL_PRODUCTS where VAT_ID = :VID");
    q.SetParamInt(0, sample::kReducedVat);
    q.Open();
    // The count in the summary must be what the database really holds on the reduced code,
    // whatever number was asked for in the options.
    EXPECT_EQ(q.FieldInt(0), summary.productsOn5);
    EXPECT_GT(summary.productsOn5, 250);
}

TEST_P(SampleBackOfficeTest, VatCodesGiveProvisioningItsCases)
{
    Query q(conx);
    q.SetSQL("select VAT_ID from TBL_VAT_CODES where VAT_TYPE = 5 and :D1 between VALID_FROM and VALID_TO");
    // SQL's between includes both ends, so a type-5 code that starts or ends on this very day
    // would also count as covering it and fail the test.
    q.SetParamText(0, "2021-10-01");
    q.Open();
    EXPECT_TRUE(q.Eof()) << "no type-5 code may cover the changeover date yet";
    q.Close();
    // Reading the generator also advances it, and a Firebird generator does not go back with a
    // rollback. That disturbs no other test, because each one has a database of its own.
    q.SetSQL("select next value for GEN_VAT from rdb$database");
    q.Open();
    EXPECT_EQ(q.FieldInt(0), sample::kFirstFreeVatId);
    q.Close();
    // 'Y' sorts after 'N', so descending order puts the active code first. Ids drops that order,
    // hence the second Open below, which checks the first row by itself.
    q.SetSQL("select VAT_ID from TBL_VAT_CODES where VAT_TYPE = 3 order by IS_ACTIVE desc");
    EXPECT_EQ(Ids(q, "VAT_ID"), (std::set<std::int64_t>{sample::kReducedVat, sample::kOldReducedVat}));
    q.Open();
    EXPECT_EQ(q.FieldInt(0), sample::kReducedVat) << "the active 5% code comes first";
    q.Close();
    q.SetSQL("select RATE, VALID_TO, IS_ACTIVE from TBL_VAT_CODES where VAT_ID = :ID");
    q.SetParamInt(0, sample::kExpiredType5Vat);
    q.Open();
    // The values are compared as text, so this also fixes the format: dates as year-month-day and
    // the rate with three decimals.
    EXPECT_EQ(q.FieldText("VALID_TO"), "2011-01-03");
    EXPECT_EQ(q.FieldText("IS_ACTIVE"), "N");
    EXPECT_EQ(q.FieldText("RATE"), "17.500");
}

TEST_P(SampleBackOfficeTest, DepartmentsOnFivePercentCoverTheHardCases)
{
    Query q(conx);
    // A department without a report group drops out as well: in SQL a comparison of null with 1 is
    // unknown, not true, and the where clause keeps only true rows.
    q.SetSQL("select * from TBL_DEPARTMENTS where VAT_ID = :VID and IS_ACTIVE = 'Y' and REPORT_GROUP <> 1");
    q.SetParamInt(0, sample::kReducedVat);
    // Not 9 (report group 1), 10 (no report group), 16 (inactive), 6-8 and 18 (other codes).
    EXPECT_EQ(Ids(q, "DEPT_ID"), (std::set<std::int64_t>{1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 17, sample::kHighDepartmentId}));

    q.SetSQL("select DESCRIPTION from TBL_DEPARTMENTS where DEPT_ID = :ID");
    // The texts are chosen to be easily confused or damaged: 2 and 3 differ only in case, 4 and 17
    // are the same, 11 has blanks at both ends, 12 holds an underscore and an equals sign, 13 and
    // 14 go beyond ASCII. Each must come back byte for byte.
    const std::pair<int, std::string> texts[] = {
        {2, "Coffee"}, {3, "COFFEE"}, {11, "  Desserts & Puddings Served At Table  "},
        {12, "Breakfast_Menu = All Day"}, {13, "Crème & Pâtisserie"}, {14, "Ελληνική Κουζίνα"}, {4, "Bakery"}, {17, "Bakery"},
    };
    for (const auto& [id, text] : texts) {
        q.SetParamInt(0, id);
        q.Open();
        EXPECT_EQ(q.FieldText(0), text) << id;
    }
}

TEST_P(SampleBackOfficeTest, LowerLevelsReachFivePercentUnderOtherCodes)
{
    // Without the option TBL_L3DEPARTMENTS does not exist, so the second query below could not
    // run.
    if (!GetParam().withL3) {
        GTEST_SKIP() << "third-level rows only";
    }
    Query q(conx);
    // The filter is on the sub-department's own SALES_VID. The department is joined only for its
    // name and report group, and its VAT code is not looked at.
    q.SetSQL("select l2.DESCRIPTION as D2, l2.SUB_DEPT as DID2,\r\n"
             "   l1.DESCRIPTION as D1, l1.DEPT_ID as DID1 from TBL_SUB_DEPARTMENTS l2\r\n"
             "  join TBL_DEPARTMENTS l1 on l1.DEPT_ID = l2.DEPT_ID and l1.REPORT_GROUP <> 1\r\n"
             " where l2.SALES_VID = :VID and l2.IS_ACTIVE = 'Y'");
    q.SetParamInt(0, sample::kReducedVat);
    // 701 sits under a department on the standard code; 901 under report group 1 is left out.
    EXPECT_EQ(Ids(q, "DID2"), (std::set<std::int64_t>{101, 102, 201, 401, 402, 501, 502, 701, 1101, 1301, 100500}));

    // The third level finds its department in two steps, L2DID to the sub-department and from
    // there DEPT_ID. Only the third level's own code and active flag are filtered, and the report
    // group is still that of the top department.
    q.SetSQL("select l3.DESCRIPTION as D3, l3.L3DID as DID3,\r\n"
             "   l2.DESCRIPTION as D2, l2.SUB_DEPT as DID2,\r\n"
             "   l1.DESCRIPTION as D1, l1.DEPT_ID as DID1 from TBL_L3DEPARTMENTS l3\r\n"
             "  join TBL_SUB_DEPARTMENTS l2 on l2.SUB_DEPT = l3.L2DID\r\n"
             "  join TBL_DEPARTMENTS l1 on l1.DEPT_ID = l2.DEPT_ID and l1.REPORT_GROUP <> 1\r\n"
             " where l3.SALES_VID = :VID and l3.IS_ACTIVE = 'Y'");
    q.SetParamInt(0, sample::kReducedVat);
    // 1008 sits under a sub-department on the standard code.
    EXPECT_EQ(Ids(q, "DID3"), (std::set<std::int64_t>{1001, 1002, 1004, 1005, 1006, 1008, 1009}));

    // One product listed under its department, sub-department and third-level department.
    const char* const byLevel[] = {"select * from TBL_PRODUCTS where DEPT_ID = :DID and VAT_ID = :VID\r\norder by DESCRIPTION",
                                   "select * from TBL_PRODUCTS where SUB_DEPT = :DID and VAT_ID = :VID\r\norder by DESCRIPTION",
                                   "select * from TBL_PRODUCTS where L3DID = :DID and VAT_ID = :VID\r\norder by DESCRIPTION"};
    // Each id goes with the query at the same index: department 13, sub-department 1301,
    // third-level department 1009. The parameters are numbered in the order they appear in the
    // SQL, so 0 is :DID and 1 is :VID.
    const int ids[] = {13, 1301, 1009};
    for (int level = 0; level < 3; ++level) {
        q.SetSQL(byLevel[level]);
        q.SetParamInt(0, ids[level]);
        q.SetParamInt(1, sample::kReducedVat);
        std::vector<std::string> names;
        for (q.Open(); !q.Eof(); q.Next()) {
            names.push_back(q.FieldText("DESCRIPTION"));
        }
        EXPECT_NE(std::find(names.begin(), names.end(), "Crème brûlée"), names.end()) << "level " << level + 1;
    }
}

TEST_P(SampleBackOfficeTest, TriggerMovesProductsWithTheirDepartmentUntilSwitchedOff)
{
    Query q(conx);
    auto countOn = [&](int dept, int vat) {
        q.SetSQL("select count(*) from TBL_PRODUCTS where DEPT_ID = :DID and VAT_ID = :VID");
        q.SetParamInt(0, dept);
        q.SetParamInt(1, vat);
        q.Open();
        return q.FieldInt(0);
    };
    // Updates the department row alone. Any change in the product counts afterwards is therefore
    // the work of the trigger.
    auto move = [&](int dept, int vat) {
        q.SetSQL("update TBL_DEPARTMENTS set VAT_ID = :VID1, PURCH_VAT = :VID2\r\n where DEPT_ID = :DID");
        q.SetParamInt(0, vat);
        q.SetParamInt(1, vat);
        q.SetParamInt(2, dept);
        q.ExecSQL();
    };
    const auto bakeryOn5 = countOn(4, sample::kReducedVat);
    const auto hotFoodOn5 = countOn(5, sample::kReducedVat);
    // With no products at all the comparisons below would read 0 == 0 and pass without showing
    // anything, so the test stops here in that case.
    ASSERT_GT(bakeryOn5, 0);
    ASSERT_GT(hotFoodOn5, 0);

    move(4, 10);
    // The count on code 10 equals the earlier count on the reduced code only if all of those
    // products moved and none was on 10 before. With 12 bakery products on the reduced code, 12
    // must now be on 10.
    EXPECT_EQ(countOn(4, 10), bakeryOn5);

    // Firebird carries out a change to a trigger at commit, so the transaction has to be committed
    // before the next move can show its effect.
    conx.StartTransaction();
    q.SetSQL("alter trigger TAU_DEPT inactive");
    q.ExecSQL();
    conx.Commit();
    move(5, 10);
    EXPECT_EQ(countOn(5, sample::kReducedVat), hotFoodOn5);

    conx.StartTransaction();
    q.SetSQL("alter trigger TAU_DEPT active");
    q.ExecSQL();
    conx.Commit();
    // Department 4 stands on code 10 since the first move, so its products must now follow from 10
    // to 11. This shows that the trigger works again and is not tied to the reduced code.
    move(4, 11);
    EXPECT_EQ(countOn(4, 11), bakeryOn5);
}

// The names come out as Embedded, EmbeddedNoL3 and Server. GoogleTest needs them unique and
// without punctuation, so a Server row without the third level would get ServerNoL3.
INSTANTIATE_TEST_SUITE_P(Samples, SampleBackOfficeTest,
                         ::testing::Values(SampleParam{Backend::Embedded, true}, SampleParam{Backend::Embedded, false},
                                           SampleParam{Backend::Server, true}),
                         [](const ::testing::TestParamInfo<SampleParam>& info) {
                             return std::string(info.param.backend == Backend::Embedded ? "Embedded" : "Server") +
                                    (info.param.withL3 ? "" : "NoL3");
                         });

// Turns the product table into one string, with a bar after each field and a line break after each
// row. The order by SID matters: without it the database may return equal rows in another order
// and two equal samples would differ. Other tables are not compared.
std::string Digest(const std::filesystem::path& file)
{
    Connection c;
    c.SetDatabase(file.string());
    c.Open();
    Query q(c);
    q.SetSQL("select SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID, PRICE, BARCODE from TBL_PRODUCTS order by SID");
    std::string all;
    for (q.Open(); !q.Eof(); q.Next()) {
        for (int i = 0; i < q.FieldCount(); ++i) {
            all += q.FieldText(i) + "|";
        }
        all += "\n";
    }
    return all;
}

TEST(SampleBackOffice, SameOptionsMakeTheSameRowsAndRefuseToOverwrite)
{
    TempFolder a, b;
    SampleOptions options;
    options.folder = a.path();
    options.productsOn5 = 3000;
    const SampleSummary made = CreateSampleBackOffice(options);
    EXPECT_GE(made.productsOn5, 3000);
    // 19 fixed departments, and 3,000 × 2,000 / 300,000 = 20 generated ones.
    EXPECT_EQ(made.departments, 19 + 20) << "fixed rows plus 2,000 per 300,000 products";
    options.folder = b.path();
    CreateSampleBackOffice(options);
    const std::string first = Digest(a.path() / SampleDatabaseName());
    // Asks for more than 20 bytes a row, 60,000 in all, so that two empty or nearly empty digests
    // cannot pass as equal.
    EXPECT_GT(first.size(), 3000u * 20);
    EXPECT_EQ(first, Digest(b.path() / SampleDatabaseName()));
    // options.folder still names the second folder, which already holds a database.
    EXPECT_THROW(CreateSampleBackOffice(options), std::runtime_error);
}

TEST(SampleBackOffice, OneListedDepartmentHoldsOneProductInThirty)
{
    TempFolder folder;
    SampleOptions options;
    options.folder = folder.path();
    options.productsOn5 = 30000;
    CreateSampleBackOffice(options);
    Connection c;
    c.SetDatabase((folder.path() / SampleDatabaseName()).string());
    c.Open();
    Query q(c);
    // Counts the products of each listed department and puts the largest first; "order by 2" means
    // the second column, the count. :VID stands in the statement twice, and the one value set by
    // name has to serve both places.
    q.SetSQL("select p.DEPT_ID, count(*) from TBL_PRODUCTS p\r\n"
             " join TBL_DEPARTMENTS d on d.DEPT_ID = p.DEPT_ID and d.VAT_ID = :VID and d.IS_ACTIVE = 'Y' and d.REPORT_GROUP <> 1\r\n"
             " where p.VAT_ID = :VID group by p.DEPT_ID order by 2 desc");
    q.SetParamInt("VID", sample::kReducedVat);
    q.Open();
    // The largest department must hold at least 30,000 / 30 = 1,000 products and the next one
    // fewer than 30,000 / 60 = 500, so exactly one stands out.
    EXPECT_GE(q.FieldInt(1), 30000 / 30);
    q.Next();
    EXPECT_LT(q.FieldInt(1), 30000 / 60) << "the next department is an ordinary one";
}

TEST(SampleBackOffice, ProductVatCodeIsIndexedOnlyWhenAskedFor)
{
    for (const bool wanted : {false, true}) {
        // A fresh folder in each round, since creating a second sample in the same one would
        // throw.
        TempFolder folder;
        SampleOptions options;
        options.folder = folder.path();
        options.productVatIndex = wanted;
        CreateSampleBackOffice(options);
        Connection c;
        c.SetDatabase((folder.path() / SampleDatabaseName()).string());
        c.Open();
        Query q(c);
        // Firebird stores unquoted names in capitals, so the names must be written that way in
        // these string comparisons.
        q.SetSQL("select count(*) from RDB$INDICES where RDB$RELATION_NAME = 'TBL_PRODUCTS' and RDB$INDEX_NAME = 'IX_PRODUCTS_VAT'");
        q.Open();
        EXPECT_EQ(q.FieldInt(0), wanted ? 1 : 0) << (wanted ? "asked for" : "not asked for");
    }
}

// Settings are written through the real hive files; the variable is put back afterwards.
class SampleSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied because the pointer from getenv may no longer be good after a later
        // setenv. hadOld tells a variable that was not set from one set to nothing, so TearDown
        // can restore either.
        const char* old = std::getenv("MERIDEL_REGISTRY_DIR");
        hadOld = old != nullptr;
        oldValue = old ? old : "";
    }
    void TearDown() override
    {
        if (hadOld) {
            setenv("MERIDEL_REGISTRY_DIR", oldValue.c_str(), 1);
        } else {
            unsetenv("MERIDEL_REGISTRY_DIR");
        }
    }
    bool hadOld = false;
    std::string oldValue;
    TempFolder folder;
};

TEST_F(SampleSettingsTest, NameTheDatabaseAndProgramFolder)
{
    const std::string file = (folder.path() / SampleDatabaseName()).string();
    struct Case {
        std::string serverPath;
        std::string expectedServer;
    };
    for (const Case& c : {Case{"", file}, Case{"localhost:" + file, "localhost:" + file}}) {
        // This call itself points MERIDEL_REGISTRY_DIR at the registry folder, as the next check
        // shows. The TOrvixReg must be made after it to read the new settings. The second case
        // writes over the settings of the first.
        WriteSampleSettings(folder.path(), c.serverPath);
        EXPECT_EQ(std::string(std::getenv("MERIDEL_REGISTRY_DIR")), (folder.path() / "registry").string());
        TOrvixReg reg;
        EXPECT_EQ(reg.getLastUsedDBPath(true), c.expectedServer);
        EXPECT_EQ(reg.getLastUsedDBPath(false), file);
        EXPECT_EQ(reg.ReadString("", "ProgramFolder", "", 0), (folder.path() / "program").string() + "/");
        EXPECT_EQ(reg.ReadInteger("Debug", "DebugLevel", 0), 1);
    }
}

TEST_F(SampleSettingsTest, ProgramFolderGetsMarkerAndBackupLibrary)
{
    // A missing library is reported by the return value, not by an exception, and the marker file
    // is written all the same. The second call below then works on a program folder that already
    // exists.
    EXPECT_FALSE(PrepareProgramFolder(folder.path(), folder.path() / "missing.dll"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "program" / "OrvixMain.exe"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "program" / "Backup.dll"));

    const auto library = folder.path() / "built.so";
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before it is copied.
    std::ofstream(library) << "library bytes";
    EXPECT_TRUE(PrepareProgramFolder(folder.path(), library));
    std::ifstream copied(folder.path() / "program" / "Backup.dll");
    std::string content;
    std::getline(copied, content);
    EXPECT_EQ(content, "library bytes");
}

} // namespace
