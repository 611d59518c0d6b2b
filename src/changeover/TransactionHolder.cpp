/*
 * Finds out which client connection owns a given transaction, from Firebird's monitoring tables,
 * and words the answer for a message. FindTransactionHolder fills the holder or returns nothing,
 * and HolderText leaves out whatever the database did not report.
 */
#include "TransactionHolder.h"

#include "TextHelpers.h"

namespace {

// "127.0.0.1/51612" -> "127.0.0.1"; an IPv6 address keeps its colons.
std::string WithoutPort(const std::string& address)
{
    const auto slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(0, slash);
}

// Client programs report their full path, with either kind of separator.
std::string ProgramName(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    // "C:\Apps\tool.exe" becomes "tool.exe"; a bare name passes through whole.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

std::optional<TransactionHolder> FindTransactionHolder(Connection& conx, std::int64_t transaction)
{
    if (transaction <= 0 || !conx.Connected())
        return std::nullopt;
    try {
        Query q(conx);
        // The label is a subquery so that a connection without that context variable still yields
        // its row, with NULL there; "first 1" keeps it to a single value.
        q.SetSQL("select a.MON$REMOTE_PROCESS, a.MON$REMOTE_ADDRESS, a.MON$REMOTE_PID, a.MON$USER,\r\n"
                 "   (select first 1 v.MON$VARIABLE_VALUE from MON$CONTEXT_VARIABLES v\r\n"
                 "     where v.MON$ATTACHMENT_ID = a.MON$ATTACHMENT_ID and v.MON$VARIABLE_NAME = :LABEL)\r\n"
                 "  from MON$TRANSACTIONS t join MON$ATTACHMENTS a on a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID\r\n"
                 " where t.MON$TRANSACTION_ID = :T");
        q.SetParamText("LABEL", ChangeoverRunLabel);
        q.SetParamInt("T", transaction);
        q.Open();
        // No row is an ordinary outcome: the transaction may have ended before the question was
        // asked.
        if (q.Eof())
            return std::nullopt;
        TransactionHolder holder;
        holder.program = ProgramName(TrimControls(q.FieldText(0)));
        holder.address = WithoutPort(TrimControls(q.FieldText(1)));
        holder.process = q.FieldInt(2);
        holder.user = TrimControls(q.FieldText(3));
        holder.changeoverRun = q.FieldText(4);
        q.Close();
        return holder;
    } catch (const DatabaseError&) {
        return std::nullopt; // the question is a courtesy; the run's own answer stands without it
    }
}

std::string HolderText(const TransactionHolder& holder)
{
    // With no address known, this gives for example "tool.exe (process 4120), user SYSDBA". The
    // changeoverRun label is not part of the text, so a caller that wants it must read the field.
    std::string text = holder.program.empty() ? std::string("a program the database does not name") : holder.program;
    if (holder.process > 0)
        text += " (process " + IntToText(holder.process) + ")";
    if (!holder.address.empty())
        text += " on " + holder.address;
    if (!holder.user.empty())
        text += ", user " + holder.user;
    return text;
}
