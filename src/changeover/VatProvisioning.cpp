/*
 * Finds the VAT code a plan moves to, creates or refreshes it in TBL_VAT_CODES, and looks up the
 * first code of a type. All three functions work through the caller's one Query, so each replaces
 * whatever result was open on it. An id of 0 stands for no row, which is why a positive id chooses
 * the update and otherwise a new row is inserted.
 */
#include "VatProvisioning.h"

#include "TextHelpers.h"

// The type and the active flag are numbers and flags of the plan, never its text, so they are
// written into the statements as the program always wrote them; text goes in as parameters.
int FindCodeToRefresh(Query& q1, const NewVatCode& code)
{
    q1.Close();
    q1.SetSQL("select VAT_ID from TBL_VAT_CODES where VAT_TYPE = " + IntToText(code.type) +
              " and :D1 between VALID_FROM and VALID_TO");
    q1.SetParamText(0, DateText(code.validFrom));
    q1.Open();
    return static_cast<int>(q1.FieldInt(0));
}

int ProvisionVatCode(Connection& conx, Query& q1, const NewVatCode& code)
{
    const std::string active = code.active ? "'Y'" : "'N'";
    auto codeId = static_cast<std::int64_t>(FindCodeToRefresh(q1, code));
    if (codeId > 0) {
        q1.SetSQL("update TBL_VAT_CODES set DESCRIPTION = :DSC, RATE = :R, VALID_FROM = :D1,\r\n"
                  " VALID_TO = :D2, IS_ACTIVE = " + active + " where VAT_ID = :ID");
    } else {
        q1.Close();
        q1.SetSQL("select next value for GEN_VAT from rdb$database");
        q1.Open();
        // The id is drawn from the sequence before the insert, so it can be bound as :ID and
        // returned without reading the new row back.
        codeId = q1.FieldInt(0);
        q1.Close();
        q1.SetSQL("insert into TBL_VAT_CODES (VAT_ID, DESCRIPTION, RATE, VALID_FROM, VALID_TO, IS_ACTIVE, VAT_TYPE)\r\n"
                  " values (:ID, :DSC, :R, :D1, :D2, " + active + ", " + IntToText(code.type) + ")");
    }
    // Both statements carry the same five markers, so one set of bindings by name serves either,
    // although the markers come in a different order.
    q1.SetParamInt("ID", codeId);
    q1.SetParamText("DSC", code.description);
    q1.SetParamFloat("R", code.rate);
    q1.SetParamText("D1", DateText(code.validFrom));
    q1.SetParamText("D2", DateText(code.validTo));
    q1.ExecSQL();
    conx.CommitRetaining();
    return static_cast<int>(codeId);
}

int LookupFirstOfType(Query& q1, int type)
{
    q1.Close();
    // 'Y' sorts after 'N', so descending order puts the active codes in front of the inactive
    // ones.
    q1.SetSQL("select VAT_ID from TBL_VAT_CODES where VAT_TYPE = " + IntToText(type) + " order by IS_ACTIVE desc");
    q1.Open();
    const int id = static_cast<int>(q1.FieldInt(0));
    q1.Close();
    return id;
}
