#include "DatabaseFixture.h"
#include "TriggerMarker.h"

#include <gtest/gtest.h>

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
    const auto plainFile = folder.path() / "not-a-folder";
    { std::FILE* f = std::fopen(plainFile.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    const TriggerMarker marker(plainFile.string());
    EXPECT_THROW(marker.Write("/srv/site.fdb"), std::runtime_error);
    EXPECT_FALSE(marker.Exists());
}
