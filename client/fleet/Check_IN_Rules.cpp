#include "Check_IN_Rules.h"

namespace Check_IN_Rules {

std::optional<TRefusal> SaveRefusal(const TTypedReturn& R, int ServerDate, int ServerTime)
{
    auto refuse = [](int message, const char* box) { return TRefusal{message, QString::fromLatin1(box)}; };
    if (R.DateIn <= 0)
        return refuse(3, "Date_In");
    if (R.DateIn > ServerDate)
        return refuse(2, "Date_In");
    if (R.DateIn == ServerDate && R.TimeIn > ServerTime)
        return refuse(4, "Time_In");
    if (R.DateIn < R.DateOut)
        return refuse(5, "Date_In");
    if (R.DateIn == R.DateOut && R.TimeIn < R.TimeOut)
        return refuse(6, "Time_In");
    if (R.FuelIn < R.FuelOut)
        return refuse(7, "Fuel_In");
    return std::nullopt;
}

TDues DuesRule(Currency Dues, bool AllowDues)
{
    if (Dues.isZero())
        return TDues::Proceed;
    return AllowDues ? TDues::Ask : TDues::Refuse;
}

} // namespace Check_IN_Rules
