#pragma once
// The rows of the sample back office, made in memory before they are written.
#include <cstdint>
#include <string>
#include <vector>

namespace sampledata {

struct VatCode {
    int id;
    std::string description;
    double rate;
    std::string validFrom;
    std::string validTo;
    bool active;
    int type;
};

struct Department {
    int id;
    std::string description;
    int salesVat;
    int purchaseVat;
    bool active;
    int reportGroup; // 0: NULL
};

struct SubDepartment {
    int id;
    int department;
    std::string description;
    int salesVat;
    int purchaseVat;
    bool active;
};

struct L3Department {
    int id;
    int subDepartment;
    std::string description;
    int salesVat;
    int purchaseVat;
    bool active;
};

struct Product {
    int sid;
    std::string description;
    int department;
    int subDepartment; // 0: none
    int l3Department;  // 0: none
    int vat;
    std::int64_t pricePence;
    std::string barcode;
    bool active;
};

struct BackOffice {
    std::vector<VatCode> vatCodes;
    std::vector<Department> departments;
    std::vector<SubDepartment> subDepartments;
    std::vector<L3Department> l3Departments;
    std::vector<Product> products;
};

// Deterministic: the same arguments give the same rows. `singleByte`: every text fits
// Windows-1252 (the fixed rows that are Greek and Japanese otherwise are Western European).
BackOffice MakeSample(long productsOn5, bool singleByte = false);

} // namespace sampledata
