/*
 * Finds the back office's database through its settings and opens a connection on it.
 * ReadDatabaseSettings follows the default database's name to its entry in the list, and
 * ConnectToBackOffice hands the result to the connection before opening it. The backup and
 * rollback helpers serve the same runs.
 */
#include "BackOfficeConnection.h"

#include "Backup.h"
#include "DatabasePassword.h"
#include "MachineSettingsAccess.h"
#include "OrvixReg.h"

namespace {

// The user's own settings may be empty only because the machine's are out of this user's reach.
[[noreturn]] void ThrowMissing(const TOrvixReg& reg, const std::string& what)
{
    std::string message = "No back-office database is set up: " + what;
    if (!reg.UsesMachineRoot())
        if (const std::string note = MachineSettingsNotUsedNote(); !note.empty())
            message += "\r\n\r\n" + note;
    throw MissingDatabaseSetting(message);
}

} // namespace

// One entry of the settings, read once: its name, then both of its paths.
BackOfficeDatabase ReadDatabaseSettings()
{
    TOrvixReg reg;
    const std::string name = reg.lastUsedDB();
    if (name.empty())
        ThrowMissing(reg, "the setting \"DefaultDatabase\" in \"Database\" is empty.");
    const std::string section = "Database\\List\\" + name;
    BackOfficeDatabase database{reg.ReadString(section, "ServerPath", "", 0), reg.ReadString(section, "LocalPath", "", 0),
                                reg.ReadString("Database", "CharacterSet", DefaultCodePage(), 0)};
    if (database.codePage.empty())
        database.codePage = DefaultCodePage();
    // Only the server path is required, since the connection opens that one; the local path may
    // come back empty.
    if (database.serverPath.empty())
        ThrowMissing(reg, "the setting \"ServerPath\" in \"Database\\List\\" + name + "\" is empty.");
    return database;
}

BackOfficeDatabase ConnectToBackOffice(Connection& conx)
{
    // Closed before the settings are read, so when one is missing and the read throws, the
    // connection does not stay open on the earlier database.
    conx.Close();
    const BackOfficeDatabase database = ReadDatabaseSettings();
    conx.SetDatabase(database.serverPath);
    conx.SetCredentials(DatabaseUser(), DatabasePassword());
    // Only the code page is tried here, so the hint about "CharacterSet" is not attached to errors
    // from Open.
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

// Swallows every exception, so it can be called while another error is being handled without
// replacing it.
void RollbackQuietly(Connection& conx, Query& q1)
{
    try {
        q1.Close();
        conx.Rollback();
    } catch (...) {
    }
}
