#pragma once
// What a save sends to the ledgers: the difference between what its document
// posted before the save and what it posts after it, by the ledgers' own rule
// (Document_Postings, the rule the server's rebuild posts by), as steps of the
// save's atomic batch. No window computes a posting of its own.
//
//   const Postings::TContractDoc before = Document_Batches::StoredContract(id);
//   Postings::TContractDoc after = before;
//   after.DamagesCost += typedAmount - savedAmount;
//   TAtomicBatch b;
//   b.ApplyUpdates(*db);
//   TLedgerPostings p = TLedgerPostings::Change(Postings::ContractPostings(before), Postings::ContractPostings(after));
//   p.AddTo(b);
//
// Widget-free: a test builds the same batches a window builds.

#include "Document_Postings.h"

class ClientDataSet;
class TAtomicBatch;

// The ledger postings of one save, sent in order as steps of its batch.
class TLedgerPostings {
public:
    TLedgerPostings() = default;
    explicit TLedgerPostings(Postings::TPostingList List) : m_list(std::move(List)) {}
    // What posting New in place of Old takes.
    static TLedgerPostings Change(const Postings::TPostingList& Old, const Postings::TPostingList& New);

    bool IsEmpty() const { return m_list.empty(); }
    const Postings::TPostingList& List() const { return m_list; }

    // Adds every posting to the batch (UpdateCustLedger / UpdateCashLedger).
    void AddTo(TAtomicBatch& Batch);
    // The posting sent as that step of the batch, or nullptr.
    const Postings::TPosting* AtStep(int Step) const;

private:
    Postings::TPostingList m_list;
    int m_firstStep = -1;
};

namespace Document_Batches {

// The contract as the server holds it now: its row and the sums of its tour
// legs and damages (a number without a row: a document that posts nothing).
Postings::TContractDoc StoredContract(int ContractId);

// A voucher row of a data set (Vouchers' columns) as a document: the values
// the server holds (Stored: the fields' original values; none for a row not
// saved yet) or the values typed.
Postings::TVoucherDoc VoucherOfRow(const ClientDataSet& DataSet, bool Stored);

// What a contract's save, and a voucher's, takes on the ledgers.
TLedgerPostings ContractChange(const Postings::TContractDoc& Before, const Postings::TContractDoc& After);
TLedgerPostings VoucherChange(const Postings::TVoucherDoc& Before, const Postings::TVoucherDoc& After);

} // namespace Document_Batches
