#include "TickedRowMoves.h"

#include "SelectionHandling.h"
#include "TextHelpers.h"

#include <algorithm>
#include <functional>

namespace {

constexpr LevelTable Levels[] = {{"TBL_DEPARTMENTS", "DEPT_ID", "VAT_ID", "PURCH_VAT"},
                                 {"TBL_SUB_DEPARTMENTS", "SUB_DEPT", "SALES_VID", "PURCH_VID"},
                                 {"TBL_L3DEPARTMENTS", "L3DID", "SALES_VID", "PURCH_VID"}};

// A few department rows are read in sets of this many markers per statement.
constexpr std::size_t MarkerBatch = 16;

// Whole lists of rows go in one statement: an execute block reads the ids from a text and works row
// by row inside the database, so a run makes a few hundred round trips however many rows it moves.
// ("where <key> in (...)" changes the same rows, but Firebird 3 checks such a list element by
// element for every row it finds, and a list long enough to save round trips costs more in the
// database than it saves.) The text is in no character set, so that finding a comma and cutting
// out an id count bytes and not letters.
constexpr std::size_t IdListBytes = 8000;

int TreeLevel(int level) { return level < 0 ? 0 : level > 2 ? 2 : level; }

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
// row the block returns.
void ForIdLists(Query& q1, const std::string& block, std::vector<std::int64_t> ids, const std::function<void()>& bind,
                const std::function<void()>& row, const std::function<void(std::size_t done)>& listDone = {})
{
    std::sort(ids.begin(), ids.end());
    std::string list;
    std::size_t done = 0;
    std::size_t inList = 0;
    auto run = [&] {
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
        list.clear();
        done += inList;
        inList = 0;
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
        ++inList;
    }
    if (!list.empty())
        run();
}

std::string ColumnType(const char* table, const char* column)
{
    return std::string("type of column ") + table + "." + column;
}

} // namespace

const LevelTable& LevelTableOf(int treeLevel) { return Levels[TreeLevel(treeLevel)]; }

const LevelTable* LevelTableNamed(const std::string& table)
{
    for (const LevelTable& t : Levels)
        if (table == t.table)
            return &t;
    return nullptr;
}

std::string IdMarkers(std::size_t count)
{
    std::string markers;
    for (std::size_t i = 0; i < count; ++i)
        markers += (i ? ", :K" : ":K") + std::to_string(i + 1);
    return markers;
}

std::unordered_map<std::int64_t, DepartmentCodes> ReadDepartmentsLocked(Query& q1, int treeLevel,
                                                                        const std::vector<std::int64_t>& ids, bool lock)
{
    const LevelTable& t = Levels[TreeLevel(treeLevel)];
    std::unordered_map<std::int64_t, DepartmentCodes> rows;
    for (std::size_t first = 0; first < ids.size(); first += MarkerBatch) {
        const std::size_t count = std::min(MarkerBatch, ids.size() - first);
        q1.Close();
        q1.SetSQL(std::string("select ") + t.key + ", DESCRIPTION, " + t.sales + ", " + t.purchase + " from " + t.table +
                  " where " + t.key + " in (" + IdMarkers(count) + ")" + (lock ? " with lock" : ""));
        for (std::size_t i = 0; i < count; ++i)
            q1.SetParamInt(static_cast<int>(i), ids[first + i]);
        for (q1.Open(); !q1.Eof(); q1.Next())
            rows[q1.FieldInt(0)] = {q1.FieldText(1), q1.FieldText(2), q1.FieldText(3)};
        q1.Close();
    }
    return rows;
}

std::unordered_map<std::int64_t, std::string> ReadProductCodes(Query& q1, std::vector<std::int64_t> sids)
{
    const std::string block = EachIdBlock(
        "", "ID " + ColumnType("TBL_PRODUCTS", "SID") + ", CODE " + ColumnType("TBL_PRODUCTS", "VAT_ID"),
        "    for select VAT_ID from TBL_PRODUCTS where SID = :ID into :CODE do\r\n"
        "      suspend;\r\n");
    std::unordered_map<std::int64_t, std::string> codes;
    ForIdLists(q1, block, std::move(sids), [] {}, [&] { codes[q1.FieldInt(0)] = q1.FieldText(1); });
    return codes;
}

std::unordered_map<std::int64_t, DepartmentCodes> MoveDepartments(Query& q1, int treeLevel, std::int64_t newVID,
                                                                  std::vector<std::int64_t> ids)
{
    const LevelTable& t = Levels[TreeLevel(treeLevel)];
    const std::string block = EachIdBlock(
        ", VID integer = ?",
        "ID " + ColumnType(t.table, t.key) + ", DESCRIPTION " + ColumnType(t.table, "DESCRIPTION") + ", OLD_SALES " +
            ColumnType(t.table, t.sales) + ", OLD_PURCHASE " + ColumnType(t.table, t.purchase),
        std::string("    for select DESCRIPTION, ") + t.sales + ", " + t.purchase + " from " + t.table + " where " + t.key +
            " = :ID with lock\r\n"
            "      into :DESCRIPTION, :OLD_SALES, :OLD_PURCHASE as cursor ROW_NOW do\r\n"
            "    begin\r\n"
            "      update " + t.table + " set " + t.sales + " = :VID, " + t.purchase + " = :VID where current of ROW_NOW;\r\n"
            "      suspend;\r\n"
            "    end\r\n");
    std::unordered_map<std::int64_t, DepartmentCodes> before;
    ForIdLists(
        q1, block, std::move(ids), [&] { q1.SetParamInt(1, newVID); },
        [&] { before[q1.FieldInt(0)] = {q1.FieldText(1), q1.FieldText(2), q1.FieldText(3)}; });
    return before;
}

