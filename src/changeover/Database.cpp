// Connection and Query on Firebird's object-oriented client interface.
//
// Transactions: outside StartTransaction every statement runs in a transaction of its own,
// committed as soon as the statement is done (a select: when its result is closed). Selects run
// read-only there, which Firebird commits without writing anything.
#include "Database.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "FirebirdStatus.h"
#include "FieldDecoding.h"

using namespace Firebird;

namespace {

constexpr unsigned kDialect = 3;
constexpr unsigned kUtf8CharSet = 4;
constexpr std::size_t kCacheLimit = 64;
// Value of a field's null slot in a Firebird message buffer: -1 marks NULL, 0 marks a present
// value.
constexpr short kNull = -1;

bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fbx::AsciiUpper(x) == fbx::AsciiUpper(y); });
}

std::string Upper(std::string s)
{
    for (char& c : s) {
        c = fbx::AsciiUpper(c);
    }
    return s;
}

// One statement text, parsed, and once prepared its Firebird statement and output layout.
// The cache and the queries using it share it.
struct Prepared {
    std::string text;
    ParsedStatement parsed;
    IStatement* statement = nullptr;
    IMessageMetadata* outMeta = nullptr;
    unsigned outLength = 0;
    std::vector<fbx::Column> columns;
    unsigned type = 0; // isc_info_sql_stmt_*
    bool hasCursor = false;
    // Set by Open for a cursor and cleared by CloseCursor. While it is set, Invalidate leaves the
    // entry in the cache and EnsurePrepared gives another query its own copy, so two queries don't
    // open cursors on one statement.
    bool busy = false;     // a result set is open on it
    // The connection counts up from 1, so 0 matches nothing: a new or invalidated entry gets
    // prepared on its next use.
    unsigned generation = 0; // metadata generation it was prepared in

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { Unprepare(); }

    // Frees the Firebird handles but keeps text and parsed, so the same object can be prepared
    // again. It has to run while the attachment still exists. The columns go too, because their
    // offsets belong to the released layout.
    void Unprepare()
    {
        fbx::QuietlyEnd(statement, [](fbx::Status* st, IStatement* s) { s->free(st); });
        if (outMeta) {
            outMeta->release();
            outMeta = nullptr;
        }
        columns.clear();
    }
};

enum class ParamKind { Null, Int, Text, Float };

// One marker's value; kind says which of the other members counts. It starts as Null, so a marker
// that was never set is sent as SQL NULL.
struct Param {
    ParamKind kind = ParamKind::Null;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
};

// What decides the input layout. When the shapes are unchanged, BuildInput keeps the metadata and
// buffer and only rewrites the values. The capacity is 0 for everything but text.
struct ParamShape {
    ParamKind kind;
    unsigned capacity;
    bool operator==(const ParamShape&) const = default;
};

// Room for a text parameter, rounded up so that similar texts share one input layout.
unsigned TextCapacity(std::size_t size)
{
    // Doubles from 32: 20 bytes give 32, 33 give 64 and 100 give 128. Above 16384 the loop stops
    // at 32768 and the cap brings that down to 32765, the same limit BuildInput enforces on the
    // text itself.
    unsigned capacity = 32;
    while (capacity < size && capacity < 32768) {
        capacity *= 2;
    }
    return std::min<unsigned>(capacity, 32765);
}

} // namespace

struct Query::Impl {
    Connection::Impl* conn = nullptr;
    std::string text;
    std::shared_ptr<Prepared> prep;
    std::vector<Param> params;

    IMessageMetadata* inMeta = nullptr;
    std::vector<ParamShape> inShape;
    // Held as 64-bit words so that the message starts on an 8-byte boundary, as the integers and
    // doubles in it need. The row buffer below is built the same way.
    std::vector<std::uint64_t> inBuffer;

    ITransaction* autoTra = nullptr;   // the statement's own transaction outside an explicit one
    ITransaction* cursorTra = nullptr; // the transaction the open result reads in
    // Stays null for a procedure's single row, which is written straight into the row buffer; Next
    // tells the two cases apart by this.
    IResultSet* cursor = nullptr;
    std::vector<std::uint64_t> row;
    // Active together with eof means an open result that is empty or read to its end. It still
    // holds its transaction until it is closed.
    bool active = false;
    bool eof = true;

