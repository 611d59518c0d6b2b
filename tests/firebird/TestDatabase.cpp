/*
 * Runs connections and queries against real Firebird databases, embedded and through a server, and
 * checks values, errors, transactions, statement reuse, a trigger and text encoding. The main
 * fixture builds a fresh database from one schema list for each test and can open a second
 * connection to see what has been committed. The conversion table instead shares one database per
 * backend and gives each case its own row. Statements commit at once unless a test starts a
 * transaction. Many expected counts rest on the four seeded products, so a change to the seed rows
 * reaches many tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Database.h"
#include "DatabaseFixture.h"

namespace {

// Run in order: the view, the trigger and the rows need the tables before them. The conversion
// fixture takes element 0 alone, so T_VALUES must stay first. Products 10, 11 and 20 start on the
// same code as their department; 12 is on code 1, which lets tests show that the trigger and
// filtered updates leave it alone.
const char* const kSchema[] = {
    "create table T_VALUES (ID integer not null primary key, N_INT integer, N_BIG bigint, N_NUM numeric(9,3),\r\n"
    " N_DATE date, N_TEXT varchar(60), N_CHAR char(1), N_DBL double precision, N_TS timestamp)",
    "create table TBL_DEPARTMENTS (DEPT_ID integer not null primary key, DESCRIPTION varchar(40), VAT_ID integer)",
    "create table TBL_PRODUCTS (SID integer not null primary key, DESCRIPTION varchar(60), DEPT_ID integer, VAT_ID integer)",
    "create view V_PRODUCTS as select SID, DESCRIPTION from TBL_PRODUCTS",
    "create trigger TAU_DEPT for TBL_DEPARTMENTS after update as\r\n"
    "begin\r\n"
    "  if (new.VAT_ID is distinct from old.VAT_ID) then\r\n"
    "    update TBL_PRODUCTS set VAT_ID = new.VAT_ID where DEPT_ID = new.DEPT_ID and VAT_ID = old.VAT_ID;\r\n"
    "end",
    "insert into TBL_DEPARTMENTS values (1, 'Hot drinks', 3)",
    "insert into TBL_DEPARTMENTS values (2, 'Bakery', 3)",
    "insert into TBL_PRODUCTS values (10, 'Latte', 1, 3)",
    "insert into TBL_PRODUCTS values (11, 'Mocha', 1, 3)",
    "insert into TBL_PRODUCTS values (12, 'Tea', 1, 1)",
    "insert into TBL_PRODUCTS values (20, 'Croissant', 2, 3)",
};

// Gives each test a new database filled from kSchema and an open connection to it, so a test may
// change or delete rows without affecting the next one.
class DatabaseTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // Without this check the rest of SetUp would go on to create a database on a backend that
        // was skipped.
        if (IsSkipped()) {
            return;
        }
        address = DatabaseAddress(GetParam(), folder.path() / "test.fdb");
        conx.SetDatabase(address);
        conx.SetCredentials(TestUser(), TestPassword());
        conx.CreateDatabase(16384, false);
        Query q(conx);
        // No transaction is started, so each statement is committed before the next one runs and
        // can rely on the objects made by it.
        for (const char* statement : kSchema) {
            q.SetSQL(statement);
            q.ExecSQL();
        }
    }

    // A second connection, to see what others see.
    std::unique_ptr<Connection> Other()
    {
        auto other = std::make_unique<Connection>();
        other->SetDatabase(address);
        other->SetCredentials(TestUser(), TestPassword());
        other->Open();
        return other;
    }

    // The text goes straight after "from", so callers pass a table name with an optional where
    // clause, as in "TBL_PRODUCTS where VAT_ID = 9". Passing the connection lets a test count the
    // same rows from inside and outside a transaction.
    static std::int64_t Count(Connection& c, const std::string& where)
    {
        Query q(c);
        q.SetSQL("select count(*) from " + where);
        q.Open();
        return q.FieldInt(0);
    }

    // Declared before the connection so that it is destroyed after it; the database file lies in
    // this folder.
    TempFolder folder;
    std::string address;
    Connection conx;
};

// --- parameters and fields ------------------------------------------------------------------

enum class Setter { Int, Text, Float, None };

// One row of the conversion table: the setter selects which of i, s and d is written to the
// column, and the other two are ignored. With None the parameter is left unset.
struct ConversionCase {
    const char* name;
    const char* column;
    Setter setter;
    std::int64_t i;
    std::string s;
    double d;
    std::string text;   // FieldText afterwards
    std::int64_t value; // FieldInt afterwards; kNoNumber: reading it as an integer fails
};

// Marks a case whose text cannot be read as an integer. No case may use it as a real expected
// value, because the test would then wait for an exception.
constexpr std::int64_t kNoNumber = -999999;

} // namespace

// The conversion table runs on each backend; the backend comes first in the parameter tuple. One
// database per backend serves every case, each case on a row of its own.
class ConversionTest : public ::testing::TestWithParam<std::tuple<Backend, ConversionCase>> {
protected:
    // What the cases of one backend have in common. The connection is declared after the folder
    // and so is closed before the folder goes.
    struct Shared {
        TempFolder folder;
        Connection conx;
        int nextId = 1;
    };

    void SetUp() override
    {
        const Backend backend = std::get<0>(GetParam());
        if (!BackendAvailable(backend)) {
            GTEST_SKIP() << "server variant not asked for";
        }
        // The enum value is the index, so the backends must be numbered 0 and 1 to fit the array.
        // The first case to arrive on a backend builds its database, and later cases find it
        // there.
        auto& shared = databases[static_cast<int>(backend)];
        if (!shared) {
            shared = std::make_unique<Shared>();
            shared->conx.SetDatabase(DatabaseAddress(backend, shared->folder.path() / "conv.fdb"));
            shared->conx.SetCredentials(TestUser(), TestPassword());
            shared->conx.CreateDatabase(16384, false);
            Query q(shared->conx);
            q.SetSQL(kSchema[0]);
            q.ExecSQL();
        }
        conx = &shared->conx;
        // ID is the primary key of T_VALUES, so each case needs a number of its own for its insert
        // to succeed and its select to find one row.
        id = shared->nextId++;
    }

    // Releases the databases once the last case has run, while the test program is still working,
    // instead of leaving them to static destruction at exit.
    static void TearDownTestSuite()
    {
        for (auto& shared : databases) {
            shared.reset();
        }
    }

    // Static because GoogleTest creates a new fixture object for each case; an ordinary member
    // would be lost between cases.
    static inline std::unique_ptr<Shared> databases[2];
    Connection* conx = nullptr;
    int id = 0;
};

// Writes one value through the chosen setter, then reads it back as text and as an integer, by
// position and by name. The column's own type decides the result: 6.6 written to an integer column
// reads back as "7".
TEST_P(ConversionTest, ValueArrivesInColumnTypeAndReadsBack)
{
    const ConversionCase& c = std::get<1>(GetParam());
    Query q(*conx);
    // A column name cannot be a parameter, so it is joined into the text; it comes from the fixed
    // table of cases.
    q.SetSQL(std::string("insert into T_VALUES (ID, ") + c.column + ") values (:ID, :V)");
    q.SetParamInt("ID", id);
    switch (c.setter) {
    case Setter::Int: q.SetParamInt("V", c.i); break;
    case Setter::Text: q.SetParamText("V", c.s); break;
    case Setter::Float: q.SetParamFloat("V", c.d); break;
    // The parameter is left without a value, and the row is expected to hold null.
    case Setter::None: break;
    }
    q.ExecSQL();

    // ID takes position 0, which puts the tested column at position 1 in the checks below.
    q.SetSQL(std::string("select ID, ") + c.column + " from T_VALUES where ID = :ID");
    q.SetParamInt(0, id);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldText(1), c.text);
    EXPECT_EQ(q.FieldText(c.column), c.text);
    if (c.value == kNoNumber) {
        EXPECT_THROW(q.FieldInt(1), DatabaseError);
    } else {
        EXPECT_EQ(q.FieldInt(1), c.value);
        EXPECT_EQ(q.FieldInt(c.column), c.value);
    }
}

TEST_P(DatabaseTest, RowsAffectedCountsWhatTheLastStatementChanged)
{
    Query q(conx);
    q.SetSQL("update TBL_PRODUCTS set VAT_ID = :NEW where VAT_ID = :OLD and SID in (:A, :B, :C)");
    // Positions follow the order of the markers in the text: NEW is 0, OLD is 1, and A, B and C
    // are 2 to 4.
    q.SetParamInt(0, 10);
    q.SetParamInt(1, 3);
    q.SetParamInt(2, 10);
    q.SetParamInt(3, 12); // on another code: not changed
    q.SetParamInt(4, 20);
    q.ExecSQL();
    // Of the three products named, 10 and 20 are on code 3 and 12 is on code 1, so two rows match.
    EXPECT_EQ(q.RowsAffected(), 2);
    q.ExecSQL(); // the same again: nothing is on code 3 any more
    EXPECT_EQ(q.RowsAffected(), 0);
    q.SetSQL("delete from TBL_PRODUCTS where DEPT_ID = 1");
    q.ExecSQL();
    // Department 1 holds 10, 11 and 12, and the code no longer matters here. The count belongs to
    // this statement and does not add to the earlier ones.
    EXPECT_EQ(q.RowsAffected(), 3);
    q.SetSQL("select SID from TBL_PRODUCTS");
    EXPECT_THROW(q.RowsAffected(), DatabaseError) << "nothing executed since the text was set";
}

// Each of the 18 cases runs on both backends. The last two fields are the expected text and
// integer. Numeric text shows the column's full scale, 12.5 as "12.500", while the integer is
// rounded, 12.5 to 13 and -0.25 to 0. Dates read as year, month and day digits, so 2022-03-31
// 23:59:58 gives 20220331 and loses its time. A null reads as empty text and 0.
INSTANTIATE_TEST_SUITE_P(
    Values, ConversionTest,
    ::testing::Combine(
        ::testing::Values(Backend::Embedded, Backend::Server),
        ::testing::Values(
            ConversionCase{"IntIntoInteger", "N_INT", Setter::Int, 42, "", 0, "42", 42},
            ConversionCase{"TextIntoInteger", "N_INT", Setter::Text, 0, " 17", 0, "17", 17},
            ConversionCase{"FloatIntoInteger", "N_INT", Setter::Float, 0, "", 6.6, "7", 7},
            ConversionCase{"BigIntoBigint", "N_BIG", Setter::Int, 5000000000LL, "", 0, "5000000000", 5000000000LL},
            ConversionCase{"FloatIntoNumeric", "N_NUM", Setter::Float, 0, "", 12.5, "12.500", 13},
            ConversionCase{"NegativeFloatIntoNumeric", "N_NUM", Setter::Float, 0, "", -0.25, "-0.250", 0},
            ConversionCase{"TextIntoNumeric", "N_NUM", Setter::Text, 0, "5.125", 0, "5.125", 5},
            ConversionCase{"IntIntoNumeric", "N_NUM", Setter::Int, 7, "", 0, "7.000", 7},
            ConversionCase{"TextIntoDate", "N_DATE", Setter::Text, 0, "2021-10-01", 0, "2021-10-01", 20211001},
            ConversionCase{"TextIntoTimestamp", "N_TS", Setter::Text, 0, "2022-03-31 23:59:58", 0, "2022-03-31 23:59:58", 20220331},
            ConversionCase{"IntIntoVarchar", "N_TEXT", Setter::Int, -5, "", 0, "-5", -5},
            ConversionCase{"FloatIntoDouble", "N_DBL", Setter::Float, 0, "", 0.25, "0.25", 0},
            ConversionCase{"AccentedText", "N_TEXT", Setter::Text, 0, "Crème brûlée", 0, "Crème brûlée", kNoNumber},
            ConversionCase{"NonLatinText", "N_TEXT", Setter::Text, 0, "抹茶ラテ Ελληνικός", 0, "抹茶ラテ Ελληνικός", kNoNumber},
            ConversionCase{"BlanksKeptInVarchar", "N_TEXT", Setter::Text, 0, "  padded  ", 0, "  padded  ", kNoNumber},
            ConversionCase{"CharPaddingRemoved", "N_CHAR", Setter::Text, 0, "Y", 0, "Y", kNoNumber},
            ConversionCase{"UnsetIsNull", "N_INT", Setter::None, 0, "", 0, "", 0},
            ConversionCase{"UnsetDateIsNull", "N_DATE", Setter::None, 0, "", 0, "", 0})),
    [](const ::testing::TestParamInfo<std::tuple<Backend, ConversionCase>>& info) {
        // GoogleTest accepts letters, digits and underscores in these names and needs them to be
        // unique, so a new case must have a plain name not yet in the table.
        return std::string(std::get<0>(info.param) == Backend::Embedded ? "Embedded_" : "Server_") + std::get<1>(info.param).name;
    });

namespace {

TEST_P(DatabaseTest, NoRowAndClosedQueryReadAsZeroAndEmpty)
{
    Query q(conx);
    // The query has no text yet, and reading a field still gives 0 instead of an error.
    EXPECT_EQ(q.FieldInt(0), 0);
    q.SetSQL("select SID, DESCRIPTION from TBL_PRODUCTS where SID = :SID");
    q.SetParamInt(0, 999);
    q.Open();
    // An empty result is open and at its end at the same time, so Active does not tell whether
    // there is a row; Eof does.
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldInt("SID"), 0);
    EXPECT_EQ(q.FieldText("description"), "");
}

TEST_P(DatabaseTest, RowsComeInOrderAndNamesIgnoreCase)
{
    Query q(conx);
    q.SetSQL("select p.SID, p.DESCRIPTION as Name, d.DESCRIPTION as DEPT from TBL_PRODUCTS p\r\n"
             " join TBL_DEPARTMENTS d on d.DEPT_ID = p.DEPT_ID\r\n"
             " where p.VAT_ID = :VID order by p.SID");
    // The marker is written :VID; parameter names ignore case just as field names do.
    q.SetParamInt("vid", 3);
    std::vector<std::string> seen;
    for (q.Open(); !q.Eof(); q.Next()) {
        seen.push_back(std::to_string(q.FieldInt("sid")) + " " + q.FieldText("NAME") + " / " + q.FieldText("Dept"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"10 Latte / Hot drinks", "11 Mocha / Hot drinks", "20 Croissant / Bakery"}));
    EXPECT_EQ(q.FieldCount(), 3);
    // A name that is not in the result is an error even when the rows have run out, unlike a known
    // field, which would then read as empty.
    EXPECT_THROW(q.FieldText("MISSING"), DatabaseError);
}

TEST_P(DatabaseTest, RepeatedNameSetsEveryPosition)
{
    Query q(conx);
    q.SetSQL("insert into T_VALUES (ID, N_INT, N_BIG)\r\n values (:ID, :V, :V)");
    // Each occurrence of a marker counts as a position: ID is 0 and V is both 1 and 2. Setting V
    // by name fills both, and position 3 is already out of range.
    ASSERT_EQ(q.ParamCount(), 3);
    q.SetParamInt("ID", 5);
    q.SetParamInt("V", 77);
    q.ExecSQL();
    EXPECT_EQ(Count(conx, "T_VALUES where ID = 5 and N_INT = 77 and N_BIG = 77"), 1);
    EXPECT_THROW(q.SetParamInt("NOPE", 1), DatabaseError);
    EXPECT_THROW(q.SetParamInt(3, 1), DatabaseError);
}

// --- errors ---------------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    const char* statement;
    bool open;
    const char* expected;
};

// Has the same set-up as its base; the separate name gives the error tests a suite of their own,
// which needs its own instantiation at the end.
class DatabaseErrors : public DatabaseTest {};

TEST_P(DatabaseErrors, CarryFirebirdsOwnText)
{
    const ErrorCase cases[] = {
        {"unknown table", "select * from TBL_NOTHERE", true, "Table unknown"},
        {"unknown column", "select NOPE from TBL_PRODUCTS", true, "Column unknown"},
        {"syntax", "selec * from TBL_PRODUCTS", false, "Token unknown"},
        {"duplicate key", "insert into TBL_PRODUCTS (SID) values (10)", false, "violation of PRIMARY or UNIQUE KEY"},
        {"conversion", "insert into T_VALUES (ID, N_DATE) values (1, 'not a date')", false, "conversion error"},
        {"unknown trigger", "alter trigger TAU_NOTHERE inactive", false, "TAU_NOTHERE"},
    };
    // One query serves all the cases, so each failure must also leave it fit to take the next
    // text.
    Query q(conx);
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        q.SetSQL(c.statement);
        try {
            c.open ? q.Open() : q.ExecSQL();
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        EXPECT_FALSE(q.Active());
    }
    // The connection is still usable after the failures.
    EXPECT_EQ(Count(conx, "TBL_PRODUCTS"), 4);
}

TEST_P(DatabaseErrors, OpeningAMissingDatabaseFails)
{
    Connection missing;
    missing.SetDatabase(DatabaseAddress(GetParam(), folder.path() / "nothere.fdb"));
    missing.SetCredentials(TestUser(), TestPassword());
    try {
        missing.Open();
        FAIL() << "opened a missing database";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("nothere.fdb"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(missing.Connected());
    Query q(missing);
    // Setting the text works without a connection; the error is expected when the query is opened.
    q.SetSQL("select * from TBL_PRODUCTS");
    EXPECT_THROW(q.Open(), DatabaseError);
}

// --- transactions ---------------------------------------------------------------------------

TEST_P(DatabaseTest, StatementOutsideTransactionIsCommittedAtOnce)
{
    // Opened before the update, so the count below shows that an existing connection sees the
    // change without reconnecting.
    auto other = Other();
    Query q(conx);
    q.SetSQL("update TBL_PRODUCTS set VAT_ID = 9 where SID = :SID");
    q.SetParamInt(0, 10);
    q.ExecSQL();
    EXPECT_FALSE(conx.InTransaction());
    EXPECT_EQ(Count(*other, "TBL_PRODUCTS where VAT_ID = 9"), 1);
}

TEST_P(DatabaseTest, ExplicitTransactionCommitsOrRollsBackAsOne)
{
    auto other = Other();
    Query q(conx);
    conx.StartTransaction();
    EXPECT_TRUE(conx.InTransaction());
    q.SetSQL("update TBL_PRODUCTS set VAT_ID = 9 where SID = :SID");
    q.SetParamInt(0, 10);
    q.ExecSQL();
    q.SetParamInt(0, 11);
    q.ExecSQL();
    // The same count gives 0 on the other connection and 2 on this one, since products 10 and 11
    // are changed but not yet committed.
    EXPECT_EQ(Count(*other, "TBL_PRODUCTS where VAT_ID = 9"), 0) << "seen before commit";
    EXPECT_EQ(Count(conx, "TBL_PRODUCTS where VAT_ID = 9"), 2) << "own changes not seen";
    conx.Rollback();
    EXPECT_FALSE(conx.InTransaction());
    EXPECT_EQ(Count(conx, "TBL_PRODUCTS where VAT_ID = 9"), 0);

    conx.StartTransaction();
    // A second start is refused and the running transaction survives it, as the update and commit
    // that follow show.
    EXPECT_THROW(conx.StartTransaction(), DatabaseError);
    q.SetParamInt(0, 20);
    q.ExecSQL();
    conx.Commit();
    // Just product 20 is counted: the changes to 10 and 11 went with the rollback.
    EXPECT_EQ(Count(*other, "TBL_PRODUCTS where VAT_ID = 9"), 1);
}

// Another transaction holds a row: a statement gives up after its transaction's lock timeout (at
// once without one) and says the row is in use and which transaction holds it.
TEST_P(DatabaseTest, HeldRowFailsAfterTheLockTimeoutAndNamesItsHolder)
{
    auto other = Other();
    Query hold(*other);
    other->StartTransaction();
    // Setting a column to itself leaves the data as it is, but the uncommitted update still holds
    // the row against other transactions.
    hold.SetSQL("update TBL_PRODUCTS set DESCRIPTION = DESCRIPTION where SID = 10");
    hold.ExecSQL();
    // Must run on the same connection within the transaction that made the update, or it would
    // give the number of a different one.
    hold.SetSQL("select current_transaction from rdb$database");
    hold.Open();
    const std::int64_t holder = hold.FieldInt(0);
    // Closing the result does not end the transaction, so the row stays held throughout the loop
    // below.
    hold.Close();

    // A lock timeout and the upper limit on how long the failing statement may take. The limits
    // leave room for slow machines: 1 second with no wait and 3 seconds with a wait of one.
    struct Wait {
        int seconds;
        std::chrono::milliseconds atMost;
    };
    for (const Wait wait : {Wait{0, std::chrono::milliseconds(1000)}, Wait{1, std::chrono::milliseconds(3000)}}) {
        SCOPED_TRACE("lock timeout " + std::to_string(wait.seconds));
        TransactionOptions options;
        options.lockTimeoutSeconds = wait.seconds;
        conx.StartTransaction(options);
        Query q(conx);
        q.SetSQL("update TBL_PRODUCTS set VAT_ID = 9 where SID = 10");
        const auto started = std::chrono::steady_clock::now();
        try {
            q.ExecSQL();
            ADD_FAILURE() << "the held row was changed";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.WhatIsInUse(), DatabaseError::InUse::Row) << e.what();
            EXPECT_EQ(e.HoldingTransaction(), holder) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, wait.atMost);
        // The failed update leaves the explicit transaction open, and StartTransaction in the next
        // round would be refused without this.
        conx.Rollback();
    }
    // Any other failure is not a row in use.
    Query q(conx);
    // Product 11 exists and is not held by the other transaction, so this fails on the key alone.
    q.SetSQL("insert into TBL_PRODUCTS (SID) values (11)");
    try {
        q.ExecSQL();
        ADD_FAILURE() << "a duplicate key was taken";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.WhatIsInUse(), DatabaseError::InUse::No) << e.what();
    }
}

TEST_P(DatabaseTest, CommitRetainingCommitsAndKeepsTransactionAndResult)
{
    auto other = Other();
    Query upd(conx);
    Query rows(conx);
    conx.StartTransaction();
    rows.SetSQL("select SID from TBL_PRODUCTS order by SID");
    rows.Open();
    EXPECT_EQ(rows.FieldInt(0), 10);
    upd.SetSQL("update TBL_PRODUCTS set VAT_ID = :VID where SID = :SID");
    upd.SetParamInt(0, 9);
    upd.SetParamInt(1, 10);
    upd.ExecSQL();
    conx.CommitRetaining();
    // The change to product 10 is now visible to others, yet the transaction goes on and later
    // work still needs a commit of its own.
    EXPECT_TRUE(conx.InTransaction());
    EXPECT_EQ(Count(*other, "TBL_PRODUCTS where VAT_ID = 9"), 1);
    // The open result goes on after the retained commit.
    rows.Next();
    EXPECT_EQ(rows.FieldInt(0), 11);

    // VID keeps its value of 9 from the first run; just the product number is replaced.
    upd.SetParamInt(1, 11);
    upd.ExecSQL();
    conx.Rollback();
    EXPECT_FALSE(rows.Active()) << "a result of the ended transaction stays open";
    // Product 10 was kept by the retaining commit and 11 was undone by the rollback, which leaves
    // one.
    EXPECT_EQ(Count(conx, "TBL_PRODUCTS where VAT_ID = 9"), 1) << "only the retained change stays";
}

TEST_P(DatabaseTest, CloseRollsBackOpenTransaction)
{
    Query q(conx);
    conx.StartTransaction();
    q.SetSQL("delete from TBL_PRODUCTS");
    q.ExecSQL();
    conx.Close();
    EXPECT_FALSE(conx.Connected());
    // A closed connection is not reopened behind the caller's back; running the statement is an
    // error.
    EXPECT_THROW(q.ExecSQL(), DatabaseError);
    // The same object opens again without being given the address or credentials a second time.
    conx.Open();
    EXPECT_FALSE(conx.InTransaction());
    EXPECT_EQ(Count(conx, "TBL_PRODUCTS"), 4);
}

TEST_P(DatabaseTest, SelectLeftOpenDoesNotHoldBackOthersWork)
{
    Query rows(conx);
    rows.SetSQL("select SID from TBL_PRODUCTS where DEPT_ID = :D");
    rows.SetParamInt(0, 1);
    rows.Open();
    Query upd(conx);
    upd.SetSQL("update TBL_PRODUCTS set VAT_ID = 9 where SID = 20");
    upd.ExecSQL();
    auto other = Other();
    EXPECT_EQ(Count(*other, "TBL_PRODUCTS where VAT_ID = 9"), 1);
    // The open select still stands on its first row, so the commit of the other statement did not
    // close it.
    EXPECT_EQ(rows.FieldInt(0), 10);
}

// --- prepared statements and the trigger ----------------------------------------------------

TEST_P(DatabaseTest, RepeatedTextIsPreparedOnce)
{
    Query q(conx);
    Query second(conx);
    const std::string text = "select * from TBL_PRODUCTS where DEPT_ID = :DID and VAT_ID = :VID\r\norder by DESCRIPTION";
    // SetUp has already prepared statements on this connection, so the test compares with the
    // count at this point rather than with zero.
    const auto before = conx.PrepareCount();
    std::vector<std::string> seen;
    // 20 rounds over two departments make 40 runs of one text, and the difference in the count
    // must still be 1.
    for (int round = 0; round < 20; ++round) {
        for (int dept : {1, 2}) {
            q.SetSQL(text);
            q.SetParamInt(0, dept);
            q.SetParamInt(1, 3);
            for (q.Open(); !q.Eof(); q.Next()) {
                // The rounds read the same rows, so recording the first is enough for the check
                // below.
                if (round == 0) {
                    seen.push_back(q.FieldText("DESCRIPTION"));
                }
            }
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Latte", "Mocha", "Croissant"}));
    EXPECT_EQ(conx.PrepareCount() - before, 1u);

    // Two results of the same text open at once each read their own rows.
    q.SetSQL(text);
    q.SetParamInt(0, 1);
    q.SetParamInt(1, 3);
    q.Open();
    // The first result is still open, so the second query cannot share its cursor. Stepping both
    // in turn would show any mixing of rows: department 1 has Latte and Mocha on code 3,
    // department 2 just Croissant.
    second.SetSQL(text);
    second.SetParamInt(0, 2);
    second.SetParamInt(1, 3);
    second.Open();
    EXPECT_EQ(q.FieldText("DESCRIPTION"), "Latte");
    EXPECT_EQ(second.FieldText("DESCRIPTION"), "Croissant");
    q.Next();
    second.Next();
    EXPECT_EQ(q.FieldText("DESCRIPTION"), "Mocha");
    EXPECT_TRUE(second.Eof());
}

TEST_P(DatabaseTest, BlockTextKeepsItsOwnVariableNames)
{
    // Read with markers, ":D" and ":S" would become parameters and the block would not prepare.
    const std::string block = "execute block (D integer = ?) returns (S integer, NAME varchar(60)) as\r\n"
                              "begin\r\n"
                              "  for select SID, DESCRIPTION from TBL_PRODUCTS where DEPT_ID = :D order by SID\r\n"
                              "      into :S, :NAME do suspend; -- ':NOT' in a comment is text as well\r\n"
                              "end";
    Query q(conx);
    q.SetBlockSQL(block);
    // The question mark in the block's header is the one parameter; names with a colon belong to
    // the block.
    ASSERT_EQ(q.ParamCount(), 1);
    q.SetParamInt(0, 1);
    std::vector<std::string> seen;
    for (q.Open(); !q.Eof(); q.Next()) {
        seen.push_back(std::to_string(q.FieldInt("S")) + " " + q.FieldText("NAME"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"10 Latte", "11 Mocha", "12 Tea"}));

    // The same text read for markers is another statement, not the block's prepared one.
    q.SetSQL(block);
    // The three are :D, :S and :NAME; ':NOT' stands in a comment and is not counted.
    EXPECT_EQ(q.ParamCount(), 3);
    q.SetParamInt(0, 1);
    EXPECT_THROW(q.Open(), DatabaseError);
}

TEST_P(DatabaseTest, TriggerSwitchedOffAndOnWithReusedStatements)
{
    Query q(conx);
    // Closes the query before and after each use, so no result is left open while the trigger is
    // altered. It starts no transaction, and so works both alone and inside one.
    auto moveDepartment = [&](int dept, int vat) {
        q.Close();
        q.SetSQL("update TBL_DEPARTMENTS set VAT_ID = :VID1\r\n where DEPT_ID = :DID");
        q.SetParamInt(0, vat);
        q.SetParamInt(1, dept);
        q.ExecSQL();
        q.Close();
    };
    auto productsOn = [&](int dept, int vat) {
        q.Close();
        q.SetSQL("select count(*) from TBL_PRODUCTS where DEPT_ID = :DID and VAT_ID = :VID");
        q.SetParamInt(0, dept);
        q.SetParamInt(1, vat);
        q.Open();
        const auto n = q.FieldInt(0);
        q.Close();
        return n;
    };
    // Alters the trigger in a transaction of its own; the new state takes effect with the commit,
    // so the updates to be tested come after it.
    auto switchTrigger = [&](const char* state) {
        conx.StartTransaction();
        q.Close();
        q.SetSQL(std::string("alter trigger TAU_DEPT ") + state);
        q.ExecSQL();
        q.Close();
        conx.Commit();
    };

    // On: the department's products follow it.
    moveDepartment(1, 5);
    // Products 10 and 11 move from 3 to 5 with the department. Product 12 is on code 1, which is
    // not the old code, and stays.
    EXPECT_EQ(productsOn(1, 5), 2);
    moveDepartment(1, 3);
    EXPECT_EQ(productsOn(1, 3), 2);

    switchTrigger("inactive");
    conx.StartTransaction();
    moveDepartment(1, 5);
    moveDepartment(2, 5);
    conx.Commit();
    EXPECT_EQ(productsOn(1, 3), 2) << "the trigger still fired while off";
    EXPECT_EQ(productsOn(2, 3), 1) << "the trigger still fired while off";

    switchTrigger("active");
    moveDepartment(2, 7);
    // Department 2 went to 5 while the trigger was off, so its old code is now 5 and product 20,
    // still on 3, does not match.
    EXPECT_EQ(productsOn(2, 3), 1) << "products not on the old code must stay";
    // Brings department 1 back from 5 to 3, where its products already are. The next move, from 3
    // to 8, then finds both.
    moveDepartment(1, 3);
    EXPECT_EQ(productsOn(1, 3), 2);
    moveDepartment(1, 8);
    EXPECT_EQ(productsOn(1, 8), 2) << "the trigger does not fire after being switched on";

    // The same round again on the same connection.
    switchTrigger("inactive");
    moveDepartment(1, 3);
    EXPECT_EQ(productsOn(1, 8), 2);
    switchTrigger("active");
    moveDepartment(1, 8); // the department catches up with its products
    moveDepartment(1, 4);
    EXPECT_EQ(productsOn(1, 4), 2) << "the trigger does not fire after being switched on again";
}

// --- metadata and text ----------------------------------------------------------------------

TEST_P(DatabaseTest, TableNamesAreOwnTablesWithoutViews)
{
    // Compares the whole list, order included: TBL_ sorts before T_ because B comes before the
    // underscore in ASCII.
    EXPECT_EQ(conx.GetTableNames(), (std::vector<std::string>{"TBL_DEPARTMENTS", "TBL_PRODUCTS", "T_VALUES"}));
    Query q(conx);
    q.SetSQL("create table TBL_L3DEPARTMENTS (L3DID integer not null primary key, L2DID integer)");
    q.ExecSQL();
    // Asked again after the create, so a list remembered from the first call would fail the check.
    const auto names = conx.GetTableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "TBL_L3DEPARTMENTS"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "V_PRODUCTS"), names.end());
    EXPECT_EQ(names.size(), 4u);
}

TEST_P(DatabaseTest, BytesThatAreNotUtf8SurviveReadingAndOtherUpdates)
{
    Query q(conx);
    q.SetSQL("create table T_LEGACY (ID integer not null primary key, RAW_DESC varchar(20) character set none,\r\n"
             " WIN_DESC varchar(20) character set win1252, VAT_ID integer)");
    q.ExecSQL();
    // "Café" in single-byte code page bytes.
    q.SetSQL("insert into T_LEGACY values (1, cast(x'436166E9' as varchar(20) character set none),\r\n"
             " cast(cast(x'436166E9' as varchar(20) character set none) as varchar(20) character set win1252), 3)");
    q.ExecSQL();

    q.SetSQL("select * from T_LEGACY");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldText("RAW_DESC"), std::string("Caf\xE9")) << "bytes of an untyped column come as stored";
    EXPECT_EQ(q.FieldText("WIN_DESC"), "Café") << "a code-page column comes as UTF-8";
    const std::string raw = q.FieldText("RAW_DESC");
    q.Close();

    q.SetSQL("update T_LEGACY set VAT_ID = :VID where ID = :ID");
    q.SetParamInt(0, 12);
    q.SetParamInt(1, 1);
    q.ExecSQL();
    // A length of 4 shows that é is still the single byte E9; in UTF-8 it would take two and make
    // the length 5.
    EXPECT_EQ(Count(conx, "T_LEGACY where VAT_ID = 12 and RAW_DESC = x'436166E9' and octet_length(RAW_DESC) = 4"), 1);
    EXPECT_EQ(Count(conx, "T_LEGACY where WIN_DESC = 'Café'"), 1);

    // Written back as read, each column keeps its bytes.
    q.SetSQL("update T_LEGACY set RAW_DESC = :R, WIN_DESC = :W where ID = 1");
    q.SetParamText(0, raw);
    // Goes in as UTF-8 and must be stored as four bytes in the win1252 column, while the raw value
    // beside it must pass unchanged.
    q.SetParamText(1, "Café");
    q.ExecSQL();
    EXPECT_EQ(Count(conx, "T_LEGACY where RAW_DESC = x'436166E9' and WIN_DESC = 'Café' and octet_length(WIN_DESC) = 4"), 1);

    // A UTF-8 column refuses such bytes with Firebird's message instead of storing them.
    q.SetSQL("update TBL_PRODUCTS set DESCRIPTION = :D where SID = 10");
    // The value ends in a lone E9, which opens a longer sequence in UTF-8 and so is not valid text
    // there.
    q.SetParamText(0, raw);
    EXPECT_THROW(q.ExecSQL(), DatabaseError);
    EXPECT_EQ(Count(conx, "TBL_PRODUCTS where DESCRIPTION = 'Latte'"), 1);
}

TEST_P(DatabaseTest, QueryOutlivingItsConnectionFailsCleanly)
{
    auto own = std::make_unique<Connection>();
    own->SetDatabase(address);
    own->SetCredentials(TestUser(), TestPassword());
    own->Open();
    Query q(*own);
    q.SetSQL("select SID from TBL_PRODUCTS");
    q.Open();
    // Destroys the connection while a query on it still has an open result. The query must notice
    // that: it reports itself closed, and a new Open throws instead of reaching for the destroyed
    // object.
    own.reset();
    EXPECT_FALSE(q.Active());
    EXPECT_THROW(q.Open(), DatabaseError);
}

TEST(DatabaseAddress, HostWithPortReachesTheServer)
{
    // A plain test has no fixture to skip it, so it asks for the server itself.
    if (!BackendAvailable(Backend::Server)) {
        GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
    }
    TempFolder folder;
    const auto file = folder.path() / "port.fdb";
    {
        // The inner block closes this connection before the file is opened again by the other
        // address form.
        Connection made;
        made.SetDatabase(DatabaseAddress(Backend::Server, file));
        made.SetCredentials(TestUser(), TestPassword());
        made.CreateDatabase(16384, false);
        Query q(made);
        q.SetSQL("create table T_ONE (ID integer)");
        q.ExecSQL();
    }
    Connection conx;
    // Names the port between host and path, as host/port:path. Finding T_ONE proves that it leads
    // to the same database file.
    conx.SetDatabase("localhost/3050:" + file.string());
    conx.SetCredentials(TestUser(), TestPassword());
    conx.Open();
    EXPECT_EQ(conx.GetTableNames(), std::vector<std::string>{"T_ONE"});

    Connection wrong;
    wrong.SetDatabase("localhost/3050:" + file.string());
    // The address is the one that has just worked, so the password is what makes this attempt
    // fail.
    wrong.SetCredentials(TestUser(), "not-the-password");
    try {
        wrong.Open();
        ADD_FAILURE() << "a wrong password was taken";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);
// A derived fixture does not inherit the instantiation of its base; without this line the error
// tests would not run on either backend.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseErrors, ::testing::Values(Backend::Embedded, Backend::Server), BackendName);

} // namespace
