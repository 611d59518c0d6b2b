// The products of the tree's nodes: the reference, one query per node, and the same queries run
// inside the database by one statement.
//
// The order of products with equal descriptions. "order by DESCRIPTION" leaves ties to the engine,
// and Firebird 3 breaks them with whatever else its sort records hold: it sorts each 128 KB of rows
// comparing the whole record (the key, then every column the statement reads, then the row's
// record number) and merges such runs on the key alone. So the order of ties depends on the columns
// a statement reads and on how many rows one node's query sorts, and no single sort of all products
// repeats it. The statement of all nodes therefore runs each node's own "select *" inside the
// database, on the same rows arriving in the same order, and the engine sorts them exactly as it
// sorts the reference's.
#include "ProductLoading.h"

#include "DepartmentKey.h"
#include "DepartmentLevels.h"
#include "Log.h"
#include "TextHelpers.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace {

// A node's products, as the reference reads them.
std::string ProductQuery(int levelNumber)
{
    const RowLevel& products = LevelAt(ProductLevel);
    return std::string("select * from ") + products.table + " where " + LevelAt(levelNumber - 1).productColumn +
           " = :DID and " + products.salesColumn + " = :VID\r\norder by DESCRIPTION";
}

void LoadNodeProducts(Query& q1, const ProductNode& node, int fivePercentId, SelectionStore& store)
{
    q1.Close();
    q1.SetSQL(ProductQuery(node.levelNumber));
    q1.SetParamInt(0, node.id);
    q1.SetParamInt(1, fivePercentId);
    std::string ident;
    for (q1.Open(); !q1.Eof(); q1.Next()) {
        ident = IntToText(q1.FieldInt("SID"));
        ident += '_';
        ident += q1.FieldText("DESCRIPTION");
        store.WriteString(node.section, ident, "N");
    }
    q1.Close();
}

// --- the statement of all nodes ---------------------------------------------------------------

// Firebird's numbers for the column types and character sets that matter here.
constexpr int SmallintType = 7, IntegerType = 8, BigintType = 16, CharType = 14, VarcharType = 37;
constexpr int NoCharacterSet = 0, OctetsCharacterSet = 1;

// The statement's rows are texts of up to 29,000 bytes: a round trip brings ten of them. PSQL
// copies a text whenever it appends to it, so pieces gather in a short text first and only those
// go into the long one. The texts are in no character set: appending and measuring them then
// costs no decoding of UTF-8 (the descriptions in them are UTF-8 all the same). The sizes two texts
// are declared with may add up to 32,765 bytes at most, or appending one to the other fails.
constexpr int RowBytes = 29000;
constexpr int ShortBytes = 1000;
constexpr int PieceOverhead = 30;      // SID, length and separators around a description
constexpr int LongestDescription = 2000; // in bytes of UTF-8; longer ones are read node by node

// TBL_PRODUCTS as "select *" gives it, and whether the statement can give SID and DESCRIPTION
// exactly as the reference reads them (an integer; a text in a real character set).
struct ProductColumns {
    std::vector<std::string> names;
    int sid = -1; // positions in `names`
    int description = -1;
    bool descriptionIsChar = false; // the reference drops CHAR padding
    int descriptionChars = 0;

    bool Usable() const { return sid >= 0 && description >= 0; }
};