    ~Impl()
    {
        if (inMeta) {
            inMeta->release();
        }
    }

    const unsigned char* RowData() const { return reinterpret_cast<const unsigned char*>(row.data()); }
    const fbx::Column* ColumnAt(int column) const;
    const fbx::Column* ColumnNamed(const std::string& name) const;
    bool HasRow() const { return active && !eof; }
    fbx::FieldView View(const fbx::Column& column) const;

    Connection::Impl& Conn() const;
    void EnsurePrepared();
    void BuildInput();
    std::vector<int> Positions(const std::string& name) const;
    Param& At(int index);
    void CloseCursor(bool quiet);
    void FinishAuto(bool commit, bool quiet);
    void Detach();
};

struct Connection::Impl {
    std::string database;
    std::string user;
    std::string password;
    IAttachment* attachment = nullptr;
    ITransaction* transaction = nullptr; // the explicit one
    bool ddlInTransaction = false;
    unsigned generation = 1;
    std::uint64_t prepareCount = 0;
    std::unordered_map<std::string, std::shared_ptr<Prepared>> cache;
    // Not owned. Query's constructor adds its Impl and its destructor removes it, so the
    // connection can close cursors before a transaction ends and cut the link when it is destroyed
    // first.
    std::vector<Query::Impl*> queries;

    std::shared_ptr<Prepared> Lookup(const std::string& text);
    void Prepare(Prepared& p, ITransaction* tra);
    ITransaction* Begin(bool readOnly);
    void Invalidate();
    void CloseCursorsOf(ITransaction* tra);
    void Attach(bool create, int pageSize, bool forcedWrites);
};

// ---------------------------------------------------------------------------------------------
// Connection

namespace {

struct XpbDeleter {
    void operator()(IXpbBuilder* b) const { b->dispose(); }
};
using XpbPtr = std::unique_ptr<IXpbBuilder, XpbDeleter>;

struct ProviderDeleter {
    void operator()(IProvider* p) const { p->release(); }
};
using ProviderPtr = std::unique_ptr<IProvider, ProviderDeleter>;

// Builds both parameter blocks on first use and keeps them for the life of the program.
// Transactions are read committed with record versions, so a reader gets the last committed
// version instead of waiting for a writer. On a lock conflict a statement waits up to 30 seconds
// and then fails.
const std::vector<unsigned char>& TransactionParameters(bool readOnly)
{
    static const auto make = [](bool ro) {
        return fbx::Call([&](fbx::Status* st) {
            XpbPtr tpb(fbx::Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0));
            tpb->insertTag(st, ro ? isc_tpb_read : isc_tpb_write);
            tpb->insertTag(st, isc_tpb_read_committed);
            tpb->insertTag(st, isc_tpb_rec_version);
            tpb->insertTag(st, isc_tpb_wait);
            tpb->insertInt(st, isc_tpb_lock_timeout, 30);
            const unsigned char* data = tpb->getBuffer(st);
            return std::vector<unsigned char>(data, data + tpb->getBufferLength(st));
        });
    };
    static const std::vector<unsigned char> readWrite = make(false);
    static const std::vector<unsigned char> readOnlyTpb = make(true);
    return readOnly ? readOnlyTpb : readWrite;
}

} // namespace

// Finds or creates the entry for a text; it only parses, so it also works while disconnected. When
// 64 texts are cached, those held by the cache alone (use count 1) are dropped. If queries hold
// all 64, the new entry is returned uncached and lives only as long as its query.
std::shared_ptr<Prepared> Connection::Impl::Lookup(const std::string& text)
{
    if (auto it = cache.find(text); it != cache.end()) {
        return it->second;
    }
    auto p = std::make_shared<Prepared>();
    p->text = text;
    p->parsed = ParseMarkers(text);
    if (cache.size() >= kCacheLimit) {
        std::erase_if(cache, [](const auto& entry) { return entry.second.use_count() == 1; });
    }
    if (cache.size() < kCacheLimit) {
        cache.emplace(text, p);
    }
    return p;
}

