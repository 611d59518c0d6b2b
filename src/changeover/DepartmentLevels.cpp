#include "DepartmentLevels.h"

#include "DepartmentStatements.h"

namespace {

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

int DepartmentLevelOf(int treeLevel) { return treeLevel < 0 ? 0 : treeLevel >= DepartmentLevelCount ? DepartmentLevelCount - 1 : treeLevel; }

int LevelOfTable(const std::string& table)
{
    for (int level = 0; level <= ProductLevel; ++level)
        if (table == Levels[level].table)
            return level;
    return -1;
}
