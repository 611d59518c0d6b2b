#pragma once
// A run that meets a row another program holds (the back office's editor, the tills' price sync,
// an administrator's open transaction): it waits a few seconds, not the usual thirty, then finds
// out which row it was and who holds it, and tells the operator in plain words.
#include "Database.h"
#include "DepartmentTree.h"
#include "SelectionStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The run's update transaction and the trigger statements wait this long for a held row.
inline constexpr int RunLockTimeoutSeconds = 3;
TransactionOptions RunTransactionOptions();

// The statement that met the held row, taken from the query the moment it failed.
struct RowInUse {
    DatabaseError::InUse what = DatabaseError::InUse::No;
    std::int64_t holder = 0; // the holding transaction, 0 when the database did not name it
    std::string statement;
    std::vector<std::pair<std::string, std::int64_t>> parameters; // marker name, value
    std::string idList; // the statement's list of ids ("12,15,30"), when it moved rows by a list
};

// Inside a catch block: the held row the exception being handled reports, with the statement
// `q1` ran; nothing when it reports anything else.
std::optional<RowInUse> RowInUseOf(const Query& q1);

// Once the run's transaction has been rolled back: which row it was (a batch of products is
// probed one by one without waiting), its description from the tree or the store, and who holds
// it. Never throws: what cannot be found out is said to be unknown.
std::string DescribeRowInUse(Connection& conx, const DepartmentTree& tree, const SelectionStore& store,
                             const RowInUse& inUse);

// The whole message: what is held, that nothing changed, and that Proceed tries again.
std::string RowInUseMessage(const std::string& description);
