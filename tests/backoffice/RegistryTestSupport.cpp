/*
 * Gives each registry test an empty store, and helpers that plant, read back and print values
 * below the product key. SetUp makes a temporary folder and, elsewhere than on Windows, points
 * MERIDEL_REGISTRY_DIR at it; TearDown undoes both. Store, Stored and SectionExists open the path
 * that SectionKey builds, so they belong between the two.
 */
#include "RegistryTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "OrvixReg.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace regtest {

namespace {

#ifdef _WIN32
void WipeProductKeys()
{
    // TOrvixReg may settle on either root (see ActiveRoot), so both are cleared. A root whose
    // SOFTWARE key cannot be opened for writing is passed over.
    for (const auto root : {registry::Root::LocalMachine, registry::Root::CurrentUser})
        if (auto software = registry::OpenKey(root, "SOFTWARE", registry::Access::Write))
            software->DeleteSubKeyTree("Kelvane");
}
#endif

std::string MakeTempFolder()
{
    std::random_device random;
    for (;;) {
        const auto candidate = fs::temp_directory_path() / ("meridel-reg-" + std::to_string(random()));
        // False means the folder already exists, so another number is drawn. A real failure, such
        // as an unwritable temp folder, throws and so ends the loop.
        if (fs::create_directory(candidate))
            return candidate.string();
    }
}

} // namespace

std::string SectionKey(const std::string& section) { return section.empty() ? ProductKey : ProductKey + "\\" + section; }

void ScratchRegistry::SetUp()
{
#ifdef _WIN32
    const char* allowed = std::getenv("MERIDEL_REGISTRY_SCRATCH");
    // The skip returns from here, before the wipe and with folder_ still empty.
    if (!allowed || std::string(allowed) != "1")
        GTEST_SKIP() << "wipes the Kelvane registry keys; set MERIDEL_REGISTRY_SCRATCH=1 in a throwaway prefix";
    WipeProductKeys();
    folder_ = MakeTempFolder();
#else
    folder_ = MakeTempFolder();
    ::setenv("MERIDEL_REGISTRY_DIR", folder_.c_str(), 1);
#endif
}

void ScratchRegistry::TearDown()
{
#ifdef _WIN32
    const char* allowed = std::getenv("MERIDEL_REGISTRY_SCRATCH");
    // TearDown runs even after a skipped SetUp, so permission is checked again before anything is
    // wiped.
    if (allowed && std::string(allowed) == "1")
        WipeProductKeys();
#else
    ::unsetenv("MERIDEL_REGISTRY_DIR");
#endif
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

registry::Root ScratchRegistry::ActiveRoot()
{
    return TOrvixReg().UsesMachineRoot() ? registry::Root::LocalMachine : registry::Root::CurrentUser;
}

void Store(registry::Root root, const std::string& section, const std::string& name, const registry::Value& value)
{
    auto key = registry::OpenKey(root, SectionKey(section), registry::Access::WriteCreate);
    ASSERT_TRUE(key) << "cannot create " << SectionKey(section);
    key->WriteValue(name, value);
}

std::optional<registry::Value> Stored(registry::Root root, const std::string& section, const std::string& name)
{
    auto key = registry::OpenKey(root, SectionKey(section), registry::Access::Read);
    return key ? key->ReadValue(name) : std::nullopt;
}

bool SectionExists(registry::Root root, const std::string& section)
{
    return registry::OpenKey(root, SectionKey(section), registry::Access::Read) != nullptr;
}

std::string Describe(const std::optional<registry::Value>& value)
{
    if (!value)
        return "(missing)";
    std::ostringstream out;
    out << "type " << value->type << ":";
    // Unsigned, because a negative char would be sign-extended: byte e9 has to print as " e9",
    // which with its terminator just fills the four-byte buffer.
    for (const unsigned char byte : value->data) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        out << hex;
    }
    return out.str();
}

#ifndef _WIN32
int RunInChild(const std::function<int()>& body)
{
    // Empties the stdio buffers first; otherwise the child would inherit pending text and could
    // print it a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            // Marks an exception that escaped the body. The child then leaves through _exit, which
            // skips the exit handlers and static destructors it shares with the test program.
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137, as in a shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
#endif

} // namespace regtest
