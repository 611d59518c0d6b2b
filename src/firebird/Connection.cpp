// The attachment and its explicit transaction.
//
// Transactions: outside StartTransaction every statement runs in a transaction of its own,
// committed as soon as the statement is done (a select: when its result is closed). Selects run
// read-only there, which Firebird commits without writing anything. Unless told otherwise a
// statement waits up to 30 s for what another transaction holds.
#include "ClientInternals.h"

using namespace Firebird;

namespace {

// Builders are disposed of, while the provider below is reference-counted and released; neither
// may be deleted, so each gets a deleter of its own.
struct XpbDeleter {
    void operator()(IXpbBuilder* b) const { b->dispose(); }
};
using XpbPtr = std::unique_ptr<IXpbBuilder, XpbDeleter>;

struct ProviderDeleter {
    void operator()(IProvider* p) const { p->release(); }
};
using ProviderPtr = std::unique_ptr<IProvider, ProviderDeleter>;

std::vector<unsigned char> MakeTransactionParameters(const TransactionOptions& options)
{
    return fbx::Call([&](fbx::Status* st) {
        XpbPtr tpb(fbx::Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(st, options.readOnly ? isc_tpb_read : isc_tpb_write);
        // Read committed with record versions: a reader gets the last committed version of a row
        // instead of stopping at another transaction's uncommitted change.
        tpb->insertTag(st, isc_tpb_read_committed);
        tpb->insertTag(st, isc_tpb_rec_version);
        // 30 gives a wait of at most 30 seconds; 0 or a negative number gives no wait at all.
        if (options.lockTimeoutSeconds > 0) {
            tpb->insertTag(st, isc_tpb_wait);
            tpb->insertInt(st, isc_tpb_lock_timeout, options.lockTimeoutSeconds);
        } else {
            tpb->insertTag(st, isc_tpb_nowait);
        }
        // The buffer belongs to the builder, which is disposed of when this lambda returns, so the
        // bytes are copied into the vector first.
        const unsigned char* data = tpb->getBuffer(st);
        return std::vector<unsigned char>(data, data + tpb->getBufferLength(st));
    });
}

ITransaction* StartWith(IAttachment* attachment, const std::vector<unsigned char>& tpb)
{
    return fbx::Call([&](fbx::Status* st) { return attachment->startTransaction(st, static_cast<unsigned>(tpb.size()), tpb.data()); });
}

} // namespace

ITransaction* fbx::BeginTransaction(IAttachment* attachment, const TransactionOptions& options)
{
    // The two that every statement uses are made once.
    static const std::vector<unsigned char> readWrite = MakeTransactionParameters({false, 30});
    static const std::vector<unsigned char> readOnly = MakeTransactionParameters({true, 30});
    // The ready-made buffers carry a literal 30, so the default in TransactionOptions must stay
    // equal to it. With a default of 10 this test would pass for 10 and hand out a 30-second
    // buffer. Other time-outs get a buffer built for the call.
    if (options.lockTimeoutSeconds == TransactionOptions{}.lockTimeoutSeconds)
        return StartWith(attachment, options.readOnly ? readOnly : readWrite);
    return StartWith(attachment, MakeTransactionParameters(options));
}

// Stamps the statement with the current generation, which Query's EnsurePrepared compares later to
// see whether it is stale. A failed prepare throws before the stamp and is not counted.
void Connection::Impl::Prepare(fbx::Prepared& p, ITransaction* tra)
{
    p.Prepare(attachment, tra);
    p.generation = generation;
    ++prepareCount;
}

// Raising the number also reaches statements that queries hold outside the cache: one stamped 4 no
// longer matches generation 5 and is prepared again before its next run.
void Connection::Impl::Invalidate()
{
    ++generation;
    cache.Invalidate();
}

// ExecSQL already invalidates right after the DDL statement. This second round catches statements
// prepared between that moment and the end of the transaction, whose view of the tables may have
// changed with it.
void Connection::Impl::EndOfDdlTransaction()
{
    if (ddlInTransaction) {
        ddlInTransaction = false;
        Invalidate();
    }
}

// Queries reading in a transaction of their own have another cursorTra and go on undisturbed.
void Connection::Impl::CloseCursorsOf(ITransaction* tra)
{
    for (Query::Impl* q : queries) {
        if (q->active && q->cursorTra == tra) {
            q->CloseCursor(true);
        }
    }
}

void Connection::Impl::Attach(bool create, int pageSize, bool forcedWrites, const std::string& defaultCharacterSet)
{
    if (database.empty()) {
        throw DatabaseError("No database is set");
    }
    fbx::Call([&](fbx::Status* st) {
        // The provider is needed only for the call and is released at the end of the lambda; the
        // attachment lives on. If the call fails, it throws before the assignment and attachment
        // stays null.
        ProviderPtr provider(fbx::Master()->getDispatcher());
        XpbPtr dpb(fbx::Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0));
        if (!user.empty()) {
            dpb->insertString(st, isc_dpb_user_name, user.c_str());
        }
        if (!password.empty()) {
            dpb->insertString(st, isc_dpb_password, password.c_str());
        }
        // ReadText counts on this: text with a character set arrives as UTF-8, and only NONE and
        // OCTETS columns still need the code page.
        dpb->insertString(st, isc_dpb_lc_ctype, "UTF8");
        if (create) {
            dpb->insertInt(st, isc_dpb_page_size, pageSize);
            dpb->insertInt(st, isc_dpb_sql_dialect, fbx::kDialect);
            dpb->insertString(st, isc_dpb_set_db_charset, defaultCharacterSet.c_str());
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
    // Close needs the queries still registered. Afterwards their link is cut, so a query that
    // outlives the connection gets a DatabaseError from Conn() and its destructor leaves the
    // vanished list alone.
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

const std::string& Connection::Database() const { return impl_->database; }

void Connection::SetCodePage(const std::string& name)
{
    if (name.empty()) {
        impl_->codePage.reset();
        return;
    }
    try {
        // The new object is built before the old one is replaced, so an unknown name leaves the
        // previous code page in force.
        impl_->codePage = std::make_unique<CodePageText>(name);
    } catch (const std::invalid_argument& error) {
        throw DatabaseError(error.what());
    }
}

const std::string& Connection::CodePage() const
{
    // Static, because a reference is returned and must outlive the call.
    static const std::string none;
    return impl_->codePage ? impl_->codePage->Name() : none;
}

void Connection::UseSettingsOf(const Connection& other)
{
    impl_->database = other.impl_->database;
    impl_->user = other.impl_->user;
    impl_->password = other.impl_->password;
    // Goes by name, so that this connection owns a code page object of its own; an empty name
    // clears it.
    SetCodePage(other.CodePage());
}

void Connection::Open()
{
    // An open attachment is kept as it is, so changed settings take effect only after a Close. The
    // page size and forced writes passed here are not used when attaching.
    if (!impl_->attachment) {
        impl_->Attach(false, 0, true);
    }
}

void Connection::CreateDatabase(int pageSize, bool forcedWrites, const std::string& defaultCharacterSet)
{
    Close();
    impl_->Attach(true, pageSize, forcedWrites, defaultCharacterSet);
}

// The order matters: cursors and statements go before the transaction, and everything before the
// attachment they live on. QuietlyEnd sets both pointers to null and skips null ones, so a second
// Close has no transaction or attachment left to end.
void Connection::Close()
{
    Impl& c = *impl_;
    for (Query::Impl* q : c.queries) {
        q->Detach();
    }
    c.cache.Clear();
    fbx::QuietlyEnd(c.transaction, [](fbx::Status* st, ITransaction* t) { t->rollback(st); });
    c.ddlInTransaction = false;
    fbx::QuietlyEnd(c.attachment, [](fbx::Status* st, IAttachment* a) { a->detach(st); });
}

bool Connection::Connected() const { return impl_->attachment != nullptr; }

void Connection::StartTransaction(bool readOnly)
{
    TransactionOptions options;
    options.readOnly = readOnly;
    StartTransaction(options);
}

void Connection::StartTransaction(const TransactionOptions& options)
{
    if (!impl_->attachment) {
        throw DatabaseError("Not connected to a database");
    }
    if (impl_->transaction) {
        throw DatabaseError("A transaction is already active");
    }
    impl_->transaction = fbx::BeginTransaction(impl_->attachment, options);
}

void Connection::Commit()
{
    Impl& c = *impl_;
    if (!c.transaction) {
        return;
    }
    // Cursors are closed while their transaction still exists, since the commit would end it under
    // them.
    c.CloseCursorsOf(c.transaction);
    // If the commit fails, the pointer is kept: the transaction still counts as open and the
    // caller can roll it back. After success Firebird has released the object itself, so the
    // pointer is only set to null.
    fbx::Call([&](fbx::Status* st) { c.transaction->commit(st); });
    c.transaction = nullptr;
    c.EndOfDdlTransaction();
}

void Connection::CommitRetaining()
{
    Impl& c = *impl_;
    if (c.transaction) {
        // The transaction goes on under the same pointer, so open cursors are left alone.
        fbx::Call([&](fbx::Status* st) { c.transaction->commitRetaining(st); });
        c.EndOfDdlTransaction();
    }
}

void Connection::Rollback()
{
    Impl& c = *impl_;
    if (!c.transaction) {
        return;
    }
    c.CloseCursorsOf(c.transaction);
    // Unlike a failed commit, a failed rollback gives the transaction up: the handle is released
    // and the connection leaves it, while the caller still gets the error.
    try {
        fbx::Call([&](fbx::Status* st) { c.transaction->rollback(st); });
    } catch (const DatabaseError&) {
        c.transaction->release();
        c.transaction = nullptr;
        throw;
    }
    c.transaction = nullptr;
    c.EndOfDdlTransaction();
}

bool Connection::InTransaction() const { return impl_->transaction != nullptr; }

std::vector<std::string> Connection::GetTableNames()
{
    Query q(*this);
    // A null system flag counts as 0, an ordinary table. Only views have a RDB$VIEW_BLR. The names
    // are stored padded with blanks, hence the trim.
    q.SetSQL("select trim(RDB$RELATION_NAME) from RDB$RELATIONS\r\n"
             " where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null\r\n"
             " order by RDB$RELATION_NAME");
    std::vector<std::string> names;
    for (q.Open(); !q.Eof(); q.Next()) {
        names.push_back(q.FieldText(0));
    }
    // Closed explicitly so that a failed commit of the query's own transaction is thrown here; the
    // destructor would swallow it.
    q.Close();
    return names;
}

std::uint64_t Connection::PrepareCount() const { return impl_->prepareCount; }
