#pragma once
// The Firebird services we use (backup, restore, sweep), run to their end through the service
// manager: the local one for a plain path (the embedded engine when no server runs), the remote
// one for "host:path".
#include <stdexcept>
#include <string>

// A service that could not be started or that ended with an error; carries Firebird's text.
class ServiceFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServiceTarget {
    std::string manager;  // "service_mgr" or "host:service_mgr"
    std::string database; // the path as the server sees it
};

ServiceTarget SplitServicePath(const std::string& dbPath);

// Each returns the service's text output, read to its end, or throws ServiceFailure.
std::string RunBackupService(const std::string& dbPath, const std::string& backupFile);
std::string RunRestoreService(const std::string& backupFile, const std::string& dbPath);
std::string RunSweepService(const std::string& dbPath);
