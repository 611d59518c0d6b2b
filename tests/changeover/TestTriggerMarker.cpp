/*
 * Checks the note that lists the databases whose trigger a run may have left switched off. The
 * tests write and remove entries through TriggerMarker and read them back from the folder, first
 * in one process, then in a folder that cannot be used, and last with two child processes writing
 * to the same folder at once.
 */
#include "ChildProcess.h"
#include "DatabaseFixture.h"
#include "TriggerMarker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <sys/wait.h>

using Databases = std::vector<std::string>;

TEST(TriggerMarker, KeepsEveryDatabaseUntilItsOwnRunIsDone)
{
    TempFolder folder;
    const TriggerMarker marker(folder.path().string());
    EXPECT_FALSE(marker.Exists());

    marker.Write("localhost:/srv/site-a.fdb");
    marker.Write("/srv/site-b.fdb");
    marker.Write("/srv/site-b.fdb"); // once only
    EXPECT_EQ(marker.Databases(), (Databases{"localhost:/srv/site-a.fdb", "/srv/site-b.fdb"}));
    EXPECT_TRUE(marker.Holds("/srv/site-b.fdb"));

    // A run on one database that ends in order must not lose the other's note.
    marker.Remove("/srv/site-b.fdb");
    ASSERT_TRUE(marker.Exists());
    EXPECT_EQ(marker.Databases(), Databases{"localhost:/srv/site-a.fdb"});
    EXPECT_FALSE(marker.Holds("/srv/site-b.fdb"));

    marker.Remove("localhost:/srv/site-a.fdb");
    EXPECT_FALSE(marker.Exists());
}

TEST(TriggerMarker, UnwritableFolderRefusesToWrite)
{
    TempFolder folder;
    // A plain file stands where the folder should be, so nothing can be created below it, whatever
    // rights the user running the tests has.
    const auto plainFile = folder.path() / "not-a-folder";
    { std::FILE* f = std::fopen(plainFile.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    const TriggerMarker marker(plainFile.string());
    EXPECT_THROW(marker.Write("/srv/site.fdb"), std::runtime_error);
    EXPECT_FALSE(marker.Exists());
}

// Two copies of the program change the marker at the same moment: neither loses the other's notes.
TEST(TriggerMarker, TwoWritersAtOnceLoseNothing)
{
    TempFolder folder;
    const std::string count = "150";
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (const char* prefix : {"/srv/a-", "/srv/b-"})
        writers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{CRASH_CHILD_FILE, "marker-write", folder.path().string(), prefix, count}));
    // Both children are started before the first wait, so that their writes can overlap.
    for (auto& writer : writers) {
        const auto status = writer->Wait(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << writer->ReadUntil("", std::chrono::seconds(1))[0];
    }

    Databases expected;
    for (const char* prefix : {"/srv/a-", "/srv/b-"})
        for (int i = 1; i <= 150; ++i)
            expected.push_back(prefix + std::to_string(i));
    Databases found = TriggerMarker(folder.path().string()).Databases();
    // The order in which the two writers take turns is not fixed, so both lists are sorted.
    // Comparing all 300 entries also catches one written twice.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}
