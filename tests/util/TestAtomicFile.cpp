/*
 * Checks ReplaceFileAtomically on real files in a fresh folder for each test. The successful runs
 * look at contents, mode and owner; the refusals must throw an AtomicFileError that names the
 * path. Several tests also list the folder afterwards, because a forgotten temporary file would
 * show only there.
 */
#include "AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Binary mode gives the exact bytes. A file that cannot be opened reads as empty.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // create_directory returns false when the folder already exists, so another number is
        // drawn until the folder is this test's own.
        do
            folder_ = fs::temp_directory_path() / ("meridel-atomic-" + std::to_string(random()));
        while (!fs::create_directory(folder_));
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Sorted because directory_iterator promises no order, and the tests compare whole lists.
    std::vector<std::string> Names(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path folder_;
};

mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions together with the set-user, set-group and
    // sticky bits.
    return info.st_mode & 07777;
}

TEST_F(AtomicFile, ReplacesTheContentsWithTheGivenModeWhateverTheUmask)
{
    const fs::path file = folder_ / "machine.reg";
    // Longer than "new", so writing over it without truncating would leave a tail that the
    // comparison catches. The mode starts as 0600, so 0644 afterwards cannot be left over from the
    // old file.
    std::ofstream(file) << "old contents, longer than the new ones";
    ::chmod(file.c_str(), 0600);
    // Under this umask a file created with 0644 would come out as 0600, so the mode has to be set
    // in a way the umask does not touch.
    const mode_t previous = ::umask(077);
    ReplaceFileAtomically(file, "new", {0644, std::nullopt});
    // umask can be read only by setting it: this call restores the old value and returns the one
    // in force after the replacement.
    const mode_t during = ::umask(previous);

    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(ModeOf(file), 0644u);
    EXPECT_EQ(during, 077u) << "the umask was changed";
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"machine.reg"}) << "a temporary file was left behind";
}

// A link in the file's place is never followed (whoever made it could point it at another user's
// file), whether its target exists or not; callers that allow a link resolve it themselves.
TEST_F(AtomicFile, ALinkInTheFilesPlaceIsRefusedAndNotFollowed)
{
    fs::create_directory(folder_ / "real");
    fs::create_directory(folder_ / "conf");
    std::ofstream(folder_ / "real" / "user.reg") << "old";
    // A relative target is resolved from the folder that holds the link, here "conf", so it leads
    // to real/user.reg.
    fs::create_symlink("../real/user.reg", folder_ / "conf" / "user.reg");
    fs::create_symlink(folder_ / "real" / "not-made.reg", folder_ / "conf" / "dangling.reg");

    for (const char* name : {"user.reg", "dangling.reg"}) {
        const fs::path link = folder_ / "conf" / name;
        try {
            ReplaceFileAtomically(link.string(), "new", {0600, std::nullopt});
            ADD_FAILURE() << "replaced " << link;
        } catch (const AtomicFileError& error) {
            EXPECT_NE(std::string(error.what()).find(link.string() + ": it is a symbolic link"), std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
    // The target keeps its text, not-made.reg has not come into being through the dangling link,
    // and neither folder holds an extra file.
    EXPECT_EQ(Read(folder_ / "real" / "user.reg"), "old");
    EXPECT_EQ(Names(folder_ / "real"), std::vector<std::string>{"user.reg"});
    EXPECT_EQ(Names(folder_ / "conf"), (std::vector<std::string>{"dangling.reg", "user.reg"}));
}

TEST_F(AtomicFile, AFifoIsRefusedAndLeftAlone)
{
    const fs::path fifo = folder_ / "machine.reg";
    // Opening a FIFO for writing normally blocks until a reader comes, so an implementation that
    // simply opened the path could hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    try {
        ReplaceFileAtomically(fifo.string(), "x", {});
        FAIL() << "replaced a FIFO";
    } catch (const AtomicFileError& error) {
        EXPECT_NE(std::string(error.what()).find(fifo.string()), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"machine.reg"});
}

TEST_F(AtomicFile, AFailureNamesTheFile)
{
    // The parent folder is missing, so nothing can be created beside the target; the message must
    // still hold the path the caller gave.
    const std::string file = (folder_ / "missing-folder" / "machine.reg").string();
    try {
        ReplaceFileAtomically(file, "x", {});
        FAIL() << "wrote into a folder that does not exist";
    } catch (const AtomicFileError& error) {
        EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
    }
}

TEST_F(AtomicFile, KeepsTheOwnerItIsGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const fs::path file = folder_ / "user.reg";
    // Numeric ids need no matching account, so the test does not depend on the users of the
    // machine.
    ReplaceFileAtomically(file.string(), "x", {0600, FileOwner{65534, 65534}});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

} // namespace
