#include "RowChanges.h"

#include "TextHelpers.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Whole lists of rows go in one statement: an execute block reads the ids from a text and works row
// by row inside the database, so a run makes a few hundred round trips however many rows it moves.
// ("where <key> in (...)" changes the same rows, but Firebird 3 checks such a list element by
// element for every row it finds, and a list long enough to save round trips costs more in the
// database than it saves.) The text is in no character set, so that finding a comma and cutting
// out an id count bytes and not letters.
constexpr std::size_t IdListBytes = 8000;

// An execute block that runs `body` for every id of its first parameter, the id in the output ID.
// `parameters` continue its header; `returns` begins with ID.
std::string EachIdBlock(const std::string& parameters, const std::string& returns, const std::string& body)
{
    return "execute block (IDS varchar(" + std::to_string(IdListBytes) + ") character set NONE = ?" + parameters + ")\r\n" +
           (returns.empty() ? std::string() : "returns (" + returns + ")\r\n") +
           "as\r\n"
           "  declare START_AT integer = 1;\r\n"
           "  declare COMMA_AT integer;\r\n"
           "begin\r\n"
           "  while (START_AT <= char_length(IDS)) do\r\n"
           "  begin\r\n"
           "    COMMA_AT = position(',', IDS, START_AT);\r\n"
           "    if (COMMA_AT = 0) then\r\n"
           "      COMMA_AT = char_length(IDS) + 1;\r\n"
           "    ID = substring(IDS from START_AT for COMMA_AT - START_AT);\r\n" +
           body +
           "    START_AT = COMMA_AT + 1;\r\n"
           "  end\r\n"
           "end";
}

// Runs the block once per list of ids that fits its text, in id order: close to the order rows lie
// in the database, so that once a table outgrows the engine's page cache the same pages are not
// read and written again and again. `bind` sets the parameters after the list; `row` takes each
// row the block returns. A held row leaves as RowsHeld with the ids of the list that met it.
void ForIdLists(Query& q1, int level, const std::string& block, std::vector<std::int64_t> ids,
                const std::function<void()>& bind, const std::function<void()>& row,
                const std::function<void(std::size_t done)>& listDone = {})
{
    std::sort(ids.begin(), ids.end());
    std::string list;
    std::vector<std::int64_t> inList;
    std::size_t done = 0;
    auto run = [&] {
        try {
            q1.Close();
            q1.SetBlockSQL(block);
            q1.SetParamText(0, list);
            bind();
            if (row) {
                for (q1.Open(); !q1.Eof(); q1.Next())
                    row();
            } else {
                q1.ExecSQL();
            }
            q1.Close();
        } catch (const DatabaseError& error) {
            if (error.WhatIsInUse() == DatabaseError::InUse::No)
                throw;
            throw RowsHeld(error, level, inList);
        }
        list.clear();
        done += inList.size();
        inList.clear();
        if (listDone)
            listDone(done);
    };
    for (const std::int64_t id : ids) {
        const std::string text = std::to_string(id);
        if (!list.empty() && list.size() + 1 + text.size() > IdListBytes)
            run();
        if (!list.empty())
            list += ',';
        list += text;
        inList.push_back(id);
    }
    if (!list.empty())
        run();
}

std::string ColumnType(const char* table, const char* column)
{
    return std::string("type of column ") + table + "." + column;
}

void SetCode(Query& q1, int index, const std::string& code)
{
    if (!code.empty()) // else NULL
        q1.SetParamInt(index, TextToInt(code, 0));
}

