/*
 * Turns the codes a plan file describes into ids from TBL_VAT_CODES, and refuses the plan when the
 * description does not settle on one usable code. CheckPlanCodes reads the whole table once and
 * passes the rows to FindCode, for the source and then for a target that must exist already; a
 * target still to be created is only looked up for the row it would refresh. Every refusal goes
 * through ThrowPlanError with the dotted key at fault. The functions share the caller's query
 * object, so each reading closes it before and after use.
 */
#include "PlanCodes.h"

#include "ChangeoverLock.h"
#include "TextHelpers.h"
#include "VatProvisioning.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

// RATE is a numeric of three decimals; the plan's rate is a double.
bool SameRate(double a, double b) { return std::fabs(a - b) < 0.0005; }

// The database's text of a number is always "12.500", whatever the process's locale.
double RateOf(const std::string& text)
{
    // Stays 0 when the text does not begin with a number, because from_chars then leaves its
    // output untouched.
    double rate = 0;
    std::from_chars(text.data(), text.data() + text.size(), rate);
    return rate;
}

// General format with six significant digits drops trailing zeros: 12.500 is told as "12.5%" and
// 20.000 as "20%".
std::string RateText(double rate)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, rate, std::chars_format::general, 6).ptr;
    return std::string(text, end) + "%";
}

// Only spaces at the two ends and ASCII letter case are forgiven; spacing inside the text must
// agree. Two blank descriptions count as the same.
bool SameDescription(const std::string& a, const std::string& b)
{
    auto trim = [](const std::string& text) {
        const auto first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    return SameTextAsciiNoCase(trim(a), trim(b));
}

// Inactive codes are read too, so that FindCode can say that a code matches but is not active. The
// fields are fetched by position and must follow the order of the select list.
std::vector<VatCodeRow> ReadVatCodes(Query& q1)
{
    std::vector<VatCodeRow> codes;
    q1.Close();
    q1.SetSQL("select VAT_ID, DESCRIPTION, RATE, VAT_TYPE, IS_ACTIVE from TBL_VAT_CODES order by VAT_ID");
    for (q1.Open(); !q1.Eof(); q1.Next())
        codes.push_back({static_cast<int>(q1.FieldInt(0)), q1.FieldText(1), RateOf(q1.FieldText(2)),
                         static_cast<int>(q1.FieldInt(3)), q1.FieldText(4) == "Y"});
    q1.Close();
    return codes;
}

std::string CodeName(const VatCodeRow& code)
{
    return IntToText(code.id) + " \"" + code.description + "\" (" + RateText(code.rate) + ", type " + IntToText(code.type) +
           (code.active ? ")" : ", not active)");
}

// Exactly one active code matches what the plan's `prefix` table says; the fields it was not
// found by agree with it.
VatCodeRow FindCode(const ChangeoverPlan& plan, const std::string& prefix, const CodeMatch& match,
                    const std::vector<VatCodeRow>& codes)
{
    // The plan key a refusal points at, such as "source.rate".
    std::string key;
    std::string wanted;
    std::vector<const VatCodeRow*> found;
    std::vector<const VatCodeRow*> inactive;
    for (const VatCodeRow& code : codes) {
        bool matches = false;
        if (match.id) {
            matches = code.id == *match.id;
        } else if (match.type && match.rate) {
            matches = code.type == *match.type && SameRate(code.rate, *match.rate);
        } else {
            // Reached without an id and without a complete type and rate, so the description must
            // be set; PlanReader::Match guarantees that for a plan read from a file.
            matches = SameDescription(code.description, *match.description);
        }
        // An inactive match never makes the choice ambiguous: with one active and one inactive
        // code of type 5 at 12.5%, the active one is taken.
        if (matches)
            (code.active ? found : inactive).push_back(&code);
    }
    if (match.id) {
        key = prefix + ".id";
        wanted = "the id " + IntToText(*match.id);
    } else if (match.type && match.rate) {
        key = prefix + ".rate";
        wanted = "type " + IntToText(*match.type) + " and rate " + RateText(*match.rate);
    } else {
        key = prefix + ".description";
        wanted = "the description \"" + *match.description + "\"";
    }
    if (found.empty()) {
        std::string problem = "No active VAT code has " + wanted + ".";
        for (const VatCodeRow* code : inactive)
            problem += "\r\nVAT code " + CodeName(*code) + " matches, but is not active.";
        ThrowPlanError(plan, key, problem);
    }
    if (found.size() > 1) {
        std::string problem = IntToText(static_cast<std::int64_t>(found.size())) + " active VAT codes have " + wanted +
                              "; a plan must name exactly one (give its id):";
        for (const VatCodeRow* code : found)
            problem += "\r\n  " + CodeName(*code);
        ThrowPlanError(plan, key, problem);
    }
    // Needs the throw for an empty list above, since front() must have an element.
    const VatCodeRow& code = *found.front();
    // These three checks matter for fields the code was not found by: a plan with id 10 and rate
    // 13.5 finds code 10, then fails here when that code's rate is 12.5.
    if (match.type && *match.type != code.type)
        ThrowPlanError(plan, prefix + ".type",
                       "VAT code " + CodeName(code) + " is of type " + IntToText(code.type) + ", not " +
                           IntToText(*match.type) + ".");
    if (match.rate && !SameRate(*match.rate, code.rate))
        ThrowPlanError(plan, prefix + ".rate",
                       "The rate does not match: VAT code " + CodeName(code) + " has the rate " + RateText(code.rate) +
                           ", not " + RateText(*match.rate) + ".");
    if (match.description && !SameDescription(*match.description, code.description))
        ThrowPlanError(plan, prefix + ".description",
                       "VAT code " + CodeName(code) + " has another description than \"" + *match.description + "\".");
    return code;
}

} // namespace

