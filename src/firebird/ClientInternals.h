#pragma once
// What Connection and Query share behind their interfaces: a prepared statement with its row
// layout, the parameters of a query, and the two Impl structures. Only this layer's sources
// include it.
#include <firebird/Interface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Connection.h"
#include "FieldDecoding.h"
#include "FirebirdStatus.h"
#include "Query.h"
#include "StatementMarkers.h"

namespace fbx {

constexpr unsigned kDialect = 3;
constexpr unsigned kUtf8CharSet = 4;

// One statement text, parsed, and once prepared its Firebird statement and output layout.
// The connection's cache and the queries using it share it.
struct Prepared {
    std::string text;
    bool namedMarkers = true; // false: an execute block, whose parameters are "?"
    ParsedStatement parsed;
    Firebird::IStatement* statement = nullptr;
    Firebird::IMessageMetadata* outMeta = nullptr;
    unsigned outLength = 0;
    std::vector<Column> columns;
    std::vector<bool> untypedTextParams; // per parameter: a text in no character set
    unsigned type = 0; // isc_info_sql_stmt_*
    bool hasCursor = false;
    bool busy = false;       // a result set is open on it
    unsigned generation = 0; // metadata generation it was prepared in

    Prepared() = default;
    explicit Prepared(std::string statementText, bool withNamedMarkers = true);
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { Unprepare(); }

    // Prepares the text in `tra` and reads its type and output columns.
    void Prepare(Firebird::IAttachment* attachment, Firebird::ITransaction* tra);
    void Unprepare();
};

// Statements of one connection by text, so that a text that comes again reuses its preparation.
class StatementCache {
public:
    std::shared_ptr<Prepared> Lookup(const std::string& text, bool namedMarkers);
    // After a metadata change: drops what no query reads through, and marks the rest stale.
    void Invalidate();
    void Clear() { entries_.clear(); }

private:
    std::unordered_map<std::string, std::shared_ptr<Prepared>> entries_;
};

enum class ParamKind { Null, Int, Text, Float };

struct Param {
    ParamKind kind = ParamKind::Null;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
};

struct ParamShape {
    ParamKind kind;
    unsigned capacity;
    unsigned charSet;
    bool operator==(const ParamShape&) const = default;
};

// The values of a query's markers and the input message Firebird reads them from.
class ParameterMessage {
public:
    ParameterMessage() = default;
    ~ParameterMessage();
    ParameterMessage(const ParameterMessage&) = delete;
    ParameterMessage& operator=(const ParameterMessage&) = delete;

    void Reset(std::size_t count) { params_.assign(count, Param{}); }
    std::size_t Count() const { return params_.size(); }
    Param& At(int index);
    const Param& At(int index) const { return const_cast<ParameterMessage*>(this)->At(index); }
    // Lays the values out in the input message; the layout is kept while the shapes stay. A text
    // for a parameter in no character set goes in the code page, when there is one.
    void Build(const std::vector<bool>& untypedTextParams, const CodePageText* codePage);
    Firebird::IMessageMetadata* Metadata() const { return params_.empty() ? nullptr : meta_; }
    void* Data() { return params_.empty() ? nullptr : buffer_.data(); }

private:
    std::vector<Param> params_;
    Firebird::IMessageMetadata* meta_ = nullptr;
    std::vector<ParamShape> shape_;
    std::vector<std::string> encoded_; // texts written in the code page
    std::vector<std::uint64_t> buffer_;
};

// Firebird transaction parameters: read committed, record versions, waiting a bounded time on locks.
Firebird::ITransaction* BeginTransaction(Firebird::IAttachment* attachment, const TransactionOptions& options);

} // namespace fbx

struct Query::Impl {
    Connection::Impl* conn = nullptr;
    std::string text;
    std::shared_ptr<fbx::Prepared> prep;
    fbx::ParameterMessage params;

    Firebird::ITransaction* autoTra = nullptr;   // the statement's own transaction outside an explicit one
    Firebird::ITransaction* cursorTra = nullptr; // the transaction the open result reads in
    Firebird::IResultSet* cursor = nullptr;
    std::vector<std::uint64_t> row;
    bool active = false;
    bool eof = true;
    bool executed = false; // ExecSQL ran on the prepared statement, whose counts can be asked for

    const unsigned char* RowData() const { return reinterpret_cast<const unsigned char*>(row.data()); }
    const fbx::Column* ColumnAt(int column) const;
    const fbx::Column* ColumnNamed(const std::string& name) const;
    bool HasRow() const { return active && !eof; }
    fbx::FieldView View(const fbx::Column& column) const;

    Connection::Impl& Conn() const;
    void SetText(const std::string& statementText, bool namedMarkers);
    void EnsurePrepared();
    std::vector<int> Positions(const std::string& name) const;
    // The transaction a statement runs in: the explicit one, or a new one of its own.
    Firebird::ITransaction* RunningTransaction(bool readOnly);
    void CloseCursor(bool quiet);
    void FinishAuto(bool commit, bool quiet);
    void Detach();
};

struct Connection::Impl {
    std::string database;
    std::string user;
    std::string password;
    std::unique_ptr<CodePageText> codePage;
    Firebird::IAttachment* attachment = nullptr;
    Firebird::ITransaction* transaction = nullptr; // the explicit one
    bool ddlInTransaction = false;
    unsigned generation = 1;
    std::uint64_t prepareCount = 0;
    fbx::StatementCache cache;
    std::vector<Query::Impl*> queries;

    void Prepare(fbx::Prepared& p, Firebird::ITransaction* tra);
    Firebird::ITransaction* Begin(bool readOnly)
    {
        TransactionOptions options;
        options.readOnly = readOnly;
        return fbx::BeginTransaction(attachment, options);
    }
    // After a metadata change nothing prepared before it is trusted again.
    void Invalidate();
    // A DDL statement ran: its transaction's end makes prepared statements stale.
    void EndOfDdlTransaction();
    void CloseCursorsOf(Firebird::ITransaction* tra);
    void Attach(bool create, int pageSize, bool forcedWrites, const std::string& defaultCharacterSet = "UTF8");
};
