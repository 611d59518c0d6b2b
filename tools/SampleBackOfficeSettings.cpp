// The settings and program folder that make the sample look like an installed back office.
#include <cstdlib>
#include <fstream>

#include "OrvixReg.h"
#include "SampleBackOffice.h"

// Stores the sample's paths through TOrvixReg. The folder and the environment variable must be set
// before `reg` is constructed, or it would not pick up this registry folder. The variable stays
// set for the rest of the process.
void WriteSampleSettings(const std::filesystem::path& folder, const std::string& serverPath)
{
    const auto top = std::filesystem::absolute(folder);
    const auto registry = top / "registry";
    std::filesystem::create_directories(registry);
    // The hive files live where this variable points; TOrvixReg reads it when created.
    setenv("MERIDEL_REGISTRY_DIR", registry.c_str(), 1);

    const std::string local = (top / SampleDatabaseName()).string();
    TOrvixReg reg;
    reg.WriteString("Database", "DefaultDatabase", "SAMPLE", 0);
    reg.WriteString("Database\\List\\SAMPLE", "LocalPath", local, 0);
    // Without a separate server path, both entries hold the same local file.
    reg.WriteString("Database\\List\\SAMPLE", "ServerPath", serverPath.empty() ? local : serverPath, 0);
    reg.WriteString("", "ProgramFolder", (top / "program").string() + "/", 0);
    reg.WriteString("Debug", "DebugLevel", "1", 1);
}

bool PrepareProgramFolder(const std::filesystem::path& folder, const std::filesystem::path& backupLibrary)
{
    const auto program = std::filesystem::absolute(folder) / "program";
    std::filesystem::create_directories(program);
    // Opening the stream is enough to create an empty placeholder, and it empties a file already
    // there.
    std::ofstream(program / "OrvixMain.exe").flush();
    std::error_code error;
    // The error code makes an unreadable path count as missing instead of throwing.
    if (backupLibrary.empty() || !std::filesystem::is_regular_file(backupLibrary, error)) {
        return false;
    }
    // Without overwrite_existing, a second run on the same folder would throw here.
    std::filesystem::copy_file(backupLibrary, program / "Backup.dll", std::filesystem::copy_options::overwrite_existing);
    return true;
}
