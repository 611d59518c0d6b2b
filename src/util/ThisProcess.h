#pragma once
// Who and where this process runs, as other programs and the journal name it.
#include <string>

// The operating-system user's login name; empty when the system does not say.
std::string LoginName();
// This machine's host name; empty when the system does not say.
std::string HostName();