PlanCodes CheckPlanCodes(Query& q1, const ChangeoverPlan& plan)
{
    PlanCodes result;
    // Both ids stay 0; LoadOpenDatabase looks up a first-of-type source itself afterwards.
    if (plan.BuiltIn())
        return result;
    const std::vector<VatCodeRow> codes = ReadVatCodes(q1);
    const VatCodeRow source = FindCode(plan, "source", plan.source, codes);
    result.sourceId = source.id;
    // The guard against two runs at once holds that code's row for the whole run.
    if (plan.endSourceValidity && LockedVatCodeRow(q1) == source.id)
        ThrowPlanError(plan, "end_source_validity",
                       "The run cannot end the validity of VAT code " + CodeName(source) +
                           ": while a run goes on, this program holds that code's row so that no second run can "
                           "start. Leave end_source_validity out and end the code's validity in the back office.");
    if (plan.newTarget) {
        result.codeToRefresh = FindCodeToRefresh(q1, *plan.newTarget);
        q1.Close();
        // Without this check the run would have one code as both source and target once
        // provisioning refreshed it.
        if (result.codeToRefresh == source.id)
            ThrowPlanError(plan, "target.valid_from",
                           "The code to create would refresh the source code itself: VAT code " + CodeName(source) +
                               " is of type " + IntToText(plan.newTarget->type) + " and valid on " +
                               DateText(plan.newTarget->validFrom) + ".");
        return result;
    }
    const VatCodeRow target = FindCode(plan, "target", plan.target, codes);
    // The plan reader can compare only two ids. This also catches a code named in two ways, such
    // as the source by id 10 and the target by that same code's description.
    if (target.id == source.id)
        ThrowPlanError(plan, plan.target.id ? "target.id" : "target",
                       "The target is the source code itself: VAT code " + CodeName(source) + ".");
    result.targetId = target.id;
    return result;
}

// Reads the table afresh, so a target that provisioning has just written is described as well.
std::string DescribeVatCode(Query& q1, int id)
{
    for (const VatCodeRow& code : ReadVatCodes(q1))
        if (code.id == id)
            return CodeName(code);
    return IntToText(id);
}
