/*
 * Carries out clicks on the department tree and the product grid. A product can be listed in
 * several sections of the store, so a tick is written to all of them under the product's full
 * ident, which keeps its copies in step. The grid's dataset is filled from the store for one node
 * at a time.
 */
#include "SelectionHandling.h"

#include "TextHelpers.h"

std::string ProductsHeading(const DepartmentTree& tree, int node)
{
    if (node < 0)
        return "   Products";
    return "   " + tree.Node(node).Text + " Products";
}

int ProductIdOfIdent(const std::string& ident)
{
    // "12_Tea_Bags" gives 12; text that is no number gives 0.
    return static_cast<int>(TextToInt(GetToken(0, ident, "_"), 0));
}

std::string DescriptionOfIdent(const std::string& ident)
{
    // The whole description, "_" included, so "Tea_Bags" and "Tea_Cups" stay apart.
    const auto sep = ident.find('_');
    return sep == std::string::npos ? std::string() : ident.substr(sep + 1);
}

void FillProducts(const DepartmentTree& tree, const SelectionStore& store, int node, ProductDataset& cds)
{
    std::vector<ProductRow> rows;
    if (node >= 0) {
        store.ForEachEntry(tree.Key(node), [&](const std::string& ident, const std::string& value) {
            // An entry without a value shows as unticked.
            rows.push_back({DescriptionOfIdent(ident), ProductIdOfIdent(ident), value.empty() ? "N" : value, ident});
        });
    }
    // Runs for node -1 too, which empties the grid.
    cds.Assign(std::move(rows));
}

int ToggleNodeTick(DepartmentTree& tree, SelectionStore& store, int node)
{
    const int state = tree.Node(node).StateIndex;
    // Any state other than ticked or unticked is left alone and handed back.
    if (state != StateUnticked && state != StateTicked)
        return state;
    if (state == StateTicked) {
        tree.SetStateIndex(node, StateUnticked);
        return StateUnticked;
    }
    tree.SetStateIndex(node, StateTicked);
    TStringList sections;
    // The section list is read once and serves every write below.
    store.ReadSections(sections);
    TStringList idents;
    store.ReadSection(tree.Key(node), idents);
    for (const std::string& ident : idents)
        store.writeToAllSections(ident, sections, "Y");
    for (const int descendant : tree.Descendants(node))
        tree.SetStateIndex(descendant, StateTicked);
    return StateTicked;
}

bool ToggleProductTick(ProductDataset& cds, int row, SelectionStore& store)
{
    if (row < 0 || row >= cds.RecordCount())
        return false;
    // Worked out before the row changes, then used for both grid and store so the two agree.
    const std::string value = BoolToYN(!YNToBool(cds.Row(row).CHECKED));
    cds.SetChecked(row, value);
    TStringList sections;
    store.ReadSections(sections);
    store.writeToAllSections(cds.Row(row).FULLKEY, sections, value);
    return true;
}
