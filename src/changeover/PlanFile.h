#pragma once
// Reading a changeover plan from the TOML file an operator keeps (see the README's "Other rate
// changes"). Everything that can be checked without the database is checked here: unknown keys,
// missing ones, values of the wrong kind, dates that are not dates.
#include "ChangeoverPlan.h"

#include <string>
#include <vector>

// Throws PlanError naming the file, the line and the key.
ChangeoverPlan ReadPlanFile(const std::string& path);

// The plans that come with the program: `folder`'s *.toml files, by name.
struct ShippedPlan {
    std::string path;
    std::string name;  // the plan's own name, or empty when it cannot be read
    std::string error; // why it cannot be read
};
std::vector<ShippedPlan> ListPlans(const std::string& folder);
