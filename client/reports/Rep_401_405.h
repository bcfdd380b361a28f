#pragma once
// The documents that show a contract's money: the rent invoice (report 401),
// the tour invoice (402) and the final statements printed after a check-in,
// of a rent (404) and of a tour contract (405). Each prints the contract row
// with the customer's names (db1), the damages (db2), the vouchers that are
// not cancelled in date and time order (db3), for tours the legs (db4), and
// the amounts of the window's own TContract after TContract::Calculate, which
// also stores the contract's totals.
//
// Each window holds the contract's record lock (category "Contract", the
// contract id) from its constructor until the preview is closed: a print of
// a contract that another window or workstation holds is refused with "There
// are changes from another user or window." (EAbort leaves the entry; nothing
// is printed and no totals are stored). The caller must not hold the same
// lock itself (the check-in releases its own around the print).
//
//   PrintRep401(tile->Contract);   // right "Open" on "Rep_401"; id below 1: "Contract number must be specified."
//   PrintRep404(1042);             // no right asked
//
// Fleet entries (TFleetEntryArgs): "PrintRep401", "PrintRep402" take the
// contract of the tile when the tile carries ContractId, else the contract
// ContractId as stored; "PrintRep404", "PrintRep405" take ContractId.

#include "ClientDataSet.h"
#include "Layout_Unit_Contract.h"
#include "Rep_Window.h"
#include "Synch_Form.h"

void PrintRep401(const TContract& Contract);
void PrintRep402(const TContract& Contract);
void PrintRep404(int ContractId);
void PrintRep405(int ContractId);

// The report window of the four documents: a hidden window that holds the
// record lock, the report window and its own copy of the contract.
class TRepContractMoney : public TSynchForm {
    Q_OBJECT
public:
    ~TRepContractMoney() override;

    TRepWindow* Window = nullptr;
    TContract Contract;
    ClientDataSet* db1 = nullptr;  // the contract with its customer's names
    ClientDataSet* db2 = nullptr;  // damages
    ClientDataSet* db3 = nullptr;  // vouchers
    ClientDataSet* db4 = nullptr;  // tour legs (402, 405)

    // Steps after the data: calculate (storing the totals), the vehicle and
    // the server's clock, the template, the variables, prepare and preview.
    void Print();

protected:
    // Number 401, 402, 404 or 405. Source: the contract to copy (invoices);
    // nullptr: load ContractId (final statements). Takes the lock first.
    TRepContractMoney(int Number, const TContract* Source, int ContractId);

private:
    void init(const TContract* Source, int ContractId);
    int m_number;
    bool tour() const { return m_number == 402 || m_number == 405; }
    bool finalStatement() const { return m_number == 404 || m_number == 405; }
};

class TRep401 : public TRepContractMoney {
public:
    explicit TRep401(const TContract& C) : TRepContractMoney(401, &C, C.Contract_id) {}
};
class TRep402 : public TRepContractMoney {
public:
    explicit TRep402(const TContract& C) : TRepContractMoney(402, &C, C.Contract_id) {}
};
class TRep404 : public TRepContractMoney {
public:
    explicit TRep404(int ContractId) : TRepContractMoney(404, nullptr, ContractId) {}
};
class TRep405 : public TRepContractMoney {
public:
    explicit TRep405(int ContractId) : TRepContractMoney(405, nullptr, ContractId) {}
};

// The contract an invoice entry prints: the caller's own copy or the tile's
// running contract when it is the one asked for, else the stored contract of
// Args.ContractId (the vouchers' ContractOfEntry).
struct TFleetEntryArgs;
TContract RepContractOfEntry(const TFleetEntryArgs& Args);

// The fleet entries "PrintRep401", "PrintRep402", "PrintRep404", "PrintRep405".
void RegisterRep401Entries();
