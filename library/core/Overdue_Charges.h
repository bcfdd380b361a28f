#pragma once
// The overdue charge of a late return, shared by the workstation (the
// contract's amounts) and the server (rebuilding a customer's ledger), so that
// both charge a late return alike.

#include "Currency.h"

namespace Overdue {

// Whole overdue days and hours between the agreed return (EstDate, EstTime)
// and the actual one (DateIn, TimeIn). A Hijri date counts as its Gregorian
// day. Not late, or a date that names no day: 0 and 0. Minutes beyond the
// last whole hour are free.
void DaysAndHours(int EstDate, int EstTime, int DateIn, int TimeIn, int& Days, int& Hours);

// Days × DayCost and Hours × HourCost, the hours of the partial day charged
// at most one day's price: a return one hour later never costs less. Without
// a price for a day (0), every overdue hour (Days × 24 + Hours) costs
// HourCost, in HoursCost.
void Charges(int Days, int Hours, Currency DayCost, Currency HourCost, Currency& DaysCost, Currency& HoursCost);

} // namespace Overdue
