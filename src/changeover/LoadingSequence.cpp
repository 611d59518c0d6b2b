#include "LoadingSequence.h"

#include "BackOfficeConnection.h"
#include "DepartmentKey.h"
#include "DepartmentLevels.h"
#include "LocaleCompare.h"
#include "Log.h"
#include "PlanCodes.h"
#include "TextHelpers.h"
#include "VatProvisioning.h"

#include <algorithm>

namespace {

class KeyList {
public:
    explicit KeyList(LoadResult& result) : result_(result) {}

    // Returns false when the department cannot be keyed (an id beyond five digits): it and
    // everything below it stay out of the tree.
    bool Add(int levelNumber, const std::string& description, int parentId, int id)
    {
        if (id > MaxDepartmentId || parentId > MaxDepartmentId) {
            const std::string line = std::string(levelNumber == 1 ? "Department " : levelNumber == 2 ? "Sub-department " : "Third-level department ") +
                                     IntToText(id) + " \"" + description + "\"";
            if (std::find(result_.skipped.begin(), result_.skipped.end(), line) == result_.skipped.end()) {
                result_.skipped.push_back(line);
                debugLog("Left out of the tree, id beyond 99999: " + line, 0, "");
            }
            return false;
        }
        keys_.push_back({MakeDepartmentKeyText(levelNumber, description, parentId, id), {}, levelNumber, parentId, id});
        return true;
    }

    std::vector<DepartmentKey>& Sorted()
    {
        const LocaleCompare collation;
        for (DepartmentKey& key : keys_)
            key.sortKey = collation.SortKey(key.text);
        std::stable_sort(keys_.begin(), keys_.end(),
                         [](const DepartmentKey& a, const DepartmentKey& b) { return a.sortKey < b.sortKey; });
        return keys_;
    }

private:
    LoadResult& result_;
    std::vector<DepartmentKey> keys_;
};

int Id(const Query& q, const char* column) { return static_cast<int>(q.FieldInt(column)); }

// The rows of one level on the code, with every level above each; a row is kept only when its
// parents are. The departments' own statement names its columns as the table does; the joined
// ones name each level's description and id D1, DID1, D2, DID2 ...
void ReadLevel(Query& q1, int level, int fivePercentId, KeyList& keys)
{
    q1.Close();
    q1.SetSQL(LevelAt(level).onCodeQuery);
    q1.SetParamInt(0, fivePercentId);
    for (q1.Open(); !q1.Eof(); q1.Next()) {
        if (level == 0) {
            keys.Add(1, q1.FieldText("DESCRIPTION"), 0, Id(q1, LevelAt(0).idColumn));
            continue;
        }
        int parent = 0;
        for (int levelNumber = 1; levelNumber <= level + 1; ++levelNumber) {
            const std::string n = std::to_string(levelNumber);
            const int id = Id(q1, ("DID" + n).c_str());
            if (!keys.Add(levelNumber, q1.FieldText("D" + n), parent, id))
                break;
            parent = id;
        }
    }
    q1.Close();
}

// The steps of a load share a transaction or two: a statement in a transaction of its own waits
// for four more round trips (starting and ending one to prepare it, one to run it), which a long
// link makes cost more than the statement. Rolled back when a step fails; what provisioning
// committed stays.
class LoadTransaction {
public:
    LoadTransaction(Connection& conx, bool readOnly) : conx_(conx) { conx_.StartTransaction(readOnly); }
    ~LoadTransaction()
    {
        try {
            conx_.Rollback();
        } catch (...) {
        }
    }
    void Commit() { conx_.Commit(); }
    LoadTransaction(const LoadTransaction&) = delete;
    LoadTransaction& operator=(const LoadTransaction&) = delete;

private:
    Connection& conx_;
};

} // namespace

