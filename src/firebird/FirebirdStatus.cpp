#include "FirebirdStatus.h"

#include <vector>

namespace fbx {

Firebird::IMaster* Master()
{
    static Firebird::IMaster* const master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil* Util()
{
    static Firebird::IUtil* const util = Master()->getUtilInterface();
    return util;
}

std::string StatusText(const Firebird::IStatus* status)
{
    std::vector<char> buffer(4096);
    Util()->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), const_cast<Firebird::IStatus*>(status));
    std::string text(buffer.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? std::string("Unknown database error") : text;
}

DatabaseError ToDatabaseError(const Firebird::FbException& e)
{
    return DatabaseError(StatusText(e.getStatus()));
}

bool HasErrorCode(const Firebird::IStatus* status, ISC_STATUS code)
{
    const ISC_STATUS* vector = const_cast<Firebird::IStatus*>(status)->getErrors();
    while (*vector != isc_arg_end) {
        if (vector[0] == isc_arg_gds && vector[1] == code)
            return true;
        vector += vector[0] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

} // namespace fbx
