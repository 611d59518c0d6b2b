#pragma once
// The statements that find the departments of each level on the 5% code (":VID"). Loading builds
// the tree from their rows; the product statement of all nodes walks the same rows.

inline constexpr const char* DepartmentsOnCode =
    "select * from TBL_DEPARTMENTS where VAT_ID = :VID and IS_ACTIVE = 'Y' and REPORT_GROUP <> 1";

inline constexpr const char* SubDepartmentsOnCode =
    "select l2.DESCRIPTION as D2, l2.SUB_DEPT as DID2,\r\n"
    "   l1.DESCRIPTION as D1, l1.DEPT_ID as DID1 from TBL_SUB_DEPARTMENTS l2\r\n"
    "  join TBL_DEPARTMENTS l1 on l1.DEPT_ID = l2.DEPT_ID and l1.REPORT_GROUP <> 1\r\n"
    " where l2.SALES_VID = :VID and l2.IS_ACTIVE = 'Y'";

inline constexpr const char* ThirdLevelDepartmentsOnCode =
    "select l3.DESCRIPTION as D3, l3.L3DID as DID3,\r\n"
    "   l2.DESCRIPTION as D2, l2.SUB_DEPT as DID2,\r\n"
    "   l1.DESCRIPTION as D1, l1.DEPT_ID as DID1 from TBL_L3DEPARTMENTS l3\r\n"
    "  join TBL_SUB_DEPARTMENTS l2 on l2.SUB_DEPT = l3.L2DID\r\n"
    "  join TBL_DEPARTMENTS l1 on l1.DEPT_ID = l2.DEPT_ID and l1.REPORT_GROUP <> 1\r\n"
    " where l3.SALES_VID = :VID and l3.IS_ACTIVE = 'Y'";
