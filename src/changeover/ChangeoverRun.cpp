/*
 * Takes the operator from the Proceed button to a finished change of VAT codes. RunChangeover
 * checks the start date, asks for confirmation and checks that the backup will be of the open
 * database, then hands a GuardedChange to RunGuardedChange. That object carries this run's own
 * parts: its texts, the journal facts, a callback that lists the changes from the ticks, one that
 * turns each outcome into a journal row, and one that words the counts. The result that comes back
 * decides which message is shown and whether the window closes.
 */
#include "ChangeoverRun.h"

#include "BackOfficeConnection.h"
#include "ChangeoverLock.h"
#include "CodeValidity.h"
#include "CurrentError.h"
#include "DepartmentTrigger.h"
#include "GuardedChange.h"
#include "LocalClock.h"
#include "Log.h"
#include "OrvixReg.h"
#include "RunTransaction.h"
#include "SelectionHandling.h"
#include "TextHelpers.h"
#include "TriggerMarker.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

namespace {

const char* const BackupFailedMessage = "Backup failed";
const char* const DoneMessage = "Done.\r\n\r\nPlease check that the your vat rates are now correct\r\n"
                                "then check your wholesaler VAT rates\r\n"
                                "and then send full product file to the till";

// The initialisers are matched to the fields of GuardedTexts by position, so their order must
// follow that struct.
const GuardedTexts RunTexts = {
    "Changeover run",
    "The changeover was cancelled.\r\n\r\nNo department or product was changed.",
    "No department or product was changed.\r\n\r\n",
    "\r\n\r\nNo department or product was changed, and your ticks are kept.\r\n"
    "Press Proceed to try again once that program has saved or undone its change.",
    ".\r\n\r\nNo department or product was changed.\r\n"
    "Press Proceed to try again once that program has finished.",
};

bool BeforeStart(std::chrono::system_clock::time_point now, const LocalMoment& start)
{
    // LocalMoment compares year first and seconds last, and the test is strict: 23:59:59 on 30
    // September 2021 is before a start of 1 October, 00:00:00 on 1 October is not. The tm fields
    // count years from 1900 and months from 0, hence the additions.
    const std::tm local = LocalTimeOf(std::chrono::system_clock::to_time_t(now));
    return LocalMoment{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec} <
           start;
}

void ReadSetup(Query& q1)
{
    q1.Close();
    q1.SetSQL("select * from TBL_SETUP");
    q1.Open();
    (void)q1.FieldInt("STX"); // not used; a database without it is not one this tool may change
    q1.Close();
}

bool DateGateClosed(const ChangeoverContext& c)
{
    // The gate is closed only when it is too early and the setting is below 1. A missing setting
    // reads as 0 and does not open it; from the start moment on, the setting is not read at all.
    return BeforeStart(c.now(), c.plan.start) && readRegInteger("Tarnwell", "", 0) < 1;
}

// The backup and the marker name the database the connection has open, never a fresh read of the
// settings: they may have been changed since the window loaded.
void RequireConnectionsDatabase(const ChangeoverContext& c)
{
    if (c.database.serverPath != c.conx.Database())
        throw std::runtime_error("The changeover was not started: the connection is open on " + c.conx.Database() +
                                 ", not on " + c.database.serverPath + ".");
}

std::optional<JournalRow> RunJournalRow(const RowChange& change, const RowChangeOutcome& outcome,
                                        const std::string& noLongerOnSource)
{
    // Department levels and products are journalled differently. A department row that was found
    // is recorded as moved, with both its codes before. A product has no purchase code, and may
    // have been left alone.
    const RowLevel& level = LevelAt(change.level);
    if (change.level != ProductLevel) {
        if (!outcome.found)
            return std::nullopt; // a department deleted since loading: nothing to say of it
        return JournalRow{level.table, change.id, outcome.description.value_or(change.description), outcome.before.sales,
                          outcome.before.purchase, change.to.sales, JournalRow::JournalMoved};
    }
    JournalRow row{level.table, change.id, change.description, outcome.before.sales, "", change.to.sales,
                   JournalRow::JournalMoved};
    // A row left alone must not show a code after, so the one filled in above is cleared. The
    // action then tells a product that is now on some other code from one that is no longer there.
    if (!outcome.moved) {
        row.codeAfter.clear();
        row.action = outcome.found ? noLongerOnSource : std::string("left alone: no longer in the database");
    }
    return row;
}

GuardedChange ChangeoverOf(const ChangeoverContext& c)
{
    GuardedChange change;
    change.texts = RunTexts;
    change.facts.kind = "changeover";
    change.facts.fivePercentId = IntToText(c.fivePercentId);
    change.facts.newVID = IntToText(c.newVID);
    // The built-in plan leaves these four facts empty, which keeps them out of its journal.
    if (!c.plan.BuiltIn()) {
        change.facts.plan = c.plan.name;
        change.facts.planFile = c.plan.file;
        change.facts.sourceCode = c.sourceCodeName;
        change.facts.targetCode = c.targetCodeName;
    }
    // The context is captured by reference, so it must outlive the guarded change; RunChangeover
    // uses both within one call. The ticks are read when this callback runs, not when it is made.
    // EndCodeValidity writes the new date at once, and the row added to codeChanges is the record
    // of it. For a start of 2022-04-01 the last valid day passed is 2022-03-31.
    change.plan = [&c](Query& q1, IProgress&) {
        ChangeList list = TickedChanges(c.tree, c.store, c.fivePercentId, c.newVID);
        if (c.plan.endSourceValidity)
            if (auto ended = EndCodeValidity(q1, c.fivePercentId, DateText(DayBefore(c.plan.start))))
                list.codeChanges.push_back(std::move(*ended));
        return list;
    };
    change.journalRow = [noLongerOnSource = NoLongerOnSourceAction(c.plan)](const RowChange& row,
                                                                           const RowChangeOutcome& outcome) {
        return RunJournalRow(row, outcome, noLongerOnSource);
    };
    change.auditCounts = [newVID = c.newVID](const GuardedResult& r) {
        return ", new VAT code " + IntToText(newVID) + ", departments " + IntToText(r.moved[0]) + ", sub-departments " +
               IntToText(r.moved[1]) + ", third-level departments " + IntToText(r.moved[2]) + ", products " +
               IntToText(r.moved[ProductLevel]);
    };
    return change;
}

} // namespace

