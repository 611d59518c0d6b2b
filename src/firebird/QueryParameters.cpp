// A query's parameters: set by position or by marker name, laid out in Firebird's input message.
#include "ClientInternals.h"

#include "TextHelpers.h"

#include <algorithm>
#include <cstring>

using namespace Firebird;

namespace fbx {

namespace {

// Firebird's null indicator: -1 marks the field as NULL, 0 says that it holds a value.
constexpr short kNull = -1;
constexpr std::size_t kMaxText = 32765;

// Room for a text parameter, rounded up so that similar texts share one input layout.
unsigned TextCapacity(std::size_t size)
{
    // Doubling from 32 gives 64 for 33 bytes; 20000 bytes reach 32768, which is then cut to 32765.
    // An empty text still gets 32. Longer texts also come out as 32765, so the caller has to
    // refuse them itself.
    unsigned capacity = 32;
    while (capacity < size && capacity < 32768) {
        capacity *= 2;
    }
    return std::min<unsigned>(capacity, kMaxText);
}

// Describes one message field per parameter and hands the caller a reference that it must release.
// The + 1 on each SQL type marks the field as nullable. Null falls into the default case, so a
// parameter that changes between NULL and an integer keeps the same layout.
IMessageMetadata* MakeMetadata(const std::vector<ParamShape>& shape)
{
    return Call([&](Status* st) {
        const auto n = static_cast<unsigned>(shape.size());
        IMetadataBuilder* builder = Master()->getMetadataBuilder(st, n);
        try {
            for (unsigned i = 0; i < n; ++i) {
                switch (shape[i].kind) {
                case ParamKind::Text:
                    builder->setType(st, i, SQL_VARYING + 1);
                    builder->setLength(st, i, shape[i].capacity);
                    builder->setCharSet(st, i, shape[i].charSet);
                    break;
                case ParamKind::Float:
                    builder->setType(st, i, SQL_DOUBLE + 1);
                    builder->setLength(st, i, sizeof(double));
                    break;
                default:
                    builder->setType(st, i, SQL_INT64 + 1);
                    builder->setLength(st, i, sizeof(std::int64_t));
                    builder->setScale(st, i, 0);
                    break;
                }
            }
            IMessageMetadata* meta = builder->getMetadata(st);
            // The builder is reference counted and is released on both ways out; the metadata it
            // produced lives on without it.
            builder->release();
            return meta;
        } catch (...) {
            builder->release();
            throw;
        }
    });
}

} // namespace

ParameterMessage::~ParameterMessage()
{
    if (meta_) {
        meta_->release();
    }
}

Param& ParameterMessage::At(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size()) {
        throw DatabaseError("Parameter index " + std::to_string(index) + " out of range");
    }
    return params_[static_cast<std::size_t>(index)];
}