ProductColumns ReadProductColumns(Query& q1)
{
    q1.Close();
    q1.SetSQL("select trim(rf.RDB$FIELD_NAME) as NAME, f.RDB$FIELD_TYPE as FIELD_TYPE,\r\n"
              "   coalesce(f.RDB$FIELD_SCALE, 0) as FIELD_SCALE, coalesce(f.RDB$CHARACTER_LENGTH, 0) as CHARS,\r\n"
              "   coalesce(f.RDB$CHARACTER_SET_ID, 0) as CHARSET\r\n"
              "  from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE\r\n"
              " where rf.RDB$RELATION_NAME = 'TBL_PRODUCTS' order by rf.RDB$FIELD_POSITION");
    ProductColumns columns;
    bool sidSeen = false, descriptionSeen = false;
    for (q1.Open(); !q1.Eof(); q1.Next()) {
        const std::string name = q1.FieldText("NAME");
        const auto type = q1.FieldInt("FIELD_TYPE");
        const auto position = static_cast<int>(columns.names.size());
        // Like the reference's field lookup: the first column of the name, in any case.
        if (!sidSeen && SameTextAsciiNoCase(name, "SID")) {
            sidSeen = true;
            if ((type == SmallintType || type == IntegerType || type == BigintType) && q1.FieldInt("FIELD_SCALE") == 0)
                columns.sid = position;
        } else if (!descriptionSeen && SameTextAsciiNoCase(name, "DESCRIPTION")) {
            descriptionSeen = true;
            const auto chars = q1.FieldInt("CHARS");
            const auto charset = q1.FieldInt("CHARSET");
            if ((type == CharType || type == VarcharType) && charset != NoCharacterSet && charset != OctetsCharacterSet &&
                chars > 0 && chars * 4 <= LongestDescription) {
                columns.description = position;
                columns.descriptionIsChar = type == CharType;
                columns.descriptionChars = static_cast<int>(chars);
            }
        }
        columns.names.push_back(name);
    }
    q1.Close();
    return columns;
}

