#pragma once
// Access to the back office's Firebird database: one connection (`conx`) and queries on it (`q1`).
// Nothing above this file sees a Firebird type.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Every database failure, carrying Firebird's own message.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Query;

class Connection {
public:
    Connection();
    ~Connection(); // rolls back an open transaction and detaches
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A plain file path opens the database in the embedded engine; "host:path" or
    // "host/port:path" goes through the server.
    void SetDatabase(const std::string& database);
    void SetCredentials(const std::string& user, const std::string& password);
    void Open();  // character set UTF-8
    // Creates the database file (UTF-8 default character set, dialect 3) and stays connected.
    // Without forced writes the engine leaves flushing to the system: much faster to fill.
    void CreateDatabase(int pageSize = 16384, bool forcedWrites = true);
    void Close(); // rolls back what is open
    bool Connected() const;

    // Statements run in the connection's transaction, which starts itself when needed and is
    // committed after each statement unless StartTransaction opened an explicit one.
    // A read-only transaction serves a long run of selects without one transaction per statement.
    void StartTransaction(bool readOnly = false);
    void Commit();
    void CommitRetaining();
    void Rollback();
    bool InTransaction() const; // an explicit transaction is open

    // The connected user's own tables: no views, no system tables.
    std::vector<std::string> GetTableNames();

    // Statements prepared on this connection so far; repeated texts reuse theirs.
    std::uint64_t PrepareCount() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class Query {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // New text closes any open result. ":NAME" markers are parameters numbered from 0 in order of
    // appearance (not inside quoted literals or comments). Prepared statements are reused where
    // the same text comes again.
    void SetSQL(const std::string& text);
    const std::string& SQL() const;
    int ParamCount() const;

    // Firebird converts the value to the column's type.
    void SetParamInt(int index, std::int64_t value);
    void SetParamInt(const std::string& name, std::int64_t value); // every marker of that name
    void SetParamText(int index, const std::string& value);
    void SetParamText(const std::string& name, const std::string& value);
    void SetParamFloat(int index, double value);
    void SetParamFloat(const std::string& name, double value);

    void Open();    // positioned on the first row
    void ExecSQL(); // a statement without rows
    void Close();
    bool Active() const;
    bool Eof() const;
    void Next();

    // No row or NULL gives 0 / the empty text. Names compare without regard to case.
    std::int64_t FieldInt(int column) const;
    std::int64_t FieldInt(const std::string& name) const;
    std::string FieldText(int column) const;
    std::string FieldText(const std::string& name) const;
    int FieldCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Splits statement text into the text Firebird takes ("?" markers) and the marker names in order.
struct ParsedStatement {
    std::string sql;
    std::vector<std::string> names;
};
ParsedStatement ParseMarkers(const std::string& text);
