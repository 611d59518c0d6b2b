#pragma once
// The window's actions for tests: a loader that builds a tree from a description, and a run
// whose answer (or failure) the test chooses. Counts what the window asked for.
#include "MainWindowActions.h"

#include <functional>
#include <string>
#include <vector>

struct FakeNode {
    int parent; // index into the list, -1 for a department
    std::string text;
    int id;
    std::vector<std::string> products; // idents, unticked
};

class FakeActions : public MainWindowActions {
public:
    std::vector<FakeNode> nodes;
    std::vector<std::string> skipped;
    std::function<void()> duringLoad;  // runs while loading, e.g. to look at the splash
    std::string loadFailure;           // thrown after the nodes are added, when not empty
    std::function<bool()> run = [] { return false; };

    int repairs = 0;
    int loads = 0;
    int runs = 0;
    int newVIDSeen = 0;

    void RepairTrigger(IDialogs& dialogs) override;
    // The progress and dialogs the window handed over, for the duration of Load or Run.
    IProgress* progress = nullptr;
    IDialogs* dialogs = nullptr;

    LoadResult Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus, IProgress& shown) override;
    bool Run(const DepartmentTree& tree, const SelectionStore& store, int newVID, IDialogs& dialogs,
             IProgress& shown) override;
};

// Hot Drinks > Coffee > Espresso share product 7; Food has its own; Empty has none.
std::vector<FakeNode> SampleNodes();

#include <QRect>
#include <ostream>

// Readable rectangles in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
