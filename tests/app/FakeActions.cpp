/*
 * Records each call, lends out the window's progress and dialogs through pointers while a call
 * lasts, and answers from fields the test fills in beforehand.
 */
#include "FakeActions.h"

#include <stdexcept>

void FakeActions::RepairTrigger(IDialogs&)
{
    ++repairs;
}

LoadResult FakeActions::Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus, IProgress& shown)
{
    ++loads;
    progress = &shown;
    if (duringLoad)
        duringLoad();
    std::vector<int> ids;
    for (const FakeNode& n : nodes) {
        // A parent must stand earlier in the list than its children, because its tree id is looked
        // up by list position: parent 1 means ids[1].
        const int id = tree.AddChild(n.parent < 0 ? -1 : ids[static_cast<std::size_t>(n.parent)], n.text, n.id);
        ids.push_back(id);
        for (const std::string& ident : n.products)
            store.WriteString(tree.Key(id), ident, "N");
    }
    progress = nullptr;
    newVID = 42;
    v62Plus = true;
    // Comes after the tree, the store and both out-parameters are filled, so a failing load still
    // leaves them changed.
    if (!loadFailure.empty())
        throw std::runtime_error(loadFailure);
    LoadResult result;
    result.fivePercentId = 3;
    result.skipped = skipped;
    return result;
}

bool FakeActions::Run(const DepartmentTree&, const SelectionStore&, int newVID, IDialogs& told, IProgress& shown)
{
    ++runs;
    newVIDSeen = newVID;
    progress = &shown;
    dialogs = &told;
    const bool ends = run();
    progress = nullptr;
    dialogs = nullptr;
    return ends;
}

std::vector<FakeNode> SampleNodes()
{
    return {
        {-1, "Hot Drinks", 10, {"7_Double Shot", "8_Tea Bags"}},
        {0, "Coffee", 20, {"7_Double Shot", "9_Tea Cups"}},
        {1, "Espresso", 30, {"7_Double Shot"}},
        {-1, "Food", 11, {"5_Bun"}},
        {-1, "Empty", 12, {}},
    };
}
