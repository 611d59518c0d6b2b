#pragma once
// The products of the selected tree node as the grid shows them, one row per product entry.
#include <string>
#include <vector>

struct ProductRow {
    std::string PRODUCT;  // the description shown: everything after the first "_" of the ident
    int SKU = 0;          // the product id from the ident
    std::string CHECKED;  // "Y" or "N"
    std::string FULLKEY;  // the whole ident, the key into the selection store
};

class ProductDataset {
public:
    struct Listener {
        virtual ~Listener() = default;
        virtual void aboutToReset() {}
        virtual void reset() {}
        virtual void rowChanged(int /*row*/) {}
    };

    void Assign(std::vector<ProductRow> rows)
    {
        if (listener_) listener_->aboutToReset();
        rows_ = std::move(rows);
        current_ = rows_.empty() ? -1 : 0;
        if (listener_) listener_->reset();
    }
    int RecordCount() const { return static_cast<int>(rows_.size()); }
    const ProductRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    void SetChecked(int row, std::string value)
    {
        rows_[static_cast<std::size_t>(row)].CHECKED = std::move(value);
        if (listener_) listener_->rowChanged(row);
    }
    // The current row, -1 when the dataset is empty.
    int Current() const { return current_; }
    void SetCurrent(int row) { current_ = row; }

    void SetListener(Listener* listener) { listener_ = listener; }

private:
    std::vector<ProductRow> rows_;
    int current_ = -1;
    Listener* listener_ = nullptr;
};
