/*
 * Runs the loading queries, a set-based change of VAT codes and a digest of those codes directly
 * on Firebird's client interface. Each public function opens its own Attachment, starts
 * transactions on it and sends SQL either through the attachment or through a Statement, which
 * keeps the message buffers for parameters and rows. Statements borrow the attachment's status
 * object, so they have to be destroyed before it. Firebird's exceptions leave the public functions
 * as std::runtime_error.
 */
#include "Floors.h"

#include "FirebirdStatus.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

using namespace Firebird;

namespace {

using fbx::Master;
using Status = fbx::StatusHolder;

// Turns the status into plain text, so callers can catch a standard exception without knowing
// Firebird's types.
std::runtime_error Failure(const FbException& error) { return std::runtime_error(fbx::StatusText(error.getStatus())); }

// A prepared statement with its input and output messages laid out once.
class Statement {
public:
    // Keeps a reference to the status, not a copy, so st must outlive the statement. The
    // transaction is used here only to prepare; the running methods take one of their own.
    Statement(Status& st, IAttachment* att, ITransaction* tra, const char* sql) : st_(st)
    {
        // Length 0 means the SQL ends at its null character, and 3 is the SQL dialect. The flag
        // brings the metadata back with the prepare, for the two calls that follow.
        stmt_ = att->prepare(st_.ptr(), tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
        in_ = stmt_->getInputMetadata(st_.ptr());
        out_ = stmt_->getOutputMetadata(st_.ptr());
        // Both buffers follow the layout the server reports, and resize fills them with zeros, so
        // the null indicators start as "not null".
        inData_.resize(in_->getMessageLength(st_.ptr()));
        outData_.resize(out_->getMessageLength(st_.ptr()));
    }
    ~Statement()
    {
        in_->release();
        out_->release();
        try {
            // A successful free also gives up the interface. Only when it throws is the reference
            // still held, and then release drops it; the exception must not leave the destructor.
            stmt_->free(st_.ptr());
        } catch (const FbException&) {
            stmt_->release();
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are the columns' own types: integers, or text for the one date marker.
    void SetInt(unsigned index, int value)
    {
        // The lowest bit of a Firebird type code says only that the value may be NULL. Masking it
        // lets one comparison serve both forms, such as 496 and 497 for SQL_LONG.
        const unsigned type = in_->getType(st_.ptr(), index) & ~1u;
        unsigned char* field = inData_.data() + in_->getOffset(st_.ptr(), index);
        if (type == SQL_LONG) {
            std::memcpy(field, &value, sizeof value);
        } else if (type == SQL_INT64) {
            // The field is eight bytes wide, so the value is widened first; copying the four-byte
            // int would fill only half of it.
            const std::int64_t wide = value;
            std::memcpy(field, &wide, sizeof wide);
        } else {
            throw std::runtime_error("unexpected parameter type");
        }
        ClearNull(index);
    }
    // A null indicator is a two-byte integer beside the value, where 0 means that a value is
    // present. The input buffer lives as long as the statement, so what is set here holds for
    // later runs too.
    void ClearNull(unsigned index)
    {
        const short notNull = 0;
        std::memcpy(inData_.data() + in_->getNullOffset(st_.ptr(), index), &notNull, sizeof notNull);
    }

    // Fetches every row; returns how many. `onRow` sees the output message.
    template <typename OnRow>
    long FetchAll(ITransaction* tra, OnRow&& onRow)
    {
        // Passing out_ makes the rows arrive in the very layout outData_ was sized for.
        IResultSet* rs = stmt_->openCursor(st_.ptr(), tra, in_, inData_.data(), out_, 0);
        long rows = 0;
        try {
            // Each fetch overwrites outData_, so onRow has to copy whatever it wants to keep
            // beyond its own call.
            while (rs->fetchNext(st_.ptr(), outData_.data()) == IStatus::RESULT_OK) {
                ++rows;
                onRow(*this);
            }
            // A successful close also releases the result set. If it, a fetch or onRow throws, the
            // handler below releases the set instead, so it is given up once on either path.
            rs->close(st_.ptr());
        } catch (...) {
            rs->release();
            throw;
        }
        return rows;
    }
    // For queries whose rows are fetched for their cost alone and not looked at.
    long FetchAll(ITransaction* tra)
    {
        return FetchAll(tra, [](Statement&) {});
    }
    void Execute(ITransaction* tra) { stmt_->execute(st_.ptr(), tra, in_, inData_.data(), out_, outData_.data()); }

    // A VARCHAR output column as it came.
    std::string_view Text(unsigned column) const
    {
        // A VARCHAR is a two-byte length followed by that many bytes. The view points into
        // outData_, so it holds only until the next fetch. The null indicator is not looked at
        // here.
        const unsigned char* field = outData_.data() + out_->getOffset(st_.ptr(), column);
        unsigned short length = 0;
        std::memcpy(&length, field, sizeof length);
        return {reinterpret_cast<const char*>(field + sizeof length), length};
    }

    // An integer output column, 0 when NULL.
    int Int(unsigned column) const
    {
        short null = 0;
        // The indicator is read first because the value's own bytes mean nothing when the column
        // is NULL.
        std::memcpy(&null, outData_.data() + out_->getNullOffset(st_.ptr(), column), sizeof null);
        if (null)
            return 0;
        const unsigned char* field = outData_.data() + out_->getOffset(st_.ptr(), column);
        // The nullable bit is masked off as in SetInt. The width has to match the column, since
        // copying four bytes from a SMALLINT would take in bytes that belong to something else.
        switch (out_->getType(st_.ptr(), column) & ~1u) {
        case SQL_SHORT: {
            short value = 0;
            std::memcpy(&value, field, sizeof value);
            return value;
        }
        case SQL_LONG: {
            int value = 0;
            std::memcpy(&value, field, sizeof value);
            return value;
        }
        case SQL_INT64: {
            std::int64_t value = 0;
            std::memcpy(&value, field, sizeof value);
            return static_cast<int>(value);
        }
        default:
            throw std::runtime_error("unexpected column type");
        }
    }

private:
    Status& st_;
    IStatement* stmt_ = nullptr;
    IMessageMetadata* in_ = nullptr;
    IMessageMetadata* out_ = nullptr;
    std::vector<unsigned char> inData_;
    std::vector<unsigned char> outData_;
};

// One connection together with the status object that every call on it reports through. Statements
// made on it have to be gone before it is destroyed, because the destructor detaches.
class Attachment {
public:
    explicit Attachment(const std::string& database)
    {
        IXpbBuilder* dpb = fbx::Util()->getXpbBuilder(st_.ptr(), IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(st_.ptr(), isc_dpb_user_name, "sysdba");
        dpb->insertString(st_.ptr(), isc_dpb_password, "plovudint");
        // Text columns then arrive as UTF-8, and the lengths in the messages count bytes, not
        // characters.
        dpb->insertString(st_.ptr(), isc_dpb_lc_ctype, "UTF8");
        IProvider* provider = Master()->getDispatcher();
        try {
            // The provider and the parameter block have no owner that cleans up, so both the
            // failing and the normal path give them back by hand.
            att_ = provider->attachDatabase(st_.ptr(), database.c_str(), dpb->getBufferLength(st_.ptr()), dpb->getBuffer(st_.ptr()));
        } catch (...) {
            provider->release();
            dpb->dispose();
            throw;
        }
        provider->release();
        dpb->dispose();
    }
    ~Attachment()
    {
        try {
            // As with a statement's free, a successful detach gives up the interface, and release
            // is left for the failing case.
            att_->detach(st_.ptr());
        } catch (const FbException&) {
            att_->release();
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // The caller owns the transaction and has to end it. With read committed and record versions,
    // a reader gets the last committed version of a row that another transaction is changing; with
    // wait, a conflicting write waits for the other side to finish.
    ITransaction* Start(bool readOnly)
    {
        IXpbBuilder* tpb = fbx::Util()->getXpbBuilder(st_.ptr(), IXpbBuilder::TPB, nullptr, 0);
        tpb->insertTag(st_.ptr(), readOnly ? isc_tpb_read : isc_tpb_write);
        tpb->insertTag(st_.ptr(), isc_tpb_read_committed);
        tpb->insertTag(st_.ptr(), isc_tpb_rec_version);
        tpb->insertTag(st_.ptr(), isc_tpb_wait);
        ITransaction* tra = att_->startTransaction(st_.ptr(), tpb->getBufferLength(st_.ptr()), tpb->getBuffer(st_.ptr()));
        tpb->dispose();
        return tra;
    }
    // Runs one statement in a transaction of its own and commits before returning. Firebird
    // carries out schema changes at commit, so an altered trigger is in force for whatever starts
    // next.
    void Run(const char* sql)
    {
        ITransaction* tra = Start(false);
        att_->execute(st_.ptr(), tra, 0, sql, 3, nullptr, nullptr, nullptr, nullptr);
        tra->commit(st_.ptr());
    }

    Status st_;
    IAttachment* att_ = nullptr;
};

} // namespace

LoadFloorResult LoadFloor(const std::string& database, bool withL3, const std::string& productStatement)
{
    LoadFloorResult result;
    try {
        Attachment db(database);
        Status& st = db.st_;

        // Provisioning and the code ids: the program's statements, with the values written in
        // where that is simpler.
        ITransaction* tra = db.Start(false);
        // Stays 0 when no code is valid on the date, and the update below then runs with id 0.
        int codeId = 0;
        {
            // The marker is a date; the program passes text and so does this.
            IMetadataBuilder* b = Master()->getMetadataBuilder(st.ptr(), 1);
            // The parameter is described by hand as nullable text of 10 bytes, exactly the length
            // of "2021-10-01", and the server converts it to a date. The zero-filled message
            // already marks it as not null.
            b->setType(st.ptr(), 0, SQL_TEXT + 1);
            b->setLength(st.ptr(), 0, 10);
            IMessageMetadata* meta = b->getMetadata(st.ptr());
            b->release();
            std::vector<unsigned char> msg(meta->getMessageLength(st.ptr()));
            std::memcpy(msg.data() + meta->getOffset(st.ptr(), 0), "2021-10-01", 10);
            // No output layout is given, so the server picks one; it is read back from the result
            // set before the row buffer can be sized.
            IResultSet* rs = db.att_->openCursor(st.ptr(), tra, 0,
                                                 "select VAT_ID from TBL_VAT_CODES where VAT_TYPE = 5 and ? between VALID_FROM and VALID_TO",
                                                 3, meta, msg.data(), nullptr, nullptr, 0);
            IMessageMetadata* outMeta = rs->getMetadata(st.ptr());
            std::vector<unsigned char> row(outMeta->getMessageLength(st.ptr()));
            // Only the first row is taken. Four bytes are copied as they are, which relies on
            // VAT_ID being an INTEGER.
            if (rs->fetchNext(st.ptr(), row.data()) == IStatus::RESULT_OK)
                std::memcpy(&codeId, row.data() + outMeta->getOffset(st.ptr(), 0), sizeof codeId);
            rs->close(st.ptr());
            outMeta->release();
            meta->release();
        }
        {
            Statement refresh(st, db.att_, tra,
                              "update TBL_VAT_CODES set DESCRIPTION = '12.5% HOSPITALITY', RATE = 12.5, VALID_FROM = '2021-10-01',\r\n"
                              " VALID_TO = '2022-03-31', IS_ACTIVE = 'Y' where VAT_ID = ?");
            refresh.SetInt(0, codeId);
            refresh.Execute(tra);
        }
        // Makes the update permanent but keeps the same transaction open for the reads that
        // follow.
        tra->commitRetaining(st.ptr());
        int fivePercent = 0;
        {
            Statement tables(st, db.att_, tra, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS\r\n"
                                              " where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null\r\n"
                                              " order by RDB$RELATION_NAME");
            tables.FetchAll(tra);
            // The flag 'Y' sorts before 'N' in descending order, so an active code comes first if
            // there is one. The later rows are still fetched, because reading them is part of the
            // work being measured; only the first id is kept.
            Statement five(st, db.att_, tra, "select VAT_ID from TBL_VAT_CODES where VAT_TYPE = 3 order by IS_ACTIVE desc");
            bool first = true;
            five.FetchAll(tra, [&](Statement& s) {
                if (first)
                    fivePercent = s.Int(0);
                first = false;
            });
            Statement twelve(st, db.att_, tra, "select VAT_ID from TBL_VAT_CODES where VAT_TYPE = 5 order by IS_ACTIVE desc");
            twelve.FetchAll(tra);
        }
        // The statements above sit in blocks of their own so that they are freed before this
        // commit. The commit also gives up the interface, which leaves the pointer free for the
        // next transaction.
        tra->commit(st.ptr());

        // The department queries, the product table's columns and the product statement of all
        // nodes, in one read-only transaction.
        tra = db.Start(true);
        {
            // A row whose REPORT_GROUP is NULL is left out as well, because a comparison with NULL
            // is not true.
            Statement depts(st, db.att_, tra, "select * from TBL_DEPARTMENTS where VAT_ID = ? and IS_ACTIVE = 'Y' and REPORT_GROUP <> 1");
            depts.SetInt(0, fivePercent);
            depts.FetchAll(tra);
            // Without the third level the sub-department query is skipped too, and only the
            // department query runs.
            if (withL3) {
                Statement subs(st, db.att_, tra,
                               "select l2.DESCRIPTION as D2, l2.SUB_DEPT as DID2,\r\n"
                               "   l1.DESCRIPTION as D1, l1.DEPT_ID as DID1 from TBL_SUB_DEPARTMENTS l2\r\n"
                               "  join TBL_DEPARTMENTS l1 on l1.DEPT_ID = l2.DEPT_ID and l1.REPORT_GROUP <> 1\r\n"
                               " where l2.SALES_VID = ? and l2.IS_ACTIVE = 'Y'");
                subs.SetInt(0, fivePercent);
                subs.FetchAll(tra);
                Statement l3s(st, db.att_, tra,
                              "select l3.DESCRIPTION as D3, l3.L3DID as DID3,\r\n"
                              "   l2.DESCRIPTION as D2, l2.SUB_DEPT as DID2,\r\n"
                              "   l1.DESCRIPTION as D1, l1.DEPT_ID as DID1 from TBL_L3DEPARTMENTS l3\r\n"
                              "  join TBL_SUB_DEPARTMENTS l2 on l2.SUB_DEPT = l3.L2DID\r\n"
                              "  join TBL_DEPARTMENTS l1 on l1.DEPT_ID = l2.DEPT_ID and l1.REPORT_GROUP <> 1\r\n"
                              " where l3.SALES_VID = ? and l3.IS_ACTIVE = 'Y'");
                l3s.SetInt(0, fivePercent);
                l3s.FetchAll(tra);
            }
        }
        {
            // Columns that are not text have no character length or set, so coalesce turns those
            // NULLs into 0. The trim removes the padding of system names.
            Statement columns(st, db.att_, tra,
                              "select trim(rf.RDB$FIELD_NAME) as NAME, f.RDB$FIELD_TYPE as FIELD_TYPE,\r\n"
                              "   coalesce(f.RDB$FIELD_SCALE, 0) as FIELD_SCALE, coalesce(f.RDB$CHARACTER_LENGTH, 0) as CHARS,\r\n"
                              "   coalesce(f.RDB$CHARACTER_SET_ID, 0) as CHARSET\r\n"
                              "  from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE\r\n"
                              " where rf.RDB$RELATION_NAME = 'TBL_PRODUCTS' order by rf.RDB$FIELD_POSITION");
            columns.FetchAll(tra);
            Statement products(st, db.att_, tra, productStatement.c_str());
            products.FetchAll(tra, [&](Statement& s) {
                const std::string_view text = s.Text(0);
                // A text is a run of nodes, "#...;", and products, "...,length:text". In
                // "#7;12,5:Bread" the node ends at index 2, so the scan goes on at 3; the comma is
                // at 5 and the colon at 7, the length is 5, and the next position is 7 + 1 + 5 =
                // 13, the end. That counts one node and one product.
                for (std::size_t at = 0; at < text.size();) {
                    if (text[at] == '#') {
                        ++result.nodes;
                        at = text.find(';', at) + 1;
                        continue;
                    }
                    const std::size_t colon = text.find(':', at);
                    const std::size_t comma = text.find(',', at);
                    ++result.productRows;
                    // Jumping by the stated length, in bytes, means that a '#', ',' or ':' inside
                    // a product's text is not taken for a mark.
                    at = colon + 1 + std::stoul(std::string(text.substr(comma + 1, colon - comma - 1)));
                }
            });
        }
        tra->commit(st.ptr());
    } catch (const FbException& error) {
        throw Failure(error);
    }
    return result;
}

namespace {

// Which rows are tree nodes, as the loading queries find them: on the old code, active, under a
// department outside report group 1, ids within five digits; and every parent of such a row.
const char* const L3IsNode = "l.L3DID <= 99999 and l.SALES_VID = :o and l.IS_ACTIVE = 'Y' and exists (\r\n"
                             "  select 1 from TBL_SUB_DEPARTMENTS s join TBL_DEPARTMENTS d on d.DEPT_ID = s.DEPT_ID and d.REPORT_GROUP <> 1\r\n"
                             "   where s.SUB_DEPT = l.L2DID and s.SUB_DEPT <= 99999 and d.DEPT_ID <= 99999)";
// A sub-department also counts when its own code is a different one or it is inactive, as long as
// an active third-level row under it has the old code. The alias s must be the one used by the
// statement this is put into.
const char* const SubIsNode = "s.SUB_DEPT <= 99999 and exists (\r\n"
                              "  select 1 from TBL_DEPARTMENTS d where d.DEPT_ID = s.DEPT_ID and d.REPORT_GROUP <> 1 and d.DEPT_ID <= 99999)\r\n"
                              " and ((s.SALES_VID = :o and s.IS_ACTIVE = 'Y') or exists (\r\n"
                              "  select 1 from TBL_L3DEPARTMENTS l where l.L2DID = s.SUB_DEPT and l.SALES_VID = :o and l.IS_ACTIVE = 'Y'))";
// The same rule one level up: the department's own code, an active sub-department's or an active
// third-level row's is enough. Expects the alias d outside.
const char* const DeptIsNode = "d.DEPT_ID <= 99999 and d.REPORT_GROUP <> 1 and ((d.VAT_ID = :o and d.IS_ACTIVE = 'Y') or exists (\r\n"
                               "  select 1 from TBL_SUB_DEPARTMENTS s where s.DEPT_ID = d.DEPT_ID and ((s.SALES_VID = :o and s.IS_ACTIVE = 'Y') or exists (\r\n"
                               "   select 1 from TBL_L3DEPARTMENTS l where l.L2DID = s.SUB_DEPT and l.SALES_VID = :o and l.IS_ACTIVE = 'Y'))))";

// Writes the ids in place of the markers: with 5 and 9, "set X = :n where X = :o" becomes "set X =
// 9 where X = 5". The search resumes where the digits were put, and as digits contain no marker it
// comes to an end.
std::string WithCodes(std::string sql, int from, int to)
{
    for (auto [marker, value] : {std::pair{std::string(":o"), from}, std::pair{std::string(":n"), to}}) {
        for (auto at = sql.find(marker); at != std::string::npos; at = sql.find(marker, at))
            sql.replace(at, marker.size(), std::to_string(value));
    }
    return sql;
}

} // namespace

void SetBasedChangeover(const std::string& database, int fromVatId, int toVatId)
{
    // Products first: which of them move depends on the departments' codes before they change.
    const std::string products = std::string("update TBL_PRODUCTS p set VAT_ID = :n where p.VAT_ID = :o and (\r\n") +
                                 " exists (select 1 from TBL_DEPARTMENTS d where d.DEPT_ID = p.DEPT_ID and " + DeptIsNode +
                                 ")\r\n or exists (select 1 from TBL_SUB_DEPARTMENTS s where s.SUB_DEPT = p.SUB_DEPT and " +
                                 SubIsNode + ")\r\n or exists (select 1 from TBL_L3DEPARTMENTS l where l.L3DID = p.L3DID and " +
                                 L3IsNode + "))";
    // The parents found through their children are updated too, whatever code they had before.
    const std::string departments = std::string("update TBL_DEPARTMENTS d set VAT_ID = :n, PURCH_VAT = :n where ") + DeptIsNode;
    const std::string subs = std::string("update TBL_SUB_DEPARTMENTS s set SALES_VID = :n, PURCH_VID = :n where ") + SubIsNode;
    const std::string l3s = std::string("update TBL_L3DEPARTMENTS l set SALES_VID = :n, PURCH_VID = :n where ") + L3IsNode;
    try {
        Attachment db(database);
        Status& st = db.st_;
        // Committed on its own before the updates' transaction starts, so none of them fires the
        // trigger.
        db.Run("alter trigger TAU_DEPT inactive");
        ITransaction* tra = db.Start(false);
        try {
            // The order goes from the top down because each condition reads the codes of the
            // levels below. If the third level changed first, a department that counts only
            // through such a row would no longer be found.
            for (const std::string* sql : {&products, &departments, &subs, &l3s}) {
                const std::string text = WithCodes(*sql, fromVatId, toVatId);
                db.att_->execute(st.ptr(), tra, 0, text.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
            }
            tra->commit(st.ptr());
        } catch (...) {
            // Without a commit none of the four updates is kept.
            tra->release();
            throw;
        }
        db.Run("alter trigger TAU_DEPT active");
    } catch (const FbException& error) {
        throw Failure(error);
    }
}

std::string VatDigest(const std::string& database)
{
    std::uint64_t hash = 14695981039346656037ULL;
    // Feeds a value in as four bytes, lowest first, so 258 goes in as 2, 1, 0, 0. Each byte is
    // combined by exclusive or and then multiplied, the FNV-1a step, so the result depends on the
    // order of the values.
    auto mix = [&](int value) {
        for (int i = 0; i < 4; ++i)
            hash = (hash ^ static_cast<unsigned char>(value >> (8 * i))) * 1099511628211ULL;
    };
    try {
        Attachment db(database);
        Status& st = db.st_;
        ITransaction* tra = db.Start(true);
        // Sorting by id makes the digest independent of the order in which rows are stored. The
        // constant 0 gives products a third column, so one loop serves all four tables. Int turns
        // NULL into 0, so those two hash alike.
        for (const char* sql : {"select DEPT_ID, VAT_ID, PURCH_VAT from TBL_DEPARTMENTS order by DEPT_ID",
                                "select SUB_DEPT, SALES_VID, PURCH_VID from TBL_SUB_DEPARTMENTS order by SUB_DEPT",
                                "select L3DID, SALES_VID, PURCH_VID from TBL_L3DEPARTMENTS order by L3DID",
                                "select SID, VAT_ID, 0 from TBL_PRODUCTS order by SID"}) {
            Statement s(st, db.att_, tra, sql);
            s.FetchAll(tra, [&](Statement& row) {
                for (unsigned c = 0; c < 3; ++c)
                    mix(row.Int(c));
            });
            // Marks the end of a table, so that rows at the end of one and the start of the next
            // do not simply run together.
            mix(-1);
        }
        tra->commit(st.ptr());
        ITransaction* trigger = db.Start(true);
        // The trigger's state is part of the digest, so two databases with equal codes still
        // differ if one has the trigger switched off.
        Statement state(st, db.att_, trigger, "select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'TAU_DEPT'");
        state.FetchAll(trigger, [&](Statement& row) { mix(row.Int(0)); });
        trigger->commit(st.ptr());
    } catch (const FbException& error) {
        throw Failure(error);
    }
    // Room for 16 hexadecimal digits and the terminator; leading zeros keep each digest the same
    // length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}
