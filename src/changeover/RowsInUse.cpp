/*
 * Turns a held-row failure into a sentence an operator can act on. A failure that carries a level
 * and ids is narrowed down by trying to lock the rows one at a time in a short transaction of its
 * own, and the transaction holding the row is then looked up and put into words. The probe starts
 * that transaction on the connection it is given, so the failed change must be rolled back first.
 */
#include "RowsInUse.h"

#include "DepartmentLevels.h"
#include "RowChanges.h"
#include "TextHelpers.h"
#include "TransactionHolder.h"

#include <optional>

namespace {

// The first row that refused its lock. A `holder` of 0 is treated as unknown.
struct Probed {
    std::int64_t id = 0;
    std::int64_t holder = 0;
    bool tableHeld = false;
};

// Which of several rows is held: each is locked in turn without waiting, in a transaction that is
// rolled back at once. A row that is free by now cannot be told from one that never was held.
std::optional<Probed> ProbeRows(Connection& conx, const RowLevel& level, const std::vector<std::int64_t>& ids)
{
    TransactionOptions noWait;
    noWait.lockTimeoutSeconds = 0;
    std::optional<Probed> found;
    Query q(conx);
    conx.StartTransaction(noWait);
    try {
        q.SetSQL(std::string("select ") + level.idColumn + " from " + level.table + " where " + level.idColumn +
                 " = :KEY with lock");
        for (const std::int64_t id : ids) {
            try {
                q.SetParamInt("KEY", id);
                q.Open();
                q.Close();
            } catch (const DatabaseError& error) {
                // Only a lock conflict answers the question. Another error leaves through the
                // outer handler, which rolls back, and DescribeRowInUse then falls back to its
                // general sentence.
                if (error.WhatIsInUse() == DatabaseError::InUse::No)
                    throw;
                found = Probed{id, error.HoldingTransaction(), error.WhatIsInUse() == DatabaseError::InUse::Table};
                break;
            }
        }
    } catch (...) {
        conx.Rollback();
        throw;
    }
    // Also gives up the locks taken on the free rows that came before the held one.
    conx.Rollback();
    return found;
}

std::string HolderPart(Connection& conx, std::int64_t transaction)
{
    const auto holder = FindTransactionHolder(conx, transaction);
    if (!holder)
        return " (the database does not say which program)";
    if (!holder->changeoverRun.empty())
        return ":\r\na changeover run from " + holder->changeoverRun;
    return ":\r\n" + HolderText(*holder);
}

std::string RowText(int level, std::int64_t id, const RowDescriptions& descriptions)
{
    // The callback may be an empty std::function, and calling one would throw, so it is tested
    // first.
    const std::string description = descriptions ? descriptions(level, id) : std::string();
    return std::string(LevelAt(level).rowName) + " " + IntToText(id) + (description.empty() ? "" : " \"" + description + "\"");
}

std::string TableReserved(const RowLevel& level)
{
    return std::string("The whole ") + level.tableName + " is reserved by another program right now" +
           " (the database does not say which program).";
}

} // namespace

std::string DescribeRowInUse(Connection& conx, const DatabaseError& failure, const RowDescriptions& descriptions)
{
    const auto* held = dynamic_cast<const RowsHeld*>(&failure);
    if (!held)
        return "A row this changeover must change is being changed by another program right now" +
               HolderPart(conx, failure.HoldingTransaction()) + ".";
    const RowLevel& level = LevelAt(held->Level());
    try {
        if (failure.WhatIsInUse() == DatabaseError::InUse::Table)
            return TableReserved(level);
        std::vector<std::int64_t> ids = held->Ids();
        std::int64_t holder = failure.HoldingTransaction();
        // A single id is already the answer. With several, a successful probe cuts `ids` to one;
        // otherwise the list stays whole and is written out below.
        if (ids.size() > 1) {
            if (const auto probed = ProbeRows(conx, level, ids)) {
                if (probed->tableHeld)
                    return TableReserved(level);
                ids = {probed->id};
                // The probe met the holder most recently, so its answer wins; 0 falls back to the
                // transaction the original failure named.
                holder = probed->holder ? probed->holder : holder;
            }
        }
        if (ids.size() == 1)
            return RowText(held->Level(), ids[0], descriptions) + " is being changed by another program right now" +
                   HolderPart(conx, holder) + ".";
        std::string list;
        // With 13 ids the first ten are named and the line after them says "and 3 more".
        for (std::size_t i = 0; i < ids.size() && i < HeldRowsNamed; ++i)
            list += "\r\n" + RowText(held->Level(), ids[i], descriptions);
        if (ids.size() > HeldRowsNamed)
            list += "\r\nand " + IntToText(static_cast<std::int64_t>(ids.size() - HeldRowsNamed)) + " more";
        return std::string("One of these rows is being changed by another program right now") + HolderPart(conx, holder) +
               ":" + list;
    } catch (...) {
        // Needs nothing but `level`, resolved before the try, so it still works when the probe,
        // the holder lookup or the descriptions callback throws.
        return std::string("A row of the ") + level.tableName + " is being changed by another program right now.";
    }
}

std::string RowInUseMessage(const std::string& description, const std::string& advice) { return description + advice; }
