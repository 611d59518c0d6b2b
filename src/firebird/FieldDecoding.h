#pragma once
// Reading one field of a fetched row straight from Firebird's message buffer, converted on demand.
#include <firebird/Interface.h>

#include <cstdint>
#include <string>

#include "CodePageText.h"

namespace fbx {

// Where a column sits in the row message and what it holds.
struct Column {
    std::string upperName;
    unsigned type = 0; // SQL_* without the nullable bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

struct FieldView {
    const Column& column;
    const unsigned char* row;
    Firebird::IAttachment* attachment; // for blobs; may be null
    Firebird::ITransaction* transaction;
    // Texts in no character set (NONE, OCTETS) are read in it; null: they come as stored.
    const CodePageText* codePage = nullptr;
};


// NULL gives 0. Scaled numbers and floats are rounded, dates give YYYYMMDD, text must hold a number.
std::int64_t ReadInt(const FieldView& field);
// NULL gives "". Text comes as UTF-8 (CHAR padding removed), dates as "YYYY-MM-DD".
std::string ReadText(const FieldView& field);

// Character sets that hold bytes without saying what they stand for.
constexpr unsigned kNoneCharSet = 0;
constexpr unsigned kOctetsCharSet = 1;
inline bool Untyped(unsigned charSet) { return charSet == kNoneCharSet || charSet == kOctetsCharSet; }

} // namespace fbx
