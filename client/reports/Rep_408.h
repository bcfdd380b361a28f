#pragma once
// The cash book's day sheet (report 408): the cash vouchers of one day (of one
// user, or of every user for UserID 0) that are not cancelled, newest first,
// with the balance carried from the earlier days (PrevC) and the day's sums
// the cash book passes (Debits, Credits). Cancelled vouchers, which the cash
// book's screen lists in grey, are left out of the print.

#include "ClientDataSet.h"
#include "Currency.h"

#include <QString>

void PrintRep408(int ADate, int UserID, Currency Debits, Currency Credits);

// Makes the sheet reachable from the cash book as the board-entry "PrintRep408".
void RegisterRep408Entry();

// The SQL text of the sheet for a day and a user.
QString Rep408SQL(int ADate, int UserID);
// VoucherTime and sVoucherdate of the current voucher.
void Rep408CalcFields(ClientDataSet& dbx);
