/*
 * Reads a changeover plan from a TOML file into a ChangeoverPlan, checking all that can be judged
 * without the database. ReadPlanFile parses the file and hands the table to PlanReader, which
 * first records the line of every key and then fills the plan field by field, throwing at the
 * first problem. Whether the named codes exist is left to CheckPlanCodes. ListPlans runs the same
 * reader over a folder and keeps the error text of plans that fail.
 */
#include "PlanFile.h"

#include "TextHelpers.h"

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

// What a plan file may say; anything else is refused by name, so a misspelt key is never ignored.
const std::set<std::string> TopKeys = {"name", "start", "end_source_validity", "source", "target"};
// The keys that can name an existing code, the same for source and target. The sets are sorted, so
// a refusal lists the known keys alphabetically.
const std::set<std::string> CodeKeys = {"label", "id", "type", "rate", "description"};
const std::set<std::string> TargetKeys = {"label", "id", "type", "rate", "description", "create",
                                          "valid_from", "valid_to", "active"};

// Exclusive: 99.999 is accepted and 100 is not.
constexpr double HighestRate = 100.0;

// Works on references to the caller's plan and parsed table, so both must outlive it. After a
// throw the plan is left partly filled.
class PlanReader {
public:
    PlanReader(ChangeoverPlan& plan, const toml::table& top) : plan_(plan), top_(top) {}

    void Read()
    {
        // Comes before every check, so that a refusal of any key present in the file can be given
        // its line.
        RecordLines("", top_);
        CheckKeys("", top_, TopKeys);
        plan_.name = RequiredText("name", top_["name"]);
        plan_.start = Moment("start", top_["start"]);
        if (const auto* flag = top_.get("end_source_validity"))
            plan_.endSourceValidity = Flag("end_source_validity", *flag);

        // The references point into the parsed table and copy nothing.
        const toml::table& source = Table("source");
        const toml::table& target = Table("target");
        CheckKeys("source", source, CodeKeys);
        CheckKeys("target", target, TargetKeys);
        plan_.sourceLabel = RequiredText("source.label", source["label"]);
        plan_.targetLabel = RequiredText("target.label", target["label"]);
        plan_.source = Match("source", source);
        // Writing create = false is the same as leaving create out: the target must then be an
        // existing code.
        const bool create = target.get("create") && Flag("target.create", *target.get("create"));
        if (create) {
            plan_.newTarget = NewCode(target);
        } else {
            // These keys pass CheckKeys because a created target may have them; without this loop
            // they would be silently ignored for an existing code.
            for (const char* key : {"valid_from", "valid_to", "active"})
                if (target.get(key))
                    Fail(std::string("target.") + key, "is only for a code the plan creates (create = true).");
            plan_.target = Match("target", target);
            // Only two explicit ids can be compared here; codes named in other ways are compared
            // once the database has resolved them.
            if (plan_.source.id && plan_.target.id && *plan_.source.id == *plan_.target.id)
                Fail("target.id", "the target is the source code itself (id " + IntToText(*plan_.target.id) + ").");
        }
    }

private:
    // Being noreturn, it lets the readers below use a pointer right after the check that calls it,
    // with no else branch.
    [[noreturn]] void Fail(const std::string& key, const std::string& problem) { ThrowPlanError(plan_, key, problem); }

    static int LineOf(const toml::source_region& where) { return static_cast<int>(where.begin.line); }

    // Goes down into inner tables and joins the names with dots, so rate under [target] is stored
    // as "target.rate", the same form the checks pass to Fail. The line is that of the key, not of
    // its value.
    void RecordLines(const std::string& prefix, const toml::table& table)
    {
        for (const auto& [key, value] : table) {
            const std::string name = prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
            plan_.keyLines[name] = LineOf(key.source());
            if (const toml::table* inner = value.as_table())
                RecordLines(name, *inner);
        }
    }

    // Looks at one level only, which is why Read calls it separately for the top, the source and
    // the target. A misspelt valid_form under [target] is refused as "target.valid_form".
    void CheckKeys(const std::string& prefix, const toml::table& table, const std::set<std::string>& known)
    {
        for (const auto& [key, value] : table) {
            const std::string name(key.str());
            if (!known.contains(name)) {
                const std::string full = prefix.empty() ? name : prefix + "." + name;
                std::string allowed;
                for (const std::string& k : known)
                    allowed += (allowed.empty() ? "" : ", ") + k;
                Fail(full, "is not a key of a changeover plan" + std::string(prefix.empty() ? "" : "'s [" + prefix + "]") +
                               " (known: " + allowed + ").");
            }
        }
    }

