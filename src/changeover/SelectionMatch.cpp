/*
 * Compares a selection file with what this site holds and ticks what fits. MatchSelection reads
 * the current rows from the database, checks each file row against them and against the tree and
 * store, and divides the rows into taken and skipped with a reason. It ticks nothing itself:
 * TickSelection does that afterwards from the taken rows, looking them up in the same way.
 */
#include "SelectionMatch.h"

#include "RowChanges.h"
#include "TextHelpers.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace {

// A `newVID` of 0 or less matches no code, so no row then counts as already moved.
bool OnCode(const std::string& code, int newVID) { return newVID > 0 && code == IntToText(newVID); }

// Every product the store lists, by id, with its ident.
std::unordered_map<std::int64_t, std::string> ListedProducts(const SelectionStore& store)
{
    std::unordered_map<std::int64_t, std::string> listed;
    TStringList sections;
    store.ReadSections(sections);
    for (int s = 0; s < sections.Count(); ++s)
        store.ForEachEntry(sections[s], [&](const std::string& ident, const std::string&) {
            const std::size_t underscore = ident.find('_');
            // A product listed in several sections keeps the first ident met, since emplace does
            // not replace an entry.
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
    // The bound comes before the cast, so a large id cannot be cut down to an int that belongs to
    // another node. Tree levels are one higher than row levels: a row of level 0 is looked up at
    // 1.
    return row.id > 99999 ? -1 : tree.Find(static_cast<int>(row.id), row.level + 1);
}

} // namespace

SelectionMatch MatchSelection(Connection& conx, Query& q1, const DepartmentTree& tree, const SelectionStore& store,
                              const SelectionFile& file, int newVID, const std::string& sourceLabel)
{
    SelectionMatch match;
    match.skipped = file.skipped;

    // Grouped so that each level is read with a single ReadRowsNow call.
    std::map<int, std::vector<std::int64_t>> idsByLevel;
    for (const SelectionRow& row : file.rows)
        idsByLevel[row.level].push_back(row.id);
    std::map<int, std::unordered_map<std::int64_t, RowNow>> rowsHere;
    conx.StartTransaction(true);
    try {
        for (const auto& [level, ids] : idsByLevel)
            rowsHere[level] = ReadRowsNow(q1, level, ids, RowLocks::Leave);
        conx.Commit();
    } catch (...) {
        // The query is closed and the transaction ended before the error travels on, so the
        // connection is not left inside it.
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
        // The first reason that applies is the one reported. The description must match exactly,
        // since the same id may stand for something else at this site. A department counts as done
        // only when both its codes are the new one; with just one of them there, it can still be
        // taken.
        if (found == here.end())
            reason = "this site has no " + Lowered(name) + " " + IntToText(row.id);
        else if (found->second.description != row.description)
            reason = "its description here is " + Quoted(found->second.description);
        else if (row.level != ProductLevel && OnCode(found->second.codes.sales, newVID) &&
                 OnCode(found->second.codes.purchase, newVID))
            reason = "already on the new code";
        else if (row.level == ProductLevel ? !listed.contains(row.id) : NodeOf(tree, row) < 0)
            reason = "not on the " + sourceLabel + " code here";
        if (reason.empty())
            match.taken.push_back(row);
        else
            match.skipped.push_back({row, reason});
    }
    // Rows the file reader skipped come first in the list, so they are merged with the new ones by
    // line.
    std::stable_sort(match.skipped.begin(), match.skipped.end(),
                     [](const SkippedRow& a, const SkippedRow& b) { return a.row.line < b.row.line; });
    return match;
}

// Ticks exactly the rows taken: unlike ToggleNodeTick, a department does not bring its descendants
// or products along. Ticks already set stay as they are.
void TickSelection(DepartmentTree& tree, SelectionStore& store, const SelectionMatch& match)
{
    const auto listed = ListedProducts(store);
    TStringList sections;
    store.ReadSections(sections);
    for (const SelectionRow& row : match.taken) {
        if (row.level == ProductLevel) {
            if (const auto ident = listed.find(row.id); ident != listed.end())
                store.writeToAllSections(ident->second, sections, "Y");
        } else if (const int node = NodeOf(tree, row); node >= 0) {
            tree.SetStateIndex(node, StateTicked);
        }
    }
}
