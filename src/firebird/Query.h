#pragma once
// A statement on a connection (`q1`): text with ":NAME" markers, parameters, and the rows it returns.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Connection.h"

class Query {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // New text closes any open result. ":NAME" markers are parameters numbered from 0 in order of
    // appearance (not inside quoted literals or comments). Prepared statements are reused where
    // the same text comes again.
    void SetSQL(const std::string& text);
    // Text that goes to Firebird as it is, for an "execute block" whose body names its own
    // variables ":NAME": its parameters are the "?" of its header, set by position from 0.
    void SetBlockSQL(const std::string& text);
    const std::string& SQL() const;
    int ParamCount() const;

    // Firebird converts the value to the column's type.
    void SetParamInt(int index, std::int64_t value);
    void SetParamInt(const std::string& name, std::int64_t value); // every marker of that name
    void SetParamText(int index, const std::string& value);
    void SetParamText(const std::string& name, const std::string& value);
    void SetParamFloat(int index, double value);
    void SetParamFloat(const std::string& name, double value);
    // What a parameter was set to, as the statement last ran with it: after a failure the caller
    // can tell which rows it was about. A parameter that is not an integer reads as 0.
    std::string ParamName(int index) const;
    std::int64_t ParamInt(int index) const;
    // A text parameter's value; empty for any other.
    std::string ParamText(int index) const;

    void Open();    // positioned on the first row
    void ExecSQL(); // a statement without rows
    // Rows the last ExecSQL inserted, updated or deleted (asks the server once more).
    std::int64_t RowsAffected();
    void Close();
    bool Active() const;
    bool Eof() const;
    void Next();

    // No row or NULL gives 0 / the empty text. Names compare without regard to case.
    std::int64_t FieldInt(int column) const;
    std::int64_t FieldInt(const std::string& name) const;
    std::string FieldText(int column) const;
    std::string FieldText(const std::string& name) const;
    // A text in no character set with its bytes as stored, not read in the connection's code page.
    std::string FieldBytes(int column) const;
    // Such bytes read as the connection reads a column in no character set.
    std::string TextFromCodePage(std::string_view bytes) const;
    int FieldCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
