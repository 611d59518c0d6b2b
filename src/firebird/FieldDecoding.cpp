/*
 * Turns one field of a fetched row into text or an integer. ReadText and ReadInt test the null
 * flag first, then switch on the column's SQL type and load the value from the row buffer at the
 * column's offset. ReadInt hands types it has no case for to ReadText and parses the result.
 * Nothing is kept between calls, and a blob is fetched from the server at that moment, so it needs
 * the view's attachment and transaction to be alive.
 */
#include "FieldDecoding.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DatabaseError.h"
#include "FirebirdStatus.h"

using namespace Firebird;

namespace fbx {

namespace {

constexpr int kTextBlob = 1; // blob sub_type text

// Copies the bytes instead of casting the pointer, which would break C++'s aliasing and alignment
// rules.
template <typename T>
T Load(const unsigned char* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

bool IsNull(const FieldView& f)
{
    // The null indicator is a two-byte number apart from the value; anything but 0 means NULL.
    return Load<short>(f.row + f.column.nullOffset) != 0;
}

const unsigned char* Data(const FieldView& f) { return f.row + f.column.offset; }

// The default stands for SQL_INT64; callers come here only with the three integer types.
std::int64_t LoadInteger(const FieldView& f)
{
    switch (f.column.type) {
    case SQL_SHORT: return Load<std::int16_t>(Data(f));
    case SQL_LONG: return Load<std::int32_t>(Data(f));
    default: return Load<std::int64_t>(Data(f));
    }
}

// Zero or a negative n gives 1. The largest power that fits is 10 to the 18th, so n must not
// exceed 18.
std::int64_t Power10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0) {
        p *= 10;
    }
    return p;
}

// The sign is handled apart from the digits, because -5 / 100 is 0 and would lose it. With scale
// -2, -1234 gives "-12.34", and -5 gives "-0.05".
std::string ScaledText(std::int64_t value, int scale)
{
    if (scale >= 0) {
        return std::to_string(value * Power10(scale));
    }
    const std::int64_t unit = Power10(-scale);
    const bool negative = value < 0;
    // Negated as an unsigned number, since the smallest 64-bit integer has no positive counterpart
    // in the signed type.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(unit));
    // Restores the leading zeros: with scale -2 a remainder of 5 becomes "05".
    fraction.insert(0, static_cast<std::size_t>(-scale) - fraction.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / static_cast<std::uint64_t>(unit)) + "." + fraction;
}

std::int64_t ScaledInt(std::int64_t value, int scale)
{
    if (scale >= 0) {
        return value * Power10(scale);
    }
    const std::int64_t unit = Power10(-scale);
    const std::int64_t whole = value / unit;
    // The remainder takes the sign of the value, hence the absolute value below. With scale -2,
    // 1249 leaves 49, and 98 is below 100, so the result is 12; -1250 leaves -50, and 100 reaches
    // 100, so it is -13.
    const std::int64_t rest = value % unit;
    // Half away from zero, as a person reading the number would round it.
    if (2 * (rest < 0 ? -rest : rest) >= unit) {
        return whole + (value < 0 ? -1 : 1);
    }
    return whole;
}

std::string DoubleText(double d)
{
    char buffer[32];
    // Writes the shortest text that reads back as the same double, whatever the locale. It adds no
    // terminating zero, so the end comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

std::string DateText(ISC_DATE date)
{
    unsigned y = 0, m = 0, d = 0;
    Util()->decodeDate(date, &y, &m, &d);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", y, m, d);
    return buffer;
}

std::string TimeText(ISC_TIME time)
{
    unsigned h = 0, m = 0, s = 0, fractions = 0;
    Util()->decodeTime(time, &h, &m, &s, &fractions);
    char buffer[24];
    // Fractions are ten-thousandths of a second, padded to four digits: 50 gives ".0050". A whole
    // second gets no fraction.
    if (fractions) {
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u.%04u", h, m, s, fractions);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", h, m, s);
    }
    return buffer;
}

std::int64_t DateNumber(ISC_DATE date)
{
    unsigned y = 0, m = 0, d = 0;
    Util()->decodeDate(date, &y, &m, &d);
    // The year moves up four digits and the month two: 2024-03-07 gives 20240307.
    return static_cast<std::int64_t>(y) * 10000 + m * 100 + d;
}

// The row holds only the blob's id. Without an attachment or transaction to read it through, the
// result is empty text, not an error.
std::string BlobText(const FieldView& f)
{
    if (!f.attachment || !f.transaction) {
        return std::string();
    }
    ISC_QUAD id = Load<ISC_QUAD>(Data(f));
    std::string text;
    Call([&](Status* st) {
        IBlob* blob = f.attachment->openBlob(st, f.transaction, &id, 0, nullptr);
        try {
            char buffer[16384];
            for (;;) {
                unsigned got = 0;
                const int result = blob->getSegment(st, sizeof buffer, buffer, &got);
                // RESULT_SEGMENT means the segment was larger than the buffer and the next call
                // goes on with it: 40000 bytes come as 16384, 16384 and 7232. Any other result
                // ends the loop.
                if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT) {
                    break;
                }
                text.append(buffer, got);
            }
        } catch (...) {
            blob->release();
            throw;
        }
        // The text is complete by now, so a failing close must not lose it.
        QuietlyEnd(blob, [](Status* s, IBlob* b) { b->close(s); });
    });
    return text;
}

