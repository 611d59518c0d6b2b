#pragma once
#include <stdexcept>

// Every database failure, carrying Firebird's own message.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
