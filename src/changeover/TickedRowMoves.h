#pragma once
// The heart of a run, inside its transaction: every ticked node's department row and every ticked
// product moved to the new code, with each row's codes from before the move for the journal.
#include "ChangeJournal.h"
#include "Database.h"
#include "DepartmentTree.h"
#include "SelectionStore.h"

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
                          int fivePercentId, int newVID);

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
