/*
 * Shows a DepartmentTree to Qt's views without copying it: rows, parents and data are read from
 * the tree whenever a view asks. In the other direction the tree calls the model as its listener,
 * and the model turns those calls into Qt's reset and dataChanged signals. The tree must outlive
 * the model, whose destructor still calls it.
 */
#include "DepartmentTreeModel.h"

DepartmentTreeModel::DepartmentTreeModel(DepartmentTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree)
{
    tree_.SetListener(this);
}

DepartmentTreeModel::~DepartmentTreeModel()
{
    // Without this the tree would go on calling a deleted listener.
    tree_.SetListener(nullptr);
}

int DepartmentTreeModel::nodeOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex DepartmentTreeModel::indexOfNode(int node) const
{
    // An id out of range becomes the invalid index, which is how parent() answers for a node whose
    // Parent is -1.
    if (node < 0 || node >= tree_.Count())
        return {};
    // Qt compares indexes by row, column and internal id, so Row() must agree with the position
    // index() uses for the same node.
    return createIndex(tree_.Row(node), 0, static_cast<quintptr>(node));
}

const std::vector<int>& DepartmentTreeModel::childrenOf(const QModelIndex& parent) const
{
    return parent.isValid() ? tree_.Node(nodeOf(parent)).Children : tree_.TopLevel();
}

QModelIndex DepartmentTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const std::vector<int>& children = childrenOf(parent);
    if (row >= static_cast<int>(children.size()))
        return {};
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex DepartmentTreeModel::parent(const QModelIndex& child) const
{
    const int node = nodeOf(child);
    return node < 0 ? QModelIndex() : indexOfNode(tree_.Node(node).Parent);
}

int DepartmentTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children. The invalid root index has column -1, so it passes and the
    // top-level nodes are counted.
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int DepartmentTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool DepartmentTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant DepartmentTreeModel::data(const QModelIndex& index, int role) const
{
    const int node = nodeOf(index);
    if (node < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(tree_.Node(node).Text);
    case StateIndexRole:
        return tree_.Node(node).StateIndex;
    case NodeRole:
        return node;
    default:
        return {};
    }
}

Qt::ItemFlags DepartmentTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DepartmentTreeModel::aboutToReset()
{
    // Views drop their indexes between this call and reset(), so the two must come as a pair
    // around the change.
    beginResetModel();
}

void DepartmentTreeModel::reset()
{
    endResetModel();
}

void DepartmentTreeModel::stateChanged(int node)
{
    const QModelIndex index = indexOfNode(node);
    // Naming the one role tells views that the caption is unchanged.
    emit dataChanged(index, index, {StateIndexRole});
}
