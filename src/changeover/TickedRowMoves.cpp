#include "TickedRowMoves.h"

#include "SelectionHandling.h"
#include "TextHelpers.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr LevelTable Levels[] = {{"TBL_DEPARTMENTS", "DEPT_ID", "VAT_ID", "PURCH_VAT"},
                                 {"TBL_SUB_DEPARTMENTS", "SUB_DEPT", "SALES_VID", "PURCH_VID"},
                                 {"TBL_L3DEPARTMENTS", "L3DID", "SALES_VID", "PURCH_VID"}};

// Ids travel in sets of this many markers per statement.
constexpr std::size_t BatchSize = 16;

const char* DepartmentUpdate(int level)
{
    switch (level) {
    case 0:
        return "update TBL_DEPARTMENTS set VAT_ID = :VID1, PURCH_VAT = :VID2\r\n where DEPT_ID = :DID";
    case 1:
        return "update TBL_SUB_DEPARTMENTS set SALES_VID = :VID, PURCH_VID = :VID2\r\n where SUB_DEPT = :DID";
    default:
        return "update TBL_L3DEPARTMENTS set SALES_VID = :VID1, PURCH_VID = :VID2\r\n where L3DID = :DID";
    }
}

int TreeLevel(int level) { return level < 0 ? 0 : level > 2 ? 2 : level; }

// Runs `each` over the ids in sets of at most BatchSize, with the statement for that many ids.
template <typename Each>
void InBatches(const std::vector<std::int64_t>& ids, Each each)
{
    for (std::size_t first = 0; first < ids.size(); first += BatchSize) {
        const std::size_t count = std::min(BatchSize, ids.size() - first);
        each(std::vector<std::int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                       ids.begin() + static_cast<std::ptrdiff_t>(first + count)));
    }
}

void SetIds(Query& q1, int firstMarker, const std::vector<std::int64_t>& ids)
{
    for (std::size_t i = 0; i < ids.size(); ++i)
        q1.SetParamInt(firstMarker + static_cast<int>(i), ids[i]);
}

} // namespace

std::unordered_map<std::int64_t, DepartmentCodes> ReadDepartmentsLocked(Query& q1, int treeLevel,
                                                                        const std::vector<std::int64_t>& ids, bool lock)
{
    const LevelTable& t = Levels[TreeLevel(treeLevel)];
    std::unordered_map<std::int64_t, DepartmentCodes> rows;
    InBatches(ids, [&](const std::vector<std::int64_t>& batch) {
        q1.Close();
        q1.SetSQL(std::string("select ") + t.key + ", DESCRIPTION, " + t.sales + ", " + t.purchase + " from " + t.table +
                  " where " + t.key + " in (" + IdMarkers(batch.size()) + ")" + (lock ? " with lock" : ""));
        SetIds(q1, 0, batch);
        for (q1.Open(); !q1.Eof(); q1.Next())
            rows[q1.FieldInt(0)] = {q1.FieldText(1), q1.FieldText(2), q1.FieldText(3)};
        q1.Close();
    });
    return rows;
}

std::unordered_map<std::int64_t, std::string> ReadProductCodes(Query& q1, const std::vector<std::int64_t>& sids)
{
    std::unordered_map<std::int64_t, std::string> codes;
    InBatches(sids, [&](const std::vector<std::int64_t>& batch) {
        q1.Close();
        q1.SetSQL("select SID, VAT_ID from TBL_PRODUCTS where SID in (" + IdMarkers(batch.size()) + ")");
        SetIds(q1, 0, batch);
        for (q1.Open(); !q1.Eof(); q1.Next())
            codes[q1.FieldInt(0)] = q1.FieldText(1);
        q1.Close();
    });
    return codes;
}

// Products go in SID order, close to the order they lie in the database: in tree order the same
// pages are read and written again and again once the table outgrows the engine's page cache.
void MoveProductCodes(Query& q1, std::int64_t from, std::int64_t to, const std::vector<std::int64_t>& sids)
{
    InBatches(sids, [&](const std::vector<std::int64_t>& batch) {
        q1.Close();
        q1.SetSQL("update TBL_PRODUCTS set VAT_ID = :VID where VAT_ID = :OLD and SID in (" + IdMarkers(batch.size()) + ")");
        q1.SetParamInt(0, to);
        q1.SetParamInt(1, from);
        SetIds(q1, 2, batch);
        q1.ExecSQL();
        if (q1.RowsAffected() != static_cast<std::int64_t>(batch.size()))
            throw DatabaseError("A product changed while its VAT code was being changed: another program changed it "
                                "at the same moment.");
        q1.Close();
    });
}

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

TickedRows MoveTickedRows(Query& q1, const DepartmentTree& tree, const SelectionStore& store,
                          int fivePercentId, int newVID)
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

    std::unordered_map<std::int64_t, DepartmentCodes> before[3];
    for (int level = 0; level < 3; ++level)
        if (!tickedIds[level].empty())
            before[level] = ReadDepartmentsLocked(q1, level, tickedIds[level]);
    const std::string newCode = IntToText(newVID);
    for (const int id : tickedNodes) {
        const TreeNode& node = tree.Node(id);
        const int level = TreeLevel(node.Level);
        q1.Close();
        q1.SetSQL(DepartmentUpdate(node.Level));
        q1.SetParamInt(0, newVID);
        q1.SetParamInt(1, newVID);
        q1.SetParamInt(2, node.Data);
        q1.ExecSQL();
        q1.Close();
        ++result.counts.departments[level];
        if (const auto row = before[level].find(node.Data); row != before[level].end())
            result.rows.push_back({Levels[level].table, node.Data, row->second.description, row->second.sales,
                                   row->second.purchase, newCode, JournalRow::JournalMoved});
    }

    std::sort(products.begin(), products.end());
    const auto codes = ReadProductCodes(q1, products);
    const std::string fivePercent = IntToText(fivePercentId);
    std::vector<std::int64_t> onFivePercent;
    std::vector<JournalRow> productRows;
    for (const std::int64_t sid : products) {
        const auto code = codes.find(sid);
        JournalRow row{"TBL_PRODUCTS", sid, productDescriptions[sid], code == codes.end() ? "" : code->second, "", "", ""};
        if (code == codes.end()) {
            row.action = "left alone: no longer in the database";
        } else if (code->second != fivePercent) {
            row.action = "left alone: no longer on the 5% code";
        } else {
            row.newCode = newCode;
            row.action = JournalRow::JournalMoved;
            onFivePercent.push_back(sid);
        }
        productRows.push_back(std::move(row));
    }
    MoveProductCodes(q1, fivePercentId, newVID, onFivePercent);
    result.counts.products = static_cast<int>(onFivePercent.size());
    result.rows.insert(result.rows.end(), std::make_move_iterator(productRows.begin()),
                       std::make_move_iterator(productRows.end()));
    return result;
}
