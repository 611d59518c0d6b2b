#pragma once
// The password of the back office's database user. A setting, read without the usual write-back
// so that it is never stored by this program; never log or show it.
#include <string>

std::string DatabaseUser();      // "sysdba"
std::string DatabasePassword();  // the setting, or its shipped default when it is not set
