#pragma once
// Access to a Firebird database: one connection (`conx`) and queries on it (`q1`).
// Nothing above this layer sees a Firebird type.
#include "Connection.h"
#include "DatabaseError.h"
#include "Query.h"
#include "StatementMarkers.h"
