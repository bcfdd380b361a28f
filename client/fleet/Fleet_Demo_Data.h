#pragma once
// A small fleet to work with on a fresh database: makers, models, classes
// (icon numbers 1 to 4), owners, customers, drivers, two branches the user
// may see and one that he may not, and vehicles in every status: available,
// in maintenance, not available, rented on time and rented past the agreed
// return (the contracts are dated around Today), with tour legs, damages and
// payments. The server posts its documents to the customers' and the cash
// ledgers as it writes them, as it posts every document, so the balances,
// the statement and the cash book agree from the start.
// scripts/run seeds a new home with it (norvanta_fleet_seed), the board's
// tests and benchmark build on it.

#include <QString>
#include <QStringList>

// The INSERT statements, in order. UserId is given the branches 1 and 2.
QStringList FleetDemoStatements(int Today, int UserId);

// The master data a new user needs to try every window on the demo fleet:
// sponsors (the customers and drivers get one), failure types for damages, a
// box type with a box per vehicle class (the vehicles get theirs), a third
// area and the tours with their prices of the available vehicles. Each
// statement leaves a row that is there already alone, so it may run on a
// database that has some of them. scripts/run seeds it after the fleet.
QStringList FleetDemoMasterDataStatements();

// Extra vehicles numbered from FirstId (plates "BN-<id>"), a quarter of them
// rented with a contract each, the rest spread over the other statuses; for
// benchmarks that need a large board.
QStringList FleetBulkStatements(int Today, int FirstId, int Count, bool AllRented);
