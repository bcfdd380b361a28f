#pragma once
// The check-in's rules, without a window: what it refuses on saving and why.
// (What the amounts come to is the contract's own computation, TContract in
// Layout_Unit_Contract.h.) The window (Check_IN.cpp)
// asks these functions; tests ask them without a window.
//
//   Check_IN_Rules::TTypedReturn r{DateIn, TimeIn, DateOut, TimeOut, FuelIn, FuelOut};
//   if (auto refusal = Check_IN_Rules::SaveRefusal(r, ServerDate, ServerTime)) ...
//   switch (Check_IN_Rules::DuesRule(Contract.Dues, SetupData.AllowDues)) ...
//
// The messages are the check-in's numbered texts (its Fx->BiStrings).

#include "Contract_Edit_Rules.h"

namespace Check_IN_Rules {

using Contract_Rules::TRefusal;

// The return as typed: dates yyyymmdd (0: none), times hhmmss.
struct TTypedReturn {
    int DateIn = 0;
    int TimeIn = 0;
    int DateOut = 0;
    int TimeOut = 0;
    int FuelIn = 0;
    int FuelOut = 0;
};

// The first check a save fails, or none: a return date, not after the
// server's day and time, not before the contract went out, and no less fuel
// than went out.
std::optional<TRefusal> SaveRefusal(const TTypedReturn& R, int ServerDate, int ServerTime);

// A return that leaves dues: saved (none left), refused (the settings do not
// allow dues: message 8) or saved once the user agrees (message 9). Dues are
// compared as the screen and the prints show them (Amount_Decimals): what
// rounds to 0.00 is none.
enum class TDues { Proceed, Refuse, Ask };
TDues DuesRule(Currency Dues, bool AllowDues);

} // namespace Check_IN_Rules
