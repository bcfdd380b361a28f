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
#include <QRegularExpression>

#include <sqlite3.h>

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

// What became of the batches that carried a token, kept in the database with
// the writes themselves: a committed batch's reply, or none for a batch given
// up (AtomicOutcome asked before it ran). Kept a month.
const QLatin1String OutcomesTable("nv_save_outcomes");
constexpr qint64 OutcomeKeptSeconds = 31 * 24 * 3600;

void EnsureOutcomes(SqliteConnection& db)
{
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (Token TEXT PRIMARY KEY NOT NULL, Stamp INTEGER NOT NULL, "
                              "Reply TEXT) STRICT")
                   .arg(OutcomesTable));
}

// A token is the workstation's random name of one save.
QString CheckedToken(const RpcValues& args, int index)
{
    const QString token = args.at(index).toString();
    static const QRegularExpression form(QStringLiteral("^[0-9A-Za-z-]{16,64}$"));
    if (!form.match(token).hasMatch())
        throw ERpcError(QStringLiteral("%1: \"%2\" is not the token of a save").arg(args.call(), token.left(80)));
    return token;
}

struct TOutcome {
    bool known = false;
    QJsonObject reply;  // empty: given up
};

// Inside the save's transaction. The table is made by the first save that
// looks for it in a database without one (a new database, or one a restore
// put back from before it had one), not before every save: the look-up that
// finds no table is the only one that pays for making it.
TOutcome FindOutcome(SqliteConnection& db, const QString& token)
{
    const QString find = QStringLiteral("SELECT Reply FROM %1 WHERE Token = ?").arg(OutcomesTable);
    const SqlResult r = [&] {
        try {
            return db.query(find, {token});
        } catch (const SqliteError& e) {
            // Anything but a text SQLite cannot prepare (a busy file, a
            // stopped call) is the save's failure as it stands.
            if (e.primaryCode() != SQLITE_ERROR || !db.inTransaction())
                throw;
            EnsureOutcomes(db);
            return db.query(find, {token});
        }
    }();
    TOutcome o;
    if (r.rows.isEmpty())
        return o;
    o.known = true;
    if (!r.rows[0][0].isNull())
        o.reply = QJsonDocument::fromJson(r.rows[0][0].toString().toUtf8()).object();
    return o;
}

qint64 NowSeconds(RpcSession& session)
{
    return ServerSession(session).Context.Clock.now().toSecsSinceEpoch();
}

void NoteOutcome(SqliteConnection& db, RpcSession& session, const QString& token, const QJsonObject* reply)
{
    const qint64 now = NowSeconds(session);
    db.execute(QStringLiteral("INSERT INTO %1 (Token, Stamp, Reply) VALUES (?, ?, ?)").arg(OutcomesTable),
               {token, now,
                reply ? QVariant(QString::fromUtf8(QJsonDocument(*reply).toJson(QJsonDocument::Compact)))
                      : QVariant(QMetaType(QMetaType::QString))});
    // The old ones go now and then, with a save.
    if (db.lastInsertRowId() % 256 == 0)
        db.execute(QStringLiteral("DELETE FROM %1 WHERE Stamp < ?").arg(OutcomesTable), {now - OutcomeKeptSeconds});
}

// One step of a batch, checked before the first one runs.
struct TPlanned {
    RpcRequest request;
    const WireMethods::TWireMethod* step;
    QString number;  // the name a Get_Next_ID step's result goes by
};

// Every step is checked before the first one runs: a malformed batch writes
// nothing.
std::vector<TPlanned> PlanSteps(const QJsonArray& calls)
{
    if (calls.size() > MaxSteps)
        throw ERpcError(QStringLiteral("AppServer.RunAtomic: %1 steps, at most %2").arg(calls.size()).arg(MaxSteps));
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
    return plan;
}

// What the steps run so far came to.
struct TRun {
    QJsonArray results;
    QHash<QString, qint64> numbers;
    int failed = -1;
    std::optional<RpcErrorInfo> error;
};

// The steps in order, up to the first that fails, inside the caller's
// transaction.
TRun RunSteps(RpcDispatcher& d, SqliteConnection& db, RpcSession& session, std::vector<TPlanned>& plan)
{
    TRun run;
    for (size_t i = 0; i < plan.size() && run.failed < 0; ++i) {
        if (SqlCallLimits::timePassed()) {
            // Nothing of the step ran: the batch's time was spent before it.
            run.error = RpcErrorInfo{QStringLiteral("EDatabaseError"), SqlCallLimits::stoppedMessage(), false};
            run.failed = int(i);
            break;
        }
        if (!run.numbers.isEmpty())
            plan[i].request.args = BatchNumbers::Substitute(plan[i].request.args, run.numbers).toArray();
        RpcReply reply = d.execute(session, plan[i].request);
        QJsonValue result = reply.result;
        if (!reply.resultText.isNull())
            result = QJsonDocument::fromJson("[" + reply.resultText.bytes() + "]").array().at(0);
        run.results.append(QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("out"), reply.out}});
        if (!reply.error && !plan[i].number.isEmpty())
            run.numbers.insert(plan[i].number, qint64(result.toDouble()));
        if (reply.error) {
            run.error = reply.error;
        } else if (IsRefusal(plan[i].step->batch, result)) {
            // The text the caller shows comes from ErrorMessage, as after a
            // single call.
        } else if (!db.inTransaction()) {
            // A statement whose failure ended the whole transaction: the steps
            // after it would run outside of it.
            run.error = RpcErrorInfo{QStringLiteral("EDatabaseError"),
                                     QStringLiteral("The transaction ended during %1").arg(plan[i].request.call), false};
        } else {
            continue;
        }
        run.failed = int(i);
    }
    if (run.failed < 0 && session.isEnded()) {
        run.failed = int(plan.size()) - 1;
        run.error = RpcErrorInfo{QStringLiteral("ERpcError"), QStringLiteral("The session has ended"), false};
    }
    if (run.failed < 0 && SqlCallLimits::timePassed()) {
        // Past the batch's bound after its last step: it would not commit.
        run.failed = int(plan.size()) - 1;
        run.error = RpcErrorInfo{QStringLiteral("EDatabaseError"), SqlCallLimits::stoppedMessage(), false};
    }
    return run;
}

