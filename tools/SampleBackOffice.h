#pragma once
// A sample back office for development, tests and benchmarks: the Firebird database with the
// tables, generator and trigger the program relies on, the settings hive naming it, and the
// program folder holding the backup library.
#include <cstdint>
#include <filesystem>
#include <string>

struct SampleOptions {
    std::filesystem::path folder; // made when missing; the database file goes in it
    bool withL3 = true;           // the third-level department table
    // 0: the small sample (the hard cases and a few hundred products). Otherwise this many
    // products on the 5% code, with departments in proportion (300,000: 2,000 departments,
    // 5,000 sub-departments, 10,000 third-level departments), one of them holding one product in
    // thirty (10,000), as a big site's drinks department does.
    long productsOn5 = 0;
    // A single-column index on TBL_PRODUCTS.VAT_ID, as a declared reference to the VAT codes
    // would make. Off by default: a column of a handful of values is not worth an index, and with
    // one the engine pairs it with the department index in every product query of the tree,
    // which makes loading a large site several times slower.
    bool productVatIndex = false;
    // How to reach the new file: empty for the embedded engine on folder/backoffice.fdb, or a
    // server address such as "localhost:/abs/folder/backoffice.fdb".
    std::string address;
    std::string user = "sysdba";
    std::string password = "plovudint";
    // A real back office writes through; the sample need not, and fills several times faster.
    bool forcedWrites = false;
    // The site has had the October 2021 change already: every department was ticked and moved
    // from 5% to the 12.5% code, which the April 2022 plan moves on to the standard rate.
    bool afterOctober2021 = false;
};

struct SampleSummary {
    std::filesystem::path databaseFile;
    long vatCodes = 0;
    long departments = 0;
    long subDepartments = 0;
    long l3Departments = 0;
    long products = 0;
    long productsOn5 = 0;
    long productsOn12_5 = 0; // moved by the October 2021 change (afterOctober2021)
    double seconds = 0;
};

// Ids of the sample's fixed rows that tests look for.
namespace sample {
constexpr int kStandardVat = 1;       // type 1, 20%
constexpr int kZeroVat = 2;           // type 2
constexpr int kReducedVat = 3;        // type 3, the active 5% code
constexpr int kOldReducedVat = 4;     // type 3, inactive
constexpr int kExpiredType5Vat = 6;   // type 5, ended long before 2021-10-01, inactive
constexpr int kFirstFreeVatId = 10;   // GEN_VAT's next value
constexpr int kHighDepartmentId = 123456; // on 5%, beyond the five digits the program takes
} // namespace sample

inline const char* SampleDatabaseName() { return "backoffice.fdb"; }

// Makes folder/backoffice.fdb; fails when it exists. Throws DatabaseError or std::runtime_error.
SampleSummary CreateSampleBackOffice(const SampleOptions& options);

// Writes the settings hive folder/registry naming the database "SAMPLE" (local path: the file in
// the folder; server path: serverPath, or the same file when empty), the program folder and the
// debug level. Sets MERIDEL_REGISTRY_DIR for this process.
void WriteSampleSettings(const std::filesystem::path& folder, const std::string& serverPath);

// Makes folder/program/ with the back office's marker file and a copy of the backup library.
// False when backupLibrary does not exist (the folder is made all the same).
bool PrepareProgramFolder(const std::filesystem::path& folder, const std::filesystem::path& backupLibrary);
