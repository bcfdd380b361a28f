#include "Document_Batches.h"

#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "Field.h"
#include "Layout_Unit_Contract.h"
#include "Server_Classes.h"

TLedgerPostings TLedgerPostings::Change(const Postings::TPostingList& Old, const Postings::TPostingList& New)
{
    return TLedgerPostings(Postings::Difference(Old, New));
}

void TLedgerPostings::AddTo(TAtomicBatch& Batch)
{
    m_firstStep = -1;
    for (const Postings::TPosting& p : m_list) {
        const int step = p.Ledger == Postings::TLedger::Customer
                             ? Batch.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(p.CustId), p.Date, p.Debits,
                                                                                   p.Credits))
                             : Batch.Add(TMethodAdminClient::UpdateCashLedgerCall(p.Date, p.Debits, p.Credits));
        if (m_firstStep < 0)
            m_firstStep = step;
    }
}

const Postings::TPosting* TLedgerPostings::AtStep(int Step) const
{
    if (m_firstStep < 0 || Step < m_firstStep || Step >= m_firstStep + int(m_list.size()))
        return nullptr;
    return &m_list[size_t(Step - m_firstStep)];
}

namespace Document_Batches {

Postings::TContractDoc StoredContract(int ContractId)
{
    TContract c;
    c.Load(ContractId);
    if (c.Contract_id > 0 && c.Cust_ID < 0 && c.Contract_date == 0)
        return {};  // no such row
    c.ReadAmounts();
    return c.Document();
}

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

TLedgerPostings ContractChange(const Postings::TContractDoc& Before, const Postings::TContractDoc& After)
{
    return TLedgerPostings::Change(Postings::ContractPostings(Before), Postings::ContractPostings(After));
}

TLedgerPostings VoucherChange(const Postings::TVoucherDoc& Before, const Postings::TVoucherDoc& After)
{
    return TLedgerPostings::Change(Postings::VoucherPostings(Before), Postings::VoucherPostings(After));
}

} // namespace Document_Batches
