#pragma once
// A contract's row (Contracts_a) read into its document (Postings::TContractDoc)
// by column name: one table of the columns a contract's figures and postings
// come from, what each one is (a whole number, an amount, a flag) and the
// member it fills. The server's figures (Contract_Totals), the ledgers'
// sources (Cust_Ledger_Sources) and the workstation's contract read through
// it, each with its own reading of a value (a reader: Whole, Money and Flag
// of a column's name), so that a column is named in one place.
//
// The sums that hang on a contract (its tour legs, its damages and what its
// vouchers collected) are written here once too, as SQL.
//
//   Postings::TContractDoc d;
//   ContractRow::Read(reader, d);   // reader.Whole("Freq"), reader.Money("Rate"), …

#include "Currency.h"
#include "Document_Postings.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <iterator>

namespace ContractRow {

enum class TKind : std::uint8_t { Whole, Money, Flag };

struct TColumn {
    const char* Name;
    TKind Kind;
    bool Figures;  // the contract's amounts (Postings::ContractAmounts) read it
    int Postings::TContractDoc::*Whole;
    Currency Postings::TContractDoc::*Money;
    bool Postings::TContractDoc::*Flag;
};

namespace Detail {
using D = Postings::TContractDoc;
constexpr TColumn W(const char* name, bool figures, int D::*m) { return {name, TKind::Whole, figures, m, nullptr, nullptr}; }
constexpr TColumn M(const char* name, Currency D::*m) { return {name, TKind::Money, true, nullptr, m, nullptr}; }
constexpr TColumn F(const char* name, bool figures, bool D::*m) { return {name, TKind::Flag, figures, nullptr, nullptr, m}; }
} // namespace Detail

// In the order the ledgers' sources select them.
inline constexpr TColumn Columns[] = {
    Detail::W("Contract_id", true, &Postings::TContractDoc::Contract_id),
    Detail::W("Contract_date", false, &Postings::TContractDoc::Contract_date),
    Detail::W("Contract_Type", true, &Postings::TContractDoc::Contract_Type),
    Detail::W("Cust_id", false, &Postings::TContractDoc::Cust_id),
    Detail::M("Rate", &Postings::TContractDoc::Rate),
    Detail::W("Freq", true, &Postings::TContractDoc::Freq),
    Detail::M("Driver_Cost", &Postings::TContractDoc::Driver_Cost),
    Detail::M("Extra_Driver_Cost", &Postings::TContractDoc::Extra_Driver_Cost),
    Detail::F("is_Percent_Disc", true, &Postings::TContractDoc::is_Percent_Disc),
    Detail::M("Discount", &Postings::TContractDoc::Discount),
    Detail::F("Check_in", false, &Postings::TContractDoc::Check_in),
    Detail::W("Date_In", true, &Postings::TContractDoc::Date_In),
    Detail::W("Time_In", true, &Postings::TContractDoc::Time_In),
    Detail::W("Estimated_Date_In", true, &Postings::TContractDoc::Estimated_Date_In),
    Detail::W("Estimated_Time_In", true, &Postings::TContractDoc::Estimated_Time_In),
    Detail::W("Km_Out", true, &Postings::TContractDoc::Km_Out),
    Detail::W("Allowed_KM", true, &Postings::TContractDoc::Allowed_KM),
    Detail::W("Km_In", true, &Postings::TContractDoc::Km_In),
    Detail::M("Extra_Km_cost", &Postings::TContractDoc::Extra_Km_cost),
    Detail::W("Fuel_out", true, &Postings::TContractDoc::Fuel_out),
    Detail::W("Fuel_In", true, &Postings::TContractDoc::Fuel_In),
    Detail::M("Fuel_Cost", &Postings::TContractDoc::Fuel_Cost),
    Detail::M("Extra_day_cost", &Postings::TContractDoc::Extra_day_cost),
    Detail::M("Extra_time_cost", &Postings::TContractDoc::Extra_time_cost),
    Detail::M("Special_Cost", &Postings::TContractDoc::Special_Cost),
    Detail::M("Special_disc", &Postings::TContractDoc::Special_disc),
};
inline constexpr int ColumnCount = int(std::size(Columns));

// The columns' names in order; only those the amounts read (Figures) when asked.
QStringList Names(bool FiguresOnly = false);

// Fills the document's columns (all, or those the amounts read) through the
// reader, in the order of Columns: reader.Whole(name) -> int,
// reader.Money(name) -> Currency, reader.Flag(name) -> bool.
template <class R>
void Read(R&& Reader, Postings::TContractDoc& Doc, bool FiguresOnly = false)
{
    for (const TColumn& c : Columns) {
        if (FiguresOnly && !c.Figures)
            continue;
        switch (c.Kind) {
        case TKind::Whole: Doc.*c.Whole = Reader.Whole(c.Name); break;
        case TKind::Money: Doc.*c.Money = Reader.Money(c.Name); break;
        case TKind::Flag: Doc.*c.Flag = Reader.Flag(c.Name); break;
        }
    }
}

// What hangs on a contract and is summed into its figures: the table, the sum
// over its rows (columns prefixed by Alias, "b." or none) and whether rows
// flagged deleted are left out.
struct TSum {
    const char* Table;
    const char* Sum;  // with %1 for the alias
    bool NotDeleted;
    QString Expression(const QString& Alias = QString()) const;
    // "(SELECT <sum> FROM <table> AS <alias> WHERE … <alias>.Contract_id = <Contract>)"
    QString Subquery(const QString& Alias, const QString& Contract) const;
};
// Money is summed exactly (MoneySum), a damage counted by the ledgers' rule
// (DamageAmount), the vouchers as what they collected less what they paid out.
inline constexpr TSum LegsSum{"Contracts_b", "MoneySum(%1Cost)", false};
inline constexpr TSum DamagesSum{"Damages", "MoneySum(DamageAmount(%1Cost, %1Qty))", false};
inline constexpr TSum CreditsSum{"Vouchers", "MoneySum(%1Credits - %1Debits)", true};

// The rent's part of the total as the lists of contracts show it: the rent
// with the special amounts, less the discount and the special discount (the
// total without the damages and the check-in's extras).
Currency RentTotal(const Postings::TContractDoc& Doc, const Postings::TContractAmounts& Amounts);

} // namespace ContractRow
