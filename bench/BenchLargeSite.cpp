// The large site from end to end: loading, ticking, showing a big department, the changeover run,
// the backup and the program's peak memory, each against the floor of the same work done without
// the program around it, and loading and the run again through the local Firebird server and
// through a forwarder that makes the way to it a network. Figures are ratios, so a busy machine
// slows both sides alike; sides of one ratio are measured in turns.
//
//   bench_large_site [--small] [--cache DIR] [--work DIR] [--reps N] [--only 12345vgpr]
#include "Floors.h"
#include "ForwarderProcess.h"
#include "LargeSite.h"
#include "ProcessProbe.h"

#include "Application.h"
#include "BackOfficeConnection.h"
#include "Backup.h"
#include "ChangeoverRun.h"
#include "Database.h"
#include "DatabasePassword.h"
#include "LoadingSequence.h"
#include "Log.h"
#include "MainWindowActions.h"
#include "OrvixReg.h"
#include "PlanFile.h"
#include "SelectionHandling.h"
#include "TfmMain.h"
#include "Theme.h"
#include "UiFont.h"
#include "VatProvisioning.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work)
{
    const auto started = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Options {
    bool small = false;
    fs::path cache;
    fs::path work;
    int reps = 0;
    // Figures to run, e.g. "13" ("v": loading with the VAT index, "g": how loading grows, "p": the
    // April 2022 plan against the built-in one, "r": the
    // reference's loading, node by node, which only runs when asked for); empty: all but "r".
    std::string only;
};

// The forwarder's delay each way: a quiet wired network's round trip of half a millisecond.
constexpr int ForwarderDelayMicroseconds = 250;

void Note(const std::string& text)
{
    std::cout << "  " << text << std::endl;
}

void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// Answers Yes and remembers what it was told, so a run that went wrong cannot pass as measured.
class ScriptedDialogs : public IDialogs {
public:
    int AskYesNo(const std::string&, const std::string&) override { return mrYes; }
    int ShowInfo(const std::string& message, const std::string&) override { return Told(message); }
    int ShowError(const std::string& message, const std::string&) override { return Told("error: " + message); }
    int ShowWarning(const std::string& message, const std::string&) override { return Told("warning: " + message); }
    std::vector<std::string> told;

private:
    int Told(const std::string& message)
    {
        told.push_back(message);
        return mrOk;
    }
};

// The window's loader in the benchmark: the program's own loading sequence on its own connection.
class BenchActions : public MainWindowActions {
public:
    BenchActions() : q1(conx) {}
    void RepairTrigger(IDialogs&) override {}
    LoadResult Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus, IProgress& progress) override
    {
        return LoadDepartments(conx, q1, tree, store, newVID, v62Plus, &progress);
    }
    bool Run(const DepartmentTree&, const SelectionStore&, int, IDialogs&, IProgress&) override { return false; }

    Connection conx;
    Query q1;
};

std::size_t SectionSize(const DepartmentTree& tree, const SelectionStore& store, int node)
{
    std::size_t n = 0;
    store.ForEachEntry(tree.Key(node), [&](const std::string&, const std::string&) { ++n; });
    return n;
}

// Counts the paints a widget gets, so a figure that claims a first paint can show there was one.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The node with the most product entries, among top-level nodes only or among all.
int LargestNode(const DepartmentTree& tree, const SelectionStore& store, bool topLevelOnly)
{
    int best = -1;
    std::size_t bestSize = 0;
    for (int node = 0; node < tree.Count(); ++node) {
        if (topLevelOnly && tree.Node(node).Parent >= 0)
            continue;
        const std::size_t size = SectionSize(tree, store, node);
        if (best < 0 || size > bestSize) {
            best = node;
            bestSize = size;
        }
    }
    return best;
}

void Untick(DepartmentTree& tree, SelectionStore& store, int node)
{
    tree.SetStateIndex(node, StateUnticked);
    for (const int d : tree.Descendants(node))
        tree.SetStateIndex(d, StateUnticked);
    TStringList all;
    store.ReadSections(all);
    store.ForEachEntry(tree.Key(node), [&](const std::string& ident, const std::string&) { store.writeToAllSections(ident, all, "N"); });
}

void TickEverything(DepartmentTree& tree, SelectionStore& store)
{
    for (const int node : tree.TreeOrder())
        if (tree.Node(node).StateIndex != StateTicked)
            ToggleNodeTick(tree, store, node);
}

