#pragma once
// The contract editor's rules, without a window: what the editor computes
// from what the user types, and what it refuses on saving and why. The window
// (Contract_Edit.cpp) reads its boxes into a TTypedContract, asks
// SaveRefusal and shows the refusal's message at the refusal's box; tests ask
// the same functions without a window.
//
//   Contract_Rules::TTypedContract t;   // what the boxes hold (empty numbers as 0)
//   t.DateOut = 20240307; ...
//   if (auto r = Contract_Rules::SaveRefusal(t, ServerDate, ServerTime, [] { return conflict; }))
//       ShowErrorAndAbort(Fx->GetStr(r->Message), boxOf(r->Box));
//
// The messages are the editor's numbered texts (its Fx->BiStrings).

#include "Currency.h"

#include <QString>

#include <functional>
#include <optional>

namespace Contract_Rules {

// The agreed return of a rent: the date out plus Freq months (rate type 1),
// years (2) or days (any other type). Dates are yyyymmdd numbers.
int EstimatedReturnDate(int RateType, int Freq, int DateOut);

// The vehicle's rate of a rate type: 0 the day rate, 1 the month rate, 2 the
// year rate; none for any other type (the typed rate stays).
std::optional<Currency> RateOfType(int RateType, Currency DayRate, Currency MonthRate, Currency YearRate);

// The odometer and the fuel counter expected at the return: the kilometres
// out plus those allowed, and the fuel out.
int ExpectedKmIn(int KmOut, int AllowedKm);
int ExpectedFuelIn(int FuelOut);

// Whether the moment (Date, Time) comes after (ByDate, ByTime): on a later day,
// on the same day at a later time, or not. A period's checks tell the two
// apart (a later day points at the date's box, a later time at the clock).
enum class TLater { No, ByDate, ByTime };
TLater LaterThan(int Date, int Time, int ByDate, int ByTime);

// A save refused: the message's number and the field whose box takes the
// focus (empty: none).
struct TRefusal {
    int Message = 0;
    QString Box;
    bool operator==(const TRefusal&) const = default;
};

// What the editor's boxes hold when the user saves; an empty number is 0.
struct TTypedContract {
    bool HasDriver = false;       // a driver is chosen
    bool HasExtraDriver = false;  // an extra driver is chosen
    Currency DriverCost;
    Currency ExtraDriverCost;
    int DateOut = 0;  // 0: none typed
    int TimeOut = 0;  // hhmmss
    int EstimatedDateIn = 0;
    int EstimatedTimeIn = 0;
    int CustId = 0;  // 0 or less: none chosen
    Currency Discount;
    Currency TotalCost;  // the total the discount is taken from, after it
    int FuelOut = 0;
    int KmOut = 0;
    Currency ExtraDayCost;
    Currency ExtraTimeCost;
    Currency FuelCost;
    Currency ExtraKmCost;
    int AllowedKm = 0;
};

// The first check a save fails, in the editor's order, or none. The server's
// date and time (yyyymmdd, hhmmss) bound the date out: no rents in the
// future. Conflicts answers whether the period overlaps another contract of
// the vehicle; it is asked only once every check before it passed (it asks
// the server).
std::optional<TRefusal> SaveRefusal(const TTypedContract& C, int ServerDate, int ServerTime,
                                    const std::function<bool()>& Conflicts);

} // namespace Contract_Rules
