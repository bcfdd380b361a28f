#pragma once
// One document's save as one atomic batch on the server (AppServer.RunAtomic):
// the steps are recorded here in the encodings of the proxies, then sent in
// one round trip; the server runs them in one transaction and keeps all or
// nothing.
//
//   TAtomicBatch b;
//   b.Add(TMethodAdminClient::ValidateCashLedgerCall(...));
//   b.ApplyUpdates(*Vouchers);                        // the data set's pending changes
//   b.Add(TMethodAdminClient::UpdateCustLedgerCall(...));
//   if (!TSaveRunner(b).Run()) { ... }                 // the clerk was told why
//
// A window runs its batch through the save runner (Save_Runner.h), which
// words every end of a save one way; what Run does below is what the runner
// builds on.
//
// Run raises a failed step's error as that call alone would have raised it
// (RpcChannel::raise); a data set's changes the server refused raise
// EDatabaseError with the first refusal's text, as ClientDataSet::applyUpdates
// does. Either way nothing of the batch was written, and each data set's
// current record is back in edit (insert) state with what the user typed
// (ClientDataSet::unpost): the window is never left looking saved, Save sends
// it again and Cancel drops it. After a commit the data sets' changes are
// merged: they are what the server holds.
//
// Without the server: a batch that never reached it raises the connection's
// error (ERpcNotSentError), the typing kept as above. One whose answer was lost
// (the connection broke, or the clerk stopped waiting) is found out, never
// guessed: every batch carries a token under which the server keeps its
// answer with the writes; when the connection is back at once the batch asks
// the server what became of it (AppServer.AtomicOutcome) and goes on from
// there (committed: as if answered; not: sent once more). Otherwise it raises
// ERpcOutcomeUnknownError and the save stays in doubt until the next save of
// the same data sets (or, for a batch without data sets, of the same steps),
// which asks first: committed with the same typing, that save is done with
// the answer the server kept; not committed, the new batch goes; committed
// while the window was typed on since, it refuses (what was saved stays, and
// the later typing is not stored under the old record a second time).
//
// A new document's number is taken inside the batch, so that two
// workstations saving at once never take the same one:
//
//   TAtomicBatch b;
//   const QString id = b.TakeNumber("Voucher_id", "Vouchers", "Voucher_id", "Voucher_type=0");
//   b.ApplyUpdates(*db, {{"Voucher_id", "Voucher_id"}});   // the new row gets the number
//   b.Add(TMethodAdminClient::ExecCall(encodeUrlLP("... Parent_Voucher_id = " + id)));
//   if (TSaveRunner(b).Run()) shown = b.Number("Voucher_id");   // the number it took

#include "RpcChannel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <initializer_list>
#include <vector>

class ClientDataSet;

// After a save: the session's provider of that name requeries (a provider
// that cannot changes nothing for the window; the rows are written).
void RefreshProviderAfterSave(const QString& ProviderName);

class TAtomicBatch {
public:
    // On the current server link (Server_Link), or on the given channel.
    TAtomicBatch();
    explicit TAtomicBatch(RpcChannel& channel);

    // Adds a step; its index in the batch.
    int Add(RpcCall call);
    // Adds the data set's pending changes as AppServer.ApplyUpdates to its
    // provider (a RemoteDataSetProvider; the data set in browse mode), with no
    // error tolerated. Nothing pending adds no step (-1).
    int ApplyUpdates(ClientDataSet& DataSet);
    // The same, the rows the data set inserts taking the batch's numbers:
    // NumberedFields maps a field to the name of a number (TakeNumber).
    int ApplyUpdates(ClientDataSet& DataSet, const QHash<QString, QString>& NumberedFields);

    // Takes the next number of Table.Field among the rows of Criteria (as
    // Get_Next_ID) when the batch runs, under Name; the later steps name it
    // by the returned marker (in statements, or as a value). The name of one
    // number is given once.
    QString TakeNumber(const QString& Name, const QString& Table, const QString& Field, const QString& Criteria);
    // After a committed Run: the number taken under Name (-1 when none).
    int Number(const QString& Name) const;

    bool IsEmpty() const { return m_calls.empty(); }
    // The data sets whose changes the batch carries, in the order they were added.
    const QList<ClientDataSet*>& DataSets() const { return m_dataSets; }
    int Count() const { return int(m_calls.size()); }

    // Sends the batch; True when every step succeeded and it was committed.
    // False when a step answered its refusal (FailedStep names it, Result
    // gives its answer); raises when a step raised. An empty batch is True
    // without a round trip.
    bool Run();

    // After Run: whether it failed because the server was not reached or its
    // answer was lost (the error raised was an ERpcConnectionError).
    bool ConnectionLost() const { return m_connectionLost; }
    // After a Run that answered False: the server's text of the refusal (the
    // refused step's ErrorMessage; empty when it cannot be read).
    QString RefusedText() const;
    // After Run: the failed step (-1 when none), and a step's answer.
    int FailedStep() const { return m_failed; }
    // The method of the failed step ("" when none).
    QString FailedCall() const;
    RpcReply Result(int Step) const;

    // The batches whose outcome is still unknown (for tests).
    static int InDoubtCount();

private:
    bool finish(const QJsonObject& reply);
    void putTypingBack();
    QJsonArray deltas() const;

    RpcChannel& m_channel;
    std::vector<RpcCall> m_calls;
    QHash<int, QString> m_numberSteps;  // step -> name of the number it takes
    QList<ClientDataSet*> m_dataSets;
    QJsonArray m_results;
    QJsonObject m_numbers;
    int m_failed = -1;
    bool m_connectionLost = false;
};

// A window's save after the post of its data sets (their afterPost): when it
// ends by an exception (a read the save needed failed without the server, the
// batch failed), each data set's posted record is back in edit (insert) state
// with what was typed, never left looking saved (ClientDataSet::unpost).
//
//   void TForm::dbAfterPost() {
//       const TSaveScope scope{db};
//       TAtomicBatch b; ... TSaveRunner(b).Run() ...
//   }
class TSaveScope {
public:
    TSaveScope(std::initializer_list<ClientDataSet*> DataSets);
    ~TSaveScope();
    TSaveScope(const TSaveScope&) = delete;
    TSaveScope& operator=(const TSaveScope&) = delete;

private:
    QList<QPointer<ClientDataSet>> m_dataSets;
    int m_exceptions;
};