QJsonObject ReplyOf(const TRun& run)
{
    QJsonObject reply{{QStringLiteral("results"), run.results}, {QStringLiteral("failed"), run.failed}};
    if (run.failed < 0 && !run.numbers.isEmpty()) {
        QJsonObject taken;
        for (auto it = run.numbers.cbegin(); it != run.numbers.cend(); ++it)
            taken.insert(it.key(), it.value());
        reply.insert(QStringLiteral("numbers"), taken);
    }
    if (run.error)
        reply.insert(QStringLiteral("error"), ErrorJson(*run.error));
    return reply;
}

RpcResult RunAtomic(RpcDispatcher& d, TDM& dm, RpcSession& session, const RpcValues& args)
{
    if (args.count() != 1)
        args.expectCount(2);
    const QString token = args.count() > 1 && !args.at(1).isNull() ? CheckedToken(args, 1) : QString();
    std::vector<TPlanned> plan = PlanSteps(args.at(0).toArray());

    SqliteConnection& db = dm.Conn.Db();
    if (!db.isOpen())
        throw EDatabaseError(QStringLiteral("AppServer.RunAtomic: the database is not open"));
    // One deadline and one memory bound for the whole batch: each step's own
    // call keeps them, and a step that finds the deadline passed fails.
    const TServedCall served(ServerSession(session));
    SqliteTransaction tx(db);
    if (!token.isEmpty()) {
        // Sent again (its first answer was lost): the answer it had. One given
        // up meanwhile never runs: its workstation was told it did not.
        const TOutcome earlier = FindOutcome(db, token);
        if (earlier.known && !earlier.reply.isEmpty())
            return RpcResult(QJsonValue(earlier.reply));
        if (earlier.known)
            throw ERpcError(QStringLiteral("AppServer.RunAtomic: the save %1 was given up after its connection was lost; "
                                           "nothing of it was written")
                                .arg(token));
    }
    const TRun run = RunSteps(d, db, session, plan);
    const QJsonObject reply = ReplyOf(run);
    if (run.failed < 0) {
        // The answer is kept with the writes, in the same transaction: a
        // workstation that lost it finds out what happened.
        if (!token.isEmpty())
            NoteOutcome(db, session, token, &reply);
        tx.commit();
    } else {
        tx.rollback();
        WriteLog(QStringLiteral("AppServer.RunAtomic from %1: step %2 (%3) failed, nothing written")
                     .arg(session.peer())
                     .arg(run.failed)
                     .arg(plan[size_t(run.failed)].request.call));
    }
    return RpcResult(QJsonValue(reply));
}

RpcResult AtomicOutcome(TDM& dm, RpcSession& session, const RpcValues& args)
{
    args.expectCount(1);
    const QString token = CheckedToken(args, 0);
    SqliteConnection& db = dm.Conn.Db();
    if (!db.isOpen())
        throw EDatabaseError(QStringLiteral("AppServer.AtomicOutcome: the database is not open"));
    const TServedCall served(ServerSession(session));
    SqliteTransaction tx(db);
    const TOutcome o = FindOutcome(db, token);
    // Not committed by now: it never will be. The batch runs on this thread
    // too, so it is over or has not started; if it comes later, it is refused.
    if (!o.known)
        NoteOutcome(db, session, token, nullptr);
    tx.commit();
    QJsonObject answer{{QStringLiteral("committed"), !o.reply.isEmpty()}};
    if (!o.reply.isEmpty())
        answer.insert(QStringLiteral("reply"), o.reply);
    return RpcResult(QJsonValue(answer));
}

} // namespace Server_AtomicImpl

void RegisterAtomicBatch(RpcDispatcher& d, TDM& dm)
{
    RegisterServerMethod(d, QStringLiteral("AppServer.RunAtomic"), [&d, &dm](RpcSession& session, const RpcValues& args) {
        return Server_AtomicImpl::RunAtomic(d, dm, session, args);
    });
    RegisterServerMethod(d, QStringLiteral("AppServer.AtomicOutcome"), [&dm](RpcSession& session, const RpcValues& args) {
        return Server_AtomicImpl::AtomicOutcome(dm, session, args);
    });
}