std::string Quoted(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// PSQL that adds a piece to the short text; a full short text goes into the row's text, and a full
// row goes out. A piece never spans two rows.
std::string Append(const std::string& piece)
{
    return "      SHORT_TEXT = SHORT_TEXT || " + piece + ";\r\n"
           "      if (octet_length(SHORT_TEXT) > " + IntToText(ShortBytes) + ") then\r\n"
           "      begin\r\n"
           "        CHUNK = CHUNK || SHORT_TEXT;\r\n"
           "        SHORT_TEXT = '';\r\n"
           "        if (octet_length(CHUNK) > " + IntToText(RowBytes - ShortBytes - LongestDescription - PieceOverhead) + ") then\r\n"
           "        begin\r\n"
           "          suspend;\r\n"
           "          CHUNK = '';\r\n"
           "        end\r\n"
           "      end\r\n";
}

std::string NodeIds(const char* statement, const char* idColumn)
{
    return std::string("select ") + idColumn + " from (" + statement + ") where " + idColumn +
           " <= " + IntToText(MaxDepartmentId);
}

// Every node of a level, each once, and that node's products in the reference's order. The ids
// come from the same department statements as the tree's, so every node of the tree is among them
// (a few more may be, which the reader passes over).
//
// "VAT_ID + 0" keeps an index on the VAT code out of the plan: where a site has one, the engine
// combines it with the department index for every node, at great cost. The rows and the order in
// which they reach the sort stay the same: combined indexes, like a single one, give rows in record
// number order.
std::string NodeLoop(int levelNumber, const std::string& nodeIds, const char* levelColumn, const std::string& into,
                     const std::string& description)
{
    const std::string level = IntToText(levelNumber);
    return "  for " + nodeIds + "\r\n"
           "      into :NODE_ID do\r\n"
           "  begin\r\n" +
           Append("'#" + level + ",' || NODE_ID || ';'") +
           "    for select * from TBL_PRODUCTS where " + levelColumn + " = :NODE_ID and VAT_ID + 0 = :VID\r\n"
           "        order by DESCRIPTION\r\n"
           "        into " + into + " do\r\n"
           "    begin\r\n" +
           Append("coalesce(PRODUCT_SID, 0) || ',' || coalesce(octet_length(" + description + "), 0) || ':' || coalesce(" +
                  description + ", '')") +
           "    end\r\n"
           "  end\r\n";
}

// One statement for all nodes (see AllNodesProductStatement for what it returns).
std::string AllNodesStatement(const ProductColumns& columns, int fivePercentId, bool withL3)
{
    const std::string octets = " character set OCTETS";
    std::string declarations = "  declare VID integer = " + IntToText(fivePercentId) + ";\r\n"
                               "  declare NODE_ID integer;\r\n"
                               "  declare PRODUCT_SID type of column TBL_PRODUCTS." + Quoted(columns.names[columns.sid]) + ";\r\n"
                               "  declare DESCRIPTION_TEXT varchar(" + IntToText(columns.descriptionChars) + ") character set UTF8;\r\n"
                               "  declare SHORT_TEXT varchar(" + IntToText(ShortBytes + LongestDescription + PieceOverhead) + ")" + octets + " = '';\r\n";
    std::string into;
    for (std::size_t i = 0; i < columns.names.size(); ++i) {
        const auto position = static_cast<int>(i);
        std::string variable;
        if (position == columns.sid) {
            variable = "PRODUCT_SID";
        } else if (position == columns.description) {
            variable = "DESCRIPTION_TEXT";
        } else {
            variable = "C" + IntToText(position);
            declarations += "  declare " + variable + " type of column TBL_PRODUCTS." + Quoted(columns.names[i]) + ";\r\n";
        }
        into += (i ? ", :" : ":") + variable;
    }
    const std::string description = columns.descriptionIsChar ? "trim(trailing from DESCRIPTION_TEXT)" : "DESCRIPTION_TEXT";

    const RowLevel& l1 = LevelAt(0);
    const RowLevel& l2 = LevelAt(1);
    const RowLevel& l3 = LevelAt(2);
    std::string departments = NodeIds(l1.onCodeQuery, l1.idColumn);
    std::string body = "  CHUNK = '';\r\n";
    if (withL3) {
        departments += "\r\n      union " + NodeIds(l2.onCodeQuery, "DID1") + "\r\n      union " + NodeIds(l3.onCodeQuery, "DID1");
        body += NodeLoop(1, departments, l1.productColumn, into, description);
        body += NodeLoop(2, NodeIds(l2.onCodeQuery, "DID2") + "\r\n      union " + NodeIds(l3.onCodeQuery, "DID2"),
                         l2.productColumn, into, description);
        body += NodeLoop(3, NodeIds(l3.onCodeQuery, "DID3"), l3.productColumn, into, description);
    } else {
        body += NodeLoop(1, departments, l1.productColumn, into, description);
    }
    return "execute block returns (CHUNK varchar(" + IntToText(RowBytes) + ")" + octets + ")\r\nas\r\n" + declarations +
           "begin\r\n" + body +
           "  CHUNK = CHUNK || SHORT_TEXT;\r\n"
           "  if (octet_length(CHUNK) > 0) then\r\n"
           "    suspend;\r\n"
           "end";
}

// The statement's rows, read into entries per node, then written to the store in the nodes' order.
class PackedProducts {
public:
    explicit PackedProducts(const std::vector<ProductNode>& nodes) : nodes_(nodes), visited_(nodes.size(), false)
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            index_.emplace(Key(nodes[i].levelNumber, nodes[i].id), static_cast<std::uint32_t>(i));
    }

    void Read(std::string_view text)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            if (text[at] == '#') {
                ++at;
                const std::int64_t level = Number(text, at, ',');
                const std::int64_t id = Number(text, at, ';');
                const auto found = index_.find(Key(level, id));
                current_ = found == index_.end() ? Elsewhere : found->second;
                if (current_ != Elsewhere)
                    visited_[current_] = true;
                continue;
            }
            const std::int64_t sid = Number(text, at, ',');
            const auto bytes = static_cast<std::size_t>(Number(text, at, ':'));
            if (current_ == NoNodeYet || bytes > text.size() - at)
                throw DatabaseError("The products the database sent for the tree could not be read");
            if (current_ != Elsewhere) {
                entries_.push_back({current_, static_cast<std::uint32_t>(idents_.size())});
                idents_ += IntToText(sid);
                idents_ += '_';
                idents_.append(text.substr(at, bytes));
            }
            at += bytes;
        }
    }

    // Every node's entries in the order they came; a node the statement did not reach (a department
    // changed since the tree's statements read it) is read on its own.
    void WriteTo(SelectionStore& store, Query& q1, int fivePercentId) const
    {
        // Entries arrive node after node; a stable counting sort puts them in the nodes' order.
        std::vector<std::uint32_t> first(nodes_.size() + 1, 0);
        for (const Entry& e : entries_)
            ++first[e.node + 1];
        for (std::size_t i = 1; i < first.size(); ++i)
            first[i] += first[i - 1];
        std::vector<std::uint32_t> order(entries_.size());
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (std::uint32_t e = 0; e < entries_.size(); ++e)
            order[next[entries_[e].node]++] = e;

        std::string ident;
        for (std::size_t node = 0; node < nodes_.size(); ++node) {
            if (!visited_[node]) {
                LoadNodeProducts(q1, nodes_[node], fivePercentId, store);
                continue;
            }
            for (std::uint32_t k = first[node]; k < first[node + 1]; ++k) {
                const std::uint32_t e = order[k];
                const std::size_t end = e + 1 < entries_.size() ? entries_[e + 1].begin : idents_.size();
                ident.assign(idents_, entries_[e].begin, end - entries_[e].begin);
                store.WriteString(nodes_[node].section, ident, "N");
            }
        }
    }

