#pragma once
// A changeover plan: which VAT code the operator's rows move from, which code they move to (an
// existing one, or one to create), from what moment the run may start, and the texts the window
// and its messages take from it. Without a plan file the program runs its built-in plan, the
// October 2021 change from 5% to the new 12.5% hospitality code.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

// A local date and time, as the date gate compares it.
struct LocalMoment {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    auto operator<=>(const LocalMoment&) const = default;
};

// "2021-10-01", as the VAT code table takes a date passed as text.
std::string DateText(const LocalMoment& moment);
// "00:00:00 on 01 Oct 2021".
std::string MomentText(const LocalMoment& moment);
// The day before the moment's date ("2022-03-31" for 1 April 2022): the last day a code is valid
// when its validity ends at that moment.
LocalMoment DayBefore(const LocalMoment& moment);

// How a code is found. A plan file names a code by id, or by VAT type and rate, or by
// description, and exactly one active code must match; fields given beside the one it is found
// by must agree with it. The built-in plan keeps the program's first lookup of the 5% code: the
// first code of the type, active ones first, and none (0) when there is no such code.
struct CodeMatch {
    std::optional<int> id;
    std::optional<int> type;
    std::optional<double> rate;
    std::optional<std::string> description;
    bool firstOfType = false; // the built-in plan's lookup
};

// A code the plan creates or refreshes as loading starts, found by its type and its first day.
struct NewVatCode {
    std::string description;
    double rate = 0;
    LocalMoment validFrom;
    LocalMoment validTo;
    bool active = true;
    int type = 0;
};

struct ChangeoverPlan {
    std::string name;
    std::string file; // empty for the built-in plan
    CodeMatch source;
    std::string sourceLabel;
    CodeMatch target;                    // when the target is an existing code
    std::optional<NewVatCode> newTarget; // when the plan creates or refreshes it
    std::string targetLabel;
    LocalMoment start;              // the run may not start before it (unless the setting allows it)
    bool endSourceValidity = false; // the run ends the source code's validity on the day before `start`
    // Where each key stood in the file ("source.rate" -> 12), so that a check against the
    // database can name the line.
    std::map<std::string, int> keyLines;

    bool BuiltIn() const { return file.empty(); }
};

// The October 2021 change: from the 5% code (type 3) to "12.5% HOSPITALITY" (type 5, created or
// refreshed at every start), valid from 2021-10-01 to 2022-03-31, from 00:00:00 on 01 Oct 2021.
ChangeoverPlan BuiltInPlan();

// A plan that cannot be used: the file, the line and the key it is about, and what is wrong.
class PlanError : public std::runtime_error {
public:
    PlanError(std::string file, int line, std::string key, const std::string& problem);
    const std::string& File() const { return file_; }
    int Line() const { return line_; }
    const std::string& Key() const { return key_; }

private:
    std::string file_;
    int line_;
    std::string key_;
};

// A PlanError about `key` of the plan, at the line the key stood on (or the first key of its table
// when the key itself was not given).
[[noreturn]] void ThrowPlanError(const ChangeoverPlan& plan, const std::string& key, const std::string& problem);

// Texts the window and the run take from the plan. For the built-in plan they are the program's
// own texts, word for word.
std::string DepartmentsHeading(const ChangeoverPlan& plan);   // "   5% Departments"
std::string DateGateMessage(const ChangeoverPlan& plan);      // "This tool can only be run from ..."
std::string ConfirmMessage(const ChangeoverPlan& plan);       // "All checked departments ... Do you wish to proceed?"
std::string NoLongerOnSourceAction(const ChangeoverPlan& plan); // "left alone: no longer on the 5% code"
