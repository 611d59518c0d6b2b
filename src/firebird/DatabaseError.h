#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

// Every database failure, carrying Firebird's own message.
class DatabaseError : public std::runtime_error {
public:
    // What another transaction held when a statement could not get at what it needed: one row
    // (an uncommitted change of it, or its lock), or a whole table reserved for that transaction.
    enum class InUse { No, Row, Table };

    explicit DatabaseError(const std::string& message, InUse inUse = InUse::No, std::int64_t holder = 0,
                           bool connectionLost = false)
        : std::runtime_error(message), inUse_(inUse), holder_(holder), connectionLost_(connectionLost)
    {
    }

    InUse WhatIsInUse() const { return inUse_; }
    // The number of the transaction holding the row, when the database names it; 0 otherwise.
    std::int64_t HoldingTransaction() const { return holder_; }
    // The connection to the database broke during the call: whatever it asked for may or may not
    // have been done (a commit whose reply was lost).
    bool ConnectionLost() const { return connectionLost_; }

private:
    InUse inUse_;
    std::int64_t holder_;
    bool connectionLost_;
};