// Compiles the text within the given transaction and records where each output column lies in the
// row buffer. The statement belongs to the attachment, so it outlives that transaction.
void Connection::Impl::Prepare(Prepared& p, ITransaction* tra)
{
    p.Unprepare();
    fbx::Call([&](fbx::Status* st) {
        p.statement = attachment->prepare(st, tra, static_cast<unsigned>(p.parsed.sql.size()), p.parsed.sql.c_str(),
                                          kDialect, IStatement::PREPARE_PREFETCH_METADATA);
        p.type = p.statement->getType(st);
        p.hasCursor = (p.statement->getFlags(st) & IStatement::FLAG_HAS_CURSOR) != 0;
        IMessageMetadata* in = p.statement->getInputMetadata(st);
        const unsigned inCount = in->getCount(st);
        in->release();
        // BuildInput lays out one field per named marker, so a count that differs from Firebird's
        // own would shift values or leave some unset. The metadata is released before this throw
        // can skip it.
        if (inCount != p.parsed.names.size()) {
            throw DatabaseError("The statement has " + std::to_string(inCount) + " parameters but " +
                                std::to_string(p.parsed.names.size()) + " named markers");
        }
        p.outMeta = p.statement->getOutputMetadata(st);
        p.outLength = p.outMeta->getMessageLength(st);
        const unsigned count = p.outMeta->getCount(st);
        p.columns.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            fbx::Column& c = p.columns[i];
            const char* alias = p.outMeta->getAlias(st, i);
            c.upperName = Upper(alias && *alias ? alias : p.outMeta->getField(st, i));
            // The lowest bit of a Firebird type code only says that the column is nullable; it is
            // cleared so that types compare directly with the SQL_ constants.
            c.type = p.outMeta->getType(st, i) & ~1u;
            c.subType = p.outMeta->getSubType(st, i);
            c.scale = p.outMeta->getScale(st, i);
            c.length = p.outMeta->getLength(st, i);
            c.charSet = p.outMeta->getCharSet(st, i);
            c.offset = p.outMeta->getOffset(st, i);
            c.nullOffset = p.outMeta->getNullOffset(st, i);
        }
    });
    // Stamped last: if anything above throws, the old generation stays and the next use prepares
    // again instead of taking a half-filled entry.
    p.generation = generation;
    ++prepareCount;
}

ITransaction* Connection::Impl::Begin(bool readOnly)
{
    const auto& tpb = TransactionParameters(readOnly);
    return fbx::Call([&](fbx::Status* st) { return attachment->startTransaction(st, static_cast<unsigned>(tpb.size()), tpb.data()); });
}

// After a metadata change nothing prepared before it is trusted again.
void Connection::Impl::Invalidate()
{
    ++generation;
    // A busy entry still has a cursor reading through it, so it stays and only loses its
    // generation. An idle entry that a query still holds survives outside the cache, but its
    // generation no longer matches, so EnsurePrepared renews it.
    std::erase_if(cache, [](const auto& entry) { return !entry.second->busy; });
    for (auto& entry : cache) {
        entry.second->generation = 0;
    }
}

// Has to run before an explicit transaction ends, since the cursors read in it. Results in a
// query's own transaction have a different cursorTra and stay open.
void Connection::Impl::CloseCursorsOf(ITransaction* tra)
{
    for (Query::Impl* q : queries) {
        if (q->active && q->cursorTra == tra) {
            q->CloseCursor(true);
        }
    }
}

// Page size and forced writes count only when creating. User and password are sent only when set.
// The connection character set is UTF8 in both cases, matching the character set BuildInput
// declares for text parameters.
void Connection::Impl::Attach(bool create, int pageSize, bool forcedWrites)
{
    if (database.empty()) {
        throw DatabaseError("No database is set");
    }
    fbx::Call([&](fbx::Status* st) {
        ProviderPtr provider(fbx::Master()->getDispatcher());
        XpbPtr dpb(fbx::Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0));
        if (!user.empty()) {
            dpb->insertString(st, isc_dpb_user_name, user.c_str());
        }
        if (!password.empty()) {
            dpb->insertString(st, isc_dpb_password, password.c_str());
        }
        dpb->insertString(st, isc_dpb_lc_ctype, "UTF8");
        if (create) {
            dpb->insertInt(st, isc_dpb_page_size, pageSize);
            dpb->insertInt(st, isc_dpb_sql_dialect, kDialect);
            dpb->insertString(st, isc_dpb_set_db_charset, "UTF8");
            dpb->insertInt(st, isc_dpb_force_write, forcedWrites ? 1 : 0);
            attachment = provider->createDatabase(st, database.c_str(), dpb->getBufferLength(st), dpb->getBuffer(st));
        } else {
            attachment = provider->attachDatabase(st, database.c_str(), dpb->getBufferLength(st), dpb->getBuffer(st));
        }
    });
}

