#include "DepartmentTrigger.h"

#include "CurrentError.h"
#include "RunTransaction.h"

void SetDepartmentTrigger(Connection& conx, Query& q1, bool active)
{
    conx.StartTransaction(RunTransactionOptions());
    try {
        q1.Close();
        q1.SetSQL(active ? "alter trigger TAU_DEPT active" : "alter trigger TAU_DEPT inactive");
        q1.ExecSQL();
        q1.Close();
        conx.Commit();
    } catch (...) {
        try {
            conx.Rollback();
        } catch (...) {
        }
        throw;
    }
}

bool DepartmentTriggerInactive(Query& q1)
{
    q1.Close();
    q1.SetSQL("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'TAU_DEPT'");
    q1.Open();
    const bool inactive = q1.FieldInt(0) == 1;
    q1.Close();
    return inactive;
}

namespace {

// Inside a catch block: whether the exception says another transaction held the trigger's row.
bool TriggerBusy(std::int64_t& holder)
{
    try {
        throw;
    } catch (const DatabaseError& error) {
        holder = error.HoldingTransaction();
        return error.WhatIsInUse() != DatabaseError::InUse::No;
    } catch (...) {
        return false;
    }
}

} // namespace

DepartmentTriggerOff::DepartmentTriggerOff(Connection& conx, Query& q1, const TriggerMarker& marker, std::string database)
    : conx_(conx), q1_(q1), marker_(marker), database_(std::move(database))
{
    // The marker goes first: the trigger must never be off without it.
    marker_.Write(database_);
    try {
        SetDepartmentTrigger(conx_, q1_, false);
    } catch (...) {
        const std::string why = CurrentError();
        std::int64_t holder = 0;
        const bool busy = TriggerBusy(holder);
        // A failed commit may still have reached the server: the note goes only when the database
        // shows the trigger on (or missing, which no run can switch).
        bool noteKept = true;
        try {
            if (!DepartmentTriggerInactive(q1_)) {
                marker_.Remove(database_);
                noteKept = false;
            }
        } catch (...) {
        }
        throw TriggerSwitchFailed(why, busy, holder, noteKept);
    }
}

DepartmentTriggerOff::~DepartmentTriggerOff()
{
    if (!on_)
        SwitchOn();
}

TriggerOnOutcome DepartmentTriggerOff::SwitchOn()
{
    on_ = true;
    TriggerOnOutcome outcome;
    // Another transaction switching it is over in moments; one more try before the repair at the
    // next start has to do it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            SetDepartmentTrigger(conx_, q1_, true);
            outcome.triggerFailure.clear();
            outcome.triggerBusy = false;
            break;
        } catch (...) {
            outcome.triggerFailure = CurrentError();
            std::int64_t holder = 0;
            outcome.triggerBusy = TriggerBusy(holder);
            if (!outcome.triggerBusy)
                break;
        }
    }
    if (!outcome.triggerFailure.empty())
        return outcome; // the note stays for the next start
    try {
        marker_.Remove(database_);
    } catch (...) {
        outcome.noteFailure = CurrentError();
    }
    return outcome;
}

std::string TriggerStillOffMessage(const std::string& reason)
{
    return "The department trigger TAU_DEPT is still inactive: switching it on again failed.\r\n\r\n" + reason +
           "\r\n\r\nIt will be switched on at the next start of this program.";
}