struct Row {
    std::string figure;
    std::string program;
    std::string floor;
    std::string ratio;
    std::string goal;
    std::string met; // "yes", "NO", or "-" where there is no goal
};

std::string Met(bool met) { return met ? "yes" : "NO"; }

std::string Fixed(double value, int digits, const std::string& unit)
{
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(digits);
    out << value << unit;
    return out.str();
}

std::string Time(double seconds)
{
    return seconds >= 1 ? Fixed(seconds, 2, " s") : Fixed(seconds * 1000, seconds < 0.01 ? 2 : 1, " ms");
}

void PrintTable(const std::vector<Row>& rows, const std::string& title)
{
    std::size_t w[5] = {6, 7, 5, 5, 4};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.figure.size());
        w[1] = std::max(w[1], r.program.size());
        w[2] = std::max(w[2], r.floor.size());
        w[3] = std::max(w[3], r.ratio.size());
        w[4] = std::max(w[4], r.goal.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                    const std::string& e, const std::string& f) {
        std::printf("| %-*s | %*s | %-*s | %*s | %-*s | %-4s |\n", int(w[0]), a.c_str(), int(w[1]), b.c_str(), int(w[2]),
                    c.c_str(), int(w[3]), d.c_str(), int(w[4]), e.c_str(), f.c_str());
    };
    std::printf("\n%s\n\n", title.c_str());
    line("Figure", "Program", "Floor", "Ratio", "Goal", "Met");
    std::printf("|%s|%s|%s|%s|%s|------|\n", std::string(w[0] + 2, '-').c_str(), std::string(w[1] + 2, '-').c_str(),
                std::string(w[2] + 2, '-').c_str(), std::string(w[3] + 2, '-').c_str(), std::string(w[4] + 2, '-').c_str());
    for (const Row& r : rows)
        line(r.figure, r.program, r.floor, r.ratio, r.goal, r.met);
    std::printf("\n");
}

