/*
 * Presents the product dataset to Qt views without copying it: data() reads the row afresh on each
 * call. The model registers as the dataset's listener and turns its notices into model signals,
 * which keeps the views in step. The dataset must outlive the model, because the destructor still
 * calls it to unregister.
 */
#include "ProductTableModel.h"

#include "TextHelpers.h"

ProductTableModel::ProductTableModel(ProductDataset& cds, QObject* parent) : QAbstractTableModel(parent), cds_(cds)
{
    cds_.SetListener(this);
}

ProductTableModel::~ProductTableModel()
{
    cds_.SetListener(nullptr);
}

QString ProductTableModel::fieldName(int column)
{
    switch (column) {
    case CheckedColumn:
        return QStringLiteral("CHECKED");
    case ProductColumn:
        return QStringLiteral("PRODUCT");
    default:
        return {};
    }
}

int ProductTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : cds_.RecordCount();
}

int ProductTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ProductTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= cds_.RecordCount())
        return {};
    const ProductRow& row = cds_.Row(index.row());
    if (index.column() == ProductColumn && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return QString::fromStdString(row.PRODUCT);
    // The tick column has no display text; the delegate asks for CheckedRole, while accessibility
    // tools get the raw field.
    if (index.column() == CheckedColumn) {
        if (role == CheckedRole)
            return YNToBool(row.CHECKED);
        if (role == Qt::AccessibleTextRole)
            return QString::fromStdString(row.CHECKED);
    }
    return {};
}

Qt::ItemFlags ProductTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ProductTableModel::aboutToReset()
{
    // Opens a reset that reset() must close; views drop what they hold about the old rows in
    // between.
    beginResetModel();
}

void ProductTableModel::reset()
{
    endResetModel();
}

void ProductTableModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}
