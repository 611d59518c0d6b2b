#pragma once
// The department trigger TAU_DEPT: switched off around a changeover run, with a marker on disk for
// as long as it is off, so that a run that dies in between is repaired at the next start.
#include "Database.h"
#include "TriggerMarker.h"

#include <stdexcept>
#include <string>

// Switches the trigger in a committed transaction of its own, so that it holds for every connection.
void SetDepartmentTrigger(Connection& conx, Query& q1, bool active);
bool DepartmentTriggerInactive(Query& q1);

// The trigger statement failed; the text is the database's own.
class TriggerSwitchFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Owns "marker written + trigger off". The constructor writes the marker, then switches the trigger
// off; when it cannot, nothing is left behind and it throws (TriggerSwitchFailed for the trigger
// statement). SwitchOn puts the trigger back on and drops the marker; the destructor does so quietly
// when SwitchOn was not called.
class DepartmentTriggerOff {
public:
    DepartmentTriggerOff(Connection& conx, Query& q1, const TriggerMarker& marker, std::string database);
    ~DepartmentTriggerOff();
    DepartmentTriggerOff(const DepartmentTriggerOff&) = delete;
    DepartmentTriggerOff& operator=(const DepartmentTriggerOff&) = delete;

    // Empty when the trigger is on again and the marker gone; otherwise why not.
    std::string SwitchOn();

private:
    Connection& conx_;
    Query& q1_;
    const TriggerMarker& marker_;
    std::string database_;
    bool on_ = false;
};

// The text of the exception being handled.
std::string CurrentError();

// What the operator is told when the trigger could not be switched on again.
std::string TriggerStillOffMessage(const std::string& reason);
