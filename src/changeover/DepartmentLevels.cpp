/*
 * Loading, moves and lookups by table name share one constexpr table indexed by level, with the
 * departments at 0 to 2 and the products at 3. A level from outside is clamped before it indexes
 * the table, while a table name is searched for and may not be found.
 */
#include "DepartmentLevels.h"

namespace {

// The rows of each level on a code (":VID"), as loading reads them; the product statement of all
// nodes walks the same rows.
constexpr const char* DepartmentsOnCode =
    "select * from TBL_DEPARTMENTS where VAT_ID = :VID and IS_ACTIVE = 'Y' and REPORT_GROUP <> 1";

constexpr const char* SubDepartmentsOnCode =
    "select l2.DESCRIPTION as D2, l2.SUB_DEPT as DID2,\r\n"
    "   l1.DESCRIPTION as D1, l1.DEPT_ID as DID1 from TBL_SUB_DEPARTMENTS l2\r\n"
    "  join TBL_DEPARTMENTS l1 on l1.DEPT_ID = l2.DEPT_ID and l1.REPORT_GROUP <> 1\r\n"
    " where l2.SALES_VID = :VID and l2.IS_ACTIVE = 'Y'";

// Only the third-level row itself must be active and on the code. Its parents come along for their
// captions and ids, even when they are on another code, but a missing parent drops the row.
constexpr const char* ThirdLevelDepartmentsOnCode =
    "select l3.DESCRIPTION as D3, l3.L3DID as DID3,\r\n"
    "   l2.DESCRIPTION as D2, l2.SUB_DEPT as DID2,\r\n"
    "   l1.DESCRIPTION as D1, l1.DEPT_ID as DID1 from TBL_L3DEPARTMENTS l3\r\n"
    "  join TBL_SUB_DEPARTMENTS l2 on l2.SUB_DEPT = l3.L2DID\r\n"
    "  join TBL_DEPARTMENTS l1 on l1.DEPT_ID = l2.DEPT_ID and l1.REPORT_GROUP <> 1\r\n"
    " where l3.SALES_VID = :VID and l3.IS_ACTIVE = 'Y'";

// The position is the level, so the order must match DepartmentLevelCount and ProductLevel. The
// products have three null entries, which callers must not use as text.
constexpr RowLevel Levels[] = {
    {"TBL_DEPARTMENTS", "DEPT_ID", "VAT_ID", "PURCH_VAT", "DEPT_ID", DepartmentsOnCode, "Department", "departments table"},
    {"TBL_SUB_DEPARTMENTS", "SUB_DEPT", "SALES_VID", "PURCH_VID", "SUB_DEPT", SubDepartmentsOnCode, "Sub-department",
     "sub-departments table"},
    {"TBL_L3DEPARTMENTS", "L3DID", "SALES_VID", "PURCH_VID", "L3DID", ThirdLevelDepartmentsOnCode,
     "Third-level department", "third-level departments table"},
    {"TBL_PRODUCTS", "SID", "VAT_ID", nullptr, nullptr, nullptr, "Product", "products table"},
};

} // namespace

const RowLevel& LevelAt(int level) { return Levels[level < 0 ? 0 : level > ProductLevel ? ProductLevel : level]; }

// Stops at 2, so a tree level of 3 gives the third-level departments and not the products.
int DepartmentLevelOf(int treeLevel) { return treeLevel < 0 ? 0 : treeLevel >= DepartmentLevelCount ? DepartmentLevelCount - 1 : treeLevel; }

int LevelOfTable(const std::string& table)
{
    for (int level = 0; level <= ProductLevel; ++level)
        if (table == Levels[level].table)
            return level;
    return -1;
}
