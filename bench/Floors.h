#pragma once
// What the same database work costs with nothing of the program around it: straight calls on
// Firebird's client interface, each statement prepared once, one transaction.
#include <cstdint>
#include <string>

struct LoadFloorResult {
    long nodes = 0;       // nodes the product statement went through
    long productRows = 0; // products it listed under them
};

// Attach, the provisioning and code-id statements, the three department queries, the query of the
// product table's columns and `productStatement` (the program's statement for all nodes, made
// beforehand); each row is fetched into the statement's own message, and the product statement's
// texts are only scanned to count nodes and products.
LoadFloorResult LoadFloor(const std::string& database, bool withL3, const std::string& productStatement);

// The changes a run with everything ticked makes, as set-based statements in one transaction,
// with the department trigger switched off around them as the program does.
void SetBasedChangeover(const std::string& database, int fromVatId, int toVatId);

// A digest of every department's and product's VAT codes, to prove two ways of changing the
// database made the same changes.
std::string VatDigest(const std::string& database);
