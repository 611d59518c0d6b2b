#pragma once
// The department tree: departments (level 0), sub-departments (1) and third-level departments (2),
// each node carrying its department id and its tick state. The window shows it; loading builds it;
// ticking and the changeover run work on it.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr int StateUnticked = 1;
inline constexpr int StateTicked = 2;

struct TreeNode {
    int Level = 0;          // 0 department, 1 sub-department, 2 third-level department
    int Data = 0;           // the department id
    std::string Text;       // the caption
    int StateIndex = StateUnticked;
    int Parent = -1;        // node id of the parent, -1 for a top-level node
    int RowInParent = 0;    // position among its siblings
    std::vector<int> Children;
};

// The section name of a node in the selection store: (level number) * 100000 + id, in decimal.
std::string NodeKey(int level, int data);

class DepartmentTree {
public:
    // Observers let a view follow structural changes without polling.
    struct Listener {
        virtual ~Listener() = default;
        virtual void aboutToReset() {}
        virtual void reset() {}
        virtual void stateChanged(int /*node*/) {}
    };

    void Clear();
    // Adds a node as the last child of `parent` (or as the last top-level node when parent is -1).
    int AddChild(int parent, std::string text, int data);
    // The first node in tree order with this level number (level + 1) and id; -1 when none or id <= 0.
    int Find(int id, int levelNumber) const;

    int Count() const { return static_cast<int>(nodes_.size()); }
    const TreeNode& Node(int id) const { return nodes_[static_cast<std::size_t>(id)]; }
    const std::vector<int>& TopLevel() const { return topLevel_; }
    int Row(int id) const { return Node(id).RowInParent; }
    std::string Key(int id) const { return NodeKey(Node(id).Level, Node(id).Data); }

    void SetStateIndex(int id, int state);
    // Every node in tree order: each node before its children, siblings in their order.
    std::vector<int> TreeOrder() const;
    // Every descendant of a node in tree order.
    std::vector<int> Descendants(int id) const;

    void SetListener(Listener* listener) { listener_ = listener; }
    // Structural changes made between BeginReset and EndReset reach a view as one reset.
    void BeginReset();
    void EndReset();

private:
    void appendSubtree(int id, std::vector<int>& out) const;

    std::vector<TreeNode> nodes_;
    std::vector<int> topLevel_;
    std::unordered_map<std::int64_t, int> index_; // (level number, id) -> first node
    Listener* listener_ = nullptr;
    int resetDepth_ = 0;
};

// Structural changes made while it lives reach a view as one reset, also when they stop half-way.
class TreeResetScope {
public:
    explicit TreeResetScope(DepartmentTree& tree) : tree_(tree) { tree_.BeginReset(); }
    ~TreeResetScope() { tree_.EndReset(); }
    TreeResetScope(const TreeResetScope&) = delete;
    TreeResetScope& operator=(const TreeResetScope&) = delete;

private:
    DepartmentTree& tree_;
};
