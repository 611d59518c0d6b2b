#pragma once
// One attachment to a Firebird database and its explicit transaction (`conx`).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DatabaseError.h"

class Query;

// How a transaction behaves towards others.
struct TransactionOptions {
    bool readOnly = false;
    // How long a statement waits for a row or table another transaction holds before it fails
    // with a DatabaseError that says so (WhatIsInUse); 0: it fails at once.
    int lockTimeoutSeconds = 30;
};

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
    // The database as set, e.g. to name it in a note or to open a second attachment to it.
    const std::string& Database() const;
    // The code page of texts kept in no character set (NONE, OCTETS), by Firebird's name
    // ("WIN1252"): such texts are read in it as UTF-8, and text parameters bound for such
    // columns are written in it. Empty, as at first: they come and go as stored.
    // Throws DatabaseError for a code page it does not know.
    void SetCodePage(const std::string& name);
    const std::string& CodePage() const;
    // Takes the other connection's database, credentials and code page, to open an attachment of
    // its own.
    void UseSettingsOf(const Connection& other);
    void Open();  // character set UTF-8
    // Creates the database file (dialect 3; columns made without a character set get the
    // default one, Firebird's name: "UTF8", "NONE", "WIN1252", ...) and stays connected.
    // Without forced writes the engine leaves flushing to the system: much faster to fill.
    void CreateDatabase(int pageSize = 16384, bool forcedWrites = true, const std::string& defaultCharacterSet = "UTF8");
    void Close(); // rolls back what is open
    bool Connected() const;

    // Statements run in the connection's transaction, which starts itself when needed and is
    // committed after each statement unless StartTransaction opened an explicit one.
    // A read-only transaction serves a long run of selects without one transaction per statement.
    void StartTransaction(bool readOnly = false);
    void StartTransaction(const TransactionOptions& options);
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
