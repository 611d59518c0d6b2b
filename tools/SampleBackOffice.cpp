// Builds the sample back-office database through our own database layer.
#include "SampleBackOffice.h"

#include <chrono>
#include <stdexcept>

#include "Database.h"
#include "SampleBackOfficeData.h"
#include "SampleOctoberRun.h"

namespace {

// Run one by one in this order: TAU_DEPT names TBL_PRODUCTS, so it must come after that table. No
// foreign keys are declared, so the engine accepts a row whose parent id does not exist; the rows
// themselves have to agree. The trigger fires on updates only, so filling the tables does not set
// it off. When a department goes from code 3 to 10, its products on 3 follow, while one on code 1
// stays.
const char* const kTables[] = {
    "create table TBL_SETUP (STX integer, SITE_NAME varchar(60), SCHEMA_VERSION integer)",
    "create table TBL_VAT_CODES (VAT_ID integer not null primary key, DESCRIPTION varchar(40), RATE numeric(9,3),\r\n"
    " VALID_FROM date, VALID_TO date, IS_ACTIVE char(1) default 'Y', VAT_TYPE integer)",
    "create generator GEN_VAT",
    "create table TBL_DEPARTMENTS (DEPT_ID integer not null primary key, DESCRIPTION varchar(40), VAT_ID integer,\r\n"
    " PURCH_VAT integer, IS_ACTIVE char(1) default 'Y', REPORT_GROUP integer, MARGIN numeric(9,2),\r\n"
    " LAST_CHANGED timestamp default current_timestamp)",
    "create table TBL_SUB_DEPARTMENTS (SUB_DEPT integer not null primary key, DEPT_ID integer, DESCRIPTION varchar(40),\r\n"
    " SALES_VID integer, PURCH_VID integer, IS_ACTIVE char(1) default 'Y')",
    "create table TBL_PRODUCTS (SID integer not null primary key, DESCRIPTION varchar(60), DEPT_ID integer,\r\n"
    " SUB_DEPT integer, L3DID integer, VAT_ID integer, PRICE numeric(15,2), BARCODE varchar(20),\r\n"
    " IS_ACTIVE char(1) default 'Y', LAST_CHANGED timestamp default current_timestamp)",
    // Moving a department to another sales code takes its products on the old code with it.
    "create trigger TAU_DEPT for TBL_DEPARTMENTS after update as\r\n"
    "begin\r\n"
    "  if (new.VAT_ID is distinct from old.VAT_ID) then\r\n"
    "    update TBL_PRODUCTS set VAT_ID = new.VAT_ID, LAST_CHANGED = current_timestamp\r\n"
    "     where DEPT_ID = new.DEPT_ID and VAT_ID = old.VAT_ID;\r\n"
    "end",
};

// Apart from kTables because it is optional. TBL_PRODUCTS has its L3DID column either way.
const char* const kL3Table =
    "create table TBL_L3DEPARTMENTS (L3DID integer not null primary key, L2DID integer, DESCRIPTION varchar(40),\r\n"
    " SALES_VID integer, PURCH_VID integer, IS_ACTIVE char(1) default 'Y')";

// Made after the rows are in: faster than keeping them up to date row by row.
const char* const kIndexes[] = {
    "create index IX_PRODUCTS_DEPT on TBL_PRODUCTS (DEPT_ID)",
    "create index IX_PRODUCTS_SUB on TBL_PRODUCTS (SUB_DEPT)",
    "create index IX_PRODUCTS_L3 on TBL_PRODUCTS (L3DID)",
    "create index IX_DEPARTMENTS_VAT on TBL_DEPARTMENTS (VAT_ID)",
    "create index IX_DEPARTMENTS_PURCH on TBL_DEPARTMENTS (PURCH_VAT)",
    "create index IX_SUB_DEPARTMENTS_DEPT on TBL_SUB_DEPARTMENTS (DEPT_ID)",
    "create index IX_SUB_DEPARTMENTS_VAT on TBL_SUB_DEPARTMENTS (SALES_VID)",
    "create index IX_SUB_DEPARTMENTS_PURCH on TBL_SUB_DEPARTMENTS (PURCH_VID)",
};

const char* const kL3Indexes[] = {
    "create index IX_L3DEPARTMENTS_SUB on TBL_L3DEPARTMENTS (L2DID)",
    "create index IX_L3DEPARTMENTS_VAT on TBL_L3DEPARTMENTS (SALES_VID)",
    "create index IX_L3DEPARTMENTS_PURCH on TBL_L3DEPARTMENTS (PURCH_VID)",
};

const char* YN(bool b) { return b ? "Y" : "N"; }

void Run(Query& q, const char* statement)
{
    q.SetSQL(statement);
    q.ExecSQL();
}

// Writes the rows in one transaction, so a failure leaves the tables empty rather than half
// filled. The statements name their parameters, but the calls below set them by position, counted
// from 0 in the order they appear in the text; reordering a values list means renumbering the
// calls under it.
void WriteRows(Connection& conx, const sampledata::BackOffice& b, bool withL3)
{
    Query q(conx);
    conx.StartTransaction();
    try {
        Run(q, "insert into TBL_SETUP (STX, SITE_NAME, SCHEMA_VERSION) values (1, 'Sample Café & Bakery', 62)");
        // The next value drawn from the generator is then 10, which is sample::kFirstFreeVatId.
        // The fixed codes end at id 6, so a code made later does not clash with them.
        Run(q, "set generator GEN_VAT to 9");

        q.SetSQL("insert into TBL_VAT_CODES (VAT_ID, DESCRIPTION, RATE, VALID_FROM, VALID_TO, IS_ACTIVE, VAT_TYPE)\r\n"
                 " values (:ID, :DSC, :R, :D1, :D2, :A, :T)");
        for (const auto& v : b.vatCodes) {
            q.SetParamInt(0, v.id);
            q.SetParamText(1, v.description);
            q.SetParamFloat(2, v.rate);
            q.SetParamText(3, v.validFrom);
            q.SetParamText(4, v.validTo);
            q.SetParamText(5, YN(v.active));
            q.SetParamInt(6, v.type);
            q.ExecSQL();
        }

        // The statement text depends on the row, so it is set inside the loop. With report group
        // 0, as department 10 has, the column is left out and there are five parameters; otherwise
        // there are six.
        for (const auto& d : b.departments) {
            // A missing report group stays NULL.
            q.SetSQL(d.reportGroup ? "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE, REPORT_GROUP)\r\n"
                                     " values (:ID, :DSC, :V, :PV, :A, :RG)"
                                   : "insert into TBL_DEPARTMENTS (DEPT_ID, DESCRIPTION, VAT_ID, PURCH_VAT, IS_ACTIVE)\r\n"
                                     " values (:ID, :DSC, :V, :PV, :A)");
            q.SetParamInt(0, d.id);
            q.SetParamText(1, d.description);
            q.SetParamInt(2, d.salesVat);
            q.SetParamInt(3, d.purchaseVat);
            q.SetParamText(4, YN(d.active));
            // Position 5 exists only in the longer statement, so this test must match the one that
            // chose the text.
            if (d.reportGroup) {
                q.SetParamInt(5, d.reportGroup);
            }
            q.ExecSQL();
        }

        q.SetSQL("insert into TBL_SUB_DEPARTMENTS (SUB_DEPT, DEPT_ID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE)\r\n"
                 " values (:ID, :P, :DSC, :V, :PV, :A)");
        for (const auto& s : b.subDepartments) {
            q.SetParamInt(0, s.id);
            q.SetParamInt(1, s.department);
            q.SetParamText(2, s.description);
            q.SetParamInt(3, s.salesVat);
            q.SetParamInt(4, s.purchaseVat);
            q.SetParamText(5, YN(s.active));
            q.ExecSQL();
        }

        if (withL3) {
            q.SetSQL("insert into TBL_L3DEPARTMENTS (L3DID, L2DID, DESCRIPTION, SALES_VID, PURCH_VID, IS_ACTIVE)\r\n"
                     " values (:ID, :P, :DSC, :V, :PV, :A)");
            for (const auto& l : b.l3Departments) {
                q.SetParamInt(0, l.id);
                q.SetParamInt(1, l.subDepartment);
                q.SetParamText(2, l.description);
                q.SetParamInt(3, l.salesVat);
                q.SetParamInt(4, l.purchaseVat);
                q.SetParamText(5, YN(l.active));
                q.ExecSQL();
            }
        }

        q.SetSQL("insert into TBL_PRODUCTS (SID, DESCRIPTION, DEPT_ID, SUB_DEPT, L3DID, VAT_ID, PRICE, BARCODE, IS_ACTIVE)\r\n"
                 " values (:SID, :DSC, :D, :S, :L, :V, :P, :B, :A)");
        for (const auto& p : b.products) {
            q.SetParamInt(0, p.sid);
            q.SetParamText(1, p.description);
            q.SetParamInt(2, p.department);
            q.SetParamInt(3, p.subDepartment);
            // The sample rows carry third-level ids whatever the options say, so they are blanked
            // when there is no table for them to point into. Blank is 0, not NULL, the same as for
            // a product with no third level.
            q.SetParamInt(4, withL3 ? p.l3Department : 0);
            q.SetParamInt(5, p.vat);
            // Prices are whole pence in memory and pounds in the table: 395 becomes 3.95, and
            // numeric(15,2) rounds off the binary fraction.
            q.SetParamFloat(6, static_cast<double>(p.pricePence) / 100.0);
            q.SetParamText(7, p.barcode);
            q.SetParamText(8, YN(p.active));
            q.ExecSQL();
        }
        // Inside the try, so that a commit that throws is rolled back and reported like a failed
        // insert.
        conx.Commit();
    } catch (...) {
        conx.Rollback();
        throw;
    }
}

} // namespace

