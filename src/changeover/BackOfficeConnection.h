#pragma once
#include "Database.h"

#include <stdexcept>
#include <string>

// The settings name no database; the message says which setting is missing.
class MissingDatabaseSetting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Closes the connection and opens it on the database the back office's settings name (server path).
void ConnectToBackOffice(Connection& conx);

// The database in use as the settings name it: the server path, or the local path for the backup.
std::string DatabaseFromSettings(bool server);

// Closes q1 and rolls the connection's transaction back; a failure changes nothing more, so it is
// not reported.
void RollbackQuietly(Connection& conx, Query& q1);

class IDialogs;
// A standard backup of the database in use through the back office's backup library; true only when
// one was taken. `backupFile` receives its name.
bool TakeStandardBackup(std::string& backupFile, IDialogs& dialogs);
