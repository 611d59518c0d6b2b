#include "BackOfficeConnection.h"

#include "DatabasePassword.h"
#include "OrvixReg.h"

namespace {

// One entry of the settings, read once: its name, then both of its paths.
BackOfficeDatabase DatabaseFromSettings()
{
    TOrvixReg reg;
    const std::string name = reg.lastUsedDB();
    if (name.empty())
        throw MissingDatabaseSetting(
            "No back-office database is set up: the setting \"DefaultDatabase\" in \"Database\" is empty.");
    const std::string section = "Database\\List\\" + name;
    BackOfficeDatabase database{reg.ReadString(section, "ServerPath", "", 0), reg.ReadString(section, "LocalPath", "", 0)};
    if (database.serverPath.empty())
        throw MissingDatabaseSetting("No back-office database is set up: the setting \"ServerPath\" in \"Database\\List\\" +
                                     name + "\" is empty.");
    return database;
}

} // namespace

BackOfficeDatabase ConnectToBackOffice(Connection& conx)
{
    conx.Close();
    const BackOfficeDatabase database = DatabaseFromSettings();
    conx.SetDatabase(database.serverPath);
    conx.SetCredentials(DatabaseUser(), DatabasePassword());
    conx.Open();
    return database;
}
