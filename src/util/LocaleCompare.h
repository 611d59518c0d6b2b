#pragma once
// The user locale's string comparison with case ignored, as used to sort department keys.
#include <memory>
#include <string>
#include <string_view>

class LocaleCompare {
public:
    LocaleCompare();  // the user's locale (LANG / LC_ALL / LC_COLLATE on POSIX)
    explicit LocaleCompare(const std::string& localeName);
    ~LocaleCompare();
    LocaleCompare(const LocaleCompare&) = delete;
    LocaleCompare& operator=(const LocaleCompare&) = delete;

    // < 0, 0 or > 0, like strcmp, ignoring case.
    int Compare(std::string_view a, std::string_view b) const;
    // A byte string whose plain byte order equals Compare's order; sorting by it is much faster.
    std::string SortKey(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
