#pragma once
// Real Firebird databases for tests: made in a temporary folder, reached embedded or, when
// MERIDEL_TEST_SERVER=1, also through the server on localhost.
#include <gtest/gtest.h>

#include "Database.h"

#include <filesystem>
#include <string>

enum class Backend { Embedded, Server };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

// True when the backend can be used here; the server only when the environment asks for it.
bool BackendAvailable(Backend backend);

// A folder under the system's temp folder, removed with everything in it at the end. The server
// runs as another user, so the folder is open to everyone.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// How a database file in the folder is named for the backend: the file itself, or "localhost:file".
std::string DatabaseAddress(Backend backend, const std::filesystem::path& file);

// The credentials the server takes (scripts/firebird-server sets them).
inline const char* TestUser() { return "sysdba"; }
inline const char* TestPassword() { return "plovudint"; }

// Opens `conx` on the database at `address` (a file, or "localhost:file") as the test user.
void OpenAsTestUser(Connection& conx, const std::string& address);

// Parametrised fixture base: skips the server variant when it is not asked for.
class BackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(GetParam())) {
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
        }
    }
};
