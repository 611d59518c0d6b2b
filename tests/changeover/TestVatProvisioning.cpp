/*
 * Checks how the 12.5% VAT code is provisioned from different starting contents of TBL_VAT_CODES.
 * Each case fills the table, calls ProvisionVatCode on a new connection, and compares the whole
 * table, the returned id and the 5% id looked up afterwards. Further tests cover a repeated start
 * and a missing table.
 */
#include "BackOfficeFixture.h"
#include "VatProvisioning.h"

#include <gtest/gtest.h>

namespace {

const char* const AllCodes =
    "select VAT_ID, DESCRIPTION, RATE, VALID_FROM, VALID_TO, IS_ACTIVE, VAT_TYPE from TBL_VAT_CODES order by VAT_ID";

// One starting state and its outcome. The expected rows stand in VAT_ID order with their fields
// joined by "|", as AllCodes reads them, and a fivePercent of 0 means that no such code was found.
struct ProvisionCase {
    const char* name;
    std::vector<const char*> codes;       // starting rows of TBL_VAT_CODES
    std::vector<std::string> expected;    // every row afterwards
    int newVID;                           // the code provisioned, whatever else is of its type
    int fivePercent;
};

const char* const Reduced = "insert into TBL_VAT_CODES values (3, '5% REDUCED', 5, '2020-07-15', '2099-12-31', 'Y', 3)";
const std::string ReducedRow = "3|5% REDUCED|5.000|2020-07-15|2099-12-31|Y|3";
const std::string NewRow10 = "10|12.5% HOSPITALITY|12.500|2021-10-01|2022-03-31|Y|5";

// What decides is whether a code of type 5 covers 2021-10-01. Code 7, valid from 2021-09-01 to
// 2021-12-31, does, so it is rewritten in place and keeps its id; code 6 ended on 2020-12-31, so
// it stays as it is and a new code 10 is inserted.
const ProvisionCase Cases[] = {
    {"NoCodeCoversTheDate_Inserted", {Reduced}, {ReducedRow, NewRow10}, 10, 3},
    {"InactiveCodeCoversTheDate_UpdatedAndActivated",
     {Reduced, "insert into TBL_VAT_CODES values (7, 'OLD HOSP', 10, '2021-09-01', '2021-12-31', 'N', 5)"},
     {ReducedRow, "7|12.5% HOSPITALITY|12.500|2021-10-01|2022-03-31|Y|5"}, 7, 3},
    {"WiderValidityIsNarrowed",
     {Reduced, "insert into TBL_VAT_CODES values (7, 'HOSP', 12.5, '2021-07-01', '2022-12-31', 'Y', 5)"},
     {ReducedRow, "7|12.5% HOSPITALITY|12.500|2021-10-01|2022-03-31|Y|5"}, 7, 3},
    {"NoFivePercentCode_IdIsZero", {}, {NewRow10}, 10, 0},
    {"InactiveFivePercentComesAfterActive",
     {"insert into TBL_VAT_CODES values (4, 'OLD 5', 5, '2019-01-01', '2020-07-14', 'N', 3)", Reduced},
     {ReducedRow, "4|OLD 5|5.000|2019-01-01|2020-07-14|N|3", NewRow10}, 10, 3},
    // The older code comes first in the table, and first from a lookup by type: it must not be the target.
    {"OlderActiveCodeStaysUntouchedAndIsNotTheTarget",
     {Reduced, "insert into TBL_VAT_CODES values (6, 'OLD HOSP', 12.5, '2020-01-01', '2020-12-31', 'Y', 5)"},
     {ReducedRow, "6|OLD HOSP|12.500|2020-01-01|2020-12-31|Y|5", NewRow10}, 10, 3},
    {"OlderActiveCodeWithAHigherIdIsNotTheTargetEither",
     {Reduced, "insert into TBL_VAT_CODES values (60, 'OLD HOSP', 12.5, '2020-01-01', '2020-12-31', 'Y', 5)"},
     {ReducedRow, NewRow10, "60|OLD HOSP|12.500|2020-01-01|2020-12-31|Y|5"}, 10, 3},
};

class VatProvisioning : public BackOfficeTest {};

} // namespace

TEST_P(VatProvisioning, EveryStartingState)
{
    MakeBackOffice(true);
    for (const ProvisionCase& c : Cases) {
        SCOPED_TRACE(c.name);
        Exec("delete from TBL_VAT_CODES");
        // The next value drawn is then 10, the id in NewRow10. Resetting it along with the rows
        // keeps the cases independent of their order.
        Exec("set generator GEN_VAT to 9");
        for (const char* sql : c.codes)
            Exec(sql);

        Connection conx;
        Connect(conx);
        Query q1(conx);
        const int newVID = ProvisionVatCode(conx, q1);
        // Committed at once: another connection sees it before this one does anything more.
        EXPECT_EQ(Rows(AllCodes, 7), c.expected);
        EXPECT_EQ(LookupFivePercentId(q1), c.fivePercent);
        EXPECT_EQ(newVID, c.newVID);
    }
}

TEST_P(VatProvisioning, SecondStartRewritesTheSameCode)
{
    MakeBackOffice(true);
    Exec(Reduced);
    // The first pass inserts code 10; the second finds it covering the date and must return the
    // same id without adding a row.
    for (int start = 0; start < 2; ++start) {
        Connection conx;
        Connect(conx);
        Query q1(conx);
        EXPECT_EQ(ProvisionVatCode(conx, q1), 10);
    }
    EXPECT_EQ(Rows(AllCodes, 7), (std::vector<std::string>{ReducedRow, NewRow10}));
}

TEST_P(VatProvisioning, MissingTableReportsFirebirdsMessage)
{
    MakeBackOffice(true);
    Exec("drop table TBL_VAT_CODES");
    Connection conx;
    Connect(conx);
    Query q1(conx);
    try {
        ProvisionVatCode(conx, q1);
        // Reached only if provisioning passes over the missing table in silence; the error has to
        // come through with the table's name in it.
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("TBL_VAT_CODES"), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, VatProvisioning, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);