private:
    static constexpr std::uint32_t NoNodeYet = UINT32_MAX;
    static constexpr std::uint32_t Elsewhere = UINT32_MAX - 1; // a node the tree does not have

    struct Entry {
        std::uint32_t node;
        std::uint32_t begin; // in idents_; it ends where the next entry begins
    };

    static std::int64_t Key(std::int64_t level, std::int64_t id) { return level << 32 | (id & 0xffffffff); }

    static std::int64_t Number(std::string_view text, std::size_t& at, char terminator)
    {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        if (error != std::errc() || end == text.data() + text.size() || *end != terminator)
            throw DatabaseError("The products the database sent for the tree could not be read");
        at = static_cast<std::size_t>(end - text.data()) + 1;
        return value;
    }

    const std::vector<ProductNode>& nodes_;
    std::unordered_map<std::int64_t, std::uint32_t> index_;
    std::vector<bool> visited_;
    std::uint32_t current_ = NoNodeYet;
    std::vector<Entry> entries_;
    std::string idents_;
};

} // namespace

void LoadProductsNodeByNode(Query& q1, const std::vector<ProductNode>& nodes, int fivePercentId, SelectionStore& store)
{
    for (const ProductNode& node : nodes)
        LoadNodeProducts(q1, node, fivePercentId, store);
}

std::string AllNodesProductStatement(Query& q1, int fivePercentId, bool withL3)
{
    const ProductColumns columns = ReadProductColumns(q1);
    return columns.Usable() ? AllNodesStatement(columns, fivePercentId, withL3) : std::string();
}

bool LoadProductsInBulk(Query& q1, const std::vector<ProductNode>& nodes, int fivePercentId, bool withL3,
                        SelectionStore& store)
{
    const std::string statement = AllNodesProductStatement(q1, fivePercentId, withL3);
    if (statement.empty()) {
        debugLog("Products are read node by node: TBL_PRODUCTS.SID is not an integer or DESCRIPTION not a text "
                 "the statement of all nodes can pass on as it is",
                 0, "");
        LoadProductsNodeByNode(q1, nodes, fivePercentId, store);
        return false;
    }
    PackedProducts packed(nodes);
    try {
        q1.Close();
        q1.SetBlockSQL(statement);
        for (q1.Open(); !q1.Eof(); q1.Next())
            packed.Read(q1.FieldText(0));
        q1.Close();
    } catch (const DatabaseError& error) {
        // The reference needs nothing of the statement: a site where it fails still loads.
        debugLog(std::string("Products are read node by node: the statement of all nodes failed: ") + error.what(), 0, "");
        q1.Close();
        LoadProductsNodeByNode(q1, nodes, fivePercentId, store);
        return false;
    }
    packed.WriteTo(store, q1, fivePercentId);
    return true;
}
