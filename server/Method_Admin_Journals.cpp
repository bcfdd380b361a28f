// TMethodAdmin: journals into the accounting database, for callers that post
// by name (the workstation does not). The posting itself is the data
// module's (Journal_Posting.cpp); these methods add the settings and the
// connection and report failures through ErrorMessage.
//
// Remote calls are served one at a time on the database thread, so reloading
// the shared settings here cannot race with another session's call.

#include "Method_Admin.h"

#include "Common_Types_Shared.h"
#include "Data_Module.h"
#include "Errors.h"
#include "Server_Settings.h"
#include "Server_Wire.h"

bool TMethodAdmin::AddToJournal(int ADate, Currency D, Currency Acc_D, Currency Acc_C, const QString& Remarks)
{
    try {
        LoadServerSettings(Conn(), 0, 0);
        if (!SetupDataSnapshot().LinkToAccounts)
            return false;
        const bool written = DM().AddToJournal(ADate, D, Acc_D, Acc_C, Remarks);
        if (!written && !DM().PostingError.isEmpty())
            ErrorMsg = DM().PostingError;
        return written;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        AppendLogLine(QStringLiteral("AddToJournal:") + e.message());
        return false;
    }
}

bool TMethodAdmin::PostAccountTransActions(bool ResetCounters, int pUser_ID, const TDBXCallback& pCallBack,
                                           int DateFrom, int DateTo, bool Sales_Invoices, bool Customers_outlay,
                                           bool Customers_payment, bool Customers_adjust, int& UnPostedRecords,
                                           int& PostedRecords, bool RightLeft)
{
    Q_UNUSED(ResetCounters);
    Q_UNUSED(pUser_ID);
    // Outside the handler: a database that cannot be opened reaches the caller.
    DM().ConnectTOLedgoraDB();
    try {
        UnPostedRecords = 0;
        PostedRecords = 0;
        const bool posted = DM().AccountDoPost(pCallBack, DateFrom, DateTo, Sales_Invoices, Customers_outlay,
                                               Customers_payment, Customers_adjust, UnPostedRecords, PostedRecords,
                                               RightLeft);
        if (!posted)
            ErrorMsg = DM().PostingError;
        return posted;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        AppendLogLine(QStringLiteral("PostAccountTransActions:") + e.message());
        return false;
    }
}

void RegisterMethodAdminJournals(RpcDispatcher& d)
{
    RegisterMethodAdmin(d, QStringLiteral("AddToJournal"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(5);
        return RpcResult(self.AddToJournal(a.at(0).toInt(), a.at(1).toCurrency(), a.at(2).toCurrency(),
                                           a.at(3).toCurrency(), ServerWire::Plain(a, 4)));
    });
    // Out: UnPostedRecords, PostedRecords, then the progress reports when the
    // callback argument asked for them.
    RegisterMethodAdmin(d, QStringLiteral("PostAccountTransActions"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(12);
        TCallbackReports reports(a.at(2));
        int unposted = a.at(9).toInt(), posted = a.at(10).toInt();
        const bool result = self.PostAccountTransActions(
            a.at(0).toBool(), a.at(1).toInt(), reports.Callback(), a.at(3).toInt(), a.at(4).toInt(), a.at(5).toBool(),
            a.at(6).toBool(), a.at(7).toBool(), a.at(8).toBool(), unposted, posted, a.at(11).toBool());
        QJsonArray out{unposted, posted};
        reports.AppendTo(out);
        return RpcResult(result, out);
    });
}