std::vector<ProductNotMoved> MoveProductsStillOn(Query& q1, std::int64_t from, std::int64_t to,
                                                 std::vector<std::int64_t> sids,
                                                 const std::function<void(std::size_t done)>& moved)
{
    const std::string block = EachIdBlock(
        ", TO_CODE integer = ?, FROM_CODE integer = ?",
        "ID " + ColumnType("TBL_PRODUCTS", "SID") + ", CODE " + ColumnType("TBL_PRODUCTS", "VAT_ID") + ", FOUND smallint",
        "    update TBL_PRODUCTS set VAT_ID = :TO_CODE where SID = :ID and VAT_ID = :FROM_CODE;\r\n"
        "    if (row_count = 0) then\r\n"
        "    begin\r\n"
        "      CODE = null;\r\n"
        "      FOUND = 0;\r\n"
        "      for select VAT_ID from TBL_PRODUCTS where SID = :ID into :CODE do\r\n"
        "        FOUND = 1;\r\n"
        "      suspend;\r\n"
        "    end\r\n");
    std::vector<ProductNotMoved> notMoved;
    ForIdLists(
        q1, block, std::move(sids),
        [&] {
            q1.SetParamInt(1, to);
            q1.SetParamInt(2, from);
        },
        [&] { notMoved.push_back({q1.FieldInt(0), q1.FieldInt(2) == 1, q1.FieldText(1)}); }, moved);
    return notMoved;
}

TickedRows MoveTickedRows(Query& q1, const DepartmentTree& tree, const SelectionStore& store, int fivePercentId,
                          int newVID, IProgress& progress)
{
    TickedRows result;
    std::vector<int> tickedNodes;
    std::vector<std::int64_t> tickedIds[3];
    std::unordered_map<std::int64_t, std::string> productDescriptions;
    std::vector<std::int64_t> products;
    for (const int id : tree.TreeOrder()) {
        const TreeNode& node = tree.Node(id);
        if (node.StateIndex == StateTicked) {
            tickedNodes.push_back(id);
            tickedIds[TreeLevel(node.Level)].push_back(node.Data);
        }
        store.ForEachEntry(tree.Key(id), [&](const std::string& ident, const std::string& value) {
            if (!YNToBool(value))
                return;
            const std::int64_t sid = ProductIdOfIdent(ident);
            if (productDescriptions.emplace(sid, DescriptionOfIdent(ident)).second)
                products.push_back(sid);
        });
    }

    // Every ticked node's own row, level by level; the journal lists them in tree order.
    std::unordered_map<std::int64_t, DepartmentCodes> before[3];
    const auto departments = static_cast<std::int64_t>(tickedNodes.size());
    std::int64_t departmentsDone = 0;
    for (int level = 0; level < 3; ++level) {
        result.counts.departments[level] = static_cast<int>(tickedIds[level].size());
        progress.Show("Moving departments", departmentsDone, departments, false);
        if (!tickedIds[level].empty())
            before[level] = MoveDepartments(q1, level, newVID, tickedIds[level]);
        departmentsDone += result.counts.departments[level];
    }
    const std::string newCode = IntToText(newVID);
    for (const int id : tickedNodes) {
        const TreeNode& node = tree.Node(id);
        const int level = TreeLevel(node.Level);
        if (const auto row = before[level].find(node.Data); row != before[level].end())
            result.rows.push_back({Levels[level].table, node.Data, row->second.description, row->second.sales,
                                   row->second.purchase, newCode, JournalRow::JournalMoved});
    }

    // Every ticked product once, however many nodes list it, and only while it is still on 5%.
    std::unordered_map<std::int64_t, ProductNotMoved> leftAlone;
    const auto total = static_cast<std::int64_t>(products.size());
    progress.Show("Moving products", 0, total, false);
    const auto moved = [&](std::size_t done) { progress.Show("Moving products", static_cast<std::int64_t>(done), total, false); };
    for (ProductNotMoved& product : MoveProductsStillOn(q1, fivePercentId, newVID, products, moved))
        leftAlone.emplace(product.sid, std::move(product));
    std::sort(products.begin(), products.end());
    const std::string fivePercent = IntToText(fivePercentId);
    for (const std::int64_t sid : products) {
        JournalRow row{"TBL_PRODUCTS", sid, productDescriptions[sid], fivePercent, "", newCode, JournalRow::JournalMoved};
        if (const auto alone = leftAlone.find(sid); alone != leftAlone.end()) {
            row.oldSales = alone->second.code;
            row.newCode.clear();
            row.action = alone->second.found ? "left alone: no longer on the 5% code"
                                             : "left alone: no longer in the database";
        } else {
            ++result.counts.products;
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}
