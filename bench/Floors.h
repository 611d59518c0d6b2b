#pragma once
// What the same database work costs with nothing of the program around it: straight calls on
// Firebird's client interface, each statement prepared once, one transaction.
#include <cstdint>
#include <string>

struct LoadFloorResult {
    long nodes = 0;          // distinct departments of all levels, one product query each
    long productRows = 0;    // rows of all product queries
};

// Attach, the provisioning and code-id statements, the three department queries, and the product
// query of every department they name; each row is fetched into the statement's own message and
// left there.
LoadFloorResult LoadFloor(const std::string& database, bool withL3);

// The changes a run with everything ticked makes, as set-based statements in one transaction,
// with the department trigger switched off around them as the program does.
void SetBasedChangeover(const std::string& database, int fromVatId, int toVatId);

// A digest of every department's and product's VAT codes, to prove two ways of changing the
// database made the same changes.
std::string VatDigest(const std::string& database);
