/*
 * Checks how DatabasePassword() answers for a missing, empty, plain and expandable setting: each
 * case may store a value, calls the function, then compares the registry with what was stored.
 */
#include <gtest/gtest.h>

#include <optional>

#include "DatabasePassword.h"
#include "RegistryTestSupport.h"

using registry::Root;
using registry::Value;

namespace {

struct PasswordCase {
    const char* name;
    // No value means that nothing is stored at all, which is a different case from a stored empty
    // string, although both expect the same result.
    std::optional<Value> stored;
    const char* expected;
};

class DatabasePasswords : public regtest::ScratchRegistry, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(DatabasePasswords, ComeFromTheSettingWithoutStoringIt)
{
    const auto& c = GetParam();
    const Root root = ActiveRoot();
    if (c.stored)
        regtest::Store(root, "Database", "DBPassword", *c.stored);

    EXPECT_EQ(DatabasePassword(), c.expected);

    // Nothing written back: a missing password stays missing, without even its section.
    EXPECT_EQ(regtest::Stored(root, "Database", "DBPassword"), c.stored);
    // Only a stored value brings its section with it, so a section found in the missing case would
    // have been made by the read.
    EXPECT_EQ(regtest::SectionExists(root, "Database"), c.stored.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Password, DatabasePasswords,
    ::testing::Values(PasswordCase{"NotSetGivesShippedDefault", std::nullopt, "plovudint"},
                      PasswordCase{"EmptyGivesShippedDefault", registry::StringValue(""), "plovudint"},
                      PasswordCase{"StoredPassword", registry::StringValue("kâ9\"x"), "kâ9\"x"},
                      PasswordCase{"ExpandStringTakenAsIs", registry::StringValue("%pw%", registry::TypeExpandString), "%pw%"}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

TEST(DatabaseUser, IsSysdba) { EXPECT_EQ(DatabaseUser(), "sysdba"); }

} // namespace
