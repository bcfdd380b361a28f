#pragma once
// The documents of one contract or one voucher are printed by the windows
// that hold them (contract editor, check-in, contracts list, board, voucher
// windows) through the fleet entry registry:
//
//   "PrintRep401", "PrintRep402"   invoices (the tile's contract, or ContractId)
//   "PrintRep403", "PrintRep406"   contract documents (ContractId)
//   "PrintRep404", "PrintRep405"   final statements after a check-in (ContractId)
//   "PrintRep441" ... "PrintRep446" receipts and slips (VoucherId)
void RegisterDocumentReports();
