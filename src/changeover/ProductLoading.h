#pragma once
// The products of the tree's nodes into the selection store: each node's section lists, as "N",
// the products on the 5% code that the node's own product query gives, in that query's order, as
// "SID_DESCRIPTION" with the description as stored.
#include "Database.h"
#include "SelectionStore.h"

#include <string>
#include <vector>

// A tree node whose products are loaded, in the order the sections are to be made.
struct ProductNode {
    int levelNumber = 1; // 1 department, 2 sub-department, 3 third-level department
    int id = 0;
    std::string section;
};

// The reference: one query per node, "select * from TBL_PRODUCTS where <the level's column> = :DID
// and VAT_ID = :VID order by DESCRIPTION". One round trip or more per node.
void LoadProductsNodeByNode(Query& q1, const std::vector<ProductNode>& nodes, int fivePercentId, SelectionStore& store);

// The same sections with the same entries in the same order, in a number of round trips that
// grows with the rows and not with the nodes: one statement runs every node's product query inside
// the database and sends the rows back packed into long texts. `withL3`: the database has the
// third-level table. Falls back to the reference where a site's product table is not of a shape
// this statement can repeat exactly, or the statement fails; returns false then.
bool LoadProductsInBulk(Query& q1, const std::vector<ProductNode>& nodes, int fivePercentId, bool withL3,
                        SelectionStore& store);

// The statement LoadProductsInBulk runs on this database, or "" where it reads node by node.
// Its rows are texts of pieces: "#<level>,<id>;" starts a node, and "<SID>,<bytes>:<description>"
// is one of that node's products, the description in exactly that many bytes of UTF-8, or as
// stored where the column has no character set.
std::string AllNodesProductStatement(Query& q1, int fivePercentId, bool withL3);
