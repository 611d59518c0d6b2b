#pragma once
// The department trigger TAU_DEPT: switched off around a changeover run, with a marker on disk for
// as long as it is off, so that a run that dies in between is repaired at the next start.
#include "Database.h"
#include "TriggerMarker.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// Switches the trigger in a committed transaction of its own, so that it holds for every connection.
// Waits RunLockTimeoutSeconds for another transaction switching it (DatabaseError::WhatIsInUse).
void SetDepartmentTrigger(Connection& conx, Query& q1, bool active);
bool DepartmentTriggerInactive(Query& q1);

// The trigger statement failed; the text is the database's own.
class TriggerSwitchFailed : public std::runtime_error {
public:
    TriggerSwitchFailed(const std::string& why, bool busy, std::int64_t holder, bool noteKept)
        : std::runtime_error(why), busy_(busy), holder_(holder), noteKept_(noteKept)
    {
    }
    // Another transaction was switching the trigger at the same moment.
    bool Busy() const { return busy_; }
    std::int64_t HoldingTransaction() const { return holder_; }
    // The trigger may have gone off all the same (its state could not be read): the marker stays.
    bool NoteKept() const { return noteKept_; }

private:
    bool busy_;
    std::int64_t holder_;
    bool noteKept_;
};

// What switching the trigger back on came to.
struct TriggerOnOutcome {
    std::string triggerFailure; // empty: the trigger is on again
    bool triggerBusy = false;   // it failed because another transaction was switching it
    std::string noteFailure;    // the trigger is on, but its note could not be removed: why
};

// Owns "marker written + trigger off". The constructor writes the marker, then switches the trigger
// off; when it cannot, it throws (TriggerSwitchFailed for the trigger statement) and drops the
// marker only once the database shows the trigger still on. SwitchOn puts the trigger back on and
// drops the marker; the destructor does so quietly when SwitchOn was not called.
class DepartmentTriggerOff {
public:
    DepartmentTriggerOff(Connection& conx, Query& q1, const TriggerMarker& marker, std::string database);
    ~DepartmentTriggerOff();
    DepartmentTriggerOff(const DepartmentTriggerOff&) = delete;
    DepartmentTriggerOff& operator=(const DepartmentTriggerOff&) = delete;

    TriggerOnOutcome SwitchOn();

private:
    Connection& conx_;
    Query& q1_;
    const TriggerMarker& marker_;
    std::string database_;
    bool on_ = false;
};

// What the operator is told when the trigger could not be switched on again.
std::string TriggerStillOffMessage(const std::string& reason);
