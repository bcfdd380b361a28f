#pragma once
// The registrations of the master-list prints (411 to 431), the customer
// statement (432), the money transactions report (407) and the cash-book
// print (408, called by the cash book with its day), and the generic report
// browser (opened by nothing; ExecRepGeneric in Rep_Generic.h).
void RegisterListAndMoneyReports();
