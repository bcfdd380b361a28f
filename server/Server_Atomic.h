#pragma once
// AppServer.RunAtomic [calls]: the steps of one document's save, run in order
// in one transaction of the main connection, committed only when every step
// succeeded.
//
//   request  [[{"call": "TMethodAdmin.ValidateCashLedger", "args": [...]},
//              {"call": "AppServer.ApplyUpdates", "args": ["Vouchers", delta, 0]},
//              {"call": "TMethodAdmin.UpdateCustLedger", "args": [...]}]]
//   reply    {"results": [{"result": true, "out": []}, ...],   one per step run
//             "failed": -1,                                      or the failed step's index
//             "numbers": {"Voucher_id": 17},                     the numbers taken, after a commit
//             "error": {"class", "message", "abort"}}            only when a step raised
//
// A Get_Next_ID step may carry "as": a name; the later steps name the number
// it took by its marker (Batch_Numbers.h), which the server replaces before it
// runs them, so that a document's number is taken inside its own transaction.
//
// A step fails when it raises (its error reply, the message the server's
// presenter kept included, comes back in "error") or when it answers the
// refusal its method is known by (False from a posting, a validation or Exec,
// ApplyUpdates with errors): then "failed" names it, "results" ends with its
// answer, and nothing of the batch stays written. Only the methods the
// catalogue of wire methods allows in a batch (Wire_Methods.h, which also
// names each one's refusal) may be steps; anything else (Login_User, a batch
// inside a batch, backups, the document store's files, the other databases)
// refuses the whole batch before any step runs.
//
// The handlers run on the database thread as every call does, so no other
// session's call runs between the steps. A session that ends while its batch
// runs gets no commit.
//
// A batch may carry a token, the workstation's random name of that save
// ([[steps…], "3f2a…"]): its reply is then kept with the writes, in the same
// transaction. A workstation whose connection broke before the answer came
// asks AppServer.AtomicOutcome ["3f2a…"] after it reconnects:
// {"committed": true, "reply": {…the batch's reply…}} or {"committed": false},
// and a batch not committed by then never will be (it is refused if it
// arrives later). A batch sent again under its token answers its kept reply.

#include "RpcDispatcher.h"

class TDM;

void RegisterAtomicBatch(RpcDispatcher& d, TDM& dm);
