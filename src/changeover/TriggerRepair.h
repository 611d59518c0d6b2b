#pragma once
// At start: a marker left by a run that died while the department trigger was off means the
// trigger may still be off. Switches it back on when needed and tells the operator; leaves it to a
// run that is still going on that database (another copy of the program).
#include "Database.h"
#include "Dialogs.h"

#include <string>

void RepairTriggerAfterCrash(Connection& conx, Query& q1, IDialogs& dialogs, const std::string& markerFolder = {});
