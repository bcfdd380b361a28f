/*
 * Works out contract values from a rate type and checks a typed contract before it is saved.
 * SaveRefusal goes through its checks in a fixed order and returns the first failure as a message
 * number and a box name, so the order decides which message the user sees. It compares both ends
 * of the period through LaterThan. No state is kept between calls.
 */
#include "Contract_Edit_Rules.h"

#include "T11_Dates.h"


namespace Contract_Rules {

int EstimatedReturnDate(int RateType, int Freq, int DateOut)
{
    switch (RateType) {
    case 1:
        return IncIntMonth(DateOut, Freq);
    case 2:
        return IncIntYear(DateOut, Freq);
    default:
        return IncIntDay(DateOut, Freq);
    }
}

std::optional<Currency> RateOfType(int RateType, Currency DayRate, Currency MonthRate, Currency YearRate)
{
    switch (RateType) {
    case 0:
        return DayRate;
    case 1:
        return MonthRate;
    case 2:
        return YearRate;
    default:
        return std::nullopt;
    }
}

int ExpectedKmIn(int KmOut, int AllowedKm)
{
    return KmOut + AllowedKm;
}

int ExpectedFuelIn(int FuelOut)
{
    return FuelOut;
}

TLater LaterThan(int Date, int Time, int ByDate, int ByTime)
{
    // Times count only on equal dates. For 20240307 at 100000 against 20240308 at 90000 the dates
    // differ and the first is smaller, so the result is No although its time is larger.
    if (Date != ByDate)
        return Date > ByDate ? TLater::ByDate : TLater::No;
    return Time > ByTime ? TLater::ByTime : TLater::No;
}

std::optional<TRefusal> SaveRefusal(const TTypedContract& C, int ServerDate, int ServerTime,
                                    const std::function<bool()>& Conflicts)
{
    const Currency zero;
    auto refuse = [](int message, const char* box) { return TRefusal{message, QString::fromLatin1(box)}; };
    // A cost asks for the one it is paid to.
    if (C.DriverCost > zero && !C.HasDriver)
        return refuse(23, "Driver_id");
    if (C.ExtraDriverCost > zero && !C.HasExtraDriver)
        return refuse(24, "Extra_Driver_id");
    // The period: out not in the future, back not before out.
    if (C.DateOut <= 0)
        return refuse(2, "Date_Out");
    switch (LaterThan(C.DateOut, C.TimeOut, ServerDate, ServerTime)) {
    case TLater::ByDate: return refuse(20, "Date_Out");
    case TLater::ByTime: return refuse(20, "Time_Out");
    case TLater::No: break;
    }
    // Equal moments pass, since LaterThan gives No for them. With both dates 20240307, out at
    // 120000 and back at 110000 gives message 22 at Estimated_Time_In.
    switch (LaterThan(C.DateOut, C.TimeOut, C.EstimatedDateIn, C.EstimatedTimeIn)) {
    case TLater::ByDate: return refuse(21, "Estimated_Date_In");
    case TLater::ByTime: return refuse(22, "Estimated_Time_In");
    case TLater::No: break;
    }
    // Calling an empty std::function throws, so a caller that passes none skips the overlap check.
    if (Conflicts && Conflicts())
        return refuse(19, "");
    if (C.CustId <= 0)
        return refuse(4, "Cust_id");
    if (C.DriverCost < zero || C.ExtraDriverCost < zero)
        return refuse(5, "");
    // The discount may not exceed the total it is taken from.
    if (C.Discount < zero || C.TotalCost < zero)
        return refuse(6, "Discount");
    // Row order decides the answer: if FuelOut and KmOut are both negative, the refusal is 8 at
    // Fuel_out. Counts become Currency so one comparison serves them and the amounts.
    const struct {
        Currency value;
        int message;
        const char* box;
    } rest[] = {
        {Currency(C.FuelOut), 8, "Fuel_out"},      {Currency(C.KmOut), 9, "Km_Out"},
        {C.ExtraDayCost, 10, "Extra_day_cost"},    {C.ExtraTimeCost, 11, "Extra_time_cost"},
        {C.FuelCost, 12, "Fuel_Cost"},             {C.ExtraKmCost, 13, "Extra_Km_cost"},
        {Currency(C.AllowedKm), 14, "Allowed_KM"},
    };
    for (const auto& r : rest)
        if (r.value < zero)
            return refuse(r.message, r.box);
    return std::nullopt;
}

} // namespace Contract_Rules