// Nothing is written to the rows before RunGuardedChange, so closing at the date gate or answering
// anything but Yes returns false and leaves the window open with the ticks as they were.
bool RunChangeover(ChangeoverContext& c)
{
    ReadSetup(c.q1);
    if (DateGateClosed(c)) {
        c.dialogs.ShowError(DateGateMessage(c.plan), "");
        return false;
    }
    if (c.dialogs.AskYesNo(ConfirmMessage(c.plan), "") != mrYes)
        return false;
    RequireConnectionsDatabase(c);

    GuardedSite site{c.conx, c.q1, c.dialogs, c.progress, c.markerFolder, c.database.localPath, c.afterTriggerOff, c.commit};
    const GuardedResult result = RunGuardedChange(site, ChangeoverOf(c));
    if (c.result)
        *c.result = result;
    if (result.end == GuardedEnd::BackupFailed)
        c.dialogs.ShowInfo(BackupFailedMessage, "");
    if (result.end == GuardedEnd::Committed && !result.triggerStillOff)
        c.dialogs.ShowInfo(DoneMessage, "");
    // The window closes after a failed backup, or after a commit with the trigger back on. A
    // commit that left the trigger off gets no "Done" message and keeps the window open, as do the
    // other ends.
    return result.end == GuardedEnd::BackupFailed || (result.end == GuardedEnd::Committed && !result.triggerStillOff);
}

// Every ticked node's own row in tree order, whatever code it is on; then every ticked product
// once, however many nodes list it, in id order, and only while it is still on the 5% code.
ChangeList TickedChanges(const DepartmentTree& tree, const SelectionStore& store, int fivePercentId, int newVID)
{
    ChangeList list;
    const std::string newCode = IntToText(newVID);
    // This is the condition a product must still meet when its turn comes. Department rows are
    // given none, which is why they move whatever code they are on.
    const RowCodes from{IntToText(fivePercentId), ""};
    std::vector<RowChange> products;
    std::unordered_set<std::int64_t> listed;
    for (const int id : tree.TreeOrder()) {
        const TreeNode& node = tree.Node(id);
        if (node.StateIndex == StateTicked)
            list.changes.push_back({DepartmentLevelOf(node.Level), node.Data, node.Text, {newCode, newCode}, std::nullopt});
        // Products are collected from every node, ticked or not, because a product can be ticked
        // under a department that is not.
        store.ForEachEntry(tree.Key(id), [&](const std::string& ident, const std::string& value) {
            if (!YNToBool(value))
                return;
            const std::int64_t sid = ProductIdOfIdent(ident);
            // The insert succeeds only for the first sighting of an id. Product 42 ticked under
            // two nodes gives one change, with the description from the first node in tree order.
            if (listed.insert(sid).second)
                products.push_back({ProductLevel, sid, DescriptionOfIdent(ident), {newCode, ""}, from});
        });
    }
    // Sorting by id makes the order independent of where the products were found in the tree. They
    // are appended after all the department rows.
    std::sort(products.begin(), products.end(), [](const RowChange& a, const RowChange& b) { return a.id < b.id; });
    list.changes.insert(list.changes.end(), products.begin(), products.end());
    return list;
}
