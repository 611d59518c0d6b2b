#pragma once
// A change that meets a row another program holds (the back office's editor, the tills' price
// sync, an administrator's open transaction): it waits a few seconds, not the usual thirty, then
// finds out which row it was and who holds it, and tells the operator in plain words.
#include "Database.h"

#include <cstdint>
#include <functional>
#include <string>

// The description the operator knows a row by (LevelAt level, id); empty when it is not known.
using RowDescriptions = std::function<std::string(int level, std::int64_t id)>;

// How many rows the message names before "and N more".
inline constexpr std::size_t HeldRowsNamed = 10;

// Once the change's transaction has been rolled back, for the failure it met: which row it was (a
// list of rows is probed one by one without waiting), its description, and who holds it. A
// RowsHeld failure carries its level and ids; any other held-row failure is told without them.
// Never throws: what cannot be found out is said to be unknown.
std::string DescribeRowInUse(Connection& conx, const DatabaseError& failure, const RowDescriptions& descriptions);

// The whole message: what is held, then `advice` (that nothing changed, and how to try again).
std::string RowInUseMessage(const std::string& description, const std::string& advice);
