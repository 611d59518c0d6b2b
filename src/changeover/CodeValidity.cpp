/*
 * Ends a VAT code's validity for a run and puts the old date back for an undo. Both directions
 * read the row with a lock before writing, and return a journal row; the one made by
 * EndCodeValidity is what RestoreCodeValidity later works from.
 */
#include "CodeValidity.h"

namespace {

constexpr const char* CodeTable = "TBL_VAT_CODES";

// The code's description and "valid to" as text ("" for none); nothing when the code is gone.
std::optional<std::pair<std::string, std::string>> ReadValidTo(Query& q1, std::int64_t codeId)
{
    q1.Close();
    q1.SetSQL("select DESCRIPTION, VALID_TO from TBL_VAT_CODES where VAT_ID = :ID with lock");
    q1.SetParamInt(0, codeId);
    q1.Open();
    std::optional<std::pair<std::string, std::string>> row;
    if (!q1.Eof())
        row.emplace(q1.FieldText(0), q1.FieldText(1));
    q1.Close();
    return row;
}

void SetValidTo(Query& q1, std::int64_t codeId, const std::string& validTo)
{
    q1.Close();
    q1.SetSQL("update TBL_VAT_CODES set VALID_TO = :D2 where VAT_ID = :ID");
    // An empty date stands for no end, so it is not passed as text.
    if (!validTo.empty())
        q1.SetParamText(0, validTo);
    q1.SetParamInt(1, codeId);
    q1.ExecSQL();
    q1.Close();
}

} // namespace

std::optional<JournalRow> EndCodeValidity(Query& q1, std::int64_t codeId, const std::string& lastDay)
{
    // With a last day of 2022-03-31, a code valid to 2099-12-31 or without an end is changed; one
    // that ended on 2021-12-31 keeps its date and gives no journal row.
    const auto now = ReadValidTo(q1, codeId);
    // Dates as the database gives them ("2099-12-31") compare as text.
    if (!now || (!now->second.empty() && now->second <= lastDay))
        return std::nullopt;
    SetValidTo(q1, codeId, lastDay);
    return JournalRow{CodeTable, codeId, now->first, now->second, "", lastDay, JournalRow::ValidityEnded};
}

JournalRow RestoreCodeValidity(Query& q1, const JournalRow& ended)
{
    // Filled in for success with the two dates swapped; the branches below correct it when nothing
    // is restored.
    JournalRow row{CodeTable, ended.id, ended.description, ended.codeAfter, "", ended.salesBefore, "validity restored"};
    const auto now = ReadValidTo(q1, ended.id);
    if (!now) {
        row.codeAfter.clear();
        row.action = "left alone: no longer in the database";
    } else if (now->second != ended.codeAfter) {
        // A date other than the one the run wrote is someone's later edit, so it is kept and
        // journalled.
        row.salesBefore = now->second;
        row.codeAfter.clear();
        row.action = "left alone: changed since, now valid to " + (now->second.empty() ? std::string("no end") : now->second);
    } else {
        SetValidTo(q1, ended.id, ended.salesBefore);
    }
    return row;
}