Connection::Connection() : impl_(std::make_unique<Impl>()) {}

Connection::~Connection()
{
    // Queries may outlive the connection. Close has already released what they held on it;
    // clearing the pointer makes their later calls report a missing connection instead of reaching
    // freed memory.
    Close();
    for (Query::Impl* q : impl_->queries) {
        q->conn = nullptr;
    }
}

void Connection::SetDatabase(const std::string& database) { impl_->database = database; }

void Connection::SetCredentials(const std::string& user, const std::string& password)
{
    impl_->user = user;
    impl_->password = password;
}

void Connection::Open()
{
    // Opening an open connection does nothing, so a path or login changed meanwhile takes effect
    // only after Close.
    if (!impl_->attachment) {
        impl_->Attach(false, 0, true);
    }
}

void Connection::CreateDatabase(int pageSize, bool forcedWrites)
{
    Close();
    impl_->Attach(true, pageSize, forcedWrites);
}

// The order matters: cursors and statements first, then the transaction, then the attachment they
// all live in. Clearing the cache frees the statements no query holds; Detach has done so for the
// others. The queries stay registered and can be used again after a new Open.
void Connection::Close()
{
    Impl& c = *impl_;
    for (Query::Impl* q : c.queries) {
        q->Detach();
    }
    c.cache.clear();
    fbx::QuietlyEnd(c.transaction, [](fbx::Status* st, ITransaction* t) { t->rollback(st); });
    c.ddlInTransaction = false;
    fbx::QuietlyEnd(c.attachment, [](fbx::Status* st, IAttachment* a) { a->detach(st); });
}

bool Connection::Connected() const { return impl_->attachment != nullptr; }

void Connection::StartTransaction(bool readOnly)
{
    if (!impl_->attachment) {
        throw DatabaseError("Not connected to a database");
    }
    if (impl_->transaction) {
        throw DatabaseError("A transaction is already active");
    }
    impl_->transaction = impl_->Begin(readOnly);
}

void Connection::Commit()
{
    Impl& c = *impl_;
    if (!c.transaction) {
        return;
    }
    c.CloseCursorsOf(c.transaction);
    // If the commit throws, the transaction stays set, so the caller can still roll it back. On
    // success Firebird has released the handle itself, so the pointer is only cleared.
    fbx::Call([&](fbx::Status* st) { c.transaction->commit(st); });
    c.transaction = nullptr;
    if (c.ddlInTransaction) {
        c.ddlInTransaction = false;
        c.Invalidate();
    }
}

// Makes the work permanent but keeps the same transaction, so open results stay readable and
// InTransaction remains true. Without a transaction it does nothing.
void Connection::CommitRetaining()
{
    Impl& c = *impl_;
    if (c.transaction) {
        fbx::Call([&](fbx::Status* st) { c.transaction->commitRetaining(st); });
        if (c.ddlInTransaction) {
            c.ddlInTransaction = false;
            c.Invalidate();
        }
    }
}

void Connection::Rollback()
{
    Impl& c = *impl_;
    if (!c.transaction) {
        return;
    }
    c.CloseCursorsOf(c.transaction);
    try {
        fbx::Call([&](fbx::Status* st) { c.transaction->rollback(st); });
    } catch (const DatabaseError&) {
        // Even when the rollback fails the handle is given up, so the connection can start another
        // transaction; the caller still gets the error.
        c.transaction->release();
        c.transaction = nullptr;
        throw;
    }
    c.transaction = nullptr;
    if (c.ddlInTransaction) {
        c.ddlInTransaction = false;
        c.Invalidate();
    }
}

bool Connection::InTransaction() const { return impl_->transaction != nullptr; }

