// Running a query's statement: preparing it when needed, the transaction it runs in, opening its
// result or executing it, and stepping through the rows.
#include "ClientInternals.h"

using namespace Firebird;

namespace {

// Numbers in Firebird's information answers are little-endian whatever the machine.
std::int64_t LittleEndian(const unsigned char* bytes, int length)
{
    // Starts at the highest byte: 2C 01 gives 1, then 1 * 256 + 44 = 300. A length of 0 gives 0.
    std::uint64_t value = 0;
    for (int i = length - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

// Covers both a connection object that is gone and one that is not attached.
Connection::Impl& Query::Impl::Conn() const
{
    if (!conn || !conn->attachment) {
        throw DatabaseError("Not connected to a database");
    }
    return *conn;
}

void Query::Impl::EnsurePrepared()
{
    Connection::Impl& c = Conn();
    if (!prep) {
        throw DatabaseError("No statement text is set");
    }
    if (prep->busy) {
        // Another query reads through the cached statement; this one gets its own.
        prep = std::make_shared<fbx::Prepared>(prep->text, prep->namedMarkers);
    }
    // A statement from an older generation is prepared again, since tables may have changed since.
    if (prep->statement && prep->generation == c.generation) {
        return;
    }
    // Prepared inside the explicit transaction, so that it sees tables that transaction has
    // created but not yet committed.
    if (c.transaction) {
        c.Prepare(*prep, c.transaction);
        return;
    }
    // Preparing gets a short read-only transaction of its own. The prepared statement belongs to
    // the attachment and survives the commit below.
    ITransaction* tra = c.Begin(true);
    try {
        c.Prepare(*prep, tra);
    } catch (...) {
        fbx::QuietlyEnd(tra, [](fbx::Status* st, ITransaction* t) { t->rollback(st); });
        throw;
    }
    fbx::QuietlyEnd(tra, [](fbx::Status* st, ITransaction* t) { t->commit(st); });
}

ITransaction* Query::Impl::RunningTransaction(bool readOnly)
{
    Connection::Impl& c = Conn();
    if (c.transaction) {
        return c.transaction;
    }
    // autoTra is set only here, without an explicit transaction; that is how FinishAuto knows
    // whether there is anything for it to end.
    autoTra = c.Begin(readOnly);
    return autoTra;
}

void Query::Impl::CloseCursor(bool quiet)
{
    if (!active) {
        return;
    }
    // The state is reset first, so that the query counts as closed even if the commit at the end
    // throws. The cursor is closed before that commit because it lives in the transaction.
    active = false;
    eof = true;
    fbx::QuietlyEnd(cursor, [](fbx::Status* st, IResultSet* rs) { rs->close(st); });
    if (prep) {
        // Lets other queries with the same text use the cached statement again.
        prep->busy = false;
    }
    cursorTra = nullptr;
    FinishAuto(true, quiet);
}

// A commit that fails is followed by a rollback, so autoTra is null afterwards either way; quiet
// only decides whether the caller hears of it.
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
    // CloseCursor ends the query's own transaction only if the query is active; the next call ends
    // one left over otherwise. Text and parameters stay, so the query can run again after a new
    // Open of the connection.
    CloseCursor(true);
    FinishAuto(false, true);
    if (prep) {
        prep->Unprepare();
    }
}

Query::Query(Connection& connection) : impl_(std::make_unique<Impl>())
{
    impl_->conn = &connection.impl();
    // The connection keeps a plain pointer, to close cursors and detach; the destructor takes it
    // out again.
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

void Query::Impl::SetText(const std::string& statementText, bool namedMarkers)
{
    // Comes first because it clears the busy flag of the old statement, which is replaced below.
    // If its commit throws, the old text stays.
    CloseCursor(false);
    text = statementText;
    executed = false;
    prep = conn ? conn->cache.Lookup(text, namedMarkers) : std::make_shared<fbx::Prepared>(text, namedMarkers);
    params.Reset(prep->parsed.names.size());
}

void Query::SetSQL(const std::string& text) { impl_->SetText(text, true); }

void Query::SetBlockSQL(const std::string& text) { impl_->SetText(text, false); }

const std::string& Query::SQL() const { return impl_->text; }

void Query::Open()
{
    Impl& q = *impl_;
    q.CloseCursor(false);
    q.EnsurePrepared();
    fbx::Prepared& p = *q.prep;
    if (!p.hasCursor && p.columns.empty()) {
        throw DatabaseError("The statement returns no rows; execute it instead");
    }
    // Only after preparing is it known which parameters go to columns without a character set.
    q.params.Build(p.untypedTextParams, q.conn ? q.conn->codePage.get() : nullptr);
    // Only a plain select runs read-only. A procedure or a statement that returns changed rows may
    // write.
    ITransaction* tra = q.RunningTransaction(p.type == isc_info_sql_stmt_select);
    // Counted in units of 8 bytes, rounded up: a message of 13 bytes needs (13 + 7) / 8 = 2 units.
    q.row.assign((p.outLength + 7) / 8, 0);
    try {
        fbx::Call([&](fbx::Status* st) {
            if (p.hasCursor) {
                q.cursor = p.statement->openCursor(st, tra, q.params.Metadata(), q.params.Data(), p.outMeta, 0);
                // These are set before the first fetch, so that if it fails, CloseCursor below
                // sees an active query and closes the cursor. Fetching one row ahead makes Eof
                // right as soon as Open returns.
                p.busy = true;
                q.active = true;
                q.cursorTra = tra;
                q.eof = q.cursor->fetchNext(st, q.row.data()) != IStatus::RESULT_OK;
            } else {
                // A procedure's single row of outputs.
                p.statement->execute(st, tra, q.params.Metadata(), q.params.Data(), p.outMeta, q.row.data());
                q.active = true;
                q.cursorTra = tra;
                q.eof = false;
            }
        });
    } catch (...) {
        // If the failure came before the query was active, CloseCursor does nothing and FinishAuto
        // rolls back the query's own transaction.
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
    fbx::Prepared& p = *q.prep;
    q.params.Build(p.untypedTextParams, q.conn ? q.conn->codePage.get() : nullptr);
    ITransaction* tra = q.RunningTransaction(false);
    q.executed = false;
    try {
        fbx::Call([&](fbx::Status* st) {
            // The result is opened and closed at once; its rows are not fetched.
            if (p.hasCursor) {
                IResultSet* rs = p.statement->openCursor(st, tra, q.params.Metadata(), q.params.Data(), p.outMeta, 0);
                fbx::QuietlyEnd(rs, [](fbx::Status* s, IResultSet* r) { r->close(s); });
            } else {
                // Outputs need somewhere to go even though they are dropped here.
                std::vector<std::uint64_t> out((p.outLength + 7) / 8, 0);
                p.statement->execute(st, tra, q.params.Metadata(), q.params.Data(), p.columns.empty() ? nullptr : p.outMeta,
                                     p.columns.empty() ? nullptr : out.data());
            }
        });
    } catch (...) {
        // Only a transaction of the statement's own is undone; an explicit one stays open for the
        // caller to decide.
        q.FinishAuto(false, true);
        throw;
    }
    q.executed = true;
    const bool ddl = p.type == isc_info_sql_stmt_ddl;
    // Remembered so that the end of the transaction invalidates once more.
    if (ddl && c.transaction) {
        c.ddlInTransaction = true;
    }
    if (ddl) {
        c.Invalidate();
    }
    // Not quiet: if this commit fails, the statement's work is lost and the caller must know.
    q.FinishAuto(true, false);
}

std::int64_t Query::RowsAffected()
{
    Impl& q = *impl_;
    if (!q.executed || !q.prep || !q.prep->statement) {
        throw DatabaseError("No statement was executed");
    }
    const unsigned char items[] = {isc_info_sql_records};
    unsigned char buffer[64] = {};
    fbx::Call([&](fbx::Status* st) { q.prep->statement->getInfo(st, sizeof items, items, sizeof buffer, buffer); });
    // isc_info_sql_records, length, then per kind: kind, length (2 bytes), count.
    std::int64_t rows = 0;
    if (buffer[0] != isc_info_sql_records) {
        throw DatabaseError("The server did not say how many rows changed");
    }
    // Skips the item's code and its two-byte length. Each entry then takes 3 bytes plus its count:
    // with four-byte counts p moves from 3 to 10 to 17.
    const unsigned char* p = buffer + 3;
    const unsigned char* end = buffer + sizeof buffer;
    while (p + 3 <= end && *p != isc_info_end) {
        const unsigned char kind = *p;
        const int length = static_cast<int>(LittleEndian(p + 1, 2));
        // An entry reaching past the buffer is cut off, so counting ends with what came before it.
        if (p + 3 + length > end) {
            break;
        }
        const std::int64_t count = LittleEndian(p + 3, length);
        // Select counts are passed over, since rows merely read are not changed.
        if (kind == isc_info_req_insert_count || kind == isc_info_req_update_count || kind == isc_info_req_delete_count) {
            rows += count;
        }
        p += 3 + length;
    }
    return rows;
}

void Query::Close() { impl_->CloseCursor(false); }

bool Query::Active() const { return impl_->active; }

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
    // Reaching the end does not close anything: the cursor and the query's own transaction stay
    // until Close, another run, a new text or the destructor.
    fbx::Call([&](fbx::Status* st) { q.eof = q.cursor->fetchNext(st, q.row.data()) != IStatus::RESULT_OK; });
}