namespace {

void LoadOpenDatabase(Connection& conx, Query& q1, DepartmentTree& tree, SelectionStore& store, int& newVID,
                      bool& v62Plus, IProgress& shown, ProductQueries productQueries, const ChangeoverPlan& plan,
                      Provisioning provisioning, LoadResult& result)
{
    {
        // Provisioning commits the target code as soon as it is written.
        LoadTransaction settingUp(conx, false);
        // A plan file is checked against the database before its target is created or anything shown.
        PlanCodes codes = CheckPlanCodes(q1, plan);
        if (plan.newTarget && provisioning == Provisioning::CreateOrRefresh) {
            codes.targetId = ProvisionVatCode(conx, q1, *plan.newTarget);
        } else if (plan.newTarget) {
            codes.targetId = FindCodeToRefresh(q1, *plan.newTarget); // a dry run creates nothing
            q1.Close();
        }

        const auto tables = conx.GetTableNames();
        v62Plus = std::any_of(tables.begin(), tables.end(),
                              [](const std::string& name) { return SameTextAsciiNoCase(name, LevelAt(2).table); });

        if (plan.source.firstOfType)
            codes.sourceId = LookupFirstOfType(q1, *plan.source.type);
        result.fivePercentId = codes.sourceId;
        newVID = codes.targetId;
        if (!plan.BuiltIn()) {
            result.sourceCode = DescribeVatCode(q1, codes.sourceId);
            result.targetCode = DescribeVatCode(q1, codes.targetId);
        }
        q1.Close();
        settingUp.Commit();
    }

    // The department and product queries share one read-only transaction.
    LoadTransaction reading(conx, true);
    shown.Show("Reading the departments", 0, 0, false);
    KeyList keys(result);
    // Without the third-level table the back office predates the lower levels: departments only.
    for (int level = 0; level < (v62Plus ? DepartmentLevelCount : 1); ++level)
        ReadLevel(q1, level, result.fivePercentId, keys);

    TreeResetScope resetScope(tree);
    tree.Clear();
    std::vector<ProductNode> nodes;
    for (const DepartmentKey& key : keys.Sorted()) {
        if (tree.Find(key.id, key.levelNumber) >= 0)
            continue;
        const int parent = tree.Find(key.parentId, key.levelNumber - 1);
        if (parent < 0 && key.levelNumber > 1)
            continue; // every row that yields a child also yields its parent; never make it a top node
        const int node = tree.AddChild(parent, CaptionOfKey(key.text), key.id);
        nodes.push_back({key.levelNumber, key.id, tree.Key(node)});
    }
    shown.Show("Loading the products", 0, 0, false);
    if (productQueries == ProductQueries::OnePerNode)
        LoadProductsNodeByNode(q1, nodes, result.fivePercentId, store);
    else
        result.productsInBulk = LoadProductsInBulk(q1, nodes, result.fivePercentId, v62Plus, store);
    reading.Commit();
}

} // namespace

LoadResult LoadDepartments(Connection& conx, Query& q1, DepartmentTree& tree, SelectionStore& store, int& newVID,
                           bool& v62Plus, IProgress* progress, ProductQueries productQueries,
                           const ChangeoverPlan& plan, Provisioning provisioning)
{
    NoProgress none;
    IProgress& shown = progress ? *progress : none;
    LoadResult result;
    shown.Show("Connecting to the database", 0, 0, false);
    result.database = ConnectToBackOffice(conx);
    LoadOpenDatabase(conx, q1, tree, store, newVID, v62Plus, shown, productQueries, plan, provisioning, result);
    return result;
}

LoadResult LoadDepartmentsOn(Connection& conx, Query& q1, DepartmentTree& tree, SelectionStore& store, int& newVID,
                             bool& v62Plus, const ChangeoverPlan& plan)
{
    NoProgress none;
    LoadResult result;
    LoadOpenDatabase(conx, q1, tree, store, newVID, v62Plus, none, ProductQueries::OneForAllNodes, plan,
                     Provisioning::CreateOrRefresh, result);
    return result;
}
