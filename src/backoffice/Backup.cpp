/*
 * Proposes backup file names and passes work on to functions found by name in a library loaded at
 * run time. The constructor loads the library and keeps the raw export addresses; the methods cast
 * an address back to a function type just before calling it, and make no call when it is null.
 * Paths and texts are UTF-8 on this side and converted to the ANSI code page on the way in; file
 * names make the return trip through NameBuffer. The addresses are valid only until the destructor
 * unloads the library.
 */
#include "Backup.h"

#include "AnsiText.h"
#include "BackupExports.h"
#include "LocaleFormat.h"
#include "Log.h"
#include "PathHelpers.h"
#include "TextHelpers.h"

#include <filesystem>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// One byte of the buffer stays reserved for the terminating zero.
constexpr std::size_t MaxNameBytes = BackupNameBufferSize - 1;

// Returns null when the library cannot be loaded. On Windows the path goes in as UTF-16, so
// folders with characters outside the ANSI code page still work.
void* LoadLibraryFile(const std::string& utf8Path)
{
#ifdef _WIN32
    const auto wide = std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())).wstring();
    return reinterpret_cast<void*>(LoadLibraryW(wide.c_str()));
#else
    // RTLD_NOW resolves all symbols here, so an unresolvable one fails the load instead of a later
    // call; RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded
    // afterwards.
    return dlopen(utf8Path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* LookUpExport(void* library, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void UnloadLibrary(void* library)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

// The cast checks nothing: Fn must match the export's real signature, and callers must test the
// address for null first.
template <typename Fn>
Fn* Entry(void* address)
{
    return reinterpret_cast<Fn*>(address);
}


// A name as the library's 260-byte buffer can carry it: ANSI, at most 259 bytes, never ending in
// half a character.
std::string AnsiNameForBuffer(const std::string& utf8Name)
{
    const std::string ansi = Utf8ToAnsi(utf8Name);
    if (ansi.size() <= MaxNameBytes)
        return ansi;
    // No conversion took place, so the byte limit can be applied to the text directly.
    if (AnsiIsUtf8())
        return Utf8CutBytes(ansi, MaxNameBytes);
    // Another code page: drop whole characters until the converted name fits.
    for (std::size_t count = Utf8Length(utf8Name); count > 0; --count) {
        // Converted afresh each round because a character may take one or more ANSI bytes, so the
        // count cannot be worked out from the limit. With 200 characters of two bytes each, the
        // loop stops at 129 characters, 258 bytes; 130 would need 260.
        const std::string cut = Utf8ToAnsi(Utf8Left(utf8Name, count));
        if (cut.size() <= MaxNameBytes)
            return cut;
    }
    return {};
}

// The buffer lives for one call; the library sees it through the address of a pointer to it.
class NameBuffer {
public:
    // The trailing () fills the array with zeros. std::string::copy writes no terminator, so the
    // string handed to the library ends properly only because of that fill.
    explicit NameBuffer(const std::string& utf8Name) : fData(new char[BackupNameBufferSize]())
    {
        const std::string ansi = AnsiNameForBuffer(utf8Name);
        ansi.copy(fData.get(), ansi.size());
        fAddress = fData.get();
    }
    char** address() { return &fAddress; }
    // The text at the address the variable holds after the call; the library may point it elsewhere.
    std::string textUtf8() const { return fAddress ? AnsiToUtf8(fAddress) : std::string(); }

private:
    std::unique_ptr<char[]> fData;
    // Does not own what it points to. It starts at fData, and if the library redirects it, fData
    // still frees the original array while the new target is only read, so that target must stay
    // readable until textUtf8 has run.
    char* fAddress = nullptr;
};

// Gives 0.0 for a file that cannot be read as well as for an empty one. 1,572,864 bytes come out
// as 1.5.
double FileSizeMB(const std::string& utf8Path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())), error);
    return error ? 0.0 : static_cast<double>(size) / 1048576.0;
}

} // namespace