// Creates the tables, fills them, builds the indexes, and last runs the optional October change on
// the finished database. If a step throws, nothing here deletes the new file, so with the embedded
// engine another try in the same folder stops at the exists check.
SampleSummary CreateSampleBackOffice(const SampleOptions& options)
{
    const auto started = std::chrono::steady_clock::now();
    SampleSummary summary;
    std::filesystem::create_directories(options.folder);
    summary.databaseFile = std::filesystem::absolute(options.folder / SampleDatabaseName());
    // Only the embedded case is checked here. With a server address the outcome is left to
    // CreateDatabase, and databaseFile still names the file in the folder.
    if (options.address.empty() && std::filesystem::exists(summary.databaseFile)) {
        throw std::runtime_error(summary.databaseFile.string() + " exists already");
    }

    // Made before the database: a size too large throws here, while no file has been created yet.
    const sampledata::BackOffice rows = sampledata::MakeSample(options.productsOn5);

    Connection conx;
    conx.SetDatabase(options.address.empty() ? summary.databaseFile.string() : options.address);
    conx.SetCredentials(options.user, options.password);
    conx.CreateDatabase(16384, options.forcedWrites);
    Query q(conx);
    for (const char* statement : kTables) {
        Run(q, statement);
    }
    if (options.withL3) {
        Run(q, kL3Table);
    }
    WriteRows(conx, rows, options.withL3);
    for (const char* statement : kIndexes) {
        Run(q, statement);
    }
    if (options.productVatIndex) {
        Run(q, "create index IX_PRODUCTS_VAT on TBL_PRODUCTS (VAT_ID)");
    }
    if (options.withL3) {
        for (const char* statement : kL3Indexes) {
            Run(q, statement);
        }
    }
    if (options.afterOctober2021) {
        summary.productsOn12_5 = ApplyOctober2021Run(conx);
        summary.vatCodes = 1; // the 12.5% code it created
    }
    conx.Close();

    // Added to, not assigned: the October run may have put 1 there, so the six fixed codes give 6
    // or 7.
    summary.vatCodes += static_cast<long>(rows.vatCodes.size());
    summary.departments = static_cast<long>(rows.departments.size());
    summary.subDepartments = static_cast<long>(rows.subDepartments.size());
    summary.l3Departments = options.withL3 ? static_cast<long>(rows.l3Departments.size()) : 0;
    summary.products = static_cast<long>(rows.products.size());
    for (const auto& p : rows.products) {
        summary.productsOn5 += p.vat == sample::kReducedVat ? 1 : 0;
    }
    // The rows in memory still hold the codes from before the October run, so the products it
    // moved are taken off here. With productsOn5 at 300,000 the loop counts 300,033, since 33
    // fixed products are on that code too.
    summary.productsOn5 -= summary.productsOn12_5;
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}
