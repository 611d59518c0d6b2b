#pragma once
// Makes sure the plan's new VAT code exists (for the built-in plan the 12.5% hospitality code),
// and finds the code moved from the way the program always has.
#include "ChangeoverPlan.h"
#include "Database.h"

// The code provisioning would refresh: the first of the new code's type whose validity covers its
// first day; 0 when there is none and a code is to be inserted. Leaves q1 open on that row.
int FindCodeToRefresh(Query& q1, const NewVatCode& code);

// Creates or refreshes the code and commits at once. Returns its id: `newVID`, the code moved to.
// (Looking it up again by its type could find an older code of that type that is still active.)
int ProvisionVatCode(Connection& conx, Query& q1, const NewVatCode& code = *BuiltInPlan().newTarget);

// The first code of a type, active ones first; 0 when there is none. The built-in plan's 5% code
// is the first of type 3.
int LookupFirstOfType(Query& q1, int type);
inline int LookupFivePercentId(Query& q1) { return LookupFirstOfType(q1, *BuiltInPlan().source.type); }