CBackup::CBackup(const std::string& aDBPath, IDialogs& dialogs, LocalClock clock)
    : fDBPathUtf8(aDBPath), fDBPath(Utf8ToAnsi(aDBPath)), fDialogs(dialogs), fClock(std::move(clock))
{
    // Folder and file name are joined as they stand, so the folder must come with its trailing
    // separator.
    fLibHandle = LoadLibraryFile(GetProgramFolder() + BackupLibraryFileName);
    if (!fLibHandle)
        return;
    // A missing export leaves only its own field null; the other functions remain usable.
    fBackup = LookUpExport(fLibHandle, BackupBackupExport);
    fRestore = LookUpExport(fLibHandle, BackupRestoreExport);
    fArchive = LookUpExport(fLibHandle, BackupArchiveExport);
    fSweep = LookUpExport(fLibHandle, BackupSweepExport);
    fSendFTP = LookUpExport(fLibHandle, BackupSendFTPExport);
    fSendFTPData = LookUpExport(fLibHandle, BackupSendFTPDataExport);
    fManager = LookUpExport(fLibHandle, BackupManagerExport);
}

CBackup::~CBackup()
{
    if (fLibHandle)
        UnloadLibrary(fLibHandle);
}

// Overwrites `backupFile` on failure too: when no call was made, it holds the proposed name after
// its trip through the ANSI buffer, possibly shortened or with "?" in it.
bool CBackup::Backup(std::string& backupFile, TBackupMode backupMode, int dbVer, int extMethod,
                     const std::string& extCommand)
{
    bool result = false;
    if (backupFile.empty())
        backupFile = ExtractFilePath(fDBPathUtf8) + "Backups";
    backupFile = AddTrailingBackslash(backupFile, true);

    // The clock is read once, so all parts of the name belong to the same moment, even around
    // midnight.
    const std::tm now = fClock ? fClock() : SystemLocalTime();
    const std::string year = PadLeft(IntToText(now.tm_year + 1900), 4, "0", false);
    const std::string month = TwoDigits(now.tm_mon + 1);
    const std::string day = TwoDigits(now.tm_mday);
    const std::string time = TwoDigits(now.tm_hour) + TwoDigits(now.tm_min) + TwoDigits(now.tm_sec);
    const char sep = PathSeparator;

    bool special = true;
    std::string command = extCommand;
    // For 5 March 2024, 14:07:09, bmRequest adds 240305-140709.gbk under Misc, bmAutomatic adds
    // 20240305.gbk, and bmStandard adds 05-140709.gbk under Daily, 2024 and the locale's short
    // name for March.
    switch (backupMode) {
    case bmSqlUpdate:
        backupFile += std::string("SQLUpdates") + sep + "DBVer" + IntToText(dbVer) + ".sbk";
        break;
    case bmMonthEnd:
        // Here `extCommand` is a part of the file name, so it is cleared below and not passed to
        // the library as a command as well.
        backupFile += std::string("MonthEnd") + sep + "PreME" + extCommand + ".gbk";
        command.clear();
        break;
    case bmRequest:
        backupFile += std::string("Misc") + sep + year.substr(2) + month + day + "-" + time + ".gbk";
        break;
    case bmAutomatic:
        // The name has no time in it, so further runs on the same day propose the same file. The
        // caller's `extCommand` is replaced.
        backupFile += year + month + day + ".gbk";
        command = "AUTO";
        break;
    case bmStandard:
    default:
        backupFile += std::string("Daily") + sep + year + sep + LocaleShortMonthName(now.tm_mon + 1) + sep + day +
                      "-" + time + ".gbk";
        special = false;
        break;
    }

    debugLog("backing up " + fDBPathUtf8 + " to " + backupFile, 1, "");

    NameBuffer buffer(backupFile);
    if (fBackup) {
        const std::string ansiCommand = Utf8ToAnsi(command);
        result = Entry<BackupBackupFn>(fBackup)(fWindow, fDBPath.c_str(), buffer.address(), special ? 1 : 0,
                                                extMethod, ansiCommand.c_str()) != 0;
    }
    backupFile = buffer.textUtf8();
    return result;
}

