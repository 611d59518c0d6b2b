/*
 * Keeps a list of databases in a text file, which is read whole and rewritten whole at each
 * change. Write and Remove take the marker's lock before they read the list, then alter it and
 * hand it to store, so the list they change is the current one. The other methods only look and
 * take no lock. The path built in the constructor is the one piece of state: the file is read
 * afresh on each call.
 */
#include "TriggerMarker.h"

#include "AtomicFile.h"
#include "FileDescriptor.h"
#include "FileLock.h"
#include "PathHelpers.h"
#include "PlainFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    // A bare file name has no folder part; "." stands for it, since an empty path cannot be
    // opened.
    const std::string folder = ExtractFilePath(path);
    return folder.empty() ? "." : folder;
}

// Holds "<marker>.lock" exclusively for one read-change-write, so two copies of the program that
// change the marker at once cannot lose each other's line.
class MarkerLock {
public:
    explicit MarkerLock(const std::string& markerPath)
        : lock_(markerPath + ".lock", markerPath, FileModeIn(FolderOf(markerPath), 0644))
    {
        if (!lock_.Held())
            throw std::runtime_error(lock_.Failure());
    }

private:
    FileLock lock_;
};

} // namespace

TriggerMarker::TriggerMarker(std::string folder)
{
    if (folder.empty())
        folder = ExtractFilePath(GetExeFileName());
    // The name follows the executable's, so copies of the program under different names keep
    // separate markers, and separate locks, in the same folder.
    path_ = AddTrailingBackslash(folder, false) + ChangeFileExtToNothing(ExtractFileName(GetExeFileName())) +
            ".trigger-off";
}

// A link or anything else in the marker's place counts: the repair must meet it and say so.
bool TriggerMarker::Exists() const
{
    // With stat instead, a link whose target is missing would read as no marker at all.
    struct stat info {};
    return ::lstat(path_.c_str(), &info) == 0;
}

// A new or removed name is only durable once the folder holding it is synced.
void TriggerMarker::syncFolder() const
{
    if (!SyncFolder(FolderOf(path_)))
        throw std::runtime_error("Cannot sync the folder of " + path_ + ": " + std::strerror(errno));
}

void TriggerMarker::store(const std::vector<std::string>& databases) const
{
    std::string text;
    for (const std::string& database : databases)
        text += database + "\n";
    // On disk, name and all, before the trigger goes off, so a power loss cannot lose it.
    try {
        ReplaceFileAtomically(path_, text, AtomicFileOptions{FileModeIn(FolderOf(path_), 0644), std::nullopt});
    } catch (const AtomicFileError& error) {
        throw std::runtime_error(std::string(error.what()) + "; the department trigger was left on.");
    }
    // A failure here throws although the new file is already in place. RepairTriggerAfterCrash
    // drops a line left over that way once it finds the trigger active.
    syncFolder();
}

void TriggerMarker::Write(const std::string& database) const
{
    const MarkerLock lock(path_);
    std::vector<std::string> databases = Databases();
    if (std::find(databases.begin(), databases.end(), database) == databases.end())
        databases.push_back(database);
    // Stored again even when the database was listed already, so a normal return means the line
    // was synced by this call.
    store(databases);
}

std::vector<std::string> TriggerMarker::Databases() const
{
    std::vector<std::string> databases;
    const FileDescriptor file = OpenPlainFile(path_, O_RDONLY);
    if (file.get() < 0) {
        // No file means no trigger is noted as off; any other failure to open must not pass for an
        // empty list.
        if (errno == ENOENT)
            return databases;
        throw std::runtime_error("Cannot read " + path_ + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Cannot read " + path_ + ": " + std::strerror(errno));
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Blank lines are skipped and a last line without its newline still counts: "a\n\nb" gives
        // "a" and "b".
        if (end > start)
            databases.push_back(text.substr(start, end - start));
        start = end + 1;
    }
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
    // Without a marker there is nothing to drop, and no lock is taken.
    if (!Exists())
        return;
    const MarkerLock lock(path_);
    std::vector<std::string> databases = Databases();
    if (std::find(databases.begin(), databases.end(), database) == databases.end())
        return;
    std::erase(databases, database);
    if (!databases.empty()) {
        store(databases);
        return;
    }
    if (std::remove(path_.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("Cannot remove " + path_ + ": " + std::strerror(errno));
    // Without this sync a power loss could bring the removed name back.
    syncFolder();
}