// A day after a plan's start, local time.
std::chrono::system_clock::time_point AfterStartOf(const LocalMoment& start)
{
    std::tm t{};
    t.tm_year = start.year - 1900;
    t.tm_mon = start.month - 1;
    t.tm_mday = start.day + 1;
    t.tm_hour = 9;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// A fixed local time after the start date, so the date gate never depends on the machine's clock.
std::chrono::system_clock::time_point AfterStartDate()
{
    std::tm t{};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 9;
    t.tm_mday = 2;
    t.tm_hour = 9;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

std::string Shell(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The same site reached three ways: embedded, through the local server, through the forwarder.
struct Ways {
    const WorkSite& embedded;
    const WorkSite* server;    // nullptr: no server to measure against
    const WorkSite* forwarded; // set when `server` is
};

struct Bench {
    const Options& options;
    const CachedSite& site;
    const WorkSite& real; // the program folder holds our Backup.dll
    Ways loading;         // program folders with our Backup.dll
    Ways run;             // program folders with a library that takes no backup
    int reps;
    std::vector<Row> table;
};

std::string NoServerNote() { return "not measured: no Firebird server on localhost (scripts/firebird-server)"; }

struct Load {
    double seconds = 0;
    int nodes = 0;
    std::size_t entries = 0;
};

// One start of the window's loading on a fresh copy of `site`, as `work` reaches it.
Load LoadOnce(const WorkSite& work, const CachedSite& site, ProductQueries queries = ProductQueries::OneForAllNodes,
              const ChangeoverPlan& plan = BuiltInPlan())
{
    work.Activate();
    work.Refresh(site);
    DepartmentTree tree;
    SelectionStore store;
    Load load;
    load.seconds = Seconds([&] {
        Connection conx;
        Query q1(conx);
        int newVID = 0;
        bool v62Plus = false;
        const LoadResult result = LoadDepartments(conx, q1, tree, store, newVID, v62Plus, nullptr, queries, plan);
        Require(result.productsInBulk == (queries == ProductQueries::OneForAllNodes),
                "the products were not read the way this figure measures");
    });
    load.nodes = tree.Count();
    load.entries = store.EntryCount();
    return load;
}

void RequireSameLoad(const Load& a, const Load& b, const std::string& what)
{
    Require(a.nodes == b.nodes && a.entries == b.entries,
            what + " loaded " + std::to_string(b.nodes) + " nodes / " + std::to_string(b.entries) + " entries, not " +
                std::to_string(a.nodes) + " / " + std::to_string(a.entries));
}

Row Versus(const std::string& figure, double program, double basis, const std::string& basisText, double goal)
{
    return {figure, Time(program), Time(basis) + " " + basisText, Fixed(program / basis, 2, "x"),
            goal > 0 ? "<= " + Fixed(goal, 1, "x") : "-", goal > 0 ? Met(program / basis <= goal) : "-"};
}

// A goal for the network, set for the large site: on the small one the few dozen round trips every
// load and run makes whatever its size (attaching, provisioning, the trigger) outweigh the rest.
Row NetworkVersus(const Bench& b, const std::string& figure, double program, double basis, const std::string& basisText,
                  double goal)
{
    Row row = Versus(figure, program, basis, basisText, goal);
    if (b.options.small) {
        row.goal += " (large site)";
        row.met = "-";
    }
    return row;
}

// The product statement the program runs on this site, for the floor to run bare.
std::string ProductStatementOf(const WorkSite& work, const CachedSite& site)
{
    work.Activate();
    work.Refresh(site);
    Connection conx;
    Query q1(conx);
    ConnectToBackOffice(conx);
    const std::string statement = AllNodesProductStatement(q1, LookupFivePercentId(q1), true);
    Require(!statement.empty(), "the program would read this site's products node by node");
    return statement;
}

// 1. Loading: embedded against the same statements bare, then through the local server and
// through the forwarder. The first attach of a process starts the engine; neither side should pay
// that.
void MeasureLoading(Bench& b)
{
    const WorkSite& embedded = b.loading.embedded;
    const std::string statement = ProductStatementOf(embedded, b.site);
    {
        Connection warm;
        ConnectToBackOffice(warm);
    }
    std::vector<double> floor, program, server, forwarded;
    LoadFloorResult fetched;
    Load first;
    for (int rep = 0; rep < b.reps; ++rep) {
        embedded.Refresh(b.site);
        floor.push_back(Seconds([&] { fetched = LoadFloor(embedded.Database().string(), true, statement); }));
        const Load load = LoadOnce(embedded, b.site);
        program.push_back(load.seconds);
        if (rep == 0)
            first = load;
        RequireSameLoad(first, load, "embedded loading");
        std::string note = "loading " + std::to_string(rep + 1) + ": floor " + Time(floor.back()) + ", embedded " + Time(load.seconds);
        if (b.loading.server) {
            const Load local = LoadOnce(*b.loading.server, b.site);
            const Load remote = LoadOnce(*b.loading.forwarded, b.site);
            RequireSameLoad(first, local, "loading through the server");
            RequireSameLoad(first, remote, "loading through the forwarder");
            server.push_back(local.seconds);
            forwarded.push_back(remote.seconds);
            note += ", local server " + Time(local.seconds) + ", forwarder " + Time(remote.seconds);
        }
        Note(note);
    }
    Require(fetched.nodes == first.nodes && static_cast<std::size_t>(fetched.productRows) == first.entries,
            "the floor went through " + std::to_string(fetched.nodes) + " nodes / " + std::to_string(fetched.productRows) +
                " products, the program loaded " + std::to_string(first.nodes) + " / " + std::to_string(first.entries));
    const double p = Median(program);
    b.table.push_back(Versus("1 Loading, embedded: " + std::to_string(first.nodes) + " nodes, " + std::to_string(first.entries) +
                                 " product entries",
                             p, Median(floor), "bare statements", 1.5));
    if (!b.loading.server) {
        b.table.push_back({"1s Loading through the local server", "-", NoServerNote(), "-", "<= 1.5x", "-"});
        b.table.push_back({"1f Loading through the forwarder", "-", NoServerNote(), "-", "<= 1.5x", "-"});
        return;
    }
    b.table.push_back(NetworkVersus(b, "1s Loading through the local server (localhost)", Median(server), p, "embedded", 1.5));
    b.table.push_back(NetworkVersus(b, "1f Loading through the forwarder (" + std::to_string(ForwarderDelayMicroseconds) +
                                           " us each way)",
                                    Median(forwarded), Median(server), "local server", 1.5));
}

// The same on a site whose products' VAT code is indexed, against the site without the index, in
// turns. Where such an index used to make every node's product query combine two indexes, the
// product statement leaves it out.
void MeasureLoadingWithVatIndex(Bench& b)
{
    const CachedSite indexed = EnsureCachedSite(b.options.cache, b.site.productsOn5, true);
    std::vector<double> withIndex, without;
    for (int rep = 0; rep < b.reps; ++rep) {
        const Load a = LoadOnce(b.loading.embedded, indexed);
        const Load c = LoadOnce(b.loading.embedded, b.site);
        RequireSameLoad(c, a, "loading the indexed site");
        withIndex.push_back(a.seconds);
        without.push_back(c.seconds);
        Note("VAT index " + std::to_string(rep + 1) + ": indexed " + Time(a.seconds) + ", not indexed " + Time(c.seconds));
    }
    b.table.push_back(Versus("1b Loading, TBL_PRODUCTS.VAT_ID indexed, embedded", Median(withIndex), Median(without),
                             "not indexed", 1.2));
}

// How loading grows: time per product entry on this site against a site a tenth of its size, in
// turns. Fixed costs (attaching, provisioning) weigh more on the small one; what grows with the
// nodes times anything would show on the large one.
void MeasureGrowth(Bench& b)
{
    const CachedSite tenth = EnsureCachedSite(b.options.cache, b.site.productsOn5 / 10);
    std::vector<double> small, large;
    Load s, l;
    for (int rep = 0; rep < b.reps; ++rep) {
        s = LoadOnce(b.loading.embedded, tenth);
        l = LoadOnce(b.loading.embedded, b.site);
        small.push_back(s.seconds / static_cast<double>(s.entries));
        large.push_back(l.seconds / static_cast<double>(l.entries));
        Note("growth " + std::to_string(rep + 1) + ": " + std::to_string(s.entries) + " entries " + Time(s.seconds) + ", " +
             std::to_string(l.entries) + " entries " + Time(l.seconds));
    }
    const double perLarge = Median(large), perSmall = Median(small);
    b.table.push_back({"1g Loading time per product entry, embedded: " + std::to_string(l.nodes) + " nodes / " +
                           std::to_string(l.entries) + " entries against " + std::to_string(s.nodes) + " / " +
                           std::to_string(s.entries),
                       Fixed(perLarge * 1e6, 2, " us"), Fixed(perSmall * 1e6, 2, " us") + " a tenth of the site",
                       Fixed(perLarge / perSmall, 2, "x"), "<= 1.5x", Met(perLarge / perSmall <= 1.5)});
}

// For comparison only: the reference, one product query per node, embedded and through the
// forwarder. Long on the large site, so run only when asked for ("--only r"), once.
void MeasureReference(Bench& b)
{
    const Load embedded = LoadOnce(b.loading.embedded, b.site, ProductQueries::OnePerNode);
    b.table.push_back({"1r Loading node by node (the reference), embedded", Time(embedded.seconds), "-", "-", "-", "-"});
    if (!b.loading.server)
        return;
    const Load local = LoadOnce(*b.loading.server, b.site, ProductQueries::OnePerNode);
    const Load remote = LoadOnce(*b.loading.forwarded, b.site, ProductQueries::OnePerNode);
    RequireSameLoad(embedded, local, "the reference through the server");
    RequireSameLoad(embedded, remote, "the reference through the forwarder");
    b.table.push_back({"1r Loading node by node (the reference), local server", Time(local.seconds), "-", "-", "-", "-"});
    b.table.push_back({"1r Loading node by node (the reference), forwarder", Time(remote.seconds), "-", "-", "-", "-"});
}

// 2. The window: ticking the biggest department, showing the biggest node.
void MeasureWindow(Bench& b)
{
    b.real.Activate();
    b.real.Refresh(b.site);
    TfmMain window(std::make_unique<BenchActions>());
    // The large site has rows the tree leaves out, and the window says so in a modal box.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                dialog->done(0);
    });
    closer.start(50);
    window.show(); // loads, as the program does when its window is first shown
    QApplication::processEvents();
    closer.stop();
    DepartmentTree& tree = window.tree();
    SelectionStore& store = window.store();
    Require(tree.Count() > 0, "the window loaded no tree");

    const int department = LargestNode(tree, store, true);
    const std::size_t departmentSize = SectionSize(tree, store, department);
    std::vector<double> tick;
    for (int rep = 0; rep < std::max(b.reps, 5); ++rep) {
        Untick(tree, store, department);
        QApplication::processEvents();
        tick.push_back(Seconds([&] { ToggleNodeTick(tree, store, department); }));
        QApplication::processEvents();
    }
    store.ForEachEntry(tree.Key(department), [&](const std::string&, const std::string& value) {
        Require(value == "Y", "ticking left a product unticked");
    });
    const double t = Median(tick);
    b.table.push_back({"2a Ticking the biggest department (" + std::to_string(departmentSize) + " products, " +
                           std::to_string(tree.Descendants(department).size()) + " nodes below)",
                       Time(t), "-", "-", "< 50 ms", Met(t < 0.050)});

    const int node = LargestNode(tree, store, false);
    const std::size_t nodeSize = SectionSize(tree, store, node);
    const int other = tree.TopLevel().back() == node ? tree.TopLevel().front() : tree.TopLevel().back();
    auto* grid = window.findChild<QAbstractItemView*>(QStringLiteral("lb"));
    Require(grid != nullptr, "the window has no product grid");
    PaintCounter gridPaints(grid->viewport());
    std::vector<double> show;
    for (int rep = 0; rep < std::max(b.reps, 5); ++rep) {
        window.tvChange(other);
        QApplication::processEvents();
        window.repaint();
        const int paintsBefore = gridPaints.paints;
        show.push_back(Seconds([&] {
            window.tvChange(node);
            QApplication::processEvents();
            window.repaint();
        }));
        Require(gridPaints.paints > paintsBefore, "the grid was not painted");
    }
    Require(window.cds().RecordCount() == static_cast<int>(nodeSize), "the grid shows another number of rows");
    const double s = Median(show);
    b.table.push_back({"2b Showing the biggest node in the grid (" + std::to_string(nodeSize) + " products)", Time(s), "-",
                       "-", "< 100 ms", Met(s < 0.100)});
}

// One changeover run with everything ticked on a fresh copy, as `work` reaches the database; the
// codes it leaves behind must be `expected`.
double RunOnce(const WorkSite& work, const CachedSite& site, const DepartmentTree& tree, const SelectionStore& store,
               int newVID, int fivePercentId, const std::string& expected, const ChangeoverPlan& plan = BuiltInPlan())
{
    work.Activate();
    work.Refresh(site);
    fs::create_directories(work.Folder() / "marker");
    BenchActions actions;
    const BackOfficeDatabase database = ConnectToBackOffice(actions.conx);
    ScriptedDialogs dialogs;
    ChangeoverContext context{actions.conx, actions.q1, tree, store, newVID, fivePercentId, dialogs,
                              (work.Folder() / "marker").string(), AfterStartDate};
    context.database = database;
    context.plan = plan;
    if (!plan.BuiltIn())
        context.now = [start = plan.start] { return AfterStartOf(start); };
    bool ended = false;
    const double seconds = Seconds([&] { ended = RunChangeover(context); });
    actions.conx.Close();
    Require(ended && dialogs.told.size() == 1 && dialogs.told[0].rfind("Done.", 0) == 0,
            "the changeover run did not finish: " + (dialogs.told.empty() ? std::string("nothing said") : dialogs.told.back()));
    Require(VatDigest(work.Address()) == expected, "the set-based floor made other changes than the program");
    return seconds;
}

// 3. The changeover run with everything ticked, the backup left out: embedded against set-based
// updates, then through the local server and through the forwarder. Each side starts from a fresh
// copy; all must leave the same codes behind.
void MeasureRun(Bench& b)
{
    const WorkSite& embedded = b.run.embedded;
    embedded.Activate();
    embedded.Refresh(b.site);
    DepartmentTree tree;
    SelectionStore store;
    int newVID = 0;
    LoadResult result;
    {
        BenchActions actions;
        bool v62Plus = false;
        result = LoadDepartments(actions.conx, actions.q1, tree, store, newVID, v62Plus);
    }
    TickEverything(tree, store);

    std::vector<double> floor, program, server, forwarded;
    for (int rep = 0; rep < b.reps; ++rep) {
        embedded.Refresh(b.site);
        floor.push_back(Seconds([&] { SetBasedChangeover(embedded.Database().string(), result.fivePercentId, newVID); }));
        const std::string floorDigest = VatDigest(embedded.Database().string());
        program.push_back(RunOnce(embedded, b.site, tree, store, newVID, result.fivePercentId, floorDigest));
        std::string note = "run " + std::to_string(rep + 1) + ": floor " + Time(floor.back()) + ", embedded " + Time(program.back());
        if (b.run.server) {
            server.push_back(RunOnce(*b.run.server, b.site, tree, store, newVID, result.fivePercentId, floorDigest));
            forwarded.push_back(RunOnce(*b.run.forwarded, b.site, tree, store, newVID, result.fivePercentId, floorDigest));
            note += ", local server " + Time(server.back()) + ", forwarder " + Time(forwarded.back());
        }
        Note(note);
    }
    const double p = Median(program);
    b.table.push_back(Versus("3 Changeover run, everything ticked (backup apart), embedded", p, Median(floor),
                             "set-based updates", 2));
    if (!b.run.server) {
        b.table.push_back({"3s Changeover run through the local server", "-", NoServerNote(), "-", "-", "-"});
        b.table.push_back({"3f Changeover run through the forwarder", "-", NoServerNote(), "-", "<= 1.5x", "-"});
        return;
    }
    b.table.push_back(Versus("3s Changeover run through the local server (localhost)", Median(server), p, "embedded", 0));
    b.table.push_back(NetworkVersus(b, "3f Changeover run through the forwarder (" + std::to_string(ForwarderDelayMicroseconds) +
                                           " us each way)",
                                    Median(forwarded), Median(server), "local server", 1.5));
}

// p. Another plan costs what the built-in one does: the April 2022 plan on the large site after the
// October change (its tree is the same nodes and products, now on 12.5%) against the built-in plan
// on the site before it, loading and the run with everything ticked, in turns, embedded.
void MeasurePlan(Bench& b)
{
    const ChangeoverPlan april = ReadPlanFile(MERIDEL_PLANS_FOLDER "/april-2022.toml");
    const CachedSite after = EnsureCachedSite(b.options.cache, b.site.productsOn5, false, true);
    const WorkSite& work = b.run.embedded;
    std::vector<double> loadToday, loadApril, runToday, runApril;
    for (int rep = 0; rep < b.reps; ++rep) {
        const Load today = LoadOnce(work, b.site);
        const Load plan = LoadOnce(work, after, ProductQueries::OneForAllNodes, april);
        RequireSameLoad(today, plan, "the April plan");
        loadToday.push_back(today.seconds);
        loadApril.push_back(plan.seconds);
        Note("plan loading " + std::to_string(rep + 1) + ": built-in " + Time(today.seconds) + ", April " + Time(plan.seconds));
    }
    struct Ticked {
        DepartmentTree tree;
        SelectionStore store;
        int newVID = 0;
        int fivePercentId = 0;
    };
    const auto loadTicked = [&](const CachedSite& site, const ChangeoverPlan& plan, Ticked& t) {
        work.Activate();
        work.Refresh(site);
        BenchActions actions;
        bool v62Plus = false;
        t.fivePercentId = LoadDepartments(actions.conx, actions.q1, t.tree, t.store, t.newVID, v62Plus, nullptr,
                                          ProductQueries::OneForAllNodes, plan)
                              .fivePercentId;
        TickEverything(t.tree, t.store);
    };
    Ticked today, plan;
    loadTicked(b.site, BuiltInPlan(), today);
    loadTicked(after, april, plan);
    for (int rep = 0; rep < b.reps; ++rep) {
        work.Refresh(b.site);
        SetBasedChangeover(work.Database().string(), today.fivePercentId, today.newVID);
        const std::string todayDigest = VatDigest(work.Database().string());
        work.Refresh(after);
        SetBasedChangeover(work.Database().string(), plan.fivePercentId, plan.newVID);
        const std::string aprilDigest = VatDigest(work.Database().string());
        runToday.push_back(RunOnce(work, b.site, today.tree, today.store, today.newVID, today.fivePercentId, todayDigest));
        runApril.push_back(
            RunOnce(work, after, plan.tree, plan.store, plan.newVID, plan.fivePercentId, aprilDigest, april));
        Note("plan run " + std::to_string(rep + 1) + ": built-in " + Time(runToday.back()) + ", April " + Time(runApril.back()));
    }
    // Each turn's pair ran back to back: the median of their ratios holds up better on a shared
    // machine than the ratio of two medians.
    const auto paired = [](const std::vector<double>& program, const std::vector<double>& basis) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < program.size(); ++i)
            ratios.push_back(program[i] / basis[i]);
        return Median(ratios);
    };
    const auto row = [&](const std::string& figure, const std::vector<double>& program, const std::vector<double>& basis) {
        const double ratio = paired(program, basis);
        return Row{figure, Time(Median(program)), Time(Median(basis)) + " built-in plan", Fixed(ratio, 2, "x") + " (paired)",
                   "<= 1.1x", Met(ratio <= 1.1)};
    };
    b.table.push_back(row("p1 Loading, the April 2022 plan on the site after October, embedded", loadApril, loadToday));
    b.table.push_back(row("p3 Changeover run, the April 2022 plan, everything ticked, embedded", runApril, runToday));
}

