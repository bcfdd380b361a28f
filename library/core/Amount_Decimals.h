#pragma once
// How many decimals an amount of money has wherever a clerk meets it: typed
// into a box, shown in a grid or a window, printed, and put into words. The
// currency's minor unit decides (two decimals: halalas, cents) unless the
// firm's settings say otherwise (setting "AmountDecimals", 0 to 4). Every
// place rounds an amount with RoundAmount before it shows it, so the figure on
// the screen, the figure on paper and the words always name the same amount.
//
//   AmountText(Currency::fromString("18300.5"))   -> "18,300.50"
//   AmountText(Currency::fromString("-349.255"))  -> "-349.26"   (half away from zero)
//   AmountPicture()                               -> "#,##0.00"  (a report's or a grid's format)

#include "Currency.h"

#include <QString>

namespace Amounts {

// The decimals of an amount (2 until the settings set another number).
int AmountDecimals();
// From the firm's settings; a number outside 0..4 keeps two decimals.
void SetAmountDecimals(int Decimals);

// The amount rounded to AmountDecimals, an exact half away from zero (as a
// printed figure rounds).
Currency RoundAmount(Currency Amount);
// Whether the amount has no more decimals than AmountDecimals.
bool HasAmountDecimals(Currency Amount);

// The rounded amount with exactly AmountDecimals decimals, C locale; with
// thousands separators unless Thousands is false ("1000.50").
QString AmountText(Currency Amount, bool Thousands = true);
// The number picture of AmountText ("#,##0.00", or "0.00" without thousands);
// with BlankZero a third section that shows an amount of zero as nothing.
QString AmountPicture(bool Thousands = true, bool BlankZero = false);

// The rounded amount's whole units and its fraction counted in minor units
// (hundredths with two decimals): 12750.505 -> 12750 and 51. Both carry no
// sign; the amount's sign is Amount < 0.
void SplitAmount(Currency Amount, qint64& Whole, qint64& Fraction);

} // namespace Amounts
