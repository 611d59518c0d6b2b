#pragma once
// What a click in the tree or the product grid does to the ticks. The window's handlers only
// forward to these, so the rules are testable without a window.
#include "DepartmentTree.h"
#include "ProductDataset.h"
#include "SelectionStore.h"

#include <string>

// The caption of the grid heading for a node (-1: no node).
std::string ProductsHeading(const DepartmentTree& tree, int node);

// Refills the dataset with the products of a node's section, in entry order.
void FillProducts(const DepartmentTree& tree, const SelectionStore& store, int node, ProductDataset& cds);

// Toggles a node's tick. Ticking also ticks every descendant and every product listed under the
// node in every section that lists it; unticking changes the node alone. Returns the new state.
int ToggleNodeTick(DepartmentTree& tree, SelectionStore& store, int node);

// Toggles one product row's tick and writes it to every section that lists the product.
// Returns false when there is no such row.
bool ToggleProductTick(ProductDataset& cds, int row, SelectionStore& store);

// Reading an ident back: the product id before the first "_", the description after it.
int ProductIdOfIdent(const std::string& ident);
std::string DescriptionOfIdent(const std::string& ident);
