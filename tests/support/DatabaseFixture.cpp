/*
 * Gives tests a temporary folder, the address of a database file for each backend, and a
 * connection opened as the test user.
 */
#include "DatabaseFixture.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

void OpenAsTestUser(Connection& conx, const std::string& address)
{
    conx.SetDatabase(address);
    conx.SetCredentials(TestUser(), TestPassword());
    conx.Open();
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Embedded ? "Embedded" : "Server";
}

bool BackendAvailable(Backend backend)
{
    if (backend == Backend::Embedded) {
        return true;
    }
    // Only the exact value "1" turns the server on; unset or "yes" leaves it off.
    const char* flag = std::getenv("MERIDEL_TEST_SERVER");
    return flag && std::string(flag) == "1";
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "meridel-test-XXXXXX").string();
    // mkdtemp replaces the X's inside `pattern` itself, so the real name is known only afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
    // mkdtemp makes the folder for its owner alone, which would shut out the server's user.
    std::filesystem::permissions(path_, std::filesystem::perms::all);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string DatabaseAddress(Backend backend, const std::filesystem::path& file)
{
    return backend == Backend::Server ? "localhost:" + file.string() : file.string();
}
