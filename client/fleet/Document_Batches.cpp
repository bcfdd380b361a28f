/*
 * Turns a contract or a voucher row into the plain document that the posting rules take, and
 * computes what a change from one document to another adds to the ledgers. Nothing is written
 * here.
 */
#include "Document_Batches.h"

#include "ClientDataSet.h"
#include "Field.h"
#include "Layout_Unit_Contract.h"

namespace Document_Batches {

Postings::TContractDoc StoredContract(int ContractId)
{
    TContract c;
    c.Load(ContractId);
    // Load reports no missing row, so one is recognised by a positive number with a negative
    // customer and no date.
    if (c.Contract_id > 0 && c.Cust_ID < 0 && c.Contract_date == 0)
        return {};  // no such row
    c.ReadAmounts();
    return c.Document();
}

// A column absent from the data set, or null in it, counts as 0, an empty amount or not deleted.
Postings::TVoucherDoc VoucherOfRow(const ClientDataSet& DataSet, bool Stored)
{
    const auto value = [&](const char* name) {
        const Field* f = DataSet.findField(QString::fromLatin1(name));
        if (!f)
            return QVariant();
        return Stored ? f->oldValue() : f->value();
    };
    const auto whole = [&](const char* name) {
        const QVariant v = value(name);
        return v.isValid() && !v.isNull() ? v.toInt() : 0;
    };
    const auto money = [&](const char* name) {
        const QVariant v = value(name);
        return v.isValid() && !v.isNull() ? v.value<Currency>() : Currency();
    };
    Postings::TVoucherDoc d;
    // With an empty document as Before, VoucherChange yields the new voucher's full postings.
    if (Stored && DataSet.state() == DataSetState::Insert)
        return d;  // nothing is stored yet: posts nothing
    d.Voucher_type = whole("Voucher_type");
    d.Voucher_id = whole("Voucher_id");
    d.Voucher_date = whole("Voucher_date");
    d.Cust_id = whole("Cust_id");
    d.Debits = money("Debits");
    d.Credits = money("Credits");
    d.Pay_method = whole("Pay_method");
    const QVariant deleted = value("Deleted");
    d.Deleted = deleted.isValid() && !deleted.isNull() && deleted.toBool();
    return d;
}

// Unchanged postings cancel out, leaving just the difference.
Postings::TPostingList ContractChange(const Postings::TContractDoc& Before, const Postings::TContractDoc& After)
{
    return Postings::Difference(Postings::ContractPostings(Before), Postings::ContractPostings(After));
}

Postings::TPostingList VoucherChange(const Postings::TVoucherDoc& Before, const Postings::TVoucherDoc& After)
{
    return Postings::Difference(Postings::VoucherPostings(Before), Postings::VoucherPostings(After));
}

} // namespace Document_Batches
