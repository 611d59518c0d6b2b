#pragma once
// A scratch registry for one test. Elsewhere than Windows: a fresh folder named by
// MERIDEL_REGISTRY_DIR. On Windows: the real registry, whose Kelvane keys are wiped before and
// after, so the tests only run where MERIDEL_REGISTRY_SCRATCH=1 says that is allowed (the wine prefix
// of scripts/test-windows).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "RegistryLayer.h"

namespace regtest {

inline const std::string ProductKey = "SOFTWARE\\Kelvane\\Orvix";

// The key of a section, as TOrvixReg builds it.
std::string SectionKey(const std::string& section);

class ScratchRegistry : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The root a TOrvixReg made now would choose.
    static registry::Root ActiveRoot();

    // Folder for the test's own files (the hive folder itself on POSIX).
    std::string folder_;
};

void Store(registry::Root root, const std::string& section, const std::string& name, const registry::Value& value);
std::optional<registry::Value> Stored(registry::Root root, const std::string& section, const std::string& name);
bool SectionExists(registry::Root root, const std::string& section);

// Readable form of a value for failure messages.
std::string Describe(const std::optional<registry::Value>& value);

#ifndef _WIN32
// Runs `body` in a forked child and returns its exit code (or 128 + signal).
int RunInChild(const std::function<int()>& body);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
#endif

} // namespace regtest
