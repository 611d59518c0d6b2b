#pragma once
// Rows moved to other VAT codes inside the caller's transaction, level by level, in lists of ids
// that the database works through row by row: a run or an undo of any size makes a few hundred
// round trips. What a change is (which rows, to which codes, only from which) is the caller's.
#include "Database.h"
#include "DepartmentLevels.h"
#include "Progress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A row's sales and purchase codes as text; empty stands for NULL. Products have no purchase code.
struct RowCodes {
    std::string sales;
    std::string purchase;
    bool operator==(const RowCodes&) const = default;
};

struct RowChange {
    int level = 0; // LevelAt
    std::int64_t id = 0;
    std::string description; // as the operator knows the row
    RowCodes to;
    // The row moves only while it is on these (a product: its sales code); none: whatever it is on.
    std::optional<RowCodes> onlyFrom;
};

struct RowChangeOutcome {
    bool found = false; // false: no longer in its table
    bool moved = false;
    RowCodes before;    // when found
    std::optional<std::string> description; // as the row holds it, where the statement read it
};

// A statement met a row or table another transaction holds: which level it was working on and the
// ids of its list, set where it failed. The message and the holder are the database's.
class RowsHeld : public DatabaseError {
public:
    RowsHeld(const DatabaseError& error, int level, std::vector<std::int64_t> ids)
        : DatabaseError(error), level_(level), ids_(std::move(ids))
    {
    }
    int Level() const { return level_; }
    const std::vector<std::int64_t>& Ids() const { return ids_; }

private:
    int level_;
    std::vector<std::int64_t> ids_;
};

// Applies every change; returns each one's outcome, in the order of `changes`. Department rows are
// locked as they are read, so the codes returned are the ones replaced. Reports "Moving
// departments" and "Moving products" with their counts. Throws RowsHeld for a held row, and
// DatabaseError for any other failure.
std::vector<RowChangeOutcome> ApplyRowChanges(Query& q1, const std::vector<RowChange>& changes, IProgress& progress);

// A row as it is now: its description and codes.
struct RowNow {
    std::string description;
    RowCodes codes;
};
enum class RowLocks { Take, Leave };
// The rows of one level among `ids` that are still in their table. With RowLocks::Take they are
// locked as they are read, so nothing else changes them before this transaction ends.
std::unordered_map<std::int64_t, RowNow> ReadRowsNow(Query& q1, int level, std::vector<std::int64_t> ids, RowLocks locks);
