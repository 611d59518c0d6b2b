#pragma once
// The plan's two codes in the database: the code moved from and the code moved to. A plan file's
// codes are checked here before anything is changed or shown; the built-in plan finds and creates
// its codes as the program always has.
#include "ChangeoverPlan.h"
#include "Database.h"

#include <string>

// One row of TBL_VAT_CODES.
struct VatCodeRow {
    int id = 0;
    std::string description;
    double rate = 0;
    int type = 0;
    bool active = false;
};

struct PlanCodes {
    int sourceId = 0;
    int targetId = 0; // 0 until the target is created, for a plan that creates it
    // Set for a plan that creates its target: the code it would refresh (0: a new one is inserted).
    int codeToRefresh = 0;
};

// A plan file's codes, checked against the database without changing it: exactly one active code
// matches the source, and the target (when it is an existing code); fields given beside the one a
// code is found by agree with it; the target is not the source, nor is the code a created target
// would refresh. Throws PlanError naming the plan's line and key. The built-in plan checks nothing.
PlanCodes CheckPlanCodes(Query& q1, const ChangeoverPlan& plan);

// "10 \"12.5% HOSPITALITY\" (12.5%, type 5)", for the journal's facts; the id alone when the code
// is not in the table.
std::string DescribeVatCode(Query& q1, int id);