// 4. The backup through our library against gbak with the options the library gives the service.
void MeasureBackup(Bench& b)
{
    b.real.Activate();
    std::vector<double> ours, gbak;
    const fs::path gbakFile = b.real.Folder() / "floor.gbk";
    for (int rep = 0; rep < b.reps; ++rep) {
        b.real.Refresh(b.site);
        std::error_code ignored;
        fs::remove(gbakFile, ignored);
        const std::string command = "gbak -b -v -se service_mgr -user SYSDBA -password plovudint " +
                                    Shell(b.real.Database().string()) + " " + Shell(gbakFile.string()) + " >/dev/null 2>&1";
        // Firebird 3's gbak now and then dies of a signal as it exits, the backup written: such a
        // run is not a time, and it goes again.
        int status = 0;
        double seconds = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            fs::remove(gbakFile, ignored);
            seconds = Seconds([&] { status = std::system(command.c_str()); });
            if (!(WIFEXITED(status) && WEXITSTATUS(status) > 128))
                break;
            Note("gbak died of signal " + std::to_string(WEXITSTATUS(status) - 128) + "; again");
        }
        gbak.push_back(seconds);
        Require(status == 0 && fs::file_size(gbakFile) > 0, "gbak failed: " + command);
        fs::remove(gbakFile, ignored);

        b.real.Refresh(b.site);
        RemoveBackups(b.real.Folder());
        ScriptedDialogs dialogs;
        std::string file;
        bool done = false;
        ours.push_back(Seconds([&] {
            CBackup backup(TOrvixReg().getLastUsedDBPath(false), dialogs);
            done = backup.Backup(file, bmStandard, 0, 0, "");
        }));
        Require(done && fs::file_size(file) > 0, "Backup.dll did not take a backup");
        RemoveBackups(b.real.Folder());
        Note("backup " + std::to_string(rep + 1) + ": Backup.dll " + Time(ours.back()) + ", gbak " + Time(gbak.back()));
    }
    const double p = Median(ours), f = Median(gbak);
    b.table.push_back({"4 Backup through Backup.dll (bmStandard)", Time(p), Time(f) + " gbak -b -v -se", Fixed(p / f, 2, "x"),
                       "<= 1.2x", Met(p / f <= 1.2)});
}

