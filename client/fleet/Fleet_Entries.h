#pragma once
// The entry procedures of the windows the fleet board opens: the contract
// editor ("OpenRentContract", "OpenTourContract"), check-in ("OpenCheckIn"),
// vouchers ("OpenVoucherCollect", "OpenVoucherOutlay": contract, -1), damages
// ("OpenVehicleFailures"), invoices ("PrintRep401", "PrintRep402": contract),
// the vehicle record ("EditVehicle": vehicle id), the contracts list
// ("OpenContractsList": plate) and the maintenance history
// ("OpenMaintainanceHistory"). The contract windows call some more: the
// adjustment voucher ("OpenVoucherAdjust": contract, -1), the contract
// documents ("PrintRep403" rent, "PrintRep406" tour: contract).
// The cash book prints its day sheet through "PrintRep408" (Date, UserId,
// Debits, Credits), which the report windows register. The check-in prints
// the final statement ("PrintRep404" rent, "PrintRep405" tour: ContractId).
// Each window's unit registers its procedure when the program starts:
//
//   RegisterFleetEntry("OpenCheckIn", [](const TFleetEntryArgs& a) { OpenCheckIn(a.Tile); });
//
// The board runs them by name; a name nobody registered yet tells the user
// that the window is not available yet. Main thread only.

#include "Currency.h"

#include <QString>

#include <functional>

class TContract;
class TVehicle;

struct TFleetEntryArgs {
    TVehicle* Tile = nullptr;  // the board's tile the action is for
    int ContractId = -1;
    int VoucherId = -1;
    int VehicleId = -1;
    QString Plate;
    // "PrintRep408": the cash book's day, user and the day's two sums.
    int Date = 0;
    int UserId = -1;
    Currency Debits;
    Currency Credits;
    // Where a procedure that answers a number puts it, when the caller gives
    // one: the voucher dialogs the id their entry function answers (the
    // voucher saved last, -1 when a new one was cancelled).
    int* Result = nullptr;
    // The caller's own copy of the contract when it holds more than the
    // contract's row (the check-in's return and extras, not saved yet): the
    // contract a voucher's or an invoice's amounts are to be taken from.
    const TContract* Contract = nullptr;
    // What the caller's document will post to the customer once it is saved
    // and has not posted yet (the check-in's extras): a voucher window shows
    // the customer's balance with it. Nothing is posted for it meanwhile.
    Currency PendingCharge;
};
using TFleetEntry = std::function<void(const TFleetEntryArgs&)>;

// Registers (or replaces) the procedure of a name; names ignore letter case.
void RegisterFleetEntry(const QString& Name, TFleetEntry Entry);
bool FleetEntryRegistered(const QString& Name);
// Runs the procedure; none registered: the message that the window is not
// available yet (ShowWindowNotAvailable) and nothing else. The
// procedure's own exceptions reach the caller.
void RunFleetEntry(const QString& Name, const TFleetEntryArgs& Args);
// Forgets every registration (tests).
void ClearFleetEntries();