std::vector<std::string> Connection::GetTableNames()
{
    Query q(*this);
    // Views are recognised by their stored definition in RDB$VIEW_BLR. The names are padded with
    // blanks in the system table, hence the trim.
    q.SetSQL("select trim(RDB$RELATION_NAME) from RDB$RELATIONS\r\n"
             " where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null\r\n"
             " order by RDB$RELATION_NAME");
    std::vector<std::string> names;
    for (q.Open(); !q.Eof(); q.Next()) {
        names.push_back(q.FieldText(0));
    }
    q.Close();
    return names;
}

std::uint64_t Connection::PrepareCount() const { return impl_->prepareCount; }

// ---------------------------------------------------------------------------------------------
// Query

Connection::Impl& Query::Impl::Conn() const
{
    if (!conn || !conn->attachment) {
        throw DatabaseError("Not connected to a database");
    }
    return *conn;
}

// Gives the query a statement that is current and not in use. Open and ExecSQL close their own
// result first, so a busy entry here belongs to another query. The copy made for that case does
// not enter the cache.
void Query::Impl::EnsurePrepared()
{
    Connection::Impl& c = Conn();
    if (!prep) {
        throw DatabaseError("No statement text is set");
    }
    if (prep->busy) {
        // Another query reads through the cached statement; this one gets its own.
        auto own = std::make_shared<Prepared>();
        own->text = prep->text;
        own->parsed = prep->parsed;
        prep = std::move(own);
    }
    if (prep->statement && prep->generation == c.generation) {
        return;
    }
    // Preparing inside the explicit transaction lets the statement see tables and columns that
    // this transaction created but has not committed yet.
    if (c.transaction) {
        c.Prepare(*prep, c.transaction);
        return;
    }
    // Firebird needs some transaction to prepare in. This short read-only one ends right after,
    // and the statement remains usable in the transaction that Open or ExecSQL starts next.
    ITransaction* tra = c.Begin(true);
    try {
        c.Prepare(*prep, tra);
    } catch (...) {
        fbx::QuietlyEnd(tra, [](fbx::Status* st, ITransaction* t) { t->rollback(st); });
        throw;
    }
    fbx::QuietlyEnd(tra, [](fbx::Status* st, ITransaction* t) { t->commit(st); });
}

// Turns the parameter values into the message Firebird reads, in two steps: a new layout only when
// the shapes changed, then the values on every call. The layout follows the types set by the
// caller, not those of the columns; Firebird converts between them.
void Query::Impl::BuildInput()
{
    const std::size_t n = params.size();
    if (n == 0) {
        return;
    }
    std::vector<ParamShape> shape(n);
    for (std::size_t i = 0; i < n; ++i) {
        shape[i] = {params[i].kind, params[i].kind == ParamKind::Text ? TextCapacity(params[i].s.size()) : 0u};
        if (params[i].s.size() > 32765) {
            throw DatabaseError("A text parameter is longer than 32765 bytes");
        }
    }
    if (!inMeta || shape != inShape) {
        if (inMeta) {
            inMeta->release();
            inMeta = nullptr;
        }
        fbx::Call([&](fbx::Status* st) {
            IMetadataBuilder* builder = fbx::Master()->getMetadataBuilder(st, static_cast<unsigned>(n));
            try {
                for (unsigned i = 0; i < n; ++i) {
                    switch (shape[i].kind) {
                    case ParamKind::Text:
                        // Adding 1 to a type code marks the field as nullable. The length is in
                        // bytes, not characters.
                        builder->setType(st, i, SQL_VARYING + 1);
                        builder->setLength(st, i, shape[i].capacity);
                        builder->setCharSet(st, i, kUtf8CharSet);
                        break;
                    case ParamKind::Float:
                        builder->setType(st, i, SQL_DOUBLE + 1);
                        builder->setLength(st, i, sizeof(double));
                        break;
                    // Null lands here too: it needs some type, and with the null flag set its
                    // value is not read.
                    default:
                        builder->setType(st, i, SQL_INT64 + 1);
                        builder->setLength(st, i, sizeof(std::int64_t));
                        builder->setScale(st, i, 0);
                        break;
                    }
                }
                inMeta = builder->getMetadata(st);
            } catch (...) {
                builder->release();
                throw;
            }
            builder->release();
            // Rounds the byte length up to whole 64-bit words: a message of 42 bytes takes (42 +
            // 7) / 8 = 6 words, or 48 bytes.
            inBuffer.assign((inMeta->getMessageLength(st) + 7) / 8, 0);
        });
        inShape = std::move(shape);
    }
    unsigned char* base = reinterpret_cast<unsigned char*>(inBuffer.data());
    fbx::Call([&](fbx::Status* st) {
        for (unsigned i = 0; i < n; ++i) {
            const Param& p = params[i];
            unsigned char* field = base + inMeta->getOffset(st, i);
            const short nullFlag = p.kind == ParamKind::Null ? kNull : 0;
            std::memcpy(base + inMeta->getNullOffset(st, i), &nullFlag, sizeof nullFlag);
            switch (p.kind) {
            case ParamKind::Text: {
                // A varying field is a 16-bit byte count followed by the text. The text fits
                // because its capacity is part of the shape and was rounded up from this very
                // size.
                const auto len = static_cast<std::uint16_t>(p.s.size());
                std::memcpy(field, &len, sizeof len);
                std::memcpy(field + sizeof len, p.s.data(), p.s.size());
                break;
            }
            case ParamKind::Float: std::memcpy(field, &p.d, sizeof p.d); break;
            case ParamKind::Int: std::memcpy(field, &p.i, sizeof p.i); break;
            case ParamKind::Null: break;
            }
        }
    });
}

