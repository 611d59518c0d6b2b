#pragma once
// Who holds a transaction: the program, machine and user of its attachment, as the database's
// monitoring tables tell them. Used to name the program that holds a row a run needs.
#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>

// The name under which a changeover run labels the attachment that holds its lock (see
// ChangeoverLock), so that another copy can tell a run from any other program.
inline const char* const ChangeoverRunLabel = "MERIDEL2020_CHANGEOVER";

struct TransactionHolder {
    std::string program;       // the client program's file name; empty when the database does not say
    std::string address;       // the machine it connects from (no port); empty for a local attachment
    std::int64_t process = 0;  // its process id on that machine; 0 when not told
    std::string user;          // the database user
    std::string changeoverRun; // the label of a changeover run's lock ("user@host, process n"), if it is one
};

// Looks the transaction up in a short transaction of its own; nothing when it has ended or the
// monitoring tables cannot be read.
std::optional<TransactionHolder> FindTransactionHolder(Connection& conx, std::int64_t transaction);

// "isql-fb (process 4242) on 127.0.0.1, user SYSDBA"; only what is known.
std::string HolderText(const TransactionHolder& holder);