// Rows that move only from one code, in a table without a purchase code (the products): one
// update per row, and a row back only for those it left alone, so that moving hundreds of
// thousands of products sends back only the few that someone changed.
std::string StillOnBlock(const RowLevel& t, const RowCodes& from)
{
    const std::string still = from.sales.empty() ? std::string(t.salesColumn) + " is null"
                                                 : std::string(t.salesColumn) + " = :FROM_CODE";
    return EachIdBlock(", TO_CODE integer = ?, FROM_CODE integer = ?",
                       "ID " + ColumnType(t.table, t.idColumn) + ", CODE " + ColumnType(t.table, t.salesColumn) +
                           ", FOUND smallint",
                       std::string("    update ") + t.table + " set " + t.salesColumn + " = :TO_CODE where " + t.idColumn +
                           " = :ID and " + still + ";\r\n"
                           "    if (row_count = 0) then\r\n"
                           "    begin\r\n"
                           "      CODE = null;\r\n"
                           "      FOUND = 0;\r\n"
                           "      for select " + t.salesColumn + " from " + t.table + " where " + t.idColumn +
                           " = :ID into :CODE do\r\n"
                           "        FOUND = 1;\r\n"
                           "      suspend;\r\n"
                           "    end\r\n");
}

// Every other change: each row locked as it is read, its codes handed back, and moved when it may.
std::string LockedRowBlock(const RowLevel& t, bool onlyFrom)
{
    const bool purchase = t.purchaseColumn != nullptr;
    const std::string columns =
        std::string("DESCRIPTION, ") + t.salesColumn + (purchase ? std::string(", ") + t.purchaseColumn : std::string());
    const std::string into = purchase ? ":DESCRIPTION, :OLD_SALES, :OLD_PURCHASE" : ":DESCRIPTION, :OLD_SALES";
    std::string condition;
    if (onlyFrom)
        condition = std::string("OLD_SALES is not distinct from :FROM_SALES") +
                    (purchase ? " and OLD_PURCHASE is not distinct from :FROM_PURCHASE" : "");
    const std::string set = std::string(t.salesColumn) + " = :TO_SALES" +
                            (purchase ? std::string(", ") + t.purchaseColumn + " = :TO_PURCHASE" : std::string());
    return EachIdBlock(
        ", TO_SALES integer = ?, TO_PURCHASE integer = ?, FROM_SALES integer = ?, FROM_PURCHASE integer = ?",
        "ID " + ColumnType(t.table, t.idColumn) + ", DESCRIPTION " + ColumnType(t.table, "DESCRIPTION") + ", OLD_SALES " +
            ColumnType(t.table, t.salesColumn) + ", OLD_PURCHASE " +
            (purchase ? ColumnType(t.table, t.purchaseColumn) : std::string("integer")) + ", MOVED smallint",
        "    for select " + columns + " from " + t.table + " where " + t.idColumn + " = :ID with lock\r\n"
        "      into " + into + " as cursor ROW_NOW do\r\n"
        "    begin\r\n"
        "      MOVED = 0;\r\n" +
        (condition.empty() ? std::string() : "      if (" + condition + ") then\r\n") +
        "      begin\r\n"
        "        update " + t.table + " set " + set + " where current of ROW_NOW;\r\n"
        "        MOVED = 1;\r\n"
        "      end\r\n"
        "      suspend;\r\n"
        "    end\r\n");
}

// Changes that one statement makes: same level, same target, same condition.
struct ChangeGroup {
    int level = 0;
    RowCodes to;
    std::optional<RowCodes> onlyFrom;
    std::vector<std::size_t> members; // indexes into the changes
};

std::string GroupKey(const RowChange& c)
{
    return std::to_string(c.level) + "|" + c.to.sales + "|" + c.to.purchase + "|" +
           (c.onlyFrom ? "from|" + c.onlyFrom->sales + "|" + c.onlyFrom->purchase : std::string("any"));
}

} // namespace

