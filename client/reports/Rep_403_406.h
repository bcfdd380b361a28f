#pragma once
// The contract documents the customer signs: the rent contract (report 403)
// and the tour contract (report 406, the same with the contract's legs). The
// contract editor prints them for the contract it shows, through the fleet
// entries "PrintRep403" and "PrintRep406" (TFleetEntryArgs::ContractId).
//
// A document carries the contract with its customer, main driver (and the
// main driver's sponsor) and extra driver (db1), its damages (db2), for a
// tour its legs (db3), the vehicle from the board's tile, the amounts as
// TContract computes them, and its dates in the Gregorian and the Hijri
// calendar side by side. Every variable is a typed value: texts as texts,
// amounts as Currency, the vehicle's kilometres as a number.
//
//   PrintRep403(1042);   // right "Open" on "Rep_403"; no right: nothing, silently

#include "ClientDataSet.h"
#include "Layout_Unit_Contract.h"
#include "Rep_Window.h"

void PrintRep403(int ContractId);
void PrintRep406(int ContractId);

// The window of a contract document: the contract loaded in the constructor
// and the data sets opened for it (no record lock: the document only reads).
class TRep403 : public TRepWindow {
public:
    explicit TRep403(int ContractId);
    TContract Contract;
    ClientDataSet& db1;  // the contract with its parties
    ClientDataSet& db2;  // its damages
    ClientDataSet* db3 = nullptr;  // the tour legs (TRep406)

    // Calculates the contract, sets the variables and the data sets, and
    // previews the template of Key (the loader's error when it is missing).
    void Print(const QString& Key);

protected:
    TRep403(const QString& Name, int ContractId, bool Tour);
};

class TRep406 : public TRep403 {
public:
    explicit TRep406(int ContractId);
};

// The fleet entries "PrintRep403" and "PrintRep406".
void RegisterRep403Entries();
