#include "Server_Atomic.h"

#include "Batch_Numbers.h"
#include "Data_Module.h"
#include "Errors.h"
#include "Server_Presenter.h"
#include "Server_Session.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Server_AtomicImpl {

// How a step's answer says that it refused.
enum class TRefusal {
    Raises,       // only by raising (its answer is a value, never a refusal)
    False,        // False
    ApplyErrors,  // an apply result with errorCount > 0
};

struct TAtomicStep {
    const char* call;
    TRefusal refusal;
};

// The methods a batch may hold: those that read or write the main database
// and nothing else. Left out on purpose: the login and the batch itself, the
// providers' SQL and parameters (session state a rollback would not undo),
// the document store (files), the accounting and call-accounting databases
// (their own transactions), backups and restores.
const TAtomicStep Steps[] = {
    {"TMethodAdmin.Exec", TRefusal::False},
    {"TMethodAdmin.DeleteRecord", TRefusal::False},
    {"TMethodAdmin.UpdateCustLedger", TRefusal::False},
    {"TMethodAdmin.UpdateCashLedger", TRefusal::False},
    {"TMethodAdmin.ValidateCashLedger", TRefusal::False},
    {"TMethodAdmin.ValidateInsuranceCashLedger", TRefusal::False},
    {"TMethodAdmin.DeleteVoucher", TRefusal::False},
    {"TMethodAdmin.DeleteInsuranceVoucher", TRefusal::False},
    {"TMethodAdmin.RecalcCustLedger", TRefusal::Raises},
    {"TMethodAdmin.RecalcCashLedger", TRefusal::Raises},
    {"AppServer.ApplyUpdates", TRefusal::ApplyErrors},
    {"TUserSecurity.UpdateAccountInfo", TRefusal::False},
    {"TMethodAdmin.Get_Next_ID", TRefusal::Raises},
    {"TMethodAdmin.DLookup", TRefusal::Raises},
    {"TMethodAdmin.DMax", TRefusal::Raises},
    {"TMethodAdmin.DMin", TRefusal::Raises},
    {"TMethodAdmin.DCount", TRefusal::Raises},
    {"TMethodAdmin.DSum", TRefusal::Raises},
    {"TMethodAdmin.GetServerDateAndTime", TRefusal::Raises},
    {"TMethodAdmin.ErrorMessage", TRefusal::Raises},
    {"TMethodAdmin.CashAmount", TRefusal::Raises},
    {"TMethodAdmin.CashAmountAll", TRefusal::Raises},
};

// More steps than any document has is a malformed request.
constexpr int MaxSteps = 1000;

const TAtomicStep* FindStep(const QString& call)
{
    for (const TAtomicStep& s : Steps)
        if (call == QLatin1String(s.call))
            return &s;
    return nullptr;
}

bool IsRefusal(TRefusal kind, const QJsonValue& result)
{
    switch (kind) {
    case TRefusal::False:
        return result.isBool() && !result.toBool();
    case TRefusal::ApplyErrors:
        return result.toObject().value(QLatin1String("errorCount")).toInt() > 0;
    case TRefusal::Raises:
        break;
    }
    return false;
}

QJsonObject ErrorJson(const RpcErrorInfo& e)
{
    return QJsonObject{{QStringLiteral("class"), e.className},
                       {QStringLiteral("message"), e.message},
                       {QStringLiteral("abort"), e.abort}};
}

