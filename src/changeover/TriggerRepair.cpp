#include "TriggerRepair.h"

#include "BackOfficeConnection.h"
#include "CurrentError.h"
#include "ChangeoverLock.h"
#include "DepartmentTrigger.h"
#include "Log.h"
#include "RowsInUse.h"
#include "RunTransaction.h"
#include "TextHelpers.h"
#include "TriggerMarker.h"

void RepairTriggerAfterCrash(Connection& conx, Query& q1, IDialogs& dialogs, const std::string& markerFolder)
{
    const TriggerMarker marker(markerFolder);
    if (!marker.Exists())
        return;
    if (!conx.Connected())
        ConnectToBackOffice(conx);
    const std::string database = conx.Database();
    std::string others;
    for (const std::string& other : marker.Databases())
        if (other != database)
            others += "\r\n" + other;
    if (!marker.Holds(database)) {
        dialogs.ShowWarning("An earlier changeover run was interrupted while the department trigger TAU_DEPT was "
                            "switched off in a database which is not the one in use now (" +
                                database + "):" + others +
                                "\r\nPlease make sure that trigger is active there.\r\n\r\nThe note of it is kept in\r\n" +
                                marker.Path(),
                            "");
        return;
    }
    // A copy of this program beside this one may be in the middle of a run on this database, with
    // the trigger off on purpose: that run switches it on itself. Only holding the run lock proves
    // there is none; whoever else holds it, named by the monitoring tables or not (another database
    // user sees only its own attachments there), may be that run. The lock of a run that died a
    // moment ago is only let go once the server has noticed: it is given a few seconds. It is held
    // until the repair is done.
    const ChangeoverLock lock(conx, RunLockTimeoutSeconds);
    if (!lock.Held()) {
        debugLog(OneLine("The department trigger TAU_DEPT is left to the changeover running on this database: " +
                         lock.Refusal()),
                 0, "");
        const std::string who = lock.HeldByAnotherRun()
                                    ? lock.Refusal()
                                    : "A changeover is running on this database, or another program holds its lock; the "
                                      "database does not say which (it shows this program no one else's).";
        dialogs.ShowWarning(who + "\r\n\r\nThe department trigger TAU_DEPT is left as it is: a run switches it off on "
                                  "purpose and on again when it ends.",
                            "");
        return;
    }
    const bool inactive = DepartmentTriggerInactive(q1);
    if (inactive)
        SetDepartmentTrigger(conx, q1, true);
    std::string noteKept;
    try {
        marker.Remove(database);
    } catch (...) {
        noteKept = "\r\n\r\nIts note could not be removed: " + CurrentError();
    }
    const std::string what = inactive ? "The department trigger TAU_DEPT was still switched off and has now been switched on again."
                                      : "The department trigger TAU_DEPT is switched on.";
    debugLog("An earlier changeover run was interrupted. " + what, 0, "");
    const std::string elsewhere = others.empty() ? std::string()
                                                 : "\r\n\r\nIt may also still be switched off in:" + others +
                                                       "\r\nStart this program on that database to check it.";
    dialogs.ShowWarning("An earlier changeover run was interrupted.\r\n" + what +
                            "\r\n\r\nPlease check the VAT codes of your departments and products before you proceed." +
                            elsewhere + noteKept,
                        "");
}
