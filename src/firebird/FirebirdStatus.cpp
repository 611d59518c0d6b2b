/*
 * Reads Firebird's status vectors and turns a failed call into a DatabaseError. ToDatabaseError
 * walks the same vector several times: for who holds what, for signs of a lost connection, and for
 * the message text. A vector is a run of tagged entries closed by isc_arg_end; an entry takes two
 * places, or three for isc_arg_cstring, which carries a length besides its pointer. The walks must
 * step by exactly that, or they would take a value for a tag.
 */
#include "FirebirdStatus.h"

#include <cstdlib>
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
    // Trailing line ends and blanks are cut, and if nothing is left a general text is returned, so
    // the error has a message.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? std::string("Unknown database error") : text;
}

namespace {

// A row held by another transaction shows as an update conflict (after the lock wait, or at once
// without one), with the holder's number as its argument; a table reserved by another transaction
// as a lock conflict or time-out on the table's lock, with no number.
struct InUseInfo {
    DatabaseError::InUse what = DatabaseError::InUse::No;
    std::int64_t holder = 0;
};

InUseInfo InUseOf(const Firebird::IStatus* status)
{
    InUseInfo info;
    bool rowConflict = false;
    bool lockConflict = false;
    const ISC_STATUS* vector = const_cast<Firebird::IStatus*>(status)->getErrors();
    // The whole vector is read before deciding, because both kinds of conflict can appear in one;
    // a row conflict then wins, wherever it stands.
    while (*vector != isc_arg_end) {
        if (vector[0] == isc_arg_gds) {
            const ISC_STATUS code = vector[1];
            rowConflict = rowConflict || code == isc_update_conflict || code == isc_deadlock;
            lockConflict = lockConflict || code == isc_lock_conflict || code == isc_lock_timeout;
            // The holder is the argument right after this code: place 2 is its tag and place 3 its
            // value, so place 3 may be read only once place 2 is known not to be the end. It comes
            // as a number or as digits in a string.
            if (code == isc_concurrent_transaction && vector[2] != isc_arg_end) {
                if (vector[2] == isc_arg_number)
                    info.holder = static_cast<std::int64_t>(vector[3]);
                else if (vector[2] == isc_arg_string)
                    info.holder = std::strtoll(reinterpret_cast<const char*>(vector[3]), nullptr, 10);
            }
        }
        vector += vector[0] == isc_arg_cstring ? 3 : 2;
    }
    if (rowConflict)
        info.what = DatabaseError::InUse::Row;
    else if (lockConflict)
        info.what = DatabaseError::InUse::Table;
    return info;
}

} // namespace

DatabaseError ToDatabaseError(const Firebird::FbException& e)
{
    const InUseInfo inUse = InUseOf(e.getStatus());
    bool lost = false;
    // One of these codes anywhere in the vector is enough, as the network error may stand behind a
    // more general one.
    for (const ISC_STATUS code : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
                                  isc_att_shutdown, isc_shutdown})
        lost = lost || HasErrorCode(e.getStatus(), code);
    return DatabaseError(StatusText(e.getStatus()), inUse.what, inUse.holder, lost);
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
