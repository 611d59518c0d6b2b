#pragma once
#include "Database.h"

#include <stdexcept>

// The settings name no database; the message says which setting is missing.
class MissingDatabaseSetting : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Closes the connection and opens it on the database the back office's settings name (server path).
void ConnectToBackOffice(Connection& conx);
