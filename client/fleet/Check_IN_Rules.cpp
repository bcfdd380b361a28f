#include "Check_IN_Rules.h"

#include "Amount_Decimals.h"

namespace Check_IN_Rules {

std::optional<TRefusal> SaveRefusal(const TTypedReturn& R, int ServerDate, int ServerTime)
{
    auto refuse = [](int message, const char* box) { return TRefusal{message, QString::fromLatin1(box)}; };
    if (R.DateIn <= 0)
        return refuse(3, "Date_In");
    using Contract_Rules::LaterThan;
    using Contract_Rules::TLater;
    switch (LaterThan(R.DateIn, R.TimeIn, ServerDate, ServerTime)) {
    case TLater::ByDate: return refuse(2, "Date_In");
    case TLater::ByTime: return refuse(4, "Time_In");
    case TLater::No: break;
    }
    switch (LaterThan(R.DateOut, R.TimeOut, R.DateIn, R.TimeIn)) {
    case TLater::ByDate: return refuse(5, "Date_In");
    case TLater::ByTime: return refuse(6, "Time_In");
    case TLater::No: break;
    }
    if (R.FuelIn < R.FuelOut)
        return refuse(7, "Fuel_In");
    return std::nullopt;
}

TDues DuesRule(Currency Dues, bool AllowDues)
{
    // What the clerk is asked about is what the screen shows: dues below half
    // of the last shown decimal read as 0.00 and are none.
    if (Amounts::RoundAmount(Dues).isZero())
        return TDues::Proceed;
    return AllowDues ? TDues::Ask : TDues::Refuse;
}

} // namespace Check_IN_Rules
