#pragma once
#include <stdexcept>

// A stored value whose type does not fit the mode, a damaged hive file, or a text that does not parse.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
