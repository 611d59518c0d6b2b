#pragma once
// The binary interface of "Backup.dll": seven C exports, shared by the library and by CBackup so
// that both sides agree on every argument. Texts are NUL-terminated strings in the system's ANSI
// code page; an empty text is an empty string, never a null pointer.
#include <cstdint>

extern "C" {

// One byte, zero for false; any other value counts as true.
typedef unsigned char BackupBool;

// The name buffer travels as the address of a variable holding the buffer's address: in, the
// proposed file name; out, the name as the library leaves it. The buffer holds 260 bytes.
typedef BackupBool BackupBackupFn(void* window, const char* dbPath, char** nameBuffer, BackupBool special,
                                  std::int32_t extMethod, const char* extCommand);
typedef BackupBool BackupRestoreFn(void* window, const char* dbPath, std::int32_t tableCount, char** nameBuffer,
                                   BackupBool autoMode);
typedef BackupBool BackupArchiveFn(void* window, const char* dbPath, std::int64_t periodID);
typedef BackupBool BackupSweepFn(void* window, const char* dbPath);
typedef BackupBool BackupSendFTPFn(void* window, const char* dbPath, const char* site, const char* user,
                                   const char* pass);
typedef BackupBool BackupSendFTPDataFn(void* window, const char* fList, const char* site, const char* user,
                                       const char* pass);
typedef void BackupManagerFn(void* window);

} // extern "C"

inline constexpr const char* BackupLibraryFileName = "Backup.dll";
inline constexpr int BackupNameBufferSize = 260;

inline constexpr const char* BackupBackupExport = "backup_backup";
inline constexpr const char* BackupRestoreExport = "backup_restore";
inline constexpr const char* BackupArchiveExport = "backup_archive";
inline constexpr const char* BackupSweepExport = "backup_sweep";
inline constexpr const char* BackupSendFTPExport = "backup_sendFTP";
inline constexpr const char* BackupSendFTPDataExport = "backup_sendFTPData";
inline constexpr const char* BackupManagerExport = "backup_manager";
