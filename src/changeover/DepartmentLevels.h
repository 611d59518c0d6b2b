#pragma once
// The rows the program loads and moves, level by level: the three department tables, then the
// products. Loading, the moves, the held-row message and undo all build on this one table.
#include <string>

struct RowLevel {
    const char* table;          // "TBL_DEPARTMENTS"
    const char* idColumn;       // "DEPT_ID"
    const char* salesColumn;    // "VAT_ID"
    const char* purchaseColumn; // "PURCH_VAT"; nullptr where the level has none (products)
    const char* productColumn;  // the products' column that lists a product under a row of the level
    const char* onCodeQuery;    // the rows of the level on a code (":VID") as loading reads them
    const char* rowName;        // "Department", as the operator reads it
    const char* tableName;      // "departments table"
};

// In the order loading reads them and a run moves them: index 0 to 2 is the tree level
// (department, sub-department, third-level department), then the products.
inline constexpr int DepartmentLevelCount = 3;
inline constexpr int ProductLevel = 3;

const RowLevel& LevelAt(int level);
// The level of a tree node's Level, kept within the three department levels.
int DepartmentLevelOf(int treeLevel);
// -1 when the table is none of the levels'.
int LevelOfTable(const std::string& table);