// Markers are numbered by appearance, so a name used twice has two positions: in "A = :ID or B =
// :id" the name ID gives 0 and 1. An unknown name throws instead of being ignored.
std::vector<int> Query::Impl::Positions(const std::string& name) const
{
    std::vector<int> found;
    if (prep) {
        const auto& names = prep->parsed.names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (SameNoCase(names[i], name)) {
                found.push_back(static_cast<int>(i));
            }
        }
    }
    if (found.empty()) {
        throw DatabaseError("Parameter '" + name + "' not found");
    }
    return found;
}

Param& Query::Impl::At(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= params.size()) {
        throw DatabaseError("Parameter index " + std::to_string(index) + " out of range");
    }
    return params[static_cast<std::size_t>(index)];
}

// Ends the result and then the query's own transaction, if it has one; the cursor must go first
// because it reads in that transaction. An explicit transaction is left running. With quiet set, a
// failing commit is not reported, which destructors and Detach rely on.
void Query::Impl::CloseCursor(bool quiet)
{
    if (!active) {
        return;
    }
    active = false;
    eof = true;
    fbx::QuietlyEnd(cursor, [](fbx::Status* st, IResultSet* rs) { rs->close(st); });
    if (prep) {
        prep->busy = false;
    }
    cursorTra = nullptr;
    FinishAuto(true, quiet);
}

// Ends only the query's own transaction. If its commit fails, it is rolled back so that no handle
// stays behind, and the error goes on to the caller unless quiet is set.
void Query::Impl::FinishAuto(bool commit, bool quiet)
{
    if (!autoTra) {
        return;
    }
    if (!commit) {
        fbx::QuietlyEnd(autoTra, [](fbx::Status* st, ITransaction* t) { t->rollback(st); });
        return;
    }
    try {
        fbx::Call([&](fbx::Status* st) { autoTra->commit(st); });
        autoTra = nullptr;
    } catch (const DatabaseError&) {
        fbx::QuietlyEnd(autoTra, [](fbx::Status* st, ITransaction* t) { t->rollback(st); });
        if (!quiet) {
            throw;
        }
    }
}

// The connection goes away: nothing of it may be kept.
void Query::Impl::Detach()
{
    CloseCursor(true);
    FinishAuto(false, true);
    if (prep) {
        prep->Unprepare();
    }
}

const fbx::Column* Query::Impl::ColumnAt(int column) const
{
    if (!prep || column < 0 || static_cast<std::size_t>(column) >= prep->columns.size()) {
        throw DatabaseError("Column " + std::to_string(column) + " out of range");
    }
    return &prep->columns[static_cast<std::size_t>(column)];
}

const fbx::Column* Query::Impl::ColumnNamed(const std::string& name) const
{
    if (prep) {
        for (const fbx::Column& c : prep->columns) {
            if (SameNoCase(c.upperName, name)) {
                return &c;
            }
        }
    }
    throw DatabaseError("Field '" + name + "' not found");
}

