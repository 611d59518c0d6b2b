#pragma once
// What showing the main window loads: connect through the settings, provision the new VAT code,
// look up the code ids, and build the department tree with every node's products in the store.
#include "BackOfficeConnection.h"
#include "ChangeoverPlan.h"
#include "Database.h"
#include "DepartmentTree.h"
#include "ProductLoading.h"
#include "Progress.h"
#include "SelectionStore.h"

#include <string>
#include <vector>

struct LoadResult {
    BackOfficeDatabase database; // what the connection was opened on
    int fivePercentId = 0; // the plan's source code: the code moved from (the 5% code of the built-in plan)
    // A plan file's two codes as the operator reads them, for the journal; empty for the built-in plan.
    std::string sourceCode;
    std::string targetCode;
    // Rows that could not be keyed (an id above 99999), one readable line each; not in the tree.
    std::vector<std::string> skipped;
    // The products came from the statement of all nodes, not from a query per node.
    bool productsInBulk = false;
};

// How the nodes' products are read: one statement for all nodes (the program's way), or the
// reference's query per node.
enum class ProductQueries { OneForAllNodes, OnePerNode };

// Whether loading creates or refreshes the new VAT code (as every start of the program does), or
// only looks it up and changes nothing (a dry run); `newVID` is then 0 while there is none.
enum class Provisioning { CreateOrRefresh, LookUpOnly };

// Fills `tree` and `store` with what sits on the plan's source code and sets `newVID` (its
// target) and `v62Plus`. Throws DatabaseError (or a settings error) when a step fails; what was
// added up to then stays in the tree and the store. A plan file whose codes do not fit the
// database throws PlanError before anything is changed. The steps are shown on `progress` when given.
LoadResult LoadDepartments(Connection& conx, Query& q1, DepartmentTree& tree, SelectionStore& store, int& newVID,
                           bool& v62Plus, IProgress* progress = nullptr,
                           ProductQueries productQueries = ProductQueries::OneForAllNodes,
                           const ChangeoverPlan& plan = BuiltInPlan(),
                           Provisioning provisioning = Provisioning::CreateOrRefresh);
// The same on a connection that is open already (the sample generator's, on a file it just made);
// the result's `database` stays empty.
LoadResult LoadDepartmentsOn(Connection& conx, Query& q1, DepartmentTree& tree, SelectionStore& store, int& newVID,
                             bool& v62Plus, const ChangeoverPlan& plan = BuiltInPlan());
