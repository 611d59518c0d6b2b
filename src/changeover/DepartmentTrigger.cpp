#include "DepartmentTrigger.h"

void SetDepartmentTrigger(Connection& conx, Query& q1, bool active)
{
    conx.StartTransaction();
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

std::string CurrentError()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unexpected error";
    }
}

DepartmentTriggerOff::DepartmentTriggerOff(Connection& conx, Query& q1, const TriggerMarker& marker, std::string database)
    : conx_(conx), q1_(q1), marker_(marker), database_(std::move(database))
{
    // The marker goes first: the trigger must never be off without it.
    marker_.Write(database_);
    try {
        SetDepartmentTrigger(conx_, q1_, false);
    } catch (...) {
        const std::string why = CurrentError();
        marker_.Remove(database_); // the trigger never went off
        throw TriggerSwitchFailed(why);
    }
}

DepartmentTriggerOff::~DepartmentTriggerOff()
{
    if (!on_)
        SwitchOn();
}

std::string DepartmentTriggerOff::SwitchOn()
{
    on_ = true;
    try {
        SetDepartmentTrigger(conx_, q1_, true);
        marker_.Remove(database_);
        return {};
    } catch (...) {
        return CurrentError();
    }
}

std::string TriggerStillOffMessage(const std::string& reason)
{
    return "The department trigger TAU_DEPT is still inactive: switching it on again failed.\r\n\r\n" + reason +
           "\r\n\r\nIt will be switched on at the next start of this program.";
}
