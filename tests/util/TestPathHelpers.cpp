/*
 * Checks the path helpers on text alone and against real folders under the system's temporary
 * folder. The tests that create folders remove what they made at the end, and two also clear their
 * root beforehand, since its name can repeat between runs.
 */
#include "PathHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

TEST(AddTrailingBackslash, AppendsTheSeparatorOnce)
{
    // Built from PathSeparator so that the same expectations hold on Windows and elsewhere.
    const std::string sep(1, PathSeparator);
    EXPECT_EQ(AddTrailingBackslash("apps" + sep + "tool", false), "apps" + sep + "tool" + sep);
    EXPECT_EQ(AddTrailingBackslash("apps" + sep + "tool" + sep, false), "apps" + sep + "tool" + sep);
    // An empty path gives a bare separator, which on POSIX systems is the root folder, so callers
    // must not pass one by accident.
    EXPECT_EQ(AddTrailingBackslash("", false), sep);
}

TEST(AddTrailingBackslash, CreatesMissingParents)
{
    const fs::path root = fs::temp_directory_path() / ("meridel-path-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    const std::string deep = (root / "a" / "b" / "c").string();
    const std::string result = AddTrailingBackslash(deep, true);
    EXPECT_EQ(result, deep + PathSeparator);
    EXPECT_TRUE(fs::is_directory(deep));
    fs::remove_all(root);
}

#ifndef _WIN32
// Backups and journals of every operator go below the site's folder: a folder one operator makes in
// a folder the group shares must be the group's to write as well, whatever that operator's umask.
TEST(CreateFolders, FoldersMadeInAGroupsFolderAreTheGroups)
{
    const fs::path root = fs::temp_directory_path() / ("meridel-shared-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    ASSERT_TRUE(fs::create_directory(root));
    // Mode 2771: owner and group have full access, others may only pass through. On Linux the
    // set-group bit makes new folders take over the parent's group.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_exec | fs::perms::set_gid);
    // This umask takes away the group's write permission: mkdir with 0777 would leave 0755. It is
    // put back before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests would inherit it.
    const mode_t previous = ::umask(022);
    const bool made = CreateFolders((root / "Backups" / "Daily" / "2026").string());
    ::umask(previous);

    ASSERT_TRUE(made);
    // All three levels are compared, so a fix to the deepest folder's permissions alone would not
    // be enough.
    for (const fs::path& folder : {root / "Backups", root / "Backups" / "Daily", root / "Backups" / "Daily" / "2026"})
        EXPECT_EQ(fs::status(folder).permissions(), fs::status(root).permissions()) << folder;
    fs::remove_all(root);
}
#endif

TEST(AddTrailingBackslash, UncreatableFolderIsNotReported)
{
    const fs::path root = fs::temp_directory_path() / "meridel-path-file";
    { std::FILE* f = std::fopen(root.string().c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    // A folder below a plain file cannot exist; the text comes back all the same.
    const std::string below = (root / "sub").string();
    // A true second argument asks for the folder, but failure shows neither in the result nor as
    // an exception; callers must check for the folder themselves.
    EXPECT_EQ(AddTrailingBackslash(below, true), below + PathSeparator);
    EXPECT_FALSE(fs::exists(below));
    fs::remove(root);
}

TEST(GetExeFileName, NamesThisTestProgram)
{
    const std::string exe = GetExeFileName();
    EXPECT_TRUE(FileExists(exe)) << exe;
    // Tied to the name of the test binary: renaming the target in the build breaks this.
    EXPECT_NE(ExtractFileName(exe).find("util_tests"), std::string::npos) << exe;
}

TEST(ExtractFilePath, KeepsTheSeparator)
{
    const std::string sep(1, PathSeparator);
    EXPECT_EQ(ExtractFilePath("data" + sep + "site.fdb"), "data" + sep);
    // A bare file name has no folder part, so the result is empty and not ".".
    EXPECT_EQ(ExtractFilePath("site.fdb"), "");
    EXPECT_EQ(ChangeFileExtToNothing("Meridel2020.exe"), "Meridel2020");
}