std::vector<RowChangeOutcome> ApplyRowChanges(Query& q1, const std::vector<RowChange>& changes, IProgress& progress)
{
    // Keys begin with the level, so departments go first, level by level, then the products.
    std::map<std::string, ChangeGroup> groups;
    std::int64_t departments = 0;
    std::int64_t products = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ChangeGroup& group = groups[GroupKey(changes[i])];
        group.level = changes[i].level;
        group.to = changes[i].to;
        group.onlyFrom = changes[i].onlyFrom;
        group.members.push_back(i);
        (changes[i].level == ProductLevel ? products : departments) += 1;
    }

    std::vector<RowChangeOutcome> outcomes(changes.size());
    std::int64_t departmentsDone = 0;
    std::int64_t productsDone = 0;
    for (const auto& [key, group] : groups) {
        const RowLevel& t = LevelAt(group.level);
        const bool isProducts = group.level == ProductLevel;
        std::unordered_map<std::int64_t, std::size_t> byId;
        std::vector<std::int64_t> ids;
        for (const std::size_t i : group.members)
            if (byId.emplace(changes[i].id, i).second)
                ids.push_back(changes[i].id);
        const std::int64_t before = isProducts ? productsDone : departmentsDone;
        const auto listDone = [&](std::size_t done) {
            if (isProducts)
                progress.Show("Moving products", before + static_cast<std::int64_t>(done), products, false);
        };
        if (isProducts)
            progress.Show("Moving products", productsDone, products, false);
        else
            progress.Show("Moving departments", departmentsDone, departments, false);

        if (!t.purchaseColumn && group.onlyFrom) {
            for (const std::size_t i : group.members)
                outcomes[i] = {true, true, *group.onlyFrom, std::nullopt};
            ForIdLists(
                q1, group.level, StillOnBlock(t, *group.onlyFrom), ids,
                [&] {
                    SetCode(q1, 1, group.to.sales);
                    SetCode(q1, 2, group.onlyFrom->sales);
                },
                [&] {
                    RowChangeOutcome& o = outcomes[byId.at(q1.FieldInt(0))];
                    o.found = q1.FieldInt(2) == 1;
                    o.moved = false;
                    o.before = {q1.FieldText(1), ""};
                },
                listDone);
        } else {
            ForIdLists(
                q1, group.level, LockedRowBlock(t, group.onlyFrom.has_value()), ids,
                [&] {
                    SetCode(q1, 1, group.to.sales);
                    SetCode(q1, 2, group.to.purchase);
                    if (group.onlyFrom) {
                        SetCode(q1, 3, group.onlyFrom->sales);
                        SetCode(q1, 4, group.onlyFrom->purchase);
                    }
                },
                [&] {
                    RowChangeOutcome& o = outcomes[byId.at(q1.FieldInt(0))];
                    o.found = true;
                    o.moved = q1.FieldInt(4) == 1;
                    o.before = {q1.FieldText(2), t.purchaseColumn ? q1.FieldText(3) : std::string()};
                    o.description = q1.FieldText(1);
                },
                listDone);
        }
        // A row listed twice is changed once; each listing shares that outcome.
        for (const std::size_t i : group.members)
            outcomes[i] = outcomes[byId.at(changes[i].id)];
        (isProducts ? productsDone : departmentsDone) += static_cast<std::int64_t>(group.members.size());
    }
    return outcomes;
}

std::unordered_map<std::int64_t, RowNow> ReadRowsNow(Query& q1, int level, std::vector<std::int64_t> ids, RowLocks locks)
{
    const RowLevel& t = LevelAt(level);
    const bool purchase = t.purchaseColumn != nullptr;
    const std::string block = EachIdBlock(
        "",
        "ID " + ColumnType(t.table, t.idColumn) + ", DESCRIPTION " + ColumnType(t.table, "DESCRIPTION") + ", SALES " +
            ColumnType(t.table, t.salesColumn) + ", PURCHASE " +
            (purchase ? ColumnType(t.table, t.purchaseColumn) : std::string("integer")),
        std::string("    for select DESCRIPTION, ") + t.salesColumn + (purchase ? std::string(", ") + t.purchaseColumn : "") +
            " from " + t.table + " where " + t.idColumn + " = :ID" + (locks == RowLocks::Take ? " with lock" : "") +
            "\r\n      into :DESCRIPTION, :SALES" + (purchase ? ", :PURCHASE" : "") + " do\r\n"
            "      suspend;\r\n");
    std::unordered_map<std::int64_t, RowNow> rows;
    ForIdLists(q1, level, block, std::move(ids), [] {},
               [&] { rows[q1.FieldInt(0)] = {q1.FieldText(1), {q1.FieldText(2), purchase ? q1.FieldText(3) : ""}}; });
    return rows;
}
