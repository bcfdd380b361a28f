#pragma once
// Unit Layout_Unit, the contract object: the workstation's copy of one row of
// Contracts_a and the one place where a contract's amounts are computed (rent,
// discount, damages, the four check-in extras, total, credits and dues).
//
//   TContract c;
//   c.Load(1042);            // the row with its customer's and drivers' names
//   c.Calculate();           // three sums from the server, then SaveTotals
//   Currency owed = c.Dues;
//
// Every Calculate writes TotalCost, Credits and Dues back into the row (also
// for a contract id <= 0, where the update matches nothing), so lists and
// reports that read Contracts_a see the figures of the last computation.
// Windows that edit a contract fill the fields from their controls and call
// Calculate; windows that only read copy the board's contract with Assign.
//
// Money is Currency: sums and integer products are exact; the percentage
// discount is the only rounding (half to even at four decimals).

#include "Currency.h"

#include <QString>

class TContract {
public:
    TContract() { Clear(); }

    int Contract_id;
    int Contract_date;
    int Contract_Type;  // 0 rent, 1 tour
    int Vehicle_id;
    int Cust_ID;
    QString Customer_Name_A, Customer_Name_E;
    int Driver_id;
    QString Driver_Name_A, Driver_Name_E;
    int Extra_Driver_id;
    QString Extra_Driver_Name_A, Extra_Driver_Name_E;
    int Date_Out, Time_Out;
    int Km_Out;
    int Fuel_out;
    int Allowed_KM;
    int Rate_id;
    Currency Rate;
    int Freq;
    int Estimated_Date_In, Estimated_Time_In;
    bool is_Percent_Disc;
    Currency Discount;
    Currency Extra_Km_cost;
    Currency Extra_day_cost;
    Currency Extra_time_cost;
    Currency Fuel_Cost;
    Currency Driver_Cost, Extra_Driver_Cost;
    Currency Special_disc;
    Currency Special_Cost;
    int Date_In, Time_In;
    int Km_In, Fuel_In;
    // Computed by Calculate.
    Currency RentCost;
    Currency DiscountAmount;
    Currency DamagesCost;
    Currency ExtraDaysCost;
    Currency ExtraHoursCost;
    Currency ExtraKmCost;
    Currency ExtraFuelCost;
    Currency ExtraCost;
    Currency TotalCost;
    Currency Credits;
    Currency Dues;
    int Voucher_id;
    bool Check_in;
    bool Deleted;
    QString Remarks;
    int User_id;

    // Ids -1, everything else 0, False or empty.
    void Clear();
    // Copies every field, the computed amounts included.
    void Assign(const TContract& Source);
    // The row of ContractId with the names of its customer and drivers (no
    // computation). An id below 1 clears the object; an id without a row
    // leaves every field at its default but keeps the id.
    void Load(int ContractId);
    // Another contract of the same vehicle overlaps this one's period
    // (Date_Out/Time_Out to Estimated_Date_In/Estimated_Time_In); touching
    // boundaries count as overlapping.
    bool HasConflict() const;
    // Recomputes every amount from the fields and the contract's tour legs,
    // damages and vouchers on the server, then SaveTotals.
    void Calculate();
    // Calculate without SaveTotals (a save writes the totals in its own batch).
    void ReadAmounts();
    // Writes TotalCost, Credits and Dues into the contract's row; the
    // statement that does it.
    void SaveTotals();
    QString TotalsSql() const;

    // The arithmetic of Calculate on sums already read: the legs of a tour
    // (Sum(Cost) of Contracts_b), the damages (Sum(Cost*Qty)) and the
    // customer's payments on the contract (Sum(Credits-Debits) of its vouchers
    // that are not deleted). Sets the eleven computed amounts; no server call.
    void ComputeAmounts(Currency TourCost, Currency DamagesSum, Currency VouchersSum);

    // The whole hours and remaining hours a return is overdue, as charged: the
    // estimated return counts from Estimated_Date_In/Time_In, the actual one
    // from Date_In/Time_In; 0, 0 when the return was not late, when the
    // estimated date is a Hijri date, or when either date names no day.
    void OverdueDaysAndHours(int& Days, int& Hours) const;

private:
    QString ConflictCriteria() const;
};