// Blank text gives 0. Otherwise the whole trimmed text must be a number: "12" is read as an
// integer, "12.5" stops the first attempt at the point and is rounded to 13 by the second, "12a"
// throws.
std::int64_t TextToInt(const std::string& raw)
{
    const auto first = raw.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return 0;
    }
    const auto last = raw.find_last_not_of(" \t\r\n");
    const char* begin = raw.data() + first;
    const char* end = raw.data() + last + 1;
    std::int64_t value = 0;
    auto r = std::from_chars(begin, end, value);
    if (r.ec == std::errc() && r.ptr == end) {
        return value;
    }
    double d = 0;
    auto rd = std::from_chars(begin, end, d);
    if (rd.ec == std::errc() && rd.ptr == end && std::isfinite(d)) {
        return std::llround(d);
    }
    throw DatabaseError("'" + raw + "' is not an integer");
}

// Text of a column in no character set, in the code page the connection was told.
std::string InCodePage(const FieldView& f, std::string bytes)
{
    return f.codePage && Untyped(f.column.charSet) ? f.codePage->ToUtf8(bytes) : bytes;
}

} // namespace

std::string ReadText(const FieldView& f)
{
    if (IsNull(f)) {
        return std::string();
    }
    const Column& c = f.column;
    switch (c.type) {
    case SQL_TEXT: {
        const char* p = reinterpret_cast<const char*>(Data(f));
        std::size_t n = c.length;
        // CHAR values are padded with spaces up to the column's length. In OCTETS a trailing space
        // may be data, so it stays.
        if (c.charSet != kOctetsCharSet) {
            while (n > 0 && p[n - 1] == ' ') {
                --n;
            }
        }
        return InCodePage(f, std::string(p, n));
    }
    case SQL_VARYING: {
        // A VARCHAR starts with its length in two bytes; the text follows, and trailing spaces in
        // it are kept.
        const auto n = Load<std::uint16_t>(Data(f));
        return InCodePage(f, std::string(reinterpret_cast<const char*>(Data(f)) + 2, n));
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return c.scale == 0 ? std::to_string(LoadInteger(f)) : ScaledText(LoadInteger(f), c.scale);
    case SQL_FLOAT: return DoubleText(Load<float>(Data(f)));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return DoubleText(Load<double>(Data(f)));
    case SQL_TYPE_DATE: return DateText(Load<ISC_DATE>(Data(f)));
    case SQL_TYPE_TIME: return TimeText(Load<ISC_TIME>(Data(f)));
    case SQL_TIMESTAMP: {
        const auto ts = Load<ISC_TIMESTAMP>(Data(f));
        return DateText(ts.timestamp_date) + " " + TimeText(ts.timestamp_time);
    }
    case SQL_BOOLEAN: return Load<unsigned char>(Data(f)) ? "True" : "False";
    // Only text blobs go through the code page; other blobs give their bytes unchanged.
    case SQL_BLOB: return c.subType == kTextBlob ? InCodePage(f, BlobText(f)) : BlobText(f);
    default: throw DatabaseError("Column " + c.upperName + " has a type that cannot be read as text");
    }
}

std::int64_t ReadInt(const FieldView& f)
{
    if (IsNull(f)) {
        return 0;
    }
    const Column& c = f.column;
    switch (c.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return c.scale == 0 ? LoadInteger(f) : ScaledInt(LoadInteger(f), c.scale);
    case SQL_FLOAT: return std::llround(Load<float>(Data(f)));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return std::llround(Load<double>(Data(f)));
    case SQL_TYPE_DATE: return DateNumber(Load<ISC_DATE>(Data(f)));
    case SQL_TIMESTAMP: return DateNumber(Load<ISC_TIMESTAMP>(Data(f)).timestamp_date);
    case SQL_BOOLEAN: return Load<unsigned char>(Data(f)) ? 1 : 0;
    // Also takes types with no numeric reading: a time such as "12:30:00" is not a number and
    // throws.
    default: return TextToInt(ReadText(f));
    }
}

} // namespace fbx
