#pragma once
// A selection file against one site: a row is taken only when the site has its id with the same
// description and the loaded tree offers it (a node, or a product listed under one); every other
// row is skipped with the reason. Nothing is guessed: no row is found by its description alone.
#include "Database.h"
#include "DepartmentTree.h"
#include "SelectionFile.h"
#include "SelectionStore.h"

#include <vector>

struct SelectionMatch {
    std::vector<SelectionRow> taken;
    std::vector<SkippedRow> skipped; // the file's own skipped rows first, then this site's
};

// Reads the rows' descriptions as they are now, in a read-only transaction of its own. A
// department row whose codes are both `newVID` already is skipped: a second run of the same
// selection has nothing to do. `sourceLabel` names the code moved from ("5%") in the reasons.
SelectionMatch MatchSelection(Connection& conx, Query& q1, const DepartmentTree& tree, const SelectionStore& store,
                              const SelectionFile& file, int newVID, const std::string& sourceLabel = "5%");

// Ticks exactly the taken rows, as the window would tick them one by one: a department row alone
// (not what is below it), a product in every node that lists it.
void TickSelection(DepartmentTree& tree, SelectionStore& store, const SelectionMatch& match);
