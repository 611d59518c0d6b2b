#include "TriggerMarker.h"

#include "AtomicFile.h"
#include "PathHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds "<marker>.lock" exclusively for one read-change-write, so two copies of the program that
// change the marker at once cannot lose each other's line. The kernel drops it with a killed process.
class MarkerLock {
public:
    explicit MarkerLock(const std::string& markerPath)
    {
        const std::string path = markerPath + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd_);
                throw std::runtime_error("Cannot lock " + path + ": " + std::strerror(error));
            }
        }
    }
    ~MarkerLock() { ::close(fd_); } // closing releases the lock
    MarkerLock(const MarkerLock&) = delete;
    MarkerLock& operator=(const MarkerLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

TriggerMarker::TriggerMarker(std::string folder)
{
    if (folder.empty())
        folder = ExtractFilePath(GetExeFileName());
    path_ = AddTrailingBackslash(folder, false) + ChangeFileExtToNothing(ExtractFileName(GetExeFileName())) +
            ".trigger-off";
}

bool TriggerMarker::Exists() const { return FileExists(path_); }

// A new or removed name is only durable once the folder holding it is synced.
void TriggerMarker::syncFolder() const
{
    const std::string folder = ExtractFilePath(path_);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw std::runtime_error("Cannot sync the folder of " + path_ + ": " + std::strerror(error));
}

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
    syncFolder();
}

void TriggerMarker::Write(const std::string& database) const
{
    const MarkerLock lock(path_);
    std::vector<std::string> databases = Databases();
    if (std::find(databases.begin(), databases.end(), database) == databases.end())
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
    syncFolder();
}