bool CBackup::Restore(int tableCount, std::string& backupFile, bool autoMode)
{
    bool result = false;
    NameBuffer buffer(backupFile);
    if (fRestore)
        result = Entry<BackupRestoreFn>(fRestore)(fWindow, fDBPath.c_str(), tableCount, buffer.address(),
                                                  autoMode ? 1 : 0) != 0;
    backupFile = buffer.textUtf8();
    return result;
}

bool CBackup::Archive(std::int64_t periodID)
{
    if (!fArchive)
        return false;
    return Entry<BackupArchiveFn>(fArchive)(fWindow, fDBPath.c_str(), periodID) != 0;
}

// `autoStart` skips only the question; the outcome is shown in either case.
bool CBackup::Sweep(bool autoStart)
{
    if (!autoStart &&
        fDialogs.AskYesNo("Are you sure to start the database compression?\r\n"
                          "Depending on the database and machine speed this might take a while.",
                          "") != mrYes)
        return false;
    // Has to be measured before the call, since the sweep works on this same file.
    const double oldSize = FileSizeMB(fDBPathUtf8);
    const std::string failure = "Unfortunately the database compression was NOT successful.\r\n"
                                "Check the Backup.dll.log for more information.";
    if (!fSweep) {
        fDialogs.ShowWarning(failure, "");
        return false;
    }
    const bool result = Entry<BackupSweepFn>(fSweep)(fWindow, fDBPath.c_str()) != 0;
    if (!result) {
        fDialogs.ShowWarning(failure, "");
        return false;
    }
    // 200 MB shrinking to 150 MB gives 100 - 150 / 200 * 100 = 25 percent; a file that grew gives
    // a negative rate.
    const double newSize = FileSizeMB(fDBPathUtf8);
    // An unreadable old size would divide by zero; call that no change.
    const double rate = oldSize > 0 ? 100.0 - newSize / oldSize * 100.0 : 0.0;
    fDialogs.ShowInfo("Database compression successful.\r\n\r\nOld size: " + FormatLocaleFixed2(oldSize) +
                          "MB\r\nNew size: " + FormatLocaleFixed2(newSize) + "MB\r\nCompression Rate: " +
                          FormatLocaleFixed2(rate) + "%",
                      "");
    return true;
}

// The converted texts are temporaries that live until the end of the full call expression, so
// their pointers hold during the call but not after it. A missing export is reported like a failed
// transfer.
bool CBackup::SendFTP(const std::string& site, const std::string& user, const std::string& pass)
{
    bool result = false;
    if (fSendFTP)
        result = Entry<BackupSendFTPFn>(fSendFTP)(fWindow, fDBPath.c_str(), Utf8ToAnsi(site).c_str(),
                                                  Utf8ToAnsi(user).c_str(), Utf8ToAnsi(pass).c_str()) != 0;
    if (result)
        fDialogs.ShowInfo("Data successfully transferred for review.", "");
    else
        fDialogs.ShowError("Data could NOT be transferred for review.", "");
    return result;
}

// Unlike the other calls, this one hands over a file list in place of the database path. The
// "file:" test matches only at the very start of `site`, and such copies return their result
// without a dialog.
bool CBackup::SendFTPData(const std::string& fList, const std::string& site, const std::string& user,
                          const std::string& pass)
{
    bool result = false;
    if (fSendFTPData)
        result = Entry<BackupSendFTPDataFn>(fSendFTPData)(fWindow, Utf8ToAnsi(fList).c_str(), Utf8ToAnsi(site).c_str(),
                                                          Utf8ToAnsi(user).c_str(), Utf8ToAnsi(pass).c_str()) != 0;
    // A copy to a folder is a local matter; the operator is only told about real transfers.
    if (site.rfind("file:", 0) == 0)
        return result;
    if (result)
        fDialogs.ShowInfo("Data successfully transferred for review.", "");
    else
        fDialogs.ShowError("Data could NOT be transferred for review.", "");
    return result;
}

void CBackup::Manager()
{
    if (fManager)
        Entry<BackupManagerFn>(fManager)(fWindow);
}
