// A stand-in "Backup.dll" with only some of the seven exports. It writes what it received to the
// file named by PROBE_RECORD so that tests can see exactly what crossed the boundary.
#include "BackupExports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT BackupBackupFn backup_backup;
PROBE_EXPORT BackupSweepFn backup_sweep;
PROBE_EXPORT BackupSendFTPFn backup_sendFTP;

namespace {

void Record(const std::string& line)
{
    const char* path = std::getenv("PROBE_RECORD");
    if (!path)
        return;
    if (std::FILE* file = std::fopen(path, "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

BackupBool Answer()
{
    const char* answer = std::getenv("PROBE_ANSWER");
    return answer && std::strcmp(answer, "0") == 0 ? 0 : 1;
}

} // namespace

BackupBool backup_backup(void*, const char* dbPath, char** nameBuffer, BackupBool special, std::int32_t extMethod,
                         const char* extCommand)
{
    Record(std::string("backup|") + dbPath + "|" + *nameBuffer + "|" + std::to_string(special) + "|" +
           std::to_string(extMethod) + "|" + extCommand);
    // Method 7 asks the probe to hand back a different name, as a library may.
    if (extMethod == 7)
        std::strcpy(*nameBuffer, "renamed.gbk");
    return Answer();
}

BackupBool backup_sweep(void*, const char* dbPath)
{
    Record(std::string("sweep|") + dbPath);
    // Shrinks the database to a quarter, so the report has known sizes.
    std::error_code ignored;
    const auto size = std::filesystem::file_size(dbPath, ignored);
    if (Answer())
        std::filesystem::resize_file(dbPath, size / 4, ignored);
    return Answer();
}

BackupBool backup_sendFTP(void*, const char* dbPath, const char* site, const char* user, const char* pass)
{
    Record(std::string("sendFTP|") + dbPath + "|" + site + "|" + user + "|" + pass);
    return Answer();
}
