#pragma once
// A small file in the state folder (SharedFolders.h) that names every database in which this
// program has the department trigger switched off. If the program dies in between, the next start
// finds it and repairs. One line per database, so a run on one database never loses another's note;
// copies of the program running side by side change it one at a time (a lock on "<file>.lock").
// Other operators write that folder too: the file and its lock are plain files or an error naming
// them, never links followed.
#include <string>
#include <vector>

class TriggerMarker {
public:
    // `folder` empty: the executable's folder.
    explicit TriggerMarker(std::string folder = {});

    const std::string& Path() const { return path_; }
    bool Exists() const; // anything in its place, a link too

    // Adds the database, keeping the others. Synced to disk, the folder too; throws when it
    // cannot be written: the trigger must not go off without it.
    void Write(const std::string& database) const;
    // Throws when the file cannot be read, or is a link or not a plain file.
    std::vector<std::string> Databases() const;
    std::string Database() const; // the first database named
    bool Holds(const std::string& database) const;
    // Drops the database; the file goes with the last one. Throws when the file cannot be changed.
    void Remove(const std::string& database) const;

private:
    void store(const std::vector<std::string>& databases) const;
    void syncFolder() const;

    std::string path_;
};