// Works in two passes: the first encodes texts and works out each field's shape, the second writes
// the values into the buffer. In between, metadata and buffer are rebuilt only when a shape
// changed: "abc" followed by "abcdef" keeps the 32-byte field, a 40-byte text does not.
void ParameterMessage::Build(const std::vector<bool>& untypedTextParams, const CodePageText* codePage)
{
    const std::size_t n = params_.size();
    if (n == 0) {
        return;
    }
    std::vector<ParamShape> shape(n);
    encoded_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Param& p = params_[i];
        unsigned charSet = kUtf8CharSet;
        const std::string* text = &p.s;
        // A position beyond the end of the flags counts as not flagged, and its text goes out as
        // UTF-8.
        if (p.kind == ParamKind::Text && codePage && i < untypedTextParams.size() && untypedTextParams[i]) {
            try {
                encoded_[i] = codePage->FromUtf8(p.s);
            } catch (const std::range_error& error) {
                throw DatabaseError(error.what());
            }
            text = &encoded_[i];
            charSet = kNoneCharSet;
        }
        // Measured after encoding, because the limit applies to the bytes sent. It also keeps the
        // size within the 16-bit length written below.
        if (text->size() > kMaxText) {
            throw DatabaseError("A text parameter is longer than 32765 bytes");
        }
        shape[i] = {p.kind, p.kind == ParamKind::Text ? TextCapacity(text->size()) : 0u,
                    p.kind == ParamKind::Text ? charSet : 0u};
    }
    if (!meta_ || shape != shape_) {
        if (meta_) {
            meta_->release();
            // Cleared before the new metadata is made: if that throws, the destructor must not
            // release the old one a second time, and the next Build has to start afresh.
            meta_ = nullptr;
        }
        meta_ = MakeMetadata(shape);
        // The length in bytes is rounded up to units of eight: 41 bytes take 6.
        buffer_.assign((Call([&](Status* st) { return meta_->getMessageLength(st); }) + 7) / 8, 0);
        shape_ = std::move(shape);
    }
    unsigned char* base = reinterpret_cast<unsigned char*>(buffer_.data());
    Call([&](Status* st) {
        for (unsigned i = 0; i < n; ++i) {
            const Param& p = params_[i];
            unsigned char* field = base + meta_->getOffset(st, i);
            const short nullFlag = p.kind == ParamKind::Null ? kNull : 0;
            // Copied with memcpy, as are the values, so the write does not depend on how the
            // offset is aligned.
            std::memcpy(base + meta_->getNullOffset(st, i), &nullFlag, sizeof nullFlag);
            switch (p.kind) {
            case ParamKind::Text: {
                // The character set recorded in the first pass tells which form of the text was
                // measured, so the bytes copied fit the field's capacity.
                const std::string& text = shape_[i].charSet == kNoneCharSet ? encoded_[i] : p.s;
                const auto len = static_cast<std::uint16_t>(text.size());
                // A varying field is a two-byte length followed directly by the bytes, with no
                // terminator.
                std::memcpy(field, &len, sizeof len);
                std::memcpy(field + sizeof len, text.data(), text.size());
                break;
            }
            case ParamKind::Float: std::memcpy(field, &p.d, sizeof p.d); break;
            case ParamKind::Int: std::memcpy(field, &p.i, sizeof p.i); break;
            case ParamKind::Null: break;
            }
        }
    });
}

} // namespace fbx

// Every position at which the marker `name` stands.
std::vector<int> Query::Impl::Positions(const std::string& name) const
{
    std::vector<int> found;
    // Without a prepared statement there are no names to search, so the call ends in the "not
    // found" error.
    if (prep) {
        const auto& names = prep->parsed.names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // ":ID" and ":id" in one statement both match "id", giving positions 0 and 1 if they
            // come first. A block's "?" parameters can be found the same way, as "?1", "?2".
            if (SameTextAsciiNoCase(names[i], name)) {
                found.push_back(static_cast<int>(i));
            }
        }
    }
    if (found.empty()) {
        throw DatabaseError("Parameter '" + name + "' not found");
    }
    return found;
}

int Query::ParamCount() const { return static_cast<int>(impl_->params.Count()); }

void Query::SetParamInt(int index, std::int64_t value)
{
    // The kind decides which value member Build and the getters read, so it has to change together
    // with the value.
    fbx::Param& p = impl_->params.At(index);
    p.kind = fbx::ParamKind::Int;
    p.i = value;
}

void Query::SetParamInt(const std::string& name, std::int64_t value)
{
    // An unknown name throws in Positions before any parameter has been touched.
    for (int i : impl_->Positions(name)) {
        SetParamInt(i, value);
    }
}

void Query::SetParamText(int index, const std::string& value)
{
    fbx::Param& p = impl_->params.At(index);
    p.kind = fbx::ParamKind::Text;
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
    fbx::Param& p = impl_->params.At(index);
    p.kind = fbx::ParamKind::Float;
    p.d = value;
}

void Query::SetParamFloat(const std::string& name, double value)
{
    for (int i : impl_->Positions(name)) {
        SetParamFloat(i, value);
    }
}

std::string Query::ParamName(int index) const
{
    const Impl& q = *impl_;
    // Checked against the parsed marker names, not the parameter values, so it needs a prepared
    // statement. In a block, index 0 reads as "?1".
    if (!q.prep || index < 0 || static_cast<std::size_t>(index) >= q.prep->parsed.names.size()) {
        throw DatabaseError("Parameter index " + std::to_string(index) + " out of range");
    }
    return q.prep->parsed.names[static_cast<std::size_t>(index)];
}

std::int64_t Query::ParamInt(int index) const
{
    // A bad index throws; only a parameter of another kind reads as 0.
    const fbx::Param& p = impl_->params.At(index);
    return p.kind == fbx::ParamKind::Int ? p.i : 0;
}

std::string Query::ParamText(int index) const
{
    const fbx::Param& p = impl_->params.At(index);
    return p.kind == fbx::ParamKind::Text ? p.s : std::string();
}