    // Tells a missing table from a key of the wrong kind: source = 10 is present, but is no table.
    const toml::table& Table(const std::string& key)
    {
        const toml::node* node = top_.get(key);
        if (!node)
            Fail(key, "is missing: a plan names its [" + key + "] code.");
        if (!node->is_table())
            Fail(key, "must be a table ([" + key + "]).");
        return *node->as_table();
    }

    std::string RequiredText(const std::string& key, toml::node_view<const toml::node> node)
    {
        if (!node)
            Fail(key, "is missing.");
        const auto* text = node.as_string();
        if (!text)
            Fail(key, "must be text in double quotes.");
        // Trimmed before the test, so text made only of spaces or tabs counts as empty.
        std::string value = Trim(text->get());
        if (value.empty())
            Fail(key, "is empty.");
        return value;
    }

    // A quoted "true" is text in TOML and is refused.
    bool Flag(const std::string& key, const toml::node& node)
    {
        const auto* flag = node.as_boolean();
        if (!flag)
            Fail(key, "must be true or false.");
        return flag->get();
    }

    int WholeNumber(const std::string& key, const toml::node& node)
    {
        const auto* number = node.as_integer();
        if (!number)
            Fail(key, "must be a whole number.");
        // TOML integers have 64 bits; the range is checked before the cast so that a large value
        // cannot turn into another number. A value such as 5.0 is a floating-point number and was
        // refused above.
        if (number->get() < 1 || number->get() > 2147483647)
            Fail(key, "must be a number from 1 up.");
        return static_cast<int>(number->get());
    }

    double Rate(const std::string& key, const toml::node& node)
    {
        double rate = 0;
        // TOML keeps 20 and 12.5 as different types, and both are valid ways to write a rate.
        if (const auto* whole = node.as_integer())
            rate = static_cast<double>(whole->get());
        else if (const auto* number = node.as_floating_point())
            rate = number->get();
        else
            Fail(key, "must be a number (a rate in percent, such as 12.5).");
        // Written as a negated range because TOML allows nan: every comparison with it is false,
        // so this form refuses it, where rate < 0 || rate >= HighestRate would let it through.
        if (!(rate >= 0 && rate < HighestRate))
            Fail(key, "must be a rate in percent from 0 up to below 100, not " + std::to_string(rate) + ".");
        return rate;
    }

    LocalMoment Date(const std::string& key, toml::node_view<const toml::node> node)
    {
        if (!node)
            Fail(key, "is missing.");
        const auto* date = node.as_date();
        if (!date)
            Fail(key, "must be a date written as 2022-04-01 (no quotes).");
        const toml::date d = date->get();
        // No time of day is given here, so those members take LocalMoment's defaults.
        return {d.year, d.month, d.day};
    }

    LocalMoment Moment(const std::string& key, toml::node_view<const toml::node> node)
    {
        if (!node)
            Fail(key, "is missing: the first moment the run may start, such as 2022-04-01T00:00:00.");
        // A bare date is accepted as a start too, so start = 2022-04-01 needs no time.
        if (node.as_date())
            return Date(key, node);
        const auto* moment = node.as_date_time();
        if (!moment)
            Fail(key, "must be a date and time written as 2022-04-01T00:00:00 (no quotes).");
        const toml::date_time& dt = moment->get();
        // 2022-04-01T00:00:00Z carries an offset and is refused, as converting it would bring in a
        // second clock.
        if (dt.offset)
            Fail(key, "must be a local date and time, without a time zone: the gate is the site's own clock.");
        // Fractions of a second are dropped.
        return {dt.date.year, dt.date.month, dt.date.day, dt.time.hour, dt.time.minute, dt.time.second};
    }

    // Keeps every field given, not just the ones needed to find the code, since FindCode checks
    // the others against the row it finds.
    CodeMatch Match(const std::string& prefix, const toml::table& table)
    {
        CodeMatch match;
        if (const auto* id = table.get("id"))
            match.id = WholeNumber(prefix + ".id", *id);
        if (const auto* type = table.get("type"))
            match.type = WholeNumber(prefix + ".type", *type);
        if (const auto* rate = table.get("rate"))
            match.rate = Rate(prefix + ".rate", *rate);
        if (table.get("description"))
            match.description = RequiredText(prefix + ".description", table["description"]);
        // Exactly one of type and rate is given, with nothing else to find the code by. Type 5
        // alone fails at ".type"; type 5 beside a description passes, and the type is then a
        // cross-check.
        if (!match.id && !match.description && match.type.has_value() != match.rate.has_value())
            Fail(prefix + (match.type ? ".type" : ".rate"),
                 "a code is found by its type and rate together: give both, or an id, or a description.");
        // Testing the type is enough here, because a rate without a type, id or description has
        // already failed above. A match that passes can therefore be resolved by one of FindCode's
        // three ways.
        if (!match.id && !match.type && !match.description)
            Fail(prefix, "says no code: give its id, or its type and rate, or its description.");
        return match;
    }

