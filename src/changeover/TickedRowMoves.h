#pragma once
// The heart of a run, inside its transaction: every ticked node's department row and every ticked
// product moved to the new code, with each row's codes from before the move for the journal.
#include "ChangeJournal.h"
#include "Database.h"
#include "Progress.h"
#include "DepartmentTree.h"
#include "SelectionStore.h"

#include <functional>
#include <unordered_map>
#include <vector>

struct MoveCounts {
    int departments[3] = {0, 0, 0};
    int products = 0;
};

struct TickedRows {
    MoveCounts counts;
    std::vector<JournalRow> rows; // departments in tree order, then products by SID
};

// A ticked node's row moves whatever code it is on. A ticked product moves only when it is still on
// the 5% code; one that is not is left alone and listed with the code it is on now. Each product
// moves once, however many nodes list it. Throws DatabaseError when a statement fails.
TickedRows MoveTickedRows(Query& q1, const DepartmentTree& tree, const SelectionStore& store,
                          int fivePercentId, int newVID, IProgress& progress);

// The tables of the three levels, by tree level (0 to 2).
struct LevelTable {
    const char* table;
    const char* key;
    const char* sales;
    const char* purchase;
};
const LevelTable& LevelTableOf(int treeLevel);
const LevelTable* LevelTableNamed(const std::string& table);

// "..., :K1, :K2, ..." markers for a list of `count` ids.
std::string IdMarkers(std::size_t count);

// A department row's description and codes as they are now (codes as text, empty for NULL).
struct DepartmentCodes {
    std::string description;
    std::string sales;
    std::string purchase;
};
// Locked as they are read, so nothing else changes them before this transaction's update: the
// codes read are the ones the update replaces.
std::unordered_map<std::int64_t, DepartmentCodes> ReadDepartmentsLocked(Query& q1, int treeLevel,
                                                                        const std::vector<std::int64_t>& ids,
                                                                        bool lock = true);
// The sales code of each product now; a product no longer in the table is missing.
std::unordered_map<std::int64_t, std::string> ReadProductCodes(Query& q1, std::vector<std::int64_t> sids);

// Moves each ticked node's row of one level to the new code, sales and purchase; returns every row
// moved with its codes from before. Rows are locked as they are read, so those are the codes the
// update replaced.
std::unordered_map<std::int64_t, DepartmentCodes> MoveDepartments(Query& q1, int treeLevel, std::int64_t newVID,
                                                                  std::vector<std::int64_t> ids);

// A product that MoveProductsStillOn did not move, and the code it is on now.
struct ProductNotMoved {
    std::int64_t sid = 0;
    bool found = false; // false: no longer in the table
    std::string code;
};
// Moves each product that is still on `from` to `to`; one that is not (changed by someone else, or
// gone) is left alone and returned. The check and the update are one statement per row inside the
// database, so nothing can come between them.
// `moved` hears how many were dealt with after each statement.
std::vector<ProductNotMoved> MoveProductsStillOn(Query& q1, std::int64_t from, std::int64_t to,
                                                 std::vector<std::int64_t> sids,
                                                 const std::function<void(std::size_t done)>& moved = {});
