#include "ChangeoverLock.h"

#include "ThisProcess.h"
#include "TransactionHolder.h"

#include <unistd.h>

// Which row: the 5% VAT code's (the code every department and product the tree shows is on), or
// the new code's where a database has no 5% code. Nothing in this program writes the 5% row, so a
// second copy can still load (provisioning updates the new code's row) and a repair at start can
// take the lock the same way. The back office only writes a VAT code's row when someone edits that
// code; such a program is named as the holder, never mistaken for a run.
//
// Why the run cannot deadlock with its own lock: the lock's transaction does nothing else, and the
// run's own transactions never write TBL_VAT_CODES. Moving a row to the new code checks (where a
// site declares a reference to the VAT codes) the new code's key, whose row the lock leaves
// alone; and where the lock falls back to the new code's row there is no 5% code, so nothing
// moves. "select ... with lock" takes the row's lock without an update, so the back office's
// update triggers on the VAT codes do not fire.
namespace {

const char* const LockedRowQuery =
    "select first 1 VAT_ID from TBL_VAT_CODES where VAT_TYPE = :TYPE order by IS_ACTIVE desc, VAT_ID";

std::int64_t VatCodeRow(Query& q, int type)
{
    q.SetSQL(LockedRowQuery);
    q.SetParamInt("TYPE", type);
    q.Open();
    const std::int64_t id = q.FieldInt(0);
    q.Close();
    return id;
}

std::string AnotherRunMessage(const std::string& where)
{
    return "A changeover is already running on this database, from " + where +
           ".\r\n\r\nNothing was done here. When it has finished, close this program and start it again:\r\n"
           "the departments and products shown here may have changed.";
}

std::string RowHeldMessage(const std::string& holder)
{
    return "The 5% VAT code is being changed by another program right now:\r\n" + holder +
           ".\r\n\r\nNothing was done. Press Proceed to try again once that program has finished.";
}

} // namespace

std::int64_t LockedVatCodeRow(Query& q)
{
    const std::int64_t row = VatCodeRow(q, 3);
    return row != 0 ? row : VatCodeRow(q, 5);
}

std::string ThisProgramLabel()
{
    const std::string login = LoginName();
    const std::string host = HostName();
    return (login.empty() ? "uid " + std::to_string(geteuid()) : login) + "@" + (host.empty() ? "this machine" : host) +
           ", process " + std::to_string(getpid());
}

ChangeoverLock::ChangeoverLock(const Connection& conx, int waitSeconds)
{
    guard_.UseSettingsOf(conx);
    guard_.Open();
    // Labelled before the lock is tried, so a copy that finds it taken always finds the label too.
    q_.SetSQL("select rdb$set_context('USER_SESSION', :LABEL, :RUN) from rdb$database");
    q_.SetParamText("LABEL", ChangeoverRunLabel);
    q_.SetParamText("RUN", ThisProgramLabel());
    q_.Open();
    q_.Close();

    TransactionOptions options;
    options.lockTimeoutSeconds = waitSeconds;
    guard_.StartTransaction(options);
    const std::int64_t row = LockedVatCodeRow(q_);
    if (row == 0) {
        held_ = true; // no VAT code to stand for the run: nothing on 5%, and no new code to move to
        return;
    }
    try {
        q_.SetSQL("select VAT_ID from TBL_VAT_CODES where VAT_ID = :ID with lock");
        q_.SetParamInt("ID", row);
        q_.Open();
        q_.Close();
        held_ = true;
    } catch (const DatabaseError& error) {
        if (error.WhatIsInUse() == DatabaseError::InUse::No)
            throw;
        q_.Close();
        const auto holder = FindTransactionHolder(guard_, error.HoldingTransaction());
        if (holder && !holder->changeoverRun.empty()) {
            otherRun_ = holder->changeoverRun;
            refusal_ = AnotherRunMessage(otherRun_);
        } else {
            refusal_ = RowHeldMessage(holder ? HolderText(*holder) : "the database does not say which program");
        }
    }
}

ChangeoverLock::~ChangeoverLock()
{
    try {
        guard_.Rollback();
    } catch (...) {
    }
    guard_.Close();
}
