#include "TriggerMarker.h"

#include "PathHelpers.h"

#include <algorithm>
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

void TriggerMarker::store(const std::vector<std::string>& databases) const
{
    const std::string temporary = path_ + ".tmp";
    std::string text;
    for (const std::string& database : databases)
        text += database + "\n";
    // Synced to disk before the trigger goes off, so a power loss cannot lose it.
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    const bool written = out && std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0 && fsync(fileno(out)) == 0;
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

void TriggerMarker::Write(const std::string& database) const
{
    std::vector<std::string> databases = Databases();
    if (!Holds(database))
        databases.push_back(database);
    store(databases);
}

std::vector<std::string> TriggerMarker::Databases() const
{
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> databases;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            databases.push_back(line);
    return databases;
}

std::string TriggerMarker::Database() const
{
    const auto databases = Databases();
    return databases.empty() ? std::string() : databases.front();
}

bool TriggerMarker::Holds(const std::string& database) const
{
    const auto databases = Databases();
    return std::find(databases.begin(), databases.end(), database) != databases.end();
}

void TriggerMarker::Remove(const std::string& database) const
{
    std::vector<std::string> databases = Databases();
    std::erase(databases, database);
    if (databases.empty())
        std::remove(path_.c_str());
    else
        store(databases);
}
