#pragma once
// The back office's settings under "SOFTWARE\Kelvane\Orvix" in the machine or the user root.
// Every read stores the value it returns again (a value found is stored as it was, so only a missing
// one changes the settings); nothing is cached between calls. Each call is one registry::Operation.
#include <string>
#include <vector>

#include "RegistryError.h"

class TOrvixReg {
public:
    // Chooses the root: the machine root when it opens with full access, else the user's root. A
    // machine root that cannot be read raises RegistryError.
    TOrvixReg();
    ~TOrvixReg();
    TOrvixReg(const TOrvixReg&) = delete;
    TOrvixReg& operator=(const TOrvixReg&) = delete;

    // mode 1: 32-bit integer, 2: 8-byte double, anything else: string.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue, int mode);
    void WriteString(const std::string& section, const std::string& key, const std::string& value, int mode);
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    double readFloat(const std::string& section, const std::string& key);
    void writeFloat(const std::string& section, const std::string& key, double value);
    void deleteKey(const std::string& section, const std::string& key);
    void deleteSection(const std::string& section);
    void SetCommandSequence(const std::string& target, const std::string& command);
    std::string GetCommandSequence(const std::string& moduleName);
    void GetValueNames(const std::string& section, std::vector<std::string>& list);
    void GetKeyNames(const std::string& section, std::vector<std::string>& list);
    int getDBDetails(std::vector<std::string>& pathList, const std::string& separator, const std::string& defaultDB);
    std::string getLastUsedDBPath(bool server);

    std::string lastUsedDB();
    void setLastUsedDB(const std::string& value);
    std::string lastUser();
    void setLastUser(const std::string& value);

    bool UsesMachineRoot() const { return machineRoot_; }

private:
    bool machineRoot_ = false;
};

// Note the argument order: value name first, then section.
int readRegInteger(const std::string& key, const std::string& section, int defaultValue);
