#include "BackOfficeConnection.h"

#include "Backup.h"
#include "DatabasePassword.h"
#include "OrvixReg.h"

namespace {

std::string ServerPathFromSettings()
{
    TOrvixReg reg;
    const std::string path = reg.getLastUsedDBPath(true);
    if (!path.empty())
        return path;
    const std::string name = reg.lastUsedDB();
    if (name.empty())
        throw MissingDatabaseSetting(
            "No back-office database is set up: the setting \"DefaultDatabase\" in \"Database\" is empty.");
    throw MissingDatabaseSetting("No back-office database is set up: the setting \"ServerPath\" in \"Database\\List\\" +
                                 name + "\" is empty.");
}

} // namespace

void ConnectToBackOffice(Connection& conx)
{
    conx.Close();
    conx.SetDatabase(ServerPathFromSettings());
    conx.SetCredentials(DatabaseUser(), DatabasePassword());
    conx.Open();
}

std::string DatabaseFromSettings(bool server)
{
    TOrvixReg reg;
    return reg.getLastUsedDBPath(server);
}

bool TakeStandardBackup(std::string& backupFile, IDialogs& dialogs)
{
    CBackup backup(DatabaseFromSettings(false), dialogs);
    return backup.Backup(backupFile, bmStandard, 0, 0, "");
}

void RollbackQuietly(Connection& conx, Query& q1)
{
    try {
        q1.Close();
        conx.Rollback();
    } catch (...) {
    }
}
