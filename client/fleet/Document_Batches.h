#pragma once
// What a window shows of a document's postings before it saves, by the
// ledgers' own rule (Document_Postings, the rule the server posts by).
//
// A save sends its rows alone: what a stored document (a contract's row,
// its legs, damages or check-in, its deletion; a voucher) posts, the server
// posts as the statement that writes it runs, from the rows as they are
// stored (Document_Ledgers on the server). Whatever the window read, and
// whatever another workstation saved meanwhile, the ledgers come to what
// the stored documents post; no window sends an amount, a hold or a post.
//
// Widget-free: a test builds the same documents a window shows.

#include "Document_Postings.h"

class ClientDataSet;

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
