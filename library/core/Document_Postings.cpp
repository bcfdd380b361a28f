/*
 * Works out what a contract or voucher moves in the ledgers and turns those movements into monthly
 * balance rows. A document becomes a list of postings, Difference nets an old list against a new
 * one, and AddToMonths sums a list by customer and month. LedgerRows then feeds those months to
 * PostIntoMonths, which carries balances forward. The functions share no state: each works on its
 * arguments alone. Sums go through Currency, so an amount that does not fit throws EConvertError
 * out of the whole calculation.
 */
#include "Document_Postings.h"

#include "Overdue_Charges.h"
#include "T11_Dates.h"
#include "Voucher_Types.h"

#include <algorithm>

namespace Postings {

namespace {

void Add(TPostingList& List, TLedger Ledger, int CustId, int Date, Currency Debits, Currency Credits)
{
    // Only a posting with both sides zero is dropped; 50 debit with 50 credit is kept, because a
    // ledger row counts each side's movement.
    if (Debits.isZero() && Credits.isZero())
        return;
    List.push_back(TPosting{Ledger, Ledger == TLedger::Customer ? CustId : 0, Date, Debits, Credits});
}

} // namespace

Currency DamageAmount(Currency Cost, Currency Qty)
{
    return Cost * Qty;
}

int GregorianDay(int Date)
{
    return IsHijriDate(Date) ? ConvertCalendar(Date) : Date;
}

int LedgerMonth(int Date)
{
    // Validity is tested on both sides of the conversion: the given date before it is converted,
    // and the Gregorian day that comes out. 20240315 / 100 gives 202403.
    if (!IsValidIntDate(Date))
        return 0;
    const int day = GregorianDay(Date);
    return IsValidIntDate(day) ? day / 100 : 0;
}

TContractAmounts ContractAmounts(const TContractDoc& c)
{
    TContractAmounts a;
    if (c.Contract_id <= 0)
        return a;
    // A return recorded at 00:00 counts as no return.
    if (c.Date_In != 0 && c.Time_In != 0) {
        // Widened to 64 bits before adding, since Km_Out + Allowed_KM can exceed an int. Out 1000,
        // allowed 200, in 1350 charges 150 km; in at 1100 gives -100 km, a negative cost that
        // lowers the total.
        a.ExtraKmCost = c.Extra_Km_cost * (qint64(c.Km_In) - (qint64(c.Km_Out) + c.Allowed_KM));
        a.ExtraFuelCost = c.Fuel_Cost * (qint64(c.Fuel_In) - c.Fuel_out);
        int days = 0, hours = 0;
        Overdue::DaysAndHours(c.Estimated_Date_In, c.Estimated_Time_In, c.Date_In, c.Time_In, days, hours);
        Overdue::Charges(days, hours, c.Extra_day_cost, c.Extra_time_cost, a.ExtraDaysCost, a.ExtraHoursCost);
        a.ExtraCost = a.ExtraDaysCost + a.ExtraHoursCost + a.ExtraKmCost + a.ExtraFuelCost;
    }
    // A Contract_Type other than 0 or 1 leaves the base at zero, so the rent is then the drivers'
    // cost alone.
    Currency base;
    if (c.Contract_Type == 0)
        base = c.Rate * qint64(c.Freq);
    else if (c.Contract_Type == 1)
        base = c.LegsCost;
    a.RentCost = base + c.Driver_Cost + c.Extra_Driver_Cost;
    // The percentage applies to the rent with its drivers: 300 rent plus 50 driver at 10 percent
    // gives 35. Without the flag, Discount is itself the amount.
    a.DiscountAmount = c.is_Percent_Disc ? a.RentCost.percent(c.Discount) : c.Discount;
    a.DamagesCost = c.DamagesCost;
    // The postings of ContractPostings add up to this total only when Check_in is set; the extras
    // and special amounts are counted here either way.
    a.TotalCost = a.RentCost + a.DamagesCost + a.ExtraCost + c.Special_Cost - a.DiscountAmount - c.Special_disc;
    return a;
}

TPostingList ContractPostings(const TContractDoc& c)
{
    TPostingList out;
    if (c.Deleted || c.Contract_id <= 0)
        return out;
    // Amounts stay on the debit side even when negative: a discount of 120 on a rent of 100 posts
    // a debit of -20, not a credit of 20.
    const TContractAmounts a = ContractAmounts(c);
    // The rent less discount, charged on the contract's date.
    Add(out, TLedger::Customer, c.Cust_id, c.Contract_date, a.RentCost - a.DiscountAmount, Currency());
    // The damages, charged on the contract's date whatever day they happened.
    Add(out, TLedger::Customer, c.Cust_id, c.Contract_date, a.DamagesCost, Currency());
    // The check-in's extras at the return; a return without a day is charged on
    // the contract's date.
    if (c.Check_in)
        Add(out, TLedger::Customer, c.Cust_id, IsValidIntDate(c.Date_In) ? c.Date_In : c.Contract_date,
            a.ExtraCost + c.Special_Cost - c.Special_disc, Currency());
    return out;
}

TPostingList VoucherPostings(const TVoucherDoc& v)
{
    TPostingList out;
    if (v.Deleted)
        return out;
    const VoucherTypes::TVoucherType* type = VoucherTypes::Find(v.Voucher_type);
    if (!type)
        return out;
    // The customer: a collection is a credit, an outlay a debit, an
    // adjustment whichever it carries.
    if (v.Cust_id > 0) {
        using Side = VoucherTypes::TCustomerSide;
        // The type decides which amount counts, so a Debits figure on a credit-type voucher is not
        // posted to the customer.
        switch (type->Customer) {
        case Side::Credit: Add(out, TLedger::Customer, v.Cust_id, v.Voucher_date, Currency(), v.Credits); break;
        case Side::Debit: Add(out, TLedger::Customer, v.Cust_id, v.Voucher_date, v.Debits, Currency()); break;
        case Side::Both: Add(out, TLedger::Customer, v.Cust_id, v.Voucher_date, v.Debits, v.Credits); break;
        case Side::None: break;
        }
    }
    // The cash box, seen from the box: money received is its debit, money
    // paid out its credit. An adjustment moves no money; cheques and cards
    // never pass through the box; the insurance box keeps no ledger.
    if (type->Box == VoucherTypes::TBox::Cash && v.Pay_method == 0)
        Add(out, TLedger::Cash, 0, v.Voucher_date, v.Credits, v.Debits);
    return out;
}

TPostingList Difference(const TPostingList& Old, const TPostingList& New)
{
    // The key holds the month, not the day, so moving a document within one month nets to nothing.
    // Debit 100 on 20240305 replaced by 120 on 20240320 leaves one posting of 20; had the new day
    // been in April, March would get -100 and April 120.
    struct TKey {
        TLedger Ledger;
        int CustId;
        int Month;
        bool operator==(const TKey&) const = default;
    };
    // A vector searched in order, so the result keeps the order in which keys were first met.
    std::vector<std::pair<TKey, TPosting>> sums;
    const auto add = [&](const TPosting& p, int sign, bool keepDate) {
        const TKey key{p.Ledger, p.Ledger == TLedger::Customer ? p.CustId : 0, LedgerMonth(p.Date)};
        for (auto& [k, s] : sums)
            if (k == key) {
                s.Debits += sign > 0 ? p.Debits : -p.Debits;
                s.Credits += sign > 0 ? p.Credits : -p.Credits;
                if (keepDate && s.Date == 0)
                    s.Date = p.Date;
                return;
            }
        TPosting s = p;
        s.CustId = key.CustId;
        s.Debits = sign > 0 ? p.Debits : -p.Debits;
        s.Credits = sign > 0 ? p.Credits : -p.Credits;
        sums.push_back({key, s});
    };
    // New goes first because the first posting of a key supplies the netted date; swapping the
    // loops would date the result by the old document.
    for (const TPosting& p : New)
        add(p, +1, false);
    for (const TPosting& p : Old)
        add(p, -1, false);
    TPostingList out;
    for (const auto& [k, s] : sums)
        if (!s.Debits.isZero() || !s.Credits.isZero())
            out.push_back(s);
    return out;
}

TPostingList Reversal(const TPostingList& Old)
{
    // Amounts come back negated on their own side: a debit of 100 is reversed by a debit of -100.
    return Difference(Old, {});
}

TPostingList Joined(TPostingList A, const TPostingList& B)
{
    // Nothing is netted here; postings with the same key stay separate until Difference or
    // AddToMonths sums them.
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

void AddToMonths(TMonths& Months, const TPostingList& List, TLedger Ledger, int* Unfiled)
{
    for (const TPosting& p : List) {
        if (p.Ledger != Ledger)
            continue;
        const int month = LedgerMonth(p.Date);
        if (month == 0) {
            if (Unfiled)
                ++*Unfiled;
            continue;
        }
        // The map entry is created at zero on first use. Postings that cancel leave a zero entry
        // behind, which LedgerRows skips.
        TMovement& m = Months[{Ledger == TLedger::Customer ? p.CustId : 0, month}];
        m.Debits += p.Debits;
        m.Credits += p.Credits;
    }
}

// The totals are taken by value, so a caller may write the results over the fields they were
// computed from, as PostIntoMonths does. 120 and 50 give a debit of 70; a debit total of -30 with
// no credit gives a credit of 30.
void NetBalance(Currency Debits, Currency Credits, Currency& DebitBalance, Currency& CreditBalance)
{
    if (Credits >= Debits) {
        DebitBalance = Currency();
        CreditBalance = Credits - Debits;
    } else {
        DebitBalance = Debits - Credits;
        CreditBalance = Currency();
    }
}

std::vector<TLedgerRow> LedgerRows(const TMonths& Months)
{
    std::vector<TLedgerRow> rows;
    std::vector<TLedgerRow> ledger;  // the rows of the customer at hand
    for (const auto& [key, m] : Months) {
        if (m.Debits.isZero() && m.Credits.isZero())
            continue;
        // The map is sorted by customer, then month, so a new customer means the previous one is
        // complete. The rows must be kept apart because PostIntoMonths searches by month alone.
        if (!ledger.empty() && ledger.front().CustId != key.first) {
            rows.insert(rows.end(), ledger.begin(), ledger.end());
            ledger.clear();
        }
        PostIntoMonths(ledger, key.first, key.second, m);
    }
    rows.insert(rows.end(), ledger.begin(), ledger.end());
    return rows;
}

size_t PostIntoMonths(std::vector<TLedgerRow>& Rows, int CustId, int YearMonth, const TMovement& Moved)
{
    const auto before = [](const TLedgerRow& r, int yearMonth) { return r.Year * 100 + r.Month < yearMonth; };
    // The binary search is valid only while Rows is in month order and holds one ledger.
    auto at = std::lower_bound(Rows.begin(), Rows.end(), YearMonth, before);
    if (at == Rows.end() || at->Year * 100 + at->Month != YearMonth) {
        TLedgerRow r;
        r.CustId = CustId;
        r.Year = YearMonth / 100;
        r.Month = YearMonth % 100;
        if (at != Rows.begin())
            NetBalance((at - 1)->End_debits, (at - 1)->End_credits, r.Start_debits, r.Start_credits);
        // Inserting invalidates iterators, so the position is taken again from insert; the row
        // before it was read beforehand.
        at = Rows.insert(at, r);
    }
    at->Trans_debits += Moved.Debits;
    at->Trans_credits += Moved.Credits;
    // With a start debit of 100 and a credit movement of 130, the month ends with a credit of 30.
    NetBalance(at->Start_debits + at->Trans_debits, at->Start_credits + at->Trans_credits, at->End_debits,
               at->End_credits);
    // A following month that opened with debit 100 takes the same 130 and opens with credit 30,
    // matching the end of the row before it.
    for (auto later = at + 1; later != Rows.end(); ++later) {
        NetBalance(later->Start_debits + Moved.Debits, later->Start_credits + Moved.Credits, later->Start_debits,
                   later->Start_credits);
        NetBalance(later->End_debits + Moved.Debits, later->End_credits + Moved.Credits, later->End_debits,
                   later->End_credits);
    }
    return size_t(at - Rows.begin());
}

} // namespace Postings
