/*
 * The nodes lie in one vector in the order they were added, and a node's id is its position there,
 * so ids hold until Clear. Parent and child links are such ids, and a hash index finds a node by
 * level number and department id. Each structural change is wrapped in BeginReset and EndReset,
 * which nest, so a listener hears only the outermost pair.
 */
#include "DepartmentTree.h"

namespace {
// The level sits above the low 32 bits, so equal ids on different levels stay apart: level 2 with
// id 7 gives 8589934599.
std::int64_t IndexKey(int levelNumber, int id) { return static_cast<std::int64_t>(levelNumber) * 4294967296LL + id; }
} // namespace

std::string NodeKey(int level, int data)
{
    // Formed in 32-bit arithmetic; ids above 99999 never reach the tree.
    return std::to_string(static_cast<std::int32_t>((level + 1) * 100000 + data));
}

void DepartmentTree::BeginReset()
{
    // The depth is counted even without a listener, so every BeginReset needs its EndReset.
    if (resetDepth_++ == 0 && listener_)
        listener_->aboutToReset();
}

void DepartmentTree::EndReset()
{
    if (--resetDepth_ == 0 && listener_)
        listener_->reset();
}

void DepartmentTree::Clear()
{
    BeginReset();
    nodes_.clear();
    topLevel_.clear();
    index_.clear();
    EndReset();
}

int DepartmentTree::AddChild(int parent, std::string text, int data)
{
    BeginReset();
    const int id = Count();
    TreeNode node;
    // The parent must already exist, because its level and child count are read before the new
    // node is stored.
    node.Level = parent < 0 ? 0 : Node(parent).Level + 1;
    node.Data = data;
    node.Text = std::move(text);
    node.Parent = parent;
    node.RowInParent = static_cast<int>(parent < 0 ? topLevel_.size() : Node(parent).Children.size());
    nodes_.push_back(std::move(node));
    if (parent < 0)
        topLevel_.push_back(id);
    else
        nodes_[static_cast<std::size_t>(parent)].Children.push_back(id);
    // Keep the first node found in tree order for a (level, id) pair: an earlier entry always
    // precedes a later one among siblings, and loading never adds the same pair twice.
    index_.try_emplace(IndexKey(nodes_.back().Level + 1, data), id);
    EndReset();
    return id;
}

int DepartmentTree::Find(int id, int levelNumber) const
{
    if (id <= 0)
        return -1;
    const auto found = index_.find(IndexKey(levelNumber, id));
    return found == index_.end() ? -1 : found->second;
}

void DepartmentTree::SetStateIndex(int id, int state)
{
    // Setting the same state again is silent, which spares the listener needless repaints.
    if (Node(id).StateIndex == state)
        return;
    nodes_[static_cast<std::size_t>(id)].StateIndex = state;
    if (listener_)
        listener_->stateChanged(id);
}

void DepartmentTree::appendSubtree(int id, std::vector<int>& out) const
{
    out.push_back(id);
    for (const int child : Node(id).Children)
        appendSubtree(child, out);
}

std::vector<int> DepartmentTree::TreeOrder() const
{
    std::vector<int> out;
    // Ids follow the order of adding, so tree order has to be walked from the top-level nodes
    // down.
    out.reserve(nodes_.size());
    for (const int top : topLevel_)
        appendSubtree(top, out);
    return out;
}

std::vector<int> DepartmentTree::Descendants(int id) const
{
    std::vector<int> out;
    for (const int child : Node(id).Children)
        appendSubtree(child, out);
    return out;
}
