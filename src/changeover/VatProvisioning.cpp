#include "VatProvisioning.h"

namespace {

// Leaves q1 open on the code's row.
std::int64_t OpenCodeToRefresh(Query& q1)
{
    q1.Close();
    q1.SetSQL("select VAT_ID from TBL_VAT_CODES where VAT_TYPE = 5 and :D1 between VALID_FROM and VALID_TO");
    q1.SetParamText(0, "2021-10-01");
    q1.Open();
    return q1.FieldInt(0);
}

} // namespace

int FindVatCodeToRefresh(Query& q1)
{
    const auto codeId = OpenCodeToRefresh(q1);
    q1.Close();
    return static_cast<int>(codeId);
}

int ProvisionVatCode(Connection& conx, Query& q1)
{
    auto codeId = OpenCodeToRefresh(q1);
    if (codeId > 0) {
        q1.SetSQL("update TBL_VAT_CODES set DESCRIPTION = :DSC, RATE = :R, VALID_FROM = :D1,\r\n"
                  " VALID_TO = :D2, IS_ACTIVE = 'Y' where VAT_ID = :ID");
    } else {
        q1.Close();
        q1.SetSQL("select next value for GEN_VAT from rdb$database");
        q1.Open();
        codeId = q1.FieldInt(0);
        q1.Close();
        q1.SetSQL("insert into TBL_VAT_CODES (VAT_ID, DESCRIPTION, RATE, VALID_FROM, VALID_TO, IS_ACTIVE, VAT_TYPE)\r\n"
                  " values (:ID, :DSC, :R, :D1, :D2, 'Y', 5)");
    }
    q1.SetParamInt("ID", codeId);
    q1.SetParamText("DSC", "12.5% HOSPITALITY");
    q1.SetParamFloat("R", 12.5);
    q1.SetParamText("D1", "2021-10-01");
    q1.SetParamText("D2", "2022-03-31");
    q1.ExecSQL();
    conx.CommitRetaining();
    return static_cast<int>(codeId);
}

int LookupFivePercentId(Query& q1)
{
    q1.Close();
    q1.SetSQL("select VAT_ID from TBL_VAT_CODES where VAT_TYPE = 3 order by IS_ACTIVE desc");
    q1.Open();
    const int id = static_cast<int>(q1.FieldInt(0));
    q1.Close();
    return id;
}
