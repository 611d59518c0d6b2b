#pragma once
// Makes sure the new 12.5% hospitality VAT code exists, and finds the ids the program works with.
#include "Database.h"

// Creates or refreshes the code and commits at once.
void ProvisionVatCode(Connection& conx, Query& q1);

struct VatCodeIds {
    int fivePercent = 0; // the code moved from; 0 when there is none
    int newCode = 0;     // `newVID`, the code moved to
};
VatCodeIds LookupVatCodeIds(Query& q1);
