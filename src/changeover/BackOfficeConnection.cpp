#include "BackOfficeConnection.h"

#include "Backup.h"
#include "DatabasePassword.h"
#include "OrvixReg.h"

// One entry of the settings, read once: its name, then both of its paths.
BackOfficeDatabase ReadDatabaseSettings()
{
    TOrvixReg reg;
    const std::string name = reg.lastUsedDB();
    if (name.empty())
        throw MissingDatabaseSetting(
            "No back-office database is set up: the setting \"DefaultDatabase\" in \"Database\" is empty.");
    const std::string section = "Database\\List\\" + name;
    BackOfficeDatabase database{reg.ReadString(section, "ServerPath", "", 0), reg.ReadString(section, "LocalPath", "", 0),
                                reg.ReadString("Database", "CharacterSet", DefaultCodePage(), 0)};
    if (database.codePage.empty())
        database.codePage = DefaultCodePage();
    if (database.serverPath.empty())
        throw MissingDatabaseSetting("No back-office database is set up: the setting \"ServerPath\" in \"Database\\List\\" +
                                     name + "\" is empty.");
    return database;
}

BackOfficeDatabase ConnectToBackOffice(Connection& conx)
{
    conx.Close();
    const BackOfficeDatabase database = ReadDatabaseSettings();
    conx.SetDatabase(database.serverPath);
    conx.SetCredentials(DatabaseUser(), DatabasePassword());
    try {
        conx.SetCodePage(database.codePage);
    } catch (const DatabaseError& error) {
        throw DatabaseError(std::string(error.what()) + ": the setting \"CharacterSet\" in \"Database\" names the code page "
                            "of texts in a database without a character set, such as \"WIN1252\".");
    }
    conx.Open();
    return database;
}

bool TakeStandardBackup(const std::string& localPath, std::string& backupFile, IDialogs& dialogs)
{
    CBackup backup(localPath, dialogs);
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