fbx::FieldView Query::Impl::View(const fbx::Column& column) const
{
    fbx::FieldView v{column, RowData(), nullptr, nullptr};
    // Firebird needs both handles to read a blob, whose row field holds only an id. They are
    // filled together or left null together.
    if (conn && conn->attachment && cursorTra) {
        v.attachment = conn->attachment;
        v.transaction = cursorTra;
    }
    return v;
}

Query::Query(Connection& connection) : impl_(std::make_unique<Impl>())
{
    impl_->conn = &connection.impl();
    // The registered address is that of the heap-allocated Impl, which stays the same for the
    // query's whole life.
    impl_->conn->queries.push_back(impl_.get());
}

Query::~Query()
{
    impl_->CloseCursor(true);
    impl_->FinishAuto(false, true);
    if (impl_->conn) {
        std::erase(impl_->conn->queries, impl_.get());
    }
}

void Query::SetSQL(const std::string& text)
{
    Impl& q = *impl_;
    // Must come before prep is replaced: CloseCursor clears busy on the current entry, and a
    // cached statement left marked busy would be copied by each later user.
    q.CloseCursor(false);
    q.text = text;
    if (q.conn) {
        q.prep = q.conn->Lookup(text);
    } else {
        q.prep = std::make_shared<Prepared>();
        q.prep->text = text;
        q.prep->parsed = ParseMarkers(text);
    }
    // New text resets the parameters to NULL. They otherwise keep their values from one run to the
    // next, so a loop only has to set those that change.
    q.params.assign(q.prep->parsed.names.size(), Param{});
}

const std::string& Query::SQL() const { return impl_->text; }

int Query::ParamCount() const { return static_cast<int>(impl_->params.size()); }

void Query::SetParamInt(int index, std::int64_t value)
{
    Param& p = impl_->At(index);
    p.kind = ParamKind::Int;
    p.i = value;
}

void Query::SetParamInt(const std::string& name, std::int64_t value)
{
    for (int i : impl_->Positions(name)) {
        SetParamInt(i, value);
    }
}

void Query::SetParamText(int index, const std::string& value)
{
    Param& p = impl_->At(index);
    p.kind = ParamKind::Text;
    p.s = value;
}

void Query::SetParamText(const std::string& name, const std::string& value)
{
    for (int i : impl_->Positions(name)) {
        SetParamText(i, value);
    }
}

void Query::SetParamFloat(int index, double value)
{
    Param& p = impl_->At(index);
    p.kind = ParamKind::Float;
    p.d = value;
}

void Query::SetParamFloat(const std::string& name, double value)
{
    for (int i : impl_->Positions(name)) {
        SetParamFloat(i, value);
    }
}

// Runs the statement and fetches the first row at once, so Eof is valid right after it. Without an
// explicit transaction the query's own one stays open as long as the result does, as the rows are
// read in it.
void Query::Open()
{
    Impl& q = *impl_;
    q.CloseCursor(false);
    Connection::Impl& c = q.Conn();
    q.EnsurePrepared();
    Prepared& p = *q.prep;
    // Output columns without a cursor mean a procedure-like statement that returns one row; only a
    // statement with neither is refused.
    if (!p.hasCursor && p.columns.empty()) {
        throw DatabaseError("The statement returns no rows; execute it instead");
    }
    q.BuildInput();
    ITransaction* tra = c.transaction;
    if (!tra) {
        // Anything other than a plain select may write, even if it returns rows, so it gets a
        // read-write transaction.
        q.autoTra = c.Begin(p.type == isc_info_sql_stmt_select);
        tra = q.autoTra;
    }
    q.row.assign((p.outLength + 7) / 8, 0);
    IMessageMetadata* in = q.params.empty() ? nullptr : q.inMeta;
    void* inData = q.params.empty() ? nullptr : q.inBuffer.data();
    try {
        fbx::Call([&](fbx::Status* st) {
            if (p.hasCursor) {
                q.cursor = p.statement->openCursor(st, tra, in, inData, p.outMeta, 0);
                p.busy = true;
                q.active = true;
                q.cursorTra = tra;
                q.eof = q.cursor->fetchNext(st, q.row.data()) != IStatus::RESULT_OK;
            } else {
                // A procedure's single row of outputs.
                p.statement->execute(st, tra, in, inData, p.outMeta, q.row.data());
                q.active = true;
                q.cursorTra = tra;
                q.eof = false;
            }
        });
    } catch (...) {
        q.CloseCursor(true);
        q.FinishAuto(false, true);
        throw;
    }
}

