// The repair at start when another copy holds the run lock and the monitoring tables do not say
// who: a start under another database user sees only its own attachments there. It must leave the
// trigger to the run that may have switched it off, and say so.
#include "RunFixture.h"

#include "ChangeoverLock.h"
#include "TriggerRepair.h"

#include <gtest/gtest.h>

namespace {

const char* const OtherUser = "MDL_REPAIR_OTHER";
const char* const OtherPassword = "other-pw1";

class RepairBesideARun : public ::testing::Test, public BackOffice {
protected:
    void SetUp() override
    {
        if (!BackendAvailable(Backend::Server))
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server): two users share a database "
                            "only through the server";
        Start(Backend::Server);
        // A user of the server's security database, with the rights a repair needs: the lock's row,
        // and switching the trigger (ALTER ANY TABLE covers a table's triggers).
        Exec(std::string("create or alter user ") + OtherUser + " password '" + OtherPassword + "' using plugin Srp");
        Exec(std::string("grant all on TBL_VAT_CODES to user ") + OtherUser);
        Exec(std::string("grant alter any table to user ") + OtherUser);
        userMade_ = true;
    }
    void TearDown() override
    {
        if (userMade_)
            Exec(std::string("drop user ") + OtherUser + " using plugin Srp");
        Finish();
    }
    bool userMade_ = false;
};

TEST_F(RepairBesideARun, AnotherUsersStartLeavesTheTriggerToTheRunningCopy)
{
    // The running copy: its lock held, its trigger off, its note written.
    Connection running;
    OpenAsTestUser(running, address);
    const ChangeoverLock lock(running);
    ASSERT_TRUE(lock.Held());
    Exec("alter trigger TAU_DEPT inactive");
    const TriggerMarker marker(markerFolder);
    marker.Write(address);

    Connection start;
    start.SetDatabase(address);
    start.SetCredentials(OtherUser, OtherPassword);
    start.Open();
    Query startQuery(start);
    RepairTriggerAfterCrash(start, startQuery, dialogs, markerFolder);

    EXPECT_EQ(TriggerState(), "inactive") << "switched on in the middle of another copy's run";
    EXPECT_TRUE(marker.Holds(address));
    ASSERT_EQ(dialogs.Kinds(), std::vector<std::string>{"ShowWarning"});
    EXPECT_NE(dialogs.shown[0].text.find("A changeover is running on this database"), std::string::npos)
        << dialogs.shown[0].text;
    EXPECT_NE(dialogs.shown[0].text.find("TAU_DEPT is left as it is"), std::string::npos) << dialogs.shown[0].text;
}

} // namespace
