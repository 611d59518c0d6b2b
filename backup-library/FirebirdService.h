#pragma once
// The Firebird services we use (backup, restore, sweep), run to their end through a service
// manager: the embedded engine's for a plain path, a server's for "host:path" or for a plain path
// whose file a server on this machine holds.
#include <stdexcept>
#include <string>

// A service that could not be started or that ended with an error; carries Firebird's text.
class ServiceFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServiceTarget {
    std::string manager;  // "service_mgr" (the embedded engine) or "host:service_mgr"
    std::string database; // the path as that engine sees it
    // A plain path sent to the server on this machine: why the embedded engine could not open it.
    std::string embeddedProblem;

    // The engine runs in a server process, as that server's user, and opens files as that user.
    bool throughServer() const;
};

// Where to run a service on `dbPath`. A plain path goes to the embedded engine unless that cannot
// open the file, as when a running server holds it ("already opened with engine instance"); then
// it goes to the server on this machine, which sees the same path. The choice is made by opening
// the file, not by trying the service: an embedded restore that fails this way has already
// truncated the database the server is using.
ServiceTarget ChooseServiceTarget(const std::string& dbPath);

// Each returns the service's text output, read to its end, or throws ServiceFailure.
std::string RunBackupService(const ServiceTarget& target, const std::string& backupFile);
std::string RunRestoreService(const std::string& backupFile, const ServiceTarget& target);
std::string RunSweepService(const ServiceTarget& target);
