// Reading the current row of a query: columns by position or by name, converted on demand.
#include "ClientInternals.h"

#include "TextHelpers.h"

// The pointer leads into the prepared statement's own column list, so it must not outlive that
// statement.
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
            // The first match wins: where two columns share a name, the later one can be reached
            // only by position.
            if (SameTextAsciiNoCase(c.upperName, name)) {
                return &c;
            }
        }
    }
    throw DatabaseError("Field '" + name + "' not found");
}

fbx::FieldView Query::Impl::View(const fbx::Column& column) const
{
    fbx::FieldView v{column, RowData(), nullptr, nullptr, conn ? conn->codePage.get() : nullptr};
    // Attachment and transaction are filled in together or both stay null, so a reader never sees
    // one without the other.
    if (conn && conn->attachment && cursorTra) {
        v.attachment = conn->attachment;
        v.transaction = cursorTra;
    }
    return v;
}

std::int64_t Query::FieldInt(int column) const
{
    // A closed query answers 0 before the column is looked up. On an open one the lookup comes
    // before the row check, so a wrong column throws even when no row is left. The other field
    // readers keep the same order.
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

std::string Query::FieldBytes(int column) const
{
    if (!impl_->active) {
        return std::string();
    }
    const fbx::Column* c = impl_->ColumnAt(column);
    if (!impl_->HasRow()) {
        return std::string();
    }
    fbx::FieldView v = impl_->View(*c);
    // Without a code page in the view the reader has nothing to convert with; this is the one
    // difference from FieldText.
    v.codePage = nullptr;
    return fbx::ReadText(v);
}

std::string Query::TextFromCodePage(std::string_view bytes) const
{
    const CodePageText* codePage = impl_->conn ? impl_->conn->codePage.get() : nullptr;
    return codePage ? codePage->ToUtf8(bytes) : std::string(bytes);
}

// Depends on the prepared statement, not on an open result.
int Query::FieldCount() const { return impl_->prep ? static_cast<int>(impl_->prep->columns.size()) : 0; }
