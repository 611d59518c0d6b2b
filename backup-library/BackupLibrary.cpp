// "Backup.dll": the seven exports the program calls. Each answers false and says why in
// "Backup.dll.log" rather than letting anything escape across the C boundary.
#include "BackupExports.h"
#include "BackupFileCheck.h"
#include "DurableFile.h"
#include "FirebirdService.h"
#include "LibraryLog.h"
#include "PathHelpers.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <unistd.h>

#ifdef _WIN32
#define BACKUP_EXPORT extern "C" __declspec(dllexport)
#else
#define BACKUP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Declared through the shared types, so a signature that drifts from the header does not compile.
BACKUP_EXPORT BackupBackupFn backup_backup;
BACKUP_EXPORT BackupRestoreFn backup_restore;
BACKUP_EXPORT BackupArchiveFn backup_archive;
BACKUP_EXPORT BackupSweepFn backup_sweep;
BACKUP_EXPORT BackupSendFTPFn backup_sendFTP;
BACKUP_EXPORT BackupSendFTPDataFn backup_sendFTPData;
BACKUP_EXPORT BackupManagerFn backup_manager;

namespace fs = std::filesystem;

namespace {

std::string Text(const char* text) { return text ? text : ""; }

// Where a service on `dbPath` runs; the log says why a plain path goes to the server.
ServiceTarget Route(const std::string& dbPath)
{
    ServiceTarget target = ChooseServiceTarget(dbPath);
    if (!target.embeddedProblem.empty())
        LibraryLog(dbPath + ": the embedded engine cannot open it (" + target.embeddedProblem + "), going through " +
                   target.manager);
    return target;
}

// The empty file a backup service writes into. A server writes as its own user (on Linux usually
// "firebird"), who may not create files in the operator's folders; a file made here stays the
// operator's, is opened to others only while the server fills it, and then gets back the
// permissions it was made with, less any writing by others: a finished backup is only ever read.
class PartFile {
public:
    PartFile(fs::path path, bool forServer) : fPath(std::move(path))
    {
        fs::remove(fPath);
        if (!std::ofstream(fPath, std::ios::binary))
            throw std::runtime_error("cannot create " + fPath.string());
        fOwn = fs::status(fPath).permissions();
        if (forServer)
            fs::permissions(fPath, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    }
    ~PartFile()
    {
        std::error_code ignored;
        if (!fKept)
            fs::remove(fPath, ignored);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void closeToOthers()
    {
        fs::permissions(fPath, fOwn & ~(fs::perms::group_write | fs::perms::others_write), fs::perm_options::replace);
    }
    // Never over an existing file: an earlier backup of the same second stays as it is.
    void renameTo(const fs::path& target)
    {
        if (::link(fPath.c_str(), target.c_str()) != 0)
            throw std::runtime_error("cannot name the backup " + target.string() + ": " + std::strerror(errno));
        std::error_code ignored;
        fs::remove(fPath, ignored);
        fKept = true;
    }

private:
    fs::path fPath;
    fs::perms fOwn = fs::perms::none;
    bool fKept = false;
};

// The proposed name, or when a backup of that name exists already (two in one second), the same
// name with "-2", "-3", ... before its extension.
std::string FreeBackupName(const std::string& proposed)
{
    std::error_code unknown;
    if (!fs::exists(proposed, unknown))
        return proposed;
    const fs::path path(proposed);
    for (int n = 2; n < 1000; ++n) {
        const fs::path candidate = path.parent_path() / (path.stem().string() + "-" + std::to_string(n) + path.extension().string());
        if (!fs::exists(candidate, unknown))
            return candidate.string();
    }
    return proposed;
}

// Backs `dbPath` up into `fileName`: written under a temporary name and renamed only once the
// service has finished and the file checks out, so a failed run never leaves a plausible backup.
// The file operations here are local, so a "host:path" database must be on this machine's disk.
bool TakeBackup(const std::string& dbPath, const std::string& fileName)
{
    const auto started = std::chrono::steady_clock::now();
    const fs::path target(fileName);
    std::string through;
    try {
        if (target.has_parent_path() && !CreateFolders(target.parent_path().string()))
            throw std::runtime_error("cannot make the folder " + target.parent_path().string());
        const ServiceTarget service = Route(dbPath);
        through = service.throughServer() ? " through " + service.manager : " in the embedded engine";
        PartFile part(fileName + ".part", service.throughServer());
        const std::string output = RunBackupService(service, fileName + ".part");
        part.closeToOthers();
        if (const std::string problem = CheckBackupFile(fileName + ".part", output); !problem.empty()) {
            LibraryLog("backup of " + dbPath + " to " + fileName + through + " rejected: " + problem);
            return false;
        }
        // Durable before it is reported: the data, then the name in its folder.
        SyncFileToDisk(fileName + ".part");
        part.renameTo(target);
        SyncFolderToDisk(target.parent_path());
    } catch (const std::exception& error) {
        LibraryLog("backup of " + dbPath + " to " + fileName + through + " failed: " + error.what());
        return false;
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::error_code ignored;
    std::ostringstream done;
    done << "backup of " << dbPath << " to " << fileName << through << " complete: " << fs::file_size(target, ignored)
         << " bytes in " << seconds << " s";
    LibraryLog(done.str());
    return true;
}

// "file:" targets name a folder ("file:/srv/review", "file:///srv/review"); anything else would
// need a network transfer, which this library does not do.
std::optional<fs::path> FileTargetFolder(const std::string& site)
{
    const std::string prefix = "file:";
    if (site.rfind(prefix, 0) != 0)
        return std::nullopt;
    std::string folder = site.substr(prefix.size());
    if (folder.rfind("//", 0) == 0)
        folder.erase(0, 2);
#ifdef _WIN32
    if (folder.size() > 2 && folder[0] == '/' && folder[2] == ':')
        folder.erase(0, 1);
#endif
    if (folder.empty())
        return std::nullopt;
    return fs::path(folder);
}

std::vector<std::string> FileListEntries(const std::string& list)
{
    std::vector<std::string> entries;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ')
            line.pop_back();
        std::size_t first = 0;
        while (first < line.size() && static_cast<unsigned char>(line[first]) <= ' ')
            ++first;
        if (first < line.size())
            entries.push_back(line.substr(first));
    }
    return entries;
}

} // namespace

BackupBool backup_backup(void*, const char* dbPath, char** nameBuffer, BackupBool special, std::int32_t extMethod,
                         const char* extCommand)
{
    try {
        if (!nameBuffer || !*nameBuffer || !**nameBuffer) {
            LibraryLog("backup of " + Text(dbPath) + " refused: no backup file name");
            return 0;
        }
        LibraryLog("backup of " + Text(dbPath) + " to " + *nameBuffer + " (special " + std::to_string(special) +
                   ", method " + std::to_string(extMethod) + ", command \"" + Text(extCommand) + "\")");
        const std::string name = FreeBackupName(*nameBuffer);
        if (name.size() > static_cast<std::size_t>(BackupNameBufferSize - 1)) {
            LibraryLog("backup of " + Text(dbPath) + " refused: " + name + " does not fit the name buffer");
            return 0;
        }
        std::memcpy(*nameBuffer, name.c_str(), name.size() + 1); // the caller learns the name taken
        return TakeBackup(Text(dbPath), name) ? 1 : 0;
    } catch (...) {
        LibraryLog("backup of " + Text(dbPath) + " failed unexpectedly");
        return 0;
    }
}

BackupBool backup_restore(void*, const char* dbPath, std::int32_t tableCount, char** nameBuffer, BackupBool autoMode)
{
    try {
        if (!nameBuffer || !*nameBuffer || !**nameBuffer) {
            LibraryLog("restore into " + Text(dbPath) + " refused: no backup file name");
            return 0;
        }
        LibraryLog("restore of " + std::string(*nameBuffer) + " into " + Text(dbPath) + " (tables " +
                   std::to_string(tableCount) + ", auto " + std::to_string(autoMode) + ")");
        RunRestoreService(*nameBuffer, Route(Text(dbPath)));
        LibraryLog("restore into " + Text(dbPath) + " complete");
        return 1;
    } catch (const std::exception& error) {
        LibraryLog("restore into " + Text(dbPath) + " failed: " + error.what());
        return 0;
    } catch (...) {
        return 0;
    }
}

BackupBool backup_archive(void*, const char* dbPath, std::int64_t periodID)
{
    LibraryLog("archive of period " + std::to_string(periodID) + " of " + Text(dbPath) +
               " not done: this library keeps no period archive");
    return 0;
}

BackupBool backup_sweep(void*, const char* dbPath)
{
    try {
        RunSweepService(Route(Text(dbPath)));
        LibraryLog("sweep of " + Text(dbPath) + " complete");
        return 1;
    } catch (const std::exception& error) {
        LibraryLog("sweep of " + Text(dbPath) + " failed: " + error.what());
        return 0;
    } catch (...) {
        return 0;
    }
}

BackupBool backup_sendFTP(void*, const char* dbPath, const char* site, const char* user, const char*)
{
    try {
        const auto folder = FileTargetFolder(Text(site));
        if (!folder) {
            LibraryLog("transfer of " + Text(dbPath) + " to \"" + Text(site) + "\" for " + Text(user) +
                       " not done: only file: targets are supported");
            return 0;
        }
        // A live database file may change while it is copied; a backup is a consistent copy.
        const fs::path name = fs::path(Text(dbPath)).stem();
        return TakeBackup(Text(dbPath), (*folder / name).string() + ".gbk") ? 1 : 0;
    } catch (const std::exception& error) {
        LibraryLog("transfer of " + Text(dbPath) + " failed: " + error.what());
        return 0;
    } catch (...) {
        return 0;
    }
}

BackupBool backup_sendFTPData(void*, const char* fList, const char* site, const char* user, const char*)
{
    try {
        const auto folder = FileTargetFolder(Text(site));
        if (!folder) {
            LibraryLog("transfer of files to \"" + Text(site) + "\" for " + Text(user) +
                       " not done: only file: targets are supported");
            return 0;
        }
        const auto files = FileListEntries(Text(fList));
        if (files.empty()) {
            LibraryLog("transfer of files to " + folder->string() + " not done: no files listed");
            return 0;
        }
        fs::create_directories(*folder);
        for (const std::string& file : files)
            fs::copy_file(file, *folder / fs::path(file).filename(), fs::copy_options::overwrite_existing);
        LibraryLog("copied " + std::to_string(files.size()) + " file(s) to " + folder->string());
        return 1;
    } catch (const std::exception& error) {
        LibraryLog(std::string("transfer of files failed: ") + error.what());
        return 0;
    } catch (...) {
        return 0;
    }
}

void backup_manager(void*)
{
    LibraryLog("manager window asked for: this library has none");
}