    // Nothing can be taken over from an existing row, so description, type, rate and both dates
    // are required; only active may be left out and then keeps NewVatCode's default.
    NewVatCode NewCode(const toml::table& target)
    {
        if (target.get("id"))
            Fail("target.id", "a code the plan creates gets its id from the database: leave id out.");
        NewVatCode code;
        code.description = RequiredText("target.description", target["description"]);
        if (!target.get("type"))
            Fail("target.type", "is missing: the VAT type of the code to create.");
        code.type = WholeNumber("target.type", *target.get("type"));
        if (!target.get("rate"))
            Fail("target.rate", "is missing: the rate of the code to create.");
        code.rate = Rate("target.rate", *target.get("rate"));
        code.validFrom = Date("target.valid_from", target["valid_from"]);
        code.validTo = Date("target.valid_to", target["valid_to"]);
        // Equal dates pass, which makes a code valid for a single day.
        if (code.validTo < code.validFrom)
            Fail("target.valid_to", "is before valid_from (" + DateText(code.validFrom) + ").");
        if (const auto* active = target.get("active"))
            code.active = Flag("target.active", *active);
        return code;
    }

public:
    // Public and static because KeyOnLine needs it when there is no parsed table to build a reader
    // from.
    static std::string Trim(const std::string& text)
    {
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            return {};
        return text.substr(first, text.find_last_not_of(" \t") - first + 1);
    }

    ChangeoverPlan& plan_;
    const toml::table& top_;
};

// The key a line of the file sets ("start" of "start = 2022-02-30"), for a line the TOML reader
// refused; empty when the line sets none.
std::string KeyOnLine(const std::string& path, int lineNumber)
{
    // Reads the file again as plain text, since a failed parse leaves no table to ask. The key
    // comes back as written on the line, without its table's name: "rate", not "target.rate".
    std::ifstream in(path);
    std::string line;
    for (int n = 1; n <= lineNumber && std::getline(in, line); ++n)
        if (n == lineNumber) {
            const auto equals = line.find('=');
            const auto quote = line.find('"');
            // A quote before the first equals sign means that sign may be part of quoted text, so
            // no key is taken from the line.
            if (equals == std::string::npos || (quote != std::string::npos && quote < equals))
                return {};
            return PlanReader::Trim(line.substr(0, equals));
        }
    // Reached when the file cannot be opened or has fewer lines than asked for.
    return {};
}

} // namespace

ChangeoverPlan ReadPlanFile(const std::string& path)
{
    ChangeoverPlan plan;
    plan.file = path;
    std::error_code error;
    // Tested before parsing so that a wrong path or a folder gets its own message and not a TOML
    // one. The error_code overloads report a failed lookup without throwing a filesystem error.
    if (!std::filesystem::is_regular_file(path, error))
        throw PlanError(path, 0, "", std::filesystem::exists(path, error) ? "It is not a file." : "There is no such file.");
    toml::table top;
    try {
        top = toml::parse_file(path);
    } catch (const toml::parse_error& bad) {
        const int line = static_cast<int>(bad.source().begin.line);
        throw PlanError(path, line, KeyOnLine(path, line),
                        std::string("It is not a valid TOML file: ") + std::string(bad.description()) + ".");
    }
    // Runs only after a complete parse, and top lives until the reader is done with its
    // references.
    PlanReader(plan, top).Read();
    return plan;
}

// A folder that cannot be opened gives an empty list, not an error. The extension is compared
// exactly, so a file ending in ".TOML" is not listed.
std::vector<ShippedPlan> ListPlans(const std::string& folder)
{
    std::vector<ShippedPlan> plans;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".toml")
            plans.push_back({entry.path().string(), {}, {}});
    // Directory order is unspecified; sorting by path keeps the list the same from one call to the
    // next.
    std::sort(plans.begin(), plans.end(), [](const ShippedPlan& a, const ShippedPlan& b) { return a.path < b.path; });
    for (ShippedPlan& shipped : plans) {
        try {
            shipped.name = ReadPlanFile(shipped.path).name;
        } catch (const std::exception& bad) {
            // One unreadable plan does not hide the others: it stays in the list with an empty
            // name and its error.
            shipped.error = OneLine(bad.what());
        }
    }
    return plans;
}
