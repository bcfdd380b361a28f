#pragma once
// Receipts and slips of one money document: the receipt of a collect voucher
// (441) and of an outlay voucher (442), the slips of a cash deposit (443), a
// cash draw (444), an adjustment (445) and a group collect voucher (446). The
// voucher windows print them by the document's number through the fleet
// entries "PrintRep441" ... "PrintRep446" (TFleetEntryArgs::VoucherId).
//
// Receipts choose their template by the voucher's pay method: collect
// "441-1" cash, "441-2" cheque, "441-3" credit card; outlay "442-1" cash,
// "442-2" cheque (no other: the loader's "Can't load report file."). They
// carry the amount in words in the interface's language, "فقط" + words in
// Arabic, "ONLY" + words in English (_Words), the voucher's date in long form
// (_VoucherDate) and the firm's five credit (441) or debit (442) advice lines
// (Audit_1 .. Audit_5). The template sees the voucher under the name "db";
// the group slip sees the group voucher as "db1" and its child vouchers,
// cancelled ones included, as "db2".
//
//   PrintRep441(17);    // right "Open" on "Rep_441"; no right: nothing, silently
//   PrintRep446(3);     // no right asked; a number of 0 or less does nothing

#include "Currency.h"

#include <QString>

void PrintRep441(int VoucherID);
void PrintRep442(int VoucherID);
void PrintRep443(int VoucherID);
void PrintRep444(int VoucherID);
void PrintRep445(int VoucherID);
void PrintRep446(int GrVoucherID);

// "فقط " / "ONLY " and the amount in words of the interface's language.
QString RepOnlyWords(Currency Amount);

// The template key of a receipt (441 or 442) for a pay method; empty when the
// report has no layout for it.
QString RepReceiptTemplateKey(int ReportNo, int PayMethod);

// The fleet entries "PrintRep441" ... "PrintRep446".
void RegisterRep441Entries();
