#pragma once
// Unit Layout_Unit, the contract object: the workstation's copy of one row of
// Contracts_a with its amounts (rent, discount, damages, the four check-in
// extras, total, credits and dues). The arithmetic of the amounts is
// Document_Postings' ContractAmounts, the rule the ledgers post by; this unit
// reads the sums it needs and adds credits and dues.
//
//   TContract c;
//   c.Load(1042);            // the row with its customer's and drivers' names
//   c.Calculate();           // three sums from the server
//   Currency owed = c.Dues;
//
// The row's TotalCost, Credits and Dues, which lists and reports read, are the
// server's: it sets them from the stored rows by the same rule inside every
// save (server/Contract_Totals), so the workstation never writes them.
// Windows that edit a contract fill the fields from their controls and call
// Calculate; windows that only read copy the board's contract with Assign.
//
// Money is Currency: sums and integer products are exact; the percentage
// discount is the only rounding (half to even at four decimals).

#include "ClientDataSet.h"
#include "Currency.h"
#include "Contract_Row.h"
#include "Document_Postings.h"

#include <QString>
#include <QStringList>

// A row a reload writes, as the literals of its table's columns: a tile's own
// reload sends the row's own statement (TShape::Statement), the board's build
// joins it with the other tiles' rows of that table into one statement
// (Layout_Unit_Board.h).
struct TRowWrite {
    // The table and its columns in the order of the literals; the first Keys
    // of them say which row it is (the row an update writes).
    struct TShape {
        const char* Table;
        const char* Columns;  // "a,b,c"
        int Keys;
        bool Insert;  // a new row; otherwise an update of the row
        // The statement that writes one row alone, from its literals.
        QString (*Statement)(const QStringList& Values);
    };
    const TShape* Shape = nullptr;
    QStringList Values;  // one SQL literal per column
    QString Statement() const { return Shape->Statement(Values); }
};

// Where a contract's row and the three sums of its amounts are read. These
// defaults ask the server one query each for the one contract (the windows, a
// tile's own reload); the board's build answers from queries of all its
// contracts at once (Layout_Unit_Board.h). Both feed the same Load and
// ReadAmounts.
class TContractReads {
public:
    virtual ~TContractReads() = default;
    // The contract's row joined with its customer's and drivers' names as the
    // current record; an empty data set when there is none (a closed one when
    // the query failed: reading it throws).
    virtual const ClientDataSet& ContractRow(int ContractId);
    // The sum of the tour legs' Cost, of the damages' amounts
    // (Postings::DamageAmount) and of Credits - Debits of the vouchers not
    // deleted, each summed exactly (MoneySum); 0 when there is nothing to sum.
    virtual Currency TourCost(int ContractId);
    virtual Currency DamagesCost(int ContractId);
    virtual Currency Credits(int ContractId);

private:
    ClientDataSet m_row;
};

namespace Layout_Unit_Contract {
// The joined select of a contract row, before its Where condition.
QString ContractInfoSelect();
// The three aggregates of a contract's amounts, each with the provider name the
// contract's own query uses.
struct TContractSum {
    const char* Provider;
    const ContractRow::TSum* Sum;  // the table and the sum (Contract_Row.h)
    const char* Field;             // the name the sum is selected as
};
extern const TContractSum TourSum, DamagesSum, CreditsSum;
// The one contract's query of a sum.
QString ContractSumSql(const TContractSum& Sum, int ContractId);
// The sum for every contract of a list ("1,2,3"), one row per contract that has
// rows: Contract_id and the sum.
QString ContractSumsSql(const TContractSum& Sum, const QString& ContractIds);
} // namespace Layout_Unit_Contract

// The computed amounts are the ledgers' own (Postings::TContractAmounts); the
// contract adds what its vouchers paid and what is still due.
class TContract : public Postings::TContractAmounts {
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
    // Computed by Calculate, with the amounts.
    Currency Credits;
    Currency Dues;
    Currency LegsCost;  // the sum of the tour legs the amounts were computed with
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
    void Load(int ContractId, TContractReads& Reads);
    // Another contract of the same vehicle overlaps this one's period
    // (Date_Out/Time_Out to Estimated_Date_In/Estimated_Time_In); touching
    // boundaries count as overlapping.
    bool HasConflict() const;
    // Recomputes every amount from the fields and the contract's tour legs,
    // damages and vouchers on the server (ReadAmounts).
    void Calculate();
    void ReadAmounts();
    void ReadAmounts(TContractReads& Reads);

    // The arithmetic of Calculate on sums already read: the legs of a tour
    // (their Cost), the damages (their DamageAmount) and the customer's
    // payments on the contract (Credits - Debits of its vouchers that are not
    // deleted). Sets the eleven computed amounts; no server call.
    void ComputeAmounts(Currency TourCost, Currency DamagesSum, Currency VouchersSum);

    // The contract as a document of the ledgers, with the sums of its legs and
    // damages of the last computation: what it posts (Document_Postings).
    Postings::TContractDoc Document() const;

    // The whole hours and remaining hours a return is overdue, as charged: the
    // estimated return counts from Estimated_Date_In/Time_In, the actual one
    // from Date_In/Time_In; 0, 0 when the return was not late, when the
    // estimated date is a Hijri date, or when either date names no day.
    void OverdueDaysAndHours(int& Days, int& Hours) const;

private:
    QString ConflictCriteria() const;
    // Every computed amount, credits, dues and the legs' sum back to 0.
    void ClearAmounts();
};
