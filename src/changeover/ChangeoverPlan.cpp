/*
 * Supplies the built-in plan, and the dates and texts that the window, the run and its journal
 * take from whichever plan is in use. The message builders take their wording from the labels,
 * name and start moment of the plan passed in. ThrowPlanError finds the line for a dotted key in
 * the plan's keyLines, and PlanError joins file, line, key and problem into one message. Nothing
 * here keeps state or touches the database.
 */
#include "ChangeoverPlan.h"

#include "TextHelpers.h"

namespace {

constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

std::string FourDigits(int value)
{
    std::string text = IntToText(value);
    // Pads on the left, so 987 gives "0987". The length is tested first because the subtraction is
    // unsigned and would wrap to a huge count for five digits or more.
    return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

std::string WhereText(const std::string& file, int line, const std::string& key)
{
    std::string where = "The changeover plan " + file;
    if (line > 0)
        where += ", line " + IntToText(line);
    if (!key.empty())
        where += ", key \"" + key + "\"";
    return where;
}

} // namespace

std::string DateText(const LocalMoment& m)
{
    return FourDigits(m.year) + "-" + TwoDigits(m.month) + "-" + TwoDigits(m.day);
}

std::string MomentText(const LocalMoment& m)
{
    return TwoDigits(m.hour) + ":" + TwoDigits(m.minute) + ":" + TwoDigits(m.second) + " on " + TwoDigits(m.day) + " " +
           MonthNames[(m.month - 1) % 12] + " " + FourDigits(m.year);
}

LocalMoment DayBefore(const LocalMoment& m)
{
    // The time of day is dropped. 2022-04-01 first becomes day 0, then steps back to month 3 and
    // day 31; 2022-01-01 ends as 2021-12-31. The day is filled in last because it depends on the
    // final month and year.
    LocalMoment day{m.year, m.month, m.day - 1};
    if (day.day < 1) {
        if (--day.month < 1) {
            day.month = 12;
            --day.year;
        }
        day.day = DaysIn(day.year, day.month);
    }
    return day;
}

ChangeoverPlan BuiltInPlan()
{
    ChangeoverPlan plan;
    plan.name = "5% hospitality to 12.5% on 1 October 2021";
    plan.source.type = 3;
    plan.source.firstOfType = true;
    plan.sourceLabel = "5%";
    plan.newTarget = NewVatCode{"12.5% HOSPITALITY", 12.5, {2021, 10, 1}, {2022, 3, 31}, true, 5};
    plan.targetLabel = "12.5%";
    plan.start = {2021, 10, 1};
    return plan;
}

// The base class is initialised first, so WhereText reads the file and key before they are moved
// into the members.
PlanError::PlanError(std::string file, int line, std::string key, const std::string& problem)
    : std::runtime_error(WhereText(file, line, key) + ":\r\n" + problem + "\r\n\r\nNothing was changed."),
      file_(std::move(file)), line_(line), key_(std::move(key))
{
}

void ThrowPlanError(const ChangeoverPlan& plan, const std::string& key, const std::string& problem)
{
    int line = 0;
    if (const auto found = plan.keyLines.find(key); found != plan.keyLines.end())
        line = found->second;
    else if (const auto table = plan.keyLines.find(key.substr(0, key.find('.'))); table != plan.keyLines.end())
        line = table->second;
    throw PlanError(plan.BuiltIn() ? std::string("built into the program") : plan.file, line, key, problem);
}

std::string DepartmentsHeading(const ChangeoverPlan& plan) { return "   " + plan.sourceLabel + " Departments"; }

std::string DateGateMessage(const ChangeoverPlan& plan)
{
    return "This tool can only be run from " + MomentText(plan.start);
}

std::string ConfirmMessage(const ChangeoverPlan& plan)
{
    const std::string question = "All checked departments and all checked products\r\n"
                                 "will change sales/purchases VAT from " +
                                 plan.sourceLabel + " to " + plan.targetLabel + ".\r\n\r\nDo you wish to proceed?";
    return plan.BuiltIn() ? question : "Changeover plan: " + plan.name + "\r\n\r\n" + question;
}

std::string NoLongerOnSourceAction(const ChangeoverPlan& plan)
{
    return "left alone: no longer on the " + plan.sourceLabel + " code";
}
