#include "SelectionMatch.h"

#include "TextHelpers.h"
#include "TickedRowMoves.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace {

// Ids go into one statement in sets of this many markers.
constexpr std::size_t IdsPerStatement = 64;

struct TableOfLevel {
    const char* table;
    const char* key;
    const char* sales;
    const char* purchase;
};

TableOfLevel TableOf(int level)
{
    if (level == SelectionProductLevel)
        return {"TBL_PRODUCTS", "SID", "VAT_ID", "VAT_ID"};
    const LevelTable& t = LevelTableOf(level);
    return {t.table, t.key, t.sales, t.purchase};
}

struct RowHere {
    std::string description;
    bool onNewCode = false; // sales and purchase codes both
};

// The rows of one level among `ids` that the site has.
std::unordered_map<std::int64_t, RowHere> ReadRows(Query& q1, int level, const std::vector<std::int64_t>& ids, int newVID)
{
    std::unordered_map<std::int64_t, RowHere> found;
    const TableOfLevel t = TableOf(level);
    for (std::size_t from = 0; from < ids.size(); from += IdsPerStatement) {
        const std::size_t count = std::min(IdsPerStatement, ids.size() - from);
        q1.Close();
        q1.SetSQL(std::string("select ") + t.key + ", DESCRIPTION, " + t.sales + ", " + t.purchase + " from " + t.table +
                  " where " + t.key + " in (" + IdMarkers(count) + ")");
        for (std::size_t k = 0; k < count; ++k)
            q1.SetParamInt(static_cast<int>(k), ids[from + k]);
        for (q1.Open(); !q1.Eof(); q1.Next())
            found[q1.FieldInt(0)] = {q1.FieldText(1), newVID > 0 && !q1.FieldText(2).empty() &&
                                                          q1.FieldInt(2) == newVID && !q1.FieldText(3).empty() &&
                                                          q1.FieldInt(3) == newVID};
        q1.Close();
    }
    return found;
}

// Every product the store lists, by id, with its ident.
std::unordered_map<std::int64_t, std::string> ListedProducts(const SelectionStore& store)
{
    std::unordered_map<std::int64_t, std::string> listed;
    TStringList sections;
    store.ReadSections(sections);
    for (int s = 0; s < sections.Count(); ++s)
        store.ForEachEntry(sections[s], [&](const std::string& ident, const std::string&) {
            const std::size_t underscore = ident.find('_');
            listed.emplace(TextToInt(ident.substr(0, underscore), 0), ident);
        });
    return listed;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

// The tree's node of a department row; -1 when the tree does not offer it.
int NodeOf(const DepartmentTree& tree, const SelectionRow& row)
{
    return row.id > 99999 ? -1 : tree.Find(static_cast<int>(row.id), row.level + 1);
}

} // namespace

SelectionMatch MatchSelection(Connection& conx, Query& q1, const DepartmentTree& tree, const SelectionStore& store,
                              const SelectionFile& file, int newVID)
{
    SelectionMatch match;
    match.skipped = file.skipped;

    std::map<int, std::vector<std::int64_t>> idsByLevel;
    for (const SelectionRow& row : file.rows)
        idsByLevel[row.level].push_back(row.id);
    std::map<int, std::unordered_map<std::int64_t, RowHere>> rowsHere;
    conx.StartTransaction(true);
    try {
        for (const auto& [level, ids] : idsByLevel)
            rowsHere[level] = ReadRows(q1, level, ids, newVID);
        conx.Commit();
    } catch (...) {
        q1.Close();
        conx.Rollback();
        throw;
    }
    const auto listed = ListedProducts(store);

    for (const SelectionRow& row : file.rows) {
        const std::string name = std::string(SelectionLevelName(row.level));
        const auto& here = rowsHere[row.level];
        const auto found = here.find(row.id);
        std::string reason;
        if (found == here.end())
            reason = "this site has no " + Lowered(name) + " " + IntToText(row.id);
        else if (found->second.description != row.description)
            reason = "its description here is " + Quoted(found->second.description);
        else if (row.level != SelectionProductLevel && found->second.onNewCode)
            reason = "already on the new code";
        else if (row.level == SelectionProductLevel ? !listed.contains(row.id) : NodeOf(tree, row) < 0)
            reason = "not on the 5% code here";
        if (reason.empty())
            match.taken.push_back(row);
        else
            match.skipped.push_back({row, reason});
    }
    std::stable_sort(match.skipped.begin(), match.skipped.end(),
                     [](const SkippedRow& a, const SkippedRow& b) { return a.row.line < b.row.line; });
    return match;
}

void TickSelection(DepartmentTree& tree, SelectionStore& store, const SelectionMatch& match)
{
    const auto listed = ListedProducts(store);
    TStringList sections;
    store.ReadSections(sections);
    for (const SelectionRow& row : match.taken) {
        if (row.level == SelectionProductLevel) {
            if (const auto ident = listed.find(row.id); ident != listed.end())
                store.writeToAllSections(ident->second, sections, "Y");
        } else if (const int node = NodeOf(tree, row); node >= 0) {
            tree.SetStateIndex(node, StateTicked);
        }
    }
}
