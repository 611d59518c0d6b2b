// A statement text prepared once and described: its type and the layout of the rows it returns.
#include "ClientInternals.h"

#include "TextHelpers.h"

using namespace Firebird;

namespace fbx {

namespace {

constexpr std::size_t kCacheLimit = 64;

} // namespace

// Only splits the text into SQL and marker names; the server is not asked until Prepare. The
// parsers read the member, since the argument has been moved from, so text must be declared before
// parsed.
Prepared::Prepared(std::string statementText, bool withNamedMarkers)
    : text(std::move(statementText)), namedMarkers(withNamedMarkers),
      parsed(withNamedMarkers ? ParseMarkers(text) : ParseBlockMarkers(text))
{
}

void Prepared::Prepare(IAttachment* attachment, ITransaction* tra)
{
    // Lets the same object be prepared again after its generation has passed, without leaking the
    // old statement.
    Unprepare();
    Call([&](Status* st) {
        statement = attachment->prepare(st, tra, static_cast<unsigned>(parsed.sql.size()), parsed.sql.c_str(), kDialect,
                                        IStatement::PREPARE_PREFETCH_METADATA);
        type = statement->getType(st);
        hasCursor = (statement->getFlags(st) & IStatement::FLAG_HAS_CURSOR) != 0;
        IMessageMetadata* in = statement->getInputMetadata(st);
        const unsigned inCount = in->getCount(st);
        untypedTextParams.assign(inCount, false);
        try {
            for (unsigned i = 0; i < inCount; ++i) {
                // The lowest bit only says that the value may be null: 453 and 452 are both
                // SQL_TEXT.
                const unsigned inType = in->getType(st, i) & ~1u;
                untypedTextParams[i] = (inType == SQL_TEXT || inType == SQL_VARYING) && Untyped(in->getCharSet(st, i));
            }
        } catch (...) {
            in->release();
            throw;
        }
        in->release();
        // Query sizes its parameters by the marker names, so a different count on the server's
        // side would bind values to the wrong places.
        if (inCount != parsed.names.size()) {
            throw DatabaseError("The statement has " + std::to_string(inCount) + " parameters but " +
                                std::to_string(parsed.names.size()) + " named markers");
        }
        outMeta = statement->getOutputMetadata(st);
        outLength = outMeta->getMessageLength(st);
        const unsigned count = outMeta->getCount(st);
        columns.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            Column& c = columns[i];
            const char* alias = outMeta->getAlias(st, i);
            // A column without an alias goes by its field name.
            c.upperName = AsciiUpper(std::string(alias && *alias ? alias : outMeta->getField(st, i)));
            c.type = outMeta->getType(st, i) & ~1u;
            c.subType = outMeta->getSubType(st, i);
            c.scale = outMeta->getScale(st, i);
            c.length = outMeta->getLength(st, i);
            c.charSet = outMeta->getCharSet(st, i);
            c.offset = outMeta->getOffset(st, i);
            c.nullOffset = outMeta->getNullOffset(st, i);
        }
    });
}

// The text and its parsed form stay, so Prepare can follow at any time.
void Prepared::Unprepare()
{
    QuietlyEnd(statement, [](Status* st, IStatement* s) { s->free(st); });
    if (outMeta) {
        outMeta->release();
        outMeta = nullptr;
    }
    columns.clear();
    untypedTextParams.clear();
}

// A hit gives several queries the same object; the busy flag keeps two of them from reading
// through it at once.
std::shared_ptr<Prepared> StatementCache::Lookup(const std::string& text, bool namedMarkers)
{
    // The same text read with and without markers is two statements.
    const std::string key = (namedMarkers ? ":" : "=") + text;
    if (auto it = entries_.find(key); it != entries_.end()) {
        return it->second;
    }
    auto p = std::make_shared<Prepared>(text, namedMarkers);
    // A use count of 1 means that only the cache still holds the statement. If all 64 are held by
    // queries, nothing is dropped and the new one is returned without being cached; it then lives
    // as long as its query.
    if (entries_.size() >= kCacheLimit) {
        std::erase_if(entries_, [](const auto& entry) { return entry.second.use_count() == 1; });
    }
    if (entries_.size() < kCacheLimit) {
        entries_.emplace(key, p);
    }
    return p;
}

// A busy statement has a cursor open on it and must not go away. It is marked stale instead, and
// prepared again before its next run.
void StatementCache::Invalidate()
{
    std::erase_if(entries_, [](const auto& entry) { return !entry.second->busy; });
    for (auto& entry : entries_) {
        entry.second->generation = 0;
    }
}

} // namespace fbx
