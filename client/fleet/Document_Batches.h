#pragma once
// What a save sends to the ledgers, by the ledgers' own rule
// (Document_Postings, the rule the server's rebuild posts by), as steps of the
// save's atomic batch. No window computes a posting of its own.
//
// A save that changes a document already stored (a contract's row, its legs,
// damages or check-in, its deletion; a voucher) lets the server take the
// change from the rows inside the batch: the first step holds what the
// document as stored posts, the last ones post what it posts once the rows
// are written, less what was held. Whatever the window read, and whatever
// another workstation saved meanwhile, the ledgers come to what the stored
// documents post.
//
//   TAtomicBatch b;
//   TLedgerPostings p = TLedgerPostings::OfContract(contractId);
//   p.HoldIn(b);             // before any row of the contract is written
//   b.ApplyUpdates(*db);
//   p.AddTo(b);              // after every row of the save
//
// A save of several documents (a group collect's shares) holds and posts
// each of them so, and gathers their steps for the save runner (Absorb). No
// window sends an amount to a ledger: the ledgers move only by what the server
// reads from the stored documents.
//
// Widget-free: a test builds the same batches a window builds.

#include "Document_Postings.h"
#include "Save_Runner.h"

#include <QJsonValue>

#include <vector>

class ClientDataSet;
class TAtomicBatch;

// The ledger steps of one save, sent in order as steps of its batch.
class TLedgerPostings : public TLedgerSteps {
public:
    TLedgerPostings() = default;
    // The change of what a stored contract, or voucher, posts, taken by the
    // server. A number may be a batch's marker (a new voucher's number).
    static TLedgerPostings OfContract(const QJsonValue& ContractId);
    static TLedgerPostings OfVoucher(int Voucher_type, const QJsonValue& Voucher_id);

    // The hold of what the stored document posts: a step before the save
    // writes any row of the document.
    void HoldIn(TAtomicBatch& Batch);
    // The posting steps: after every row of the save.
    void AddTo(TAtomicBatch& Batch);
    // Another document's posting steps of the same batch (after its AddTo),
    // named by AtStep too.
    void Absorb(const TLedgerPostings& Other);
    // The ledger a posting step of the batch posts to, or nullptr.
    const Postings::TPosting* AtStep(int Step) const override;

private:
    enum class TKind { None, Contract, Voucher };
    TKind m_kind = TKind::None;
    int m_type = 0;
    QJsonValue m_id;
    // The steps the server posts by, and the ledger each posts to.
    std::vector<std::pair<int, Postings::TPosting>> m_ledgerSteps;
};

namespace Document_Batches {

// The contract as the server holds it now: its row and the sums of its tour
// legs and damages (a number without a row: a document that posts nothing).
Postings::TContractDoc StoredContract(int ContractId);

// A voucher row of a data set (Vouchers' columns) as a document: the values
// the server holds (Stored: the fields' original values; none for a row not
// saved yet) or the values typed.
Postings::TVoucherDoc VoucherOfRow(const ClientDataSet& DataSet, bool Stored);

// What a contract's save, and a voucher's, would take on the ledgers, by the
// documents given (what a window shows before it saves).
Postings::TPostingList ContractChange(const Postings::TContractDoc& Before, const Postings::TContractDoc& After);
Postings::TPostingList VoucherChange(const Postings::TVoucherDoc& Before, const Postings::TVoucherDoc& After);

} // namespace Document_Batches
