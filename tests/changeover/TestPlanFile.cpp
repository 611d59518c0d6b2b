/*
 * Checks how plan files are read and refused, and the texts made from a plan, without VAT codes to
 * match against. One good plan is the base: it is read in full once, and the bad plans are made
 * from it by replacing a piece of text, so that each has a known line and key at fault. Further
 * tests compare the shipped October file with the built-in plan, pin the wording of messages and
 * check the step back to the previous day.
 */
#include "ChangeoverPlan.h"
#include "DatabaseFixture.h"
#include "PlanFile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const char* const GoodPlan = R"(name = "12.5% back to 20%"
start = 2022-04-01T00:00:00
end_source_validity = true

[source]
type = 5
rate = 12.5
label = "12.5%"

[target]
id = 1
label = "20%"
)";

std::string WritePlan(const TempFolder& folder, const std::string& text)
{
    // One fixed name per folder; each test brings its own TempFolder, so plans do not overwrite
    // each other.
    const std::string path = (folder.path() / "plan.toml").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Replaces the first occurrence of `from` in the good plan.
std::string GoodPlanWith(const std::string& from, const std::string& to)
{
    std::string text = GoodPlan;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// A line of 0 stands for an error with no place in the file, such as a missing top-level key; an
// empty key for an error that names none.
struct BadPlan {
    const char* name;
    std::string text;
    int line;
    const char* key;
    const char* says;
};

const std::string CreateTarget = "[target]\ncreate = true\ndescription = \"NEW\"\ntype = 5\nrate = 12.5\n"
                                 "valid_from = 2021-10-01\nvalid_to = 2022-03-31\nlabel = \"12.5%\"\n";

const BadPlan BadPlans[] = {
    {"UnknownTopKey", GoodPlanWith("end_source_validity", "end_source_valdity"), 3, "end_source_valdity",
     "is not a key of a changeover plan"},
    {"UnknownSourceKey", GoodPlanWith("rate = 12.5", "rates = 12.5"), 7, "source.rates", "is not a key"},
    {"NoName", GoodPlanWith("name = \"12.5% back to 20%\"", "# no name"), 0, "name", "is missing"},
    {"NoStart", GoodPlanWith("start = 2022-04-01T00:00:00", ""), 0, "start", "is missing"},
    {"StartNotADate", GoodPlanWith("2022-04-01T00:00:00", "\"1 April\""), 2, "start", "must be a date and time"},
    {"StartNoSuchDay", GoodPlanWith("2022-04-01T00:00:00", "2022-02-30T00:00:00"), 2, "start", "expected day between 1 and 28"},
    {"StartWithTimeZone", GoodPlanWith("2022-04-01T00:00:00", "2022-04-01T00:00:00Z"), 2, "start", "without a time zone"},
    {"NoSource", GoodPlanWith("[source]\ntype = 5\nrate = 12.5\nlabel = \"12.5%\"\n", ""), 0, "source", "is missing"},
    {"SourceSaysNoCode", GoodPlanWith("type = 5\nrate = 12.5\n", ""), 5, "source", "says no code"},
    {"SourceTypeWithoutRate", GoodPlanWith("rate = 12.5\n", ""), 6, "source.type", "type and rate together"},
    {"SourceIdNotANumber", GoodPlanWith("type = 5\nrate = 12.5", "id = \"ten\""), 6, "source.id", "whole number"},
    {"RateOutOfRange", GoodPlanWith("rate = 12.5", "rate = 125"), 7, "source.rate", "below 100"},
    {"NoLabel", GoodPlanWith("label = \"20%\"", ""), 10, "target.label", "is missing"},
    {"TargetIsSourceById", GoodPlanWith("type = 5\nrate = 12.5", "id = 1"), 10, "target.id", "the source code itself"},
    {"ValidityOnAnExistingTarget", GoodPlanWith("id = 1", "id = 1\nvalid_to = 2022-03-31"), 12, "target.valid_to",
     "only for a code the plan creates"},
    {"CreatedTargetWithAnId", GoodPlanWith("[target]\nid = 1\nlabel = \"20%\"\n", CreateTarget + "id = 7\n"), 18, "target.id",
     "leave id out"},
    {"CreatedTargetValidToBeforeFrom",
     GoodPlanWith("[target]\nid = 1\nlabel = \"20%\"\n", [] {
         // Works on a copy, as CreateTarget is const and shared by several entries. The 10 is the
         // length of the date being replaced.
         std::string t = CreateTarget;
         return t.replace(t.find("2022-03-31"), 10, "2021-09-30");
     }()),
     16, "target.valid_to", "is before valid_from"},
    {"CreatedTargetDateAsText", GoodPlanWith("[target]\nid = 1\nlabel = \"20%\"\n", [] {
         std::string t = CreateTarget;
         return t.replace(t.find("2021-10-01"), 10, "\"2021-10-01\"");
     }()),
     15, "target.valid_from", "must be a date"},
    {"CreatedTargetWithoutType", GoodPlanWith("[target]\nid = 1\nlabel = \"20%\"\n", [] {
         std::string t = CreateTarget;
         // Takes out nine characters, the line end included, so no blank line is left behind.
         return t.replace(t.find("type = 5\n"), 9, "");
     }()),
     10, "target.type", "is missing"},
    {"NotToml", GoodPlanWith("[target]", "[target"), 10, "", "not a valid TOML file"},
    {"KeyTwice", GoodPlanWith("label = \"20%\"", "label = \"20%\"\nlabel = \"21%\""), 13, "label", "not a valid TOML file"},
};

class PlanFileBad : public ::testing::TestWithParam<BadPlan> {};

} // namespace

TEST(PlanFile, GoodPlanReadsEveryKey)
{
    TempFolder folder;
    const std::string path = WritePlan(folder, GoodPlan);
    const ChangeoverPlan plan = ReadPlanFile(path);
    EXPECT_EQ(plan.file, path);
    EXPECT_EQ(plan.name, "12.5% back to 20%");
    EXPECT_EQ(plan.start, (LocalMoment{2022, 4, 1, 0, 0, 0}));
    EXPECT_TRUE(plan.endSourceValidity);
    EXPECT_EQ(plan.source.type, 5);
    // An exact comparison holds here, since 12.5 has an exact binary form.
    EXPECT_EQ(plan.source.rate, 12.5);
    // The source is given by type and rate, so its id must stay unset; the target is the reverse,
    // with an id and no new code to create.
    EXPECT_FALSE(plan.source.id);
    EXPECT_EQ(plan.target.id, 1);
    EXPECT_FALSE(plan.newTarget);
    EXPECT_EQ(plan.sourceLabel, "12.5%");
    EXPECT_EQ(plan.targetLabel, "20%");
    EXPECT_EQ(DateGateMessage(plan), "This tool can only be run from 00:00:00 on 01 Apr 2022");
    EXPECT_EQ(DepartmentsHeading(plan), "   12.5% Departments");
}

TEST_P(PlanFileBad, NamesFileLineAndKey)
{
    const BadPlan& bad = GetParam();
    TempFolder folder;
    const std::string path = WritePlan(folder, bad.text);
    try {
        ReadPlanFile(path);
        FAIL() << "read a bad plan";
    } catch (const PlanError& error) {
        // File, key and line are checked as separate values and again inside the message, since
        // callers can use either.
        EXPECT_EQ(error.File(), path);
        EXPECT_EQ(error.Key(), bad.key);
        EXPECT_EQ(error.Line(), bad.line);
        const std::string message = error.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(bad.says), std::string::npos) << message;
        if (bad.line > 0) {
            EXPECT_NE(message.find("line " + std::to_string(bad.line)), std::string::npos) << message;
        }
        if (*bad.key) {
            EXPECT_NE(message.find(std::string("key \"") + bad.key + "\""), std::string::npos) << message;
        }
        EXPECT_NE(message.find("Nothing was changed."), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanFileBad, ::testing::ValuesIn(BadPlans),
                         [](const ::testing::TestParamInfo<BadPlan>& info) { return std::string(info.param.name); });

TEST(PlanFile, MissingFileIsNamed)
{
    TempFolder folder;
    const std::string path = (folder.path() / "none.toml").string();
    try {
        ReadPlanFile(path);
        FAIL();
    } catch (const PlanError& error) {
        // Pins the layout as well as the words: the path, a colon, a Windows line end, then the
        // reason.
        EXPECT_NE(std::string(error.what()).find(path + ":\r\nThere is no such file."), std::string::npos) << error.what();
    }
}

// The program's own texts, word for word, come from the built-in plan.
TEST(PlanFile, BuiltInPlanGivesTheProgramsTexts)
{
    const ChangeoverPlan plan = BuiltInPlan();
    EXPECT_TRUE(plan.BuiltIn());
    EXPECT_EQ(DepartmentsHeading(plan), "   5% Departments");
    EXPECT_EQ(DateGateMessage(plan), "This tool can only be run from 00:00:00 on 01 Oct 2021");
    EXPECT_EQ(ConfirmMessage(plan), "All checked departments and all checked products\r\n"
                                    "will change sales/purchases VAT from 5% to 12.5%.\r\n\r\n"
                                    "Do you wish to proceed?");
    EXPECT_EQ(NoLongerOnSourceAction(plan), "left alone: no longer on the 5% code");
}

// The shipped October file is the built-in plan written out: the same code to create, the same
// gate and labels; it finds the 5% code by type and rate.
TEST(PlanFile, ShippedPlansRead)
{
    // An unreadable plan shows up as the error text of its entry, which must be empty for both.
    // The order matters below: the April 2022 plan comes first, October 2021 second. A further
    // shipped plan needs this count changed.
    const auto plans = ListPlans(MERIDEL_PLANS_FOLDER);
    ASSERT_EQ(plans.size(), 2u);
    for (const ShippedPlan& shipped : plans)
        EXPECT_EQ(shipped.error, "") << shipped.path;
    EXPECT_EQ(plans[0].name, "12.5% hospitality back to the standard rate on 1 April 2022");
    const ChangeoverPlan october = ReadPlanFile(plans[1].path);
    const ChangeoverPlan builtIn = BuiltInPlan();
    // Compared with the built-in plan field by field, so a change to one has to be made in the
    // other.
    EXPECT_EQ(october.name, builtIn.name);
    EXPECT_EQ(october.start, builtIn.start);
    EXPECT_EQ(october.sourceLabel, builtIn.sourceLabel);
    EXPECT_EQ(october.targetLabel, builtIn.targetLabel);
    EXPECT_EQ(october.source.type, 3);
    EXPECT_EQ(october.source.rate, 5.0);
    // Stops the test here if there is no new code, as the lines below reach through newTarget.
    ASSERT_TRUE(october.newTarget);
    EXPECT_EQ(october.newTarget->description, builtIn.newTarget->description);
    EXPECT_EQ(october.newTarget->rate, builtIn.newTarget->rate);
    EXPECT_EQ(october.newTarget->type, builtIn.newTarget->type);
    EXPECT_EQ(october.newTarget->validFrom, builtIn.newTarget->validFrom);
    EXPECT_EQ(october.newTarget->validTo, builtIn.newTarget->validTo);
    EXPECT_EQ(october.newTarget->active, builtIn.newTarget->active);
    EXPECT_EQ(october.endSourceValidity, builtIn.endSourceValidity);
}

TEST(PlanFile, DayBeforeCrossesMonthsAndYears)
{
    EXPECT_EQ(DateText(DayBefore({2022, 4, 1, 0, 0, 0})), "2022-03-31");
    // 2024 is a leap year, so the day before 1 March is the 29th.
    EXPECT_EQ(DateText(DayBefore({2024, 3, 1, 0, 0, 0})), "2024-02-29");
    EXPECT_EQ(DateText(DayBefore({2022, 1, 1, 0, 0, 0})), "2021-12-31");
    // The time of day does not matter: 06:00 on the 15th still gives the 14th.
    EXPECT_EQ(DateText(DayBefore({2021, 10, 15, 6, 0, 0})), "2021-10-14");
}
