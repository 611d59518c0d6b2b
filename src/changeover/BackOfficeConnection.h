#pragma once
#include "Database.h"

#include <stdexcept>
#include <string>

// The settings name no database; the message says which setting is missing.
class MissingDatabaseSetting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database a connection was opened on, both ways the settings name it, read together when it
// was opened: settings changed later (by the back office, say) do not move a run to another file.
struct BackOfficeDatabase {
    std::string serverPath; // what the connection opened ("host:path" or a plain path)
    std::string localPath;  // the same file on this machine's disk, for the backup library
    // The code page of texts kept in no character set, by Firebird's name ("WIN1252").
    std::string codePage;
};

// The site's code page unless the settings name another: what Windows programs of its age wrote.
inline const char* DefaultCodePage() { return "WIN1252"; }

// Closes the connection and opens it on the database the back office's settings name (server path).
BackOfficeDatabase ConnectToBackOffice(Connection& conx);

// The database in use as the settings name it now, both paths read at once.
BackOfficeDatabase ReadDatabaseSettings();

// Closes q1 and rolls the connection's transaction back; a failure changes nothing more, so it is
// not reported.
void RollbackQuietly(Connection& conx, Query& q1);

class IDialogs;
// A standard backup of the database at `localPath` through the back office's backup library; true
// only when one was taken. `backupFile` receives its name.
bool TakeStandardBackup(const std::string& localPath, std::string& backupFile, IDialogs& dialogs);
