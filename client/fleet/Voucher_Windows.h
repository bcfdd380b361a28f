#pragma once
// The money windows of the fleet library hand their entries to the
// workstation when the program starts: the board's entries
// "OpenVoucherCollect", "OpenVoucherOutlay" (and "OpenVoucherAdjust" for the
// windows that reach it by name), the commands "CashBook", "CashDeposit",
// "CashDraw" and "GrVouchersList" (also the main window's direct item).
void RegisterVoucherWindows();