void Query::ExecSQL()
{
    Impl& q = *impl_;
    q.CloseCursor(false);
    Connection::Impl& c = q.Conn();
    q.EnsurePrepared();
    Prepared& p = *q.prep;
    q.BuildInput();
    ITransaction* tra = c.transaction;
    if (!tra) {
        q.autoTra = c.Begin(false);
        tra = q.autoTra;
    }
    IMessageMetadata* in = q.params.empty() ? nullptr : q.inMeta;
    void* inData = q.params.empty() ? nullptr : q.inBuffer.data();
    try {
        fbx::Call([&](fbx::Status* st) {
            // A select run this way is opened and closed without fetching a row.
            if (p.hasCursor) {
                IResultSet* rs = p.statement->openCursor(st, tra, in, inData, p.outMeta, 0);
                fbx::QuietlyEnd(rs, [](fbx::Status* s, IResultSet* r) { r->close(s); });
            } else {
                // Output values still need a buffer to be written to, although they are dropped
                // here.
                std::vector<std::uint64_t> out((p.outLength + 7) / 8, 0);
                p.statement->execute(st, tra, in, inData, p.columns.empty() ? nullptr : p.outMeta,
                                     p.columns.empty() ? nullptr : out.data());
            }
        });
    } catch (...) {
        q.FinishAuto(false, true);
        throw;
    }
    const bool ddl = p.type == isc_info_sql_stmt_ddl;
    // Invalidated now because the schema has changed for this transaction, and again when it ends:
    // a rollback undoes the change, so statements prepared in between could describe tables that
    // are gone.
    if (ddl && c.transaction) {
        c.ddlInTransaction = true;
    }
    if (ddl) {
        c.Invalidate();
    }
    // Statements run in autocommit become permanent here, so a commit error has to reach the
    // caller.
    q.FinishAuto(true, false);
}

void Query::Close() { impl_->CloseCursor(false); }

bool Query::Active() const { return impl_->active; }

// Also true when no result is open, so a loop over a closed query ends at once.
bool Query::Eof() const { return !impl_->HasRow(); }

void Query::Next()
{
    Impl& q = *impl_;
    if (!q.HasRow()) {
        return;
    }
    if (!q.cursor) {
        q.eof = true; // the single row of a procedure
        return;
    }
    fbx::Call([&](fbx::Status* st) { q.eof = q.cursor->fetchNext(st, q.row.data()) != IStatus::RESULT_OK; });
}

std::int64_t Query::FieldInt(int column) const
{
    // A closed query gives 0 without checking the column. On an open result a wrong column throws
    // even when there is no row, so a misspelt name shows up on empty results too. The other field
    // readers follow the same order.
    if (!impl_->active) {
        return 0;
    }
    const fbx::Column* c = impl_->ColumnAt(column);
    return impl_->HasRow() ? fbx::ReadInt(impl_->View(*c)) : 0;
}

std::int64_t Query::FieldInt(const std::string& name) const
{
    if (!impl_->active) {
        return 0;
    }
    const fbx::Column* c = impl_->ColumnNamed(name);
    return impl_->HasRow() ? fbx::ReadInt(impl_->View(*c)) : 0;
}

std::string Query::FieldText(int column) const
{
    if (!impl_->active) {
        return std::string();
    }
    const fbx::Column* c = impl_->ColumnAt(column);
    return impl_->HasRow() ? fbx::ReadText(impl_->View(*c)) : std::string();
}

std::string Query::FieldText(const std::string& name) const
{
    if (!impl_->active) {
        return std::string();
    }
    const fbx::Column* c = impl_->ColumnNamed(name);
    return impl_->HasRow() ? fbx::ReadText(impl_->View(*c)) : std::string();
}

// The columns are known only once the statement is prepared, so this may be 0 between SetSQL and
// Open; after Close the count remains.
int Query::FieldCount() const { return impl_->prep ? static_cast<int>(impl_->prep->columns.size()) : 0; }