// 5. The program's peak memory with the site loaded.
void MeasureMemory(Bench& b)
{
    b.real.Refresh(b.site);
    const ProgramPeak peak = RunProgramUntilIdle(MERIDEL_PROGRAM, b.real.Folder() / "registry");
    Note("program idle after " + Time(peak.secondsToIdle) + " (load and first paint)");
    const double mb = static_cast<double>(peak.vmHwmKiB) / 1024.0;
    b.table.push_back({"5 Peak memory of Meridel2020 with the site loaded (VmHWM)", Fixed(mb, 0, " MB"), "-", "-",
                       "< 250 MB", Met(mb < 250)});
}

// Whether the local server takes this database: the server figures need it.
bool ServerTakes(const WorkSite& work, const CachedSite& site)
{
    work.Refresh(site);
    try {
        Connection conx;
        conx.SetDatabase(work.Address());
        conx.SetCredentials(DatabaseUser(), DatabasePassword());
        conx.Open();
        return true;
    } catch (const DatabaseError& error) {
        Note(std::string("the local server cannot be reached: ") + error.what());
        return false;
    }
}

int Main(const Options& options)
{
    const long products = options.small ? 3000 : 300000;
    const int reps = options.reps > 0 ? options.reps : options.small ? 1 : 3;
    std::cout << "Site: " << products << " products on the 5% code (" << (options.small ? "small" : "large") << "), "
              << reps << " repetition(s) per figure" << std::endl;
    const CachedSite site = EnsureCachedSite(options.cache, products);
    Note(site.generatedSeconds > 0 ? "generated " + site.database.string() + " in " + Time(site.generatedSeconds)
                                   : "cached " + site.database.string());

    fs::remove_all(options.work);
    fs::create_directories(options.work);
    fs::permissions(options.work, fs::perms::all); // the server reaches the copies below
    const WorkSite real(options.work / "site", MERIDEL_BACKUP_LIBRARY);
    const WorkSite stub(options.work / "run", MERIDEL_NO_BACKUP_LIBRARY);
    const WorkSite localSite(options.work / "site-server", MERIDEL_BACKUP_LIBRARY, "localhost:");
    const WorkSite localRun(options.work / "run-server", MERIDEL_NO_BACKUP_LIBRARY, "localhost:");
    std::optional<ForwarderProcess> forwarder;
    std::optional<WorkSite> forwardedSite, forwardedRun;
    if (ServerTakes(localSite, site)) {
        forwarder.emplace(MERIDEL_FORWARDER, 3050, ForwarderDelayMicroseconds);
        const std::string prefix = "127.0.0.1/" + std::to_string(forwarder->Port()) + ":";
        forwardedSite.emplace(options.work / "site-forwarded", MERIDEL_BACKUP_LIBRARY, prefix);
        forwardedRun.emplace(options.work / "run-forwarded", MERIDEL_NO_BACKUP_LIBRARY, prefix);
        Note("forwarder on 127.0.0.1:" + std::to_string(forwarder->Port()) + " to the server on 3050, " +
             std::to_string(ForwarderDelayMicroseconds) + " us each way");
    }
    const bool server = forwarder.has_value();
    Bench bench{options,
                site,
                real,
                {real, server ? &localSite : nullptr, server ? &*forwardedSite : nullptr},
                {stub, server ? &localRun : nullptr, server ? &*forwardedRun : nullptr},
                reps,
                {}};
    // The program runs first: an engine that has been used in this process holds shared files for a
    // while after its last detach, and another process's engine waits for them.
    const std::pair<char, void (*)(Bench&)> figures[] = {
        {'5', MeasureMemory}, {'1', MeasureLoading}, {'g', MeasureGrowth}, {'2', MeasureWindow}, {'3', MeasureRun},
        {'4', MeasureBackup}, {'v', MeasureLoadingWithVatIndex}, {'p', MeasurePlan}, {'r', MeasureReference}};
    for (const auto& [number, measure] : figures)
        if (options.only.empty() ? number != 'r' : options.only.find(number) != std::string::npos)
            measure(bench);
    std::sort(bench.table.begin(), bench.table.end(), [](const Row& a, const Row& b) { return a.figure < b.figure; });

    PrintTable(bench.table, std::string("Meridel2020 on the ") + (options.small ? "small" : "large") + " site (" +
                                std::to_string(products) + " products on 5%), medians of " + std::to_string(reps));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--small") {
            options.small = true;
        } else if ((arg == "--cache" || arg == "--work" || arg == "--reps" || arg == "--only") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--cache")
                options.cache = value;
            else if (arg == "--work")
                options.work = value;
            else if (arg == "--only")
                options.only = value;
            else
                options.reps = std::stoi(value);
        } else {
            std::cerr << "usage: bench_large_site [--small] [--cache DIR] [--work DIR] [--reps N] [--only 12345vgpr]\n";
            return 2;
        }
    }
    const fs::path temp = fs::temp_directory_path() / "meridel-bench";
    if (options.cache.empty())
        options.cache = temp / "cache";
    if (options.work.empty())
        options.work = temp / "work";

    // The offscreen platform's notes (no raise(), no runtime folder) are not figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << message.toStdString() << "\n";
    });
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    InstallUiFont();
    QString themeError;
    ApplyTheme(QString::fromLatin1(CarbonResource), themeError);
    StartLog();
    int code = 1;
    try {
        code = Main(options);
    } catch (const std::exception& error) {
        std::cerr << "bench_large_site: " << error.what() << "\n";
    }
    StopLog();
    return code;
}
