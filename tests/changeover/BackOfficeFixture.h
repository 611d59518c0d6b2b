#pragma once
// A sample back office emptied of its rows, so a test states exactly the rows it is about, with
// the settings pointing the program at it.
#include "Database.h"
#include "DatabaseFixture.h"

#include <initializer_list>
#include <string>
#include <vector>

class BackOfficeTest : public BackendTest {
protected:
    void SetUp() override;
    // `withL3`: make the database with the third-level table.
    void MakeBackOffice(bool withL3);
    // A connection of its own to the test's database.
    void Connect(Connection& conx) const;
    void Exec(const std::string& sql);
    void ExecAll(std::initializer_list<const char*> statements);
    // Every row of a query as "a|b|c" texts, in the query's order.
    std::vector<std::string> Rows(const std::string& sql, int columns);

    TempFolder folder;
    std::string address;
};
