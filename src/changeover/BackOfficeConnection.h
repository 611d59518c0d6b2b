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
};

// Closes the connection and opens it on the database the back office's settings name (server path).
BackOfficeDatabase ConnectToBackOffice(Connection& conx);
