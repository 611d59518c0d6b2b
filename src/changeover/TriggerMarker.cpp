#include "TriggerMarker.h"

#include "PathHelpers.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

TriggerMarker::TriggerMarker(std::string folder)
{
    if (folder.empty())
        folder = ExtractFilePath(GetExeFileName());
    path_ = AddTrailingBackslash(folder, false) + ChangeFileExtToNothing(ExtractFileName(GetExeFileName())) +
            ".trigger-off";
}

bool TriggerMarker::Exists() const { return FileExists(path_); }

void TriggerMarker::Write(const std::string& database) const
{
    const std::string temporary = path_ + ".tmp";
    // Synced to disk before the trigger goes off, so a power loss cannot lose it.
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    const bool written = out && std::fputs((database + "\n").c_str(), out) >= 0 && std::fflush(out) == 0 &&
                         fsync(fileno(out)) == 0;
    if (out)
        std::fclose(out);
    if (!written) {
        std::remove(temporary.c_str());
        throw std::runtime_error("Cannot write " + temporary + "; the department trigger was left on.");
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("Cannot write " + path_ + "; the department trigger was left on.");
    }
}

std::string TriggerMarker::Database() const
{
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

void TriggerMarker::Remove() const { std::remove(path_.c_str()); }
