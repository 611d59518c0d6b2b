#include "DatabasePassword.h"

#include "OrvixReg.h"
#include "RegistryLayer.h"

namespace {

const std::string ShippedPassword = "plovudint";

} // namespace

std::string DatabaseUser() { return "sysdba"; }

std::string DatabasePassword()
{
    // Read straight from the layer rather than through ReadString, whose write-back would store the
    // password in the settings.
    const TOrvixReg reg;
    const auto root = reg.UsesMachineRoot() ? registry::Root::LocalMachine : registry::Root::CurrentUser;
    std::string password;
    const registry::Operation operation(root, registry::Operation::Intent::Read);
    if (const auto key = registry::OpenKey(root, "SOFTWARE\\Kelvane\\Orvix\\Database", registry::Access::Read))
        if (const auto value = key->ReadValue("DBPassword"))
            password = registry::ValueToString(*value, "DBPassword");
    return password.empty() ? ShippedPassword : password;
}
