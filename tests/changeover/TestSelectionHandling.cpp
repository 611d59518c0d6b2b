/*
 * Checks how ticks spread between the department tree, the store of "Y" and "N" entries and the
 * product grid. A node's key names its section in the store, and FillProducts loads that section
 * into the grid, whose rows can then be toggled back into the store. Ticking a node marks the
 * nodes below it and its own products wherever they are listed, while unticking changes that
 * node's state and nothing else. Product ticks leave the node states as they are.
 */
#include "SelectionHandling.h"

#include <gtest/gtest.h>

// A department with a sub-department and a third-level department that share product 7, a second
// department, and a node without products.
class SelectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A parent of -1 makes a top-level node. The number returned is what later calls use to
        // name the node, and is not the id given as the last argument.
        dept = tree.AddChild(-1, "Hot Drinks", 10);
        sub = tree.AddChild(dept, "Coffee", 20);
        l3 = tree.AddChild(sub, "Espresso", 30);
        other = tree.AddChild(-1, "Food", 11);
        empty = tree.AddChild(-1, "Empty", 12);
        // An ident is the product number, an underscore and the description. The node called empty
        // gets no entry and therefore no section, which leaves four sections for five nodes.
        for (const auto& [node, ident] : std::vector<std::pair<int, std::string>>{
                 {dept, "7_Double_Shot"}, {dept, "8_Tea_Bags"}, {dept, longIdent},
                 {sub, "7_Double_Shot"}, {sub, "9_Tea_Cups"},
                 {l3, "7_Double_Shot"},
                 {other, "5_Bun"}})
            store.WriteString(tree.Key(node), ident, "N");
    }
    // Also gives "N" when the section or ident is missing, so an expected "N" alone does not prove
    // that the entry exists.
    std::string Value(int node, const std::string& ident) { return store.ReadString(tree.Key(node), ident, "N"); }

    // 4 + 70 + 4 = 78 characters with a second underscore near the end, so both a cut ident and a
    // split at the wrong underscore would show.
    const std::string longIdent = "123_" + std::string(70, 'L') + "_end";
    DepartmentTree tree;
    SelectionStore store;
    ProductDataset cds;
    int dept = 0, sub = 0, l3 = 0, other = 0, empty = 0;
};

TEST_F(SelectionFixture, GridShowsWholeDescriptionAndWholeIdent)
{
    FillProducts(tree, store, dept, cds);
    ASSERT_EQ(cds.RecordCount(), 3);
    // The ident is split at its first underscore only: "7_Double_Shot" gives number 7 and the
    // description "Double_Shot".
    EXPECT_EQ(cds.Row(0).SKU, 7);
    EXPECT_EQ(cds.Row(0).PRODUCT, "Double_Shot");
    EXPECT_EQ(cds.Row(1).PRODUCT, "Tea_Bags");
    EXPECT_EQ(cds.Row(2).FULLKEY, longIdent);
    EXPECT_EQ(cds.Row(2).SKU, 123);
    EXPECT_EQ(ProductsHeading(tree, dept), "   Hot Drinks Products");
    EXPECT_EQ(ProductsHeading(tree, -1), "   Products");
}

TEST_F(SelectionFixture, TickingADepartmentTicksEverythingBelowIt)
{
    EXPECT_EQ(ToggleNodeTick(tree, store, dept), StateTicked);
    for (const int node : {dept, sub, l3})
        EXPECT_EQ(tree.Node(node).StateIndex, StateTicked);
    EXPECT_EQ(tree.Node(other).StateIndex, StateUnticked);
    // The products written are those listed under the ticked node itself, in each section that has
    // them. Lower nodes get the ticked state, but a product listed only there keeps its value.
    EXPECT_EQ(Value(l3, "7_Double_Shot"), "Y");
    EXPECT_EQ(Value(sub, "7_Double_Shot"), "Y");
    EXPECT_EQ(Value(dept, longIdent), "Y");
    EXPECT_EQ(Value(sub, "9_Tea_Cups"), "N"); // listed under the sub-department only
    EXPECT_EQ(Value(other, "5_Bun"), "N");
}

TEST_F(SelectionFixture, UntickingChangesTheNodeAlone)
{
    ToggleNodeTick(tree, store, dept);
    EXPECT_EQ(ToggleNodeTick(tree, store, dept), StateUnticked);
    EXPECT_EQ(tree.Node(sub).StateIndex, StateTicked);
    // Products stay ticked when their node is unticked; only the node's own state goes back.
    EXPECT_EQ(Value(dept, "8_Tea_Bags"), "Y");
}

