#include "RowsInUse.h"

#include "SelectionHandling.h"
#include "TextHelpers.h"
#include "TransactionHolder.h"

#include <algorithm>
#include <cctype>

namespace {

// The tables a run writes, as its update statements name them.
struct RunTable {
    const char* table;
    const char* keyColumn;
    const char* rowName;   // "Department"
    const char* tableName; // "departments table"
    int levelNumber;       // tree level number; 0: products
};

constexpr RunTable RunTables[] = {
    {"TBL_SUB_DEPARTMENTS", "SUB_DEPT", "Sub-department", "sub-departments table", 2},
    {"TBL_L3DEPARTMENTS", "L3DID", "Third-level department", "third-level departments table", 3},
    {"TBL_DEPARTMENTS", "DEPT_ID", "Department", "departments table", 1},
    {"TBL_PRODUCTS", "SID", "Product", "products table", 0},
};

const RunTable* TableOf(const std::string& statement)
{
    const std::string upper = AsciiUpper(statement);
    const auto named = [&](const RunTable& t) {
        const std::string name = t.table;
        for (auto at = upper.find(name); at != std::string::npos; at = upper.find(name, at + 1)) {
            const auto end = at + name.size();
            const bool wordEnds = end == upper.size() || !(std::isalnum(static_cast<unsigned char>(upper[end])) || upper[end] == '_');
            const bool wordStarts = at == 0 || !(std::isalnum(static_cast<unsigned char>(upper[at - 1])) || upper[at - 1] == '_');
            if (wordStarts && wordEnds)
                return true;
        }
        return false;
    };
    const auto found = std::find_if(std::begin(RunTables), std::end(RunTables), named);
    return found == std::end(RunTables) ? nullptr : found;
}

// The key values the statement was given: the department id, or every product id of a batch.
std::vector<std::int64_t> KeysOf(const RunTable& table, const RowInUse& inUse)
{
    std::vector<std::int64_t> keys;
    if (!inUse.idList.empty()) {
        for (int i = 0; i < TokenCount(inUse.idList, ","); ++i)
            if (const std::int64_t id = TextToInt(GetToken(i, inUse.idList, ","), 0); id > 0)
                keys.push_back(id);
        return keys;
    }
    for (const auto& [name, value] : inUse.parameters) {
        const std::string upper = AsciiUpper(name);
        const bool key = table.levelNumber == 0 ? upper.rfind("SID", 0) == 0 : upper == "DID";
        if (key)
            keys.push_back(value);
    }
    return keys;
}

std::string DescriptionOf(const RunTable& table, std::int64_t key, const DepartmentTree& tree, const SelectionStore& store)
{
    if (table.levelNumber > 0) {
        const int node = tree.Find(static_cast<int>(key), table.levelNumber);
        return node < 0 ? std::string() : tree.Node(node).Text;
    }
    std::string description;
    for (int node = 0; node < tree.Count() && description.empty(); ++node)
        store.ForEachEntry(tree.Key(node), [&](const std::string& ident, const std::string&) {
            if (description.empty() && ProductIdOfIdent(ident) == key)
                description = DescriptionOfIdent(ident);
        });
    return description;
}

struct Probed {
    std::int64_t key = 0;
    std::int64_t holder = 0;
    bool tableHeld = false;
};

// Which of several rows is held: each is locked in turn without waiting, in a transaction that is
// rolled back at once. A row that is free by now cannot be told from one that never was held.
std::optional<Probed> ProbeRows(Connection& conx, const RunTable& table, const std::vector<std::int64_t>& keys)
{
    TransactionOptions noWait;
    noWait.lockTimeoutSeconds = 0;
    std::optional<Probed> found;
    Query q(conx);
    conx.StartTransaction(noWait);
    try {
        q.SetSQL(std::string("select ") + table.keyColumn + " from " + table.table + " where " + table.keyColumn +
                 " = :KEY with lock");
        for (const std::int64_t key : keys) {
            try {
                q.SetParamInt("KEY", key);
                q.Open();
                q.Close();
            } catch (const DatabaseError& error) {
                if (error.WhatIsInUse() == DatabaseError::InUse::No)
                    throw;
                found = Probed{key, error.HoldingTransaction(), error.WhatIsInUse() == DatabaseError::InUse::Table};
                break;
            }
        }
    } catch (...) {
        conx.Rollback();
        throw;
    }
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

std::string RowText(const RunTable& table, std::int64_t key, const DepartmentTree& tree, const SelectionStore& store)
{
    const std::string description = DescriptionOf(table, key, tree, store);
    return std::string(table.rowName) + " " + IntToText(key) + (description.empty() ? "" : " \"" + description + "\"");
}

} // namespace

TransactionOptions RunTransactionOptions()
{
    TransactionOptions options;
    options.lockTimeoutSeconds = RunLockTimeoutSeconds;
    return options;
}

std::optional<RowInUse> RowInUseOf(const Query& q1)
{
    try {
        throw;
    } catch (const DatabaseError& error) {
        if (error.WhatIsInUse() == DatabaseError::InUse::No)
            return std::nullopt;
        RowInUse inUse{error.WhatIsInUse(), error.HoldingTransaction(), q1.SQL(), {}, {}};
        for (int i = 0; i < q1.ParamCount(); ++i)
            inUse.parameters.emplace_back(q1.ParamName(i), q1.ParamInt(i));
        // The statements that move rows by a list of ids take the list as their first parameter.
        if (q1.ParamCount() > 0)
            inUse.idList = q1.ParamText(0);
        return inUse;
    } catch (...) {
        return std::nullopt;
    }
}

std::string DescribeRowInUse(Connection& conx, const DepartmentTree& tree, const SelectionStore& store, const RowInUse& inUse)
{
    const RunTable* table = TableOf(inUse.statement);
    if (!table)
        return "A row this changeover must change is being changed by another program right now" +
               HolderPart(conx, inUse.holder) + ".";
    try {
        if (inUse.what == DatabaseError::InUse::Table)
            return std::string("The whole ") + table->tableName + " is reserved by another program right now" +
                   " (the database does not say which program).";
        std::vector<std::int64_t> keys = KeysOf(*table, inUse);
        std::int64_t holder = inUse.holder;
        if (keys.size() > 1) {
            if (const auto probed = ProbeRows(conx, *table, keys)) {
                if (probed->tableHeld)
                    return std::string("The whole ") + table->tableName + " is reserved by another program right now" +
                           " (the database does not say which program).";
                keys = {probed->key};
                holder = probed->holder ? probed->holder : holder;
            }
        }
        if (keys.size() == 1)
            return RowText(*table, keys[0], tree, store) + " is being changed by another program right now" +
                   HolderPart(conx, holder) + ".";
        std::string list;
        for (const std::int64_t key : keys)
            list += "\r\n" + RowText(*table, key, tree, store);
        return std::string("One of these rows is being changed by another program right now") + HolderPart(conx, holder) +
               ":" + list;
    } catch (...) {
        return std::string("A row of the ") + table->tableName + " is being changed by another program right now.";
    }
}

std::string RowInUseMessage(const std::string& description)
{
    return description +
           "\r\n\r\nNo department or product was changed, and your ticks are kept.\r\n"
           "Press Proceed to try again once that program has saved or undone its change.";
}
