#include "Server_Atomic.h"

#include "Batch_Numbers.h"
#include "Data_Module.h"
#include "Errors.h"
#include "Method_Admin.h"
#include "Server_Presenter.h"
#include "Server_Session.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"
#include "Wire_Methods.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace Server_AtomicImpl {

// More steps than any document has is a malformed request.
constexpr int MaxSteps = 1000;

// The row of a method a batch may hold (Wire_Methods.h); nullptr for any other.
const WireMethods::TWireMethod* FindStep(const QString& call)
{
    const WireMethods::TWireMethod* method = WireMethods::Find(call);
    return method && method->batch != WireMethods::TBatch::No ? method : nullptr;
}

bool IsRefusal(WireMethods::TBatch kind, const QJsonValue& result)
{
    switch (kind) {
    case WireMethods::TBatch::AnswersFalse:
        return result.isBool() && !result.toBool();
    case WireMethods::TBatch::ApplyErrors:
        return result.toObject().value(QLatin1String("errorCount")).toInt() > 0;
    case WireMethods::TBatch::Raises:
    case WireMethods::TBatch::No:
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
        const WireMethods::TWireMethod* step;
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
        const WireMethods::TWireMethod* step = FindStep(call);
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
    // What a save's holds keep lives as long as its batch: a hold that a
    // failed or earlier batch took is never posted by a later one.
    TServerSession& owner = ServerSession(session);
    const auto forgetHolds = [&owner] {
        if (owner.HasMethodAdmin())
            owner.MethodAdmin().HeldPostings.clear();
    };
    forgetHolds();
    const auto holdsEnd = qScopeGuard(forgetHolds);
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
        } else if (IsRefusal(plan[i].step->batch, result)) {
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
