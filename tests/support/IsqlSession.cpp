/*
 * Drives isql through a ChildProcess, sending statements to its input and reading its output up to
 * a marker.
 */
#include "IsqlSession.h"

#include "DatabaseFixture.h"
#include "FirebirdTools.h"

#include <gtest/gtest.h>

IsqlSession::IsqlSession(const std::string& database)
    : process_(std::make_unique<ChildProcess>(
          std::vector<std::string>{FirebirdTool("isql-fb"), "-q", "-user", TestUser(), "-password", TestPassword(), database}))
{
}

IsqlSession::~IsqlSession()
{
    // Without the rollback and quit, the session would end only when ChildProcess kills it.
    process_->Write("rollback;\nquit;\n");
    process_->Wait(std::chrono::seconds(5));
}

std::string IsqlSession::Run(const std::string& statements)
{
    // isql writes as it goes: the answer to a marker query closes the batch.
    const std::string marker = "ISQL_DONE_" + std::to_string(++batches_);
    process_->Write(statements + "\nselect '" + marker + "' from rdb$database;\n");
    bool found = false;
    std::string output;
    for (const std::string& line : process_->ReadUntil(marker, std::chrono::seconds(20), &found))
        output += line + "\n";
    EXPECT_TRUE(found) << "isql did not finish: " << output;
    return output;
}
