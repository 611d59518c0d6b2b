#pragma once
// Wrapper around the back office's backup library "Backup.dll", loaded from the program folder
// for one task and unloaded when the wrapper goes. The library does the work; we pick the file
// name, log the backup and hand back its answer.
#include "Dialogs.h"
#include "LocalClock.h"

#include <cstdint>
#include <string>

enum TBackupMode { bmStandard, bmSqlUpdate, bmMonthEnd, bmRequest, bmAutomatic };

class CBackup {
public:
    // Loads the library; a missing library or export is not reported here. `clock` replaces the
    // system clock for the proposed file names (tests).
    CBackup(const std::string& aDBPath, IDialogs& dialogs, LocalClock clock = {});
    ~CBackup(); // unloads the library
    CBackup(const CBackup&) = delete;
    CBackup& operator=(const CBackup&) = delete;

    // The window handle passed to the library, null when there is none.
    void setWindowHandle(void* window) { fWindow = window; }

    // `backupFile`: the base folder, or empty for the database's folder + "Backups"; comes back as
    // the file name the library used. True only when the library reports a usable backup.
    bool Backup(std::string& backupFile, TBackupMode backupMode, int dbVer, int extMethod,
                const std::string& extCommand);
    bool Restore(int tableCount, std::string& backupFile, bool autoMode);
    bool Archive(std::int64_t periodID);
    bool Sweep(bool autoStart);
    bool SendFTP(const std::string& site, const std::string& user, const std::string& pass);
    bool SendFTPData(const std::string& fList, const std::string& site, const std::string& user,
                     const std::string& pass);
    void Manager();

    bool libraryLoaded() const { return fLibHandle != nullptr; }

private:
    std::string fDBPathUtf8;
    std::string fDBPath; // ANSI, as the library takes it
    void* fLibHandle = nullptr;
    void* fBackup = nullptr;
    void* fRestore = nullptr;
    void* fArchive = nullptr;
    void* fSweep = nullptr;
    void* fSendFTP = nullptr;
    void* fSendFTPData = nullptr;
    void* fManager = nullptr;
    void* fWindow = nullptr;
    IDialogs& fDialogs;
    LocalClock fClock;
};
