/*
 * Builds a sample database and its settings in the test's folder, empties its tables and runs SQL
 * against it. MakeBackOffice has to come first, because it sets the address that Connect gives to
 * each connection. Exec and Rows open a connection of their own per call, so one statement shares
 * no transaction with the next.
 */
#include "BackOfficeFixture.h"

#include "SampleBackOffice.h"

void BackOfficeTest::SetUp()
{
    BackendTest::SetUp();
}

void BackOfficeTest::MakeBackOffice(bool withL3)
{
    const auto file = folder.path() / SampleDatabaseName();
    address = DatabaseAddress(GetParam(), file);
    SampleOptions options;
    options.folder = folder.path();
    options.withL3 = withL3;
    options.address = GetParam() == Backend::Server ? address : std::string();
    CreateSampleBackOffice(options);
    WriteSampleSettings(folder.path(), address);
    Exec("delete from TBL_PRODUCTS");
    // Without the third level there is no such table, and the statement would fail.
    if (withL3)
        Exec("delete from TBL_L3DEPARTMENTS");
    // With the generator at 9, the next step of 1 gives 10.
    ExecAll({"delete from TBL_SUB_DEPARTMENTS", "delete from TBL_DEPARTMENTS", "delete from TBL_VAT_CODES",
             "set generator GEN_VAT to 9"});
}

void BackOfficeTest::Connect(Connection& conx) const
{
    conx.SetDatabase(address);
    conx.SetCredentials(TestUser(), TestPassword());
    conx.Open();
}

void BackOfficeTest::Exec(const std::string& sql)
{
    Connection conx;
    Connect(conx);
    Query q(conx);
    q.SetSQL(sql);
    q.ExecSQL();
}

void BackOfficeTest::ExecAll(std::initializer_list<const char*> statements)
{
    for (const char* sql : statements)
        Exec(sql);
}

std::vector<std::string> BackOfficeTest::Rows(const std::string& sql, int columns)
{
    Connection conx;
    Connect(conx);
    Query q(conx);
    q.SetSQL(sql);
    std::vector<std::string> rows;
    for (q.Open(); !q.Eof(); q.Next()) {
        std::string row;
        for (int c = 0; c < columns; ++c)
            row += (c ? "|" : "") + q.FieldText(c);
        rows.push_back(row);
    }
    return rows;
}
