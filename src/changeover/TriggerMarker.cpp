#include "TriggerMarker.h"

#include "AtomicFile.h"
#include "PathHelpers.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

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
    std::string text;
    for (const std::string& database : databases)
        text += database + "\n";
    // On disk, name and all, before the trigger goes off, so a power loss cannot lose it.
    try {
        ReplaceFileAtomically(path_, text, AtomicFileOptions{});
    } catch (const AtomicFileError& error) {
        throw std::runtime_error(std::string(error.what()) + "; the department trigger was left on.");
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
