#pragma once
// One changeover run per database at a time, whichever machine or copy of the program starts it.
// The guard lives in the database itself, where every copy sees it: an attachment of its own
// holds a row lock for the run's whole length, and labels itself so that a second copy can say
// where the running one is.
#include "Database.h"

#include <string>

class ChangeoverLock {
public:
    // Opens a second attachment to the connection's database and takes the lock, waiting at most
    // `waitSeconds` for it (0: not at all). Throws DatabaseError when the database cannot be
    // reached at all.
    explicit ChangeoverLock(const Connection& conx, int waitSeconds = 0);
    ~ChangeoverLock(); // the lock goes with its transaction and attachment
    ChangeoverLock(const ChangeoverLock&) = delete;
    ChangeoverLock& operator=(const ChangeoverLock&) = delete;

    bool Held() const { return held_; }
    // Another changeover run holds it (rather than some other program holding the row).
    bool HeldByAnotherRun() const { return !otherRun_.empty(); }
    // Not held: what the operator is told, in plain words.
    const std::string& Refusal() const { return refusal_; }

private:
    Connection guard_;
    Query q_{guard_};
    bool held_ = false;
    std::string otherRun_;
    std::string refusal_;
};

// The VAT code whose row the lock holds (0: none); a run must not write that row.
std::int64_t LockedVatCodeRow(Query& q);

// This copy of the program as another copy is told about it: "user@host, process n".
std::string ThisProgramLabel();
