#pragma once
// Firebird's entry points, its status vectors read and turned into DatabaseError. The layer's own
// sources and the backup library's services code include this; nothing above them does.
#include <firebird/Interface.h>

#include <string>

#include "DatabaseError.h"

namespace fbx {

using Status = Firebird::ThrowStatusWrapper;

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// Firebird's own text for a failed call, lines joined by "\n".
std::string StatusText(const Firebird::IStatus* status);
DatabaseError ToDatabaseError(const Firebird::FbException& e);
// Whether the status carries the Firebird error `code` (an isc_* number) anywhere in its vector.
bool HasErrorCode(const Firebird::IStatus* status, ISC_STATUS code);

// A wrapper that owns a fresh status object for one call sequence.
class StatusHolder {
public:
    StatusHolder() : raw_(Master()->getStatus()), wrapper_(raw_) {}
    ~StatusHolder() { raw_->dispose(); }
    StatusHolder(const StatusHolder&) = delete;
    StatusHolder& operator=(const StatusHolder&) = delete;
    Status& get() { return wrapper_; }
    Status* ptr() { return &wrapper_; }

private:
    Firebird::IStatus* raw_;
    Status wrapper_;
};

// Runs f, handing it a throwing status; Firebird failures leave as DatabaseError.
template <typename F>
decltype(auto) Call(F&& f)
{
    StatusHolder status;
    try {
        return f(&status.get());
    } catch (const Firebird::FbException& e) {
        throw ToDatabaseError(e);
    }
}

// Cleanup that must not throw: releases the object when the polite call fails.
template <typename T, typename F>
void QuietlyEnd(T*& object, F&& politeEnd)
{
    if (!object) {
        return;
    }
    StatusHolder status;
    try {
        politeEnd(&status.get(), object);
    } catch (const Firebird::FbException&) {
        object->release();
    }
    object = nullptr;
}

} // namespace fbx
