#pragma once
// The product dataset `cds` as a two-column table: the tick (CHECKED) and the description (PRODUCT).
#include "ProductDataset.h"

#include <QAbstractTableModel>

class ProductTableModel : public QAbstractTableModel, private ProductDataset::Listener {
    Q_OBJECT
public:
    enum Column { CheckedColumn = 0, ProductColumn = 1 };
    enum Role { CheckedRole = Qt::UserRole + 1 };

    explicit ProductTableModel(ProductDataset& cds, QObject* parent = nullptr);
    ~ProductTableModel() override;

    // The dataset field a column shows: "CHECKED" or "PRODUCT".
    static QString fieldName(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void aboutToReset() override;
    void reset() override;
    void rowChanged(int row) override;

    ProductDataset& cds_;
};
