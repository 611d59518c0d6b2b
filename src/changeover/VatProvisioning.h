#pragma once
// Makes sure the new 12.5% hospitality VAT code exists, and finds the ids the program works with.
#include "Database.h"

// Creates or refreshes the code and commits at once. Returns its id: `newVID`, the code moved to.
// (Looking it up again by its type could find an older code of that type that is still active.)
int ProvisionVatCode(Connection& conx, Query& q1);

// The code ProvisionVatCode would refresh; 0 when it would create one. Changes nothing.
int FindVatCodeToRefresh(Query& q1);

// The code moved from; 0 when there is none.
int LookupFivePercentId(Query& q1);
