#pragma once
// Why a user's own settings are in use while the machine has settings of its own, for a message
// that would otherwise only say that a setting is empty.
#include <string>

// Empty when there are no machine settings this user is kept from. Otherwise a paragraph naming
// where the machine's settings are, that this user may not change them, and how to get the right.
std::string MachineSettingsNotUsedNote();
