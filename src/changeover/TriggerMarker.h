#pragma once
// A small file beside the executable that exists exactly while this program has the department
// trigger switched off. If the program dies in between, the next start finds it and repairs.
#include <string>

class TriggerMarker {
public:
    // `folder` empty: the executable's folder.
    explicit TriggerMarker(std::string folder = {});

    const std::string& Path() const { return path_; }
    bool Exists() const;
    // Records which database the trigger was switched off in. Throws when it cannot be written:
    // the trigger must not go off without it.
    void Write(const std::string& database) const;
    std::string Database() const; // the database named in an existing marker
    void Remove() const;

private:
    std::string path_;
};