TEST_F(SelectionFixture, TickingTheLastSubDepartmentTicksOnlyItsOwnChildren)
{
    ToggleNodeTick(tree, store, sub);
    EXPECT_EQ(tree.Node(dept).StateIndex, StateUnticked);
    EXPECT_EQ(tree.Node(l3).StateIndex, StateTicked);
    EXPECT_EQ(tree.Node(other).StateIndex, StateUnticked);
    EXPECT_EQ(Value(dept, "7_Double_Shot"), "Y"); // the same product, under its department too
    EXPECT_EQ(Value(dept, "8_Tea_Bags"), "N");
}

TEST_F(SelectionFixture, ProductTickReachesEveryNodeListingIt)
{
    FillProducts(tree, store, sub, cds);
    ASSERT_TRUE(ToggleProductTick(cds, 0, store));
    EXPECT_EQ(cds.Row(0).CHECKED, "Y");
    for (const int node : {dept, sub, l3})
        EXPECT_EQ(Value(node, "7_Double_Shot"), "Y");
    // The second toggle takes the tick away again in all three sections. None of this touches the
    // tree, so the nodes are still unticked.
    ASSERT_TRUE(ToggleProductTick(cds, 0, store));
    EXPECT_EQ(Value(dept, "7_Double_Shot"), "N");
    for (const int node : {dept, sub, l3})
        EXPECT_EQ(tree.Node(node).StateIndex, StateUnticked);
}

TEST_F(SelectionFixture, LongIdentRoundTripsThroughTheGrid)
{
    FillProducts(tree, store, dept, cds);
    // Row 2 is the long ident. The store changes only entries that match exactly, so a shortened
    // ident would leave this one at "N".
    ASSERT_TRUE(ToggleProductTick(cds, 2, store));
    EXPECT_EQ(Value(dept, longIdent), "Y");
}

TEST_F(SelectionFixture, RetickingANodeTicksPartlyUntickedProductsAgain)
{
    ToggleNodeTick(tree, store, dept);
    FillProducts(tree, store, dept, cds);
    ToggleProductTick(cds, 1, store);
    EXPECT_EQ(Value(dept, "8_Tea_Bags"), "N");
    // The node is still ticked although one product is not, so the first toggle only unticks the
    // node. It is the second that writes "Y" to its products again.
    ToggleNodeTick(tree, store, dept); // untick
    ToggleNodeTick(tree, store, dept); // tick again
    EXPECT_EQ(Value(dept, "8_Tea_Bags"), "Y");
}

TEST_F(SelectionFixture, EmptyNodeAndEmptyGrid)
{
    FillProducts(tree, store, empty, cds);
    EXPECT_EQ(cds.RecordCount(), 0);
    // Row 0 does not exist in an empty grid; the call answers false and the store stays as it was.
    EXPECT_FALSE(ToggleProductTick(cds, 0, store));
    EXPECT_EQ(ToggleNodeTick(tree, store, empty), StateTicked);
    EXPECT_EQ(store.SectionCount(), 4);
}

TEST(DepartmentTree, LookupAndTreeOrder)
{
    DepartmentTree tree;
    const int a = tree.AddChild(-1, "A", 1);
    const int b = tree.AddChild(-1, "B", 2);
    const int a1 = tree.AddChild(a, "A1", 1); // same id, another level
    const int b1 = tree.AddChild(b, "B1", 3);
    const int a11 = tree.AddChild(a1, "A11", 4);
    // Each node is followed by everything below it before its next sibling, whatever order the
    // nodes were added in.
    EXPECT_EQ(tree.TreeOrder(), (std::vector<int>{a, a1, a11, b, b1}));
    EXPECT_EQ(tree.Find(1, 1), a);
    // Find takes the id and then the level, counted from 1. Both must match: id 3 exists, but on
    // level 2, so looking for it on level 1 gives -1.
    EXPECT_EQ(tree.Find(1, 2), a1);
    EXPECT_EQ(tree.Find(4, 3), a11);
    EXPECT_EQ(tree.Find(3, 1), -1);
    EXPECT_EQ(tree.Find(0, 1), -1);
    // The key joins level and id, level 3 and id 4 giving 300004, so equal ids on different levels
    // get separate sections.
    EXPECT_EQ(tree.Key(a11), "300004");
    // Row counts from 0 among the children of the same parent, not over the whole tree.
    EXPECT_EQ(tree.Row(b1), 0);
    EXPECT_EQ(tree.Row(b), 1);
}