RpcResult RunAtomic(RpcDispatcher& d, TDM& dm, RpcSession& session, const RpcValues& args)
{
    args.expectCount(1);
    const QJsonArray calls = args.at(0).toArray();
    if (calls.size() > MaxSteps)
        throw ERpcError(QStringLiteral("AppServer.RunAtomic: %1 steps, at most %2").arg(calls.size()).arg(MaxSteps));
    // Every step is checked before the first one runs: a malformed batch
    // writes nothing.
    struct TPlanned {
        RpcRequest request;
        const TAtomicStep* step;
        QString number;  // the name a Get_Next_ID step's result goes by
    };
    std::vector<TPlanned> plan;
    plan.reserve(size_t(calls.size()));
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QJsonObject o = calls.at(i).toObject();
        const QString call = o.value(QLatin1String("call")).toString();
        const QJsonValue a = o.value(QLatin1String("args"));
        if (call.isEmpty() || !(a.isArray() || a.isUndefined()))
            throw ERpcError(QStringLiteral("AppServer.RunAtomic: step %1 is not {\"call\": name, \"args\": [...]}").arg(i));
        const TAtomicStep* step = FindStep(call);
        if (!step)
            throw ERpcError(QStringLiteral("AppServer.RunAtomic: %1 (step %2) cannot be part of an atomic batch").arg(call).arg(i));
        // A document number taken inside the batch, named for the later steps.
        const QString number = o.value(QLatin1String("as")).toString();
        if (o.contains(QLatin1String("as"))) {
            if (call != QLatin1String("TMethodAdmin.Get_Next_ID") || !BatchNumbers::IsValidName(number))
                throw ERpcError(QStringLiteral("AppServer.RunAtomic: step %1 names a number it cannot take").arg(i));
            for (const TPlanned& p : plan)
                if (p.number == number)
                    throw ERpcError(QStringLiteral("AppServer.RunAtomic: the number %1 is taken twice").arg(number));
        }
        RpcRequest r;
        r.id = i;
        r.call = call;
        r.args = a.toArray();
        plan.push_back({std::move(r), step, number});
    }

    SqliteConnection& db = dm.Conn.Db();
    if (!db.isOpen())
        throw EDatabaseError(QStringLiteral("AppServer.RunAtomic: the database is not open"));
    // One deadline and one memory bound for the whole batch: each step's own
    // call keeps them, and a step that finds the deadline passed fails.
    const TServedCall served(ServerSession(session));
    SqliteTransaction tx(db);
    QJsonArray results;
    QHash<QString, qint64> numbers;
    int failed = -1;
    std::optional<RpcErrorInfo> error;
    for (size_t i = 0; i < plan.size() && failed < 0; ++i) {
        if (SqlCallLimits::timePassed()) {
            // Nothing of the step ran: the batch's time was spent before it.
            error = RpcErrorInfo{QStringLiteral("EDatabaseError"),
                                 SqlCallLimits::stoppedMessage(SqlCallLimits::current().timeMs), false};
            failed = int(i);
            break;
        }
        if (!numbers.isEmpty())
            plan[i].request.args = BatchNumbers::Substitute(plan[i].request.args, numbers).toArray();
        RpcReply reply = d.execute(session, plan[i].request);
        QJsonValue result = reply.result;
        if (!reply.resultText.isNull())
            result = QJsonDocument::fromJson("[" + reply.resultText.bytes() + "]").array().at(0);
        results.append(QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("out"), reply.out}});
        if (!reply.error && !plan[i].number.isEmpty())
            numbers.insert(plan[i].number, qint64(result.toDouble()));
        if (reply.error) {
            error = reply.error;
        } else if (IsRefusal(plan[i].step->refusal, result)) {
            // The text the caller shows comes from ErrorMessage, as after a
            // single call.
        } else if (!db.inTransaction()) {
            // A statement whose failure ended the whole transaction: the steps
            // after it would run outside of it.
            error = RpcErrorInfo{QStringLiteral("EDatabaseError"),
                                 QStringLiteral("The transaction ended during %1").arg(plan[i].request.call), false};
        } else {
            continue;
        }
        failed = int(i);
    }
    if (failed < 0 && session.isEnded()) {
        failed = int(plan.size()) - 1;
        error = RpcErrorInfo{QStringLiteral("ERpcError"), QStringLiteral("The session has ended"), false};
    }
    if (failed < 0)
        tx.commit();
    else
        tx.rollback();

    QJsonObject reply{{QStringLiteral("results"), results}, {QStringLiteral("failed"), failed}};
    if (failed < 0 && !numbers.isEmpty()) {
        QJsonObject taken;
        for (auto it = numbers.cbegin(); it != numbers.cend(); ++it)
            taken.insert(it.key(), it.value());
        reply.insert(QStringLiteral("numbers"), taken);
    }
    if (error)
        reply.insert(QStringLiteral("error"), ErrorJson(*error));
    if (failed >= 0)
        WriteLog(QStringLiteral("AppServer.RunAtomic from %1: step %2 (%3) failed, nothing written")
                     .arg(session.peer())
                     .arg(failed)
                     .arg(plan[size_t(failed)].request.call));
    return RpcResult(QJsonValue(reply));
}

} // namespace Server_AtomicImpl

void RegisterAtomicBatch(RpcDispatcher& d, TDM& dm)
{
    RegisterServerMethod(d, QStringLiteral("AppServer.RunAtomic"), [&d, &dm](RpcSession& session, const RpcValues& args) {
        return Server_AtomicImpl::RunAtomic(d, dm, session, args);
    });
}
