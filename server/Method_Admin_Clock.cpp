// TMethodAdmin: the server's clock. Every workstation takes "now" from here so
// that contracts, vouchers, record locks and the fleet board agree. The clock
// is read once per call: a date and a time read separately could straddle
// midnight (23:59 with the next day's date).

#include "Method_Admin.h"

#include "Server_Session.h"
#include "T11_Dates.h"

void TMethodAdmin::GetServerDateAndTime(int& ADate, int& ATime) const
{
    const QDateTime now = Context().Clock.now();
    ADate = DateToInt(now.date());  // QDate is Gregorian, whatever the workstation shows
    ATime = TimeToInt(now.time());
}

void TMethodAdmin::GetServerDateAndTimeS(int& ADate, int& ATime) const
{
    const QDateTime now = Context().Clock.now();
    ADate = DateToInt(now.date());
    ATime = now.time().hour() * 10000 + now.time().minute() * 100 + now.time().second();
}

QDateTime TMethodAdmin::GetCurrentSQLServerDateTime() const
{
    return Context().Clock.now();
}

void RegisterMethodAdminClock(RpcDispatcher& d)
{
    // The clock only: they may run on a reader.
    RegisterMethodAdmin(d, QStringLiteral("GetServerDateAndTime"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(0);
        int date = 0, time = 0;
        self.GetServerDateAndTime(date, time);
        return RpcResult(QJsonValue(), {date, time});
    });
    RegisterMethodAdmin(d, QStringLiteral("GetServerDateAndTimeS"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(0);
        int date = 0, time = 0;
        self.GetServerDateAndTimeS(date, time);
        return RpcResult(QJsonValue(), {date, time});
    });
    // A date and time travel as ISO 8601 local time.
    RegisterMethodAdmin(d, QStringLiteral("GetCurrentSQLServerDateTime"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(0);
        return RpcResult(self.GetCurrentSQLServerDateTime().toString(Qt::ISODateWithMs));
    });
}
