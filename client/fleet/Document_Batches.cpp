#include "Document_Batches.h"

#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "Field.h"
#include "Layout_Unit_Contract.h"
#include "Server_Classes.h"

TLedgerPostings TLedgerPostings::OfContract(const QJsonValue& ContractId)
{
    TLedgerPostings p;
    p.m_kind = TKind::Contract;
    p.m_id = ContractId;
    return p;
}

TLedgerPostings TLedgerPostings::OfVoucher(int Voucher_type, const QJsonValue& Voucher_id)
{
    TLedgerPostings p;
    p.m_kind = TKind::Voucher;
    p.m_type = Voucher_type;
    p.m_id = Voucher_id;
    return p;
}

void TLedgerPostings::HoldIn(TAtomicBatch& Batch)
{
    switch (m_kind) {
    case TKind::None: break;
    case TKind::Contract: Batch.Add(TMethodAdminClient::HoldContractPostingsCall(m_id)); break;
    case TKind::Voucher: Batch.Add(TMethodAdminClient::HoldVoucherPostingsCall(m_type, m_id)); break;
    }
}

void TLedgerPostings::AddTo(TAtomicBatch& Batch)
{
    m_ledgerSteps.clear();
    const auto ledgerStep = [this](int step, Postings::TLedger ledger) {
        Postings::TPosting p;
        p.Ledger = ledger;
        m_ledgerSteps.emplace_back(step, p);
    };
    switch (m_kind) {
    case TKind::None: break;
    case TKind::Contract:
        ledgerStep(Batch.Add(TMethodAdminClient::PostContractChangeCall(m_id)), Postings::TLedger::Customer);
        break;
    case TKind::Voucher:
        ledgerStep(Batch.Add(TMethodAdminClient::PostVoucherChangeCall(m_type, m_id)), Postings::TLedger::Customer);
        ledgerStep(Batch.Add(TMethodAdminClient::PostVoucherCashChangeCall(m_type, m_id)), Postings::TLedger::Cash);
        break;
    }
}

void TLedgerPostings::Absorb(const TLedgerPostings& Other)
{
    m_ledgerSteps.insert(m_ledgerSteps.end(), Other.m_ledgerSteps.begin(), Other.m_ledgerSteps.end());
}

const Postings::TPosting* TLedgerPostings::AtStep(int Step) const
{
    for (const auto& [step, posting] : m_ledgerSteps)
        if (step == Step)
            return &posting;
    return nullptr;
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

Postings::TPostingList ContractChange(const Postings::TContractDoc& Before, const Postings::TContractDoc& After)
{
    return Postings::Difference(Postings::ContractPostings(Before), Postings::ContractPostings(After));
}

Postings::TPostingList VoucherChange(const Postings::TVoucherDoc& Before, const Postings::TVoucherDoc& After)
{
    return Postings::Difference(Postings::VoucherPostings(Before), Postings::VoucherPostings(After));
}

} // namespace Document_Batches
