#include "Atomic_Batch.h"

#include "Batch_Numbers.h"
#include "ClientDataSet.h"
#include "Delta.h"
#include "Server_Link.h"
#include "Data_Module_Connection.h"
#include "Errors.h"
#include "Common_Types_Shared.h"
#include "T11_Routines.h"
#include "Remote_Provider.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <optional>

TAtomicBatch::TAtomicBatch() : m_channel(ServerChannel()) {}

TAtomicBatch::TAtomicBatch(RpcChannel& channel) : m_channel(channel) {}

int TAtomicBatch::Add(RpcCall call)
{
    m_calls.push_back(std::move(call));
    return int(m_calls.size()) - 1;
}

int TAtomicBatch::ApplyUpdates(ClientDataSet& DataSet)
{
    return ApplyUpdates(DataSet, {});
}

int TAtomicBatch::ApplyUpdates(ClientDataSet& DataSet, const QHash<QString, QString>& NumberedFields)
{
    auto* provider = dynamic_cast<RemoteDataSetProvider*>(DataSet.provider());
    if (!provider)
        throw EDatabaseError(QStringLiteral("The data set has no server provider"));
    if (DataSet.changeCount() == 0)
        return -1;
    const Delta d = DataSet.delta();
    if (d.isEmpty())
        return -1;
    m_dataSets.append(&DataSet);
    QJsonObject delta = d.toJsonObject();
    if (!NumberedFields.isEmpty()) {
        QJsonArray changes = delta.value(QLatin1String("changes")).toArray();
        for (qsizetype i = 0; i < changes.size(); ++i) {
            QJsonObject change = changes.at(i).toObject();
            if (change.value(QLatin1String("op")).toString() != QLatin1String("insert"))
                continue;
            QJsonObject row = change.value(QLatin1String("new")).toObject();
            for (auto it = NumberedFields.cbegin(); it != NumberedFields.cend(); ++it)
                for (const QString& key : row.keys())
                    if (key.compare(it.key(), Qt::CaseInsensitive) == 0)
                        row.insert(key, BatchNumbers::Marker(it.value()));
            change.insert(QStringLiteral("new"), row);
            changes.replace(i, change);
        }
        delta.insert(QStringLiteral("changes"), changes);
    }
    return Add(RpcCall{QStringLiteral("AppServer.ApplyUpdates"), {provider->providerName(), delta, 0}});
}

QString TAtomicBatch::TakeNumber(const QString& Name, const QString& Table, const QString& Field, const QString& Criteria)
{
    if (!BatchNumbers::IsValidName(Name) || m_numberSteps.values().contains(Name))
        throw EDatabaseError(QStringLiteral("The number %1 cannot be taken in this batch").arg(Name));
    const int step = Add(RpcCall{QStringLiteral("TMethodAdmin.Get_Next_ID"),
                                 {WireText::encodeLP(Table), WireText::encodeLP(Field), WireText::encodeLP(Criteria)}});
    m_numberSteps.insert(step, Name);
    return BatchNumbers::Marker(Name);
}

int TAtomicBatch::Number(const QString& Name) const
{
    return m_numbers.value(Name).toInt(-1);
}

QString TAtomicBatch::FailedCall() const
{
    return m_failed >= 0 && m_failed < int(m_calls.size()) ? m_calls[size_t(m_failed)].method : QString();
}

RpcReply TAtomicBatch::Result(int Step) const
{
    RpcReply r;
    r.call = Step >= 0 && Step < int(m_calls.size()) ? m_calls[size_t(Step)].method : QString();
    const QJsonObject o = m_results.at(Step).toObject();
    r.result = o.value(QLatin1String("result"));
    r.out = o.value(QLatin1String("out")).toArray();
    return r;
}

namespace Atomic_BatchImpl {

// A save whose answer was lost with the connection, until a later save of the
// same key finds out what became of it.
// A save is known by the data sets it carried (a window's), or, without any,
// by its very steps.
using TSaveKey = QList<QPointer<ClientDataSet>>;

struct TInDoubt {
    QString token;
    TSaveKey key;
    QJsonArray steps;
    QJsonArray typing;
    bool committed = false;  // found out: committed (kept until its window goes)
    QJsonObject reply;
};

// A channel belongs to its thread, and so do the saves sent on it.
QList<TInDoubt>& inDoubt()
{
    static thread_local QList<TInDoubt> list;
    return list;
}

bool gone(const TSaveKey& key)
{
    return !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](const auto& p) { return p.isNull(); });
}

// Entries whose windows are gone say nothing any more; the others are few
// (the oldest go first).
void prune()
{
    QList<TInDoubt>& list = inDoubt();
    list.removeIf([](const TInDoubt& d) { return gone(d.key); });
    while (list.size() > 64)
        list.removeFirst();
}

bool sameSave(const TInDoubt& d, const TSaveKey& key, const QJsonArray& steps)
{
    if (!d.key.isEmpty() && !key.isEmpty())
        return std::any_of(d.key.cbegin(), d.key.cend(), [&](const auto& p) { return p && key.contains(p); });
    return d.key.isEmpty() && key.isEmpty() && d.steps == steps;
}

QString newToken()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString EarlierSaveStoredText()
{
    return ArabicOrEnglish(
        QStringLiteral("وصل الحفظ الذي تم قبل انقطاع الاتصال إلى الخادم وهو محفوظ. أما ما غيّرته بعده فلم يُحفظ، ولا "
                       "يمكن حفظه من هذه النافذة: أغلقها وافتح السجل من جديد ثم أدخل تلك التغييرات."),
        QStringLiteral("The save made before the connection was lost reached the server and is stored. What you "
                       "changed after it is not saved and cannot be saved from this window: close it, open the "
                       "record again and make those changes there."));
}

QJsonObject outcomeOf(RpcChannel& channel, const QString& token)
{
    return channel.call(QStringLiteral("AppServer.AtomicOutcome"), {token}).resultValue().toObject();
}

QJsonObject send(RpcChannel& channel, const QJsonArray& steps, const QString& token)
{
    QJsonArray args;
    args.append(steps);  // the list as one argument (a braced list would copy the array)
    args.append(token);
    return channel.call(QStringLiteral("AppServer.RunAtomic"), args).resultValue().toObject();
}

// The batch's reply; none when it was sent and its answer lost (one that never
// reached the server raises).
std::optional<QJsonObject> sendOnce(RpcChannel& channel, const QJsonArray& steps, const QString& token)
{
    try {
        return send(channel, steps, token);
    } catch (const ERpcNotSentError&) {
        throw;
    } catch (const ERpcSessionLostError&) {
        throw;
    } catch (const ERpcConnectionError&) {
        return std::nullopt;
    }
}

// The save stays in doubt; the clerk hears what happens next.
[[noreturn]] void inDoubtNow(TInDoubt entry)
{
    inDoubt().append(std::move(entry));
    throw ERpcOutcomeUnknownError(NorvantaClient::TDM::Messages().GetStr(NorvantaClient::TDM::MsgSaveInDoubt));
}

// Sends the steps of one save as AppServer.RunAtomic under a new token and
// answers the batch's reply, as TAtomicBatch::Run describes: a save of the
// same key whose answer was lost earlier is found out first; a lost answer is
// found out at once when the connection is back at once, or raises
// ERpcOutcomeUnknownError and stays in doubt. Typing is what the save writes
// (the data sets' deltas, or the steps): the same typing as a save found
// stored is that save.
QJsonObject SendSave(RpcChannel& Channel, const QJsonArray& Steps, const TSaveKey& Key, const QJsonArray& Typing)
{
    prune();
    QList<TInDoubt>& list = inDoubt();
    if (const auto earlier = std::find_if(list.begin(), list.end(), [&](const TInDoubt& d) { return sameSave(d, Key, Steps); });
        earlier != list.end()) {
        bool committed = earlier->committed;
        if (!committed) {
            const QJsonObject o = outcomeOf(Channel, earlier->token);
            committed = o.value(QLatin1String("committed")).toBool();
            if (committed) {
                earlier->committed = true;
                earlier->reply = o.value(QLatin1String("reply")).toObject();
                WriteLog(QStringLiteral("A save whose answer was lost with the connection had been stored (%1)")
                             .arg(earlier->token));
            } else {
                // Not stored, and now it never will be: this save goes as typed.
                list.erase(earlier);
            }
        }
        if (committed) {
            if (earlier->typing == Typing) {
                // The same save, stored already: done, with the answer the server kept.
                const QJsonObject reply = earlier->reply;
                list.erase(earlier);
                return reply;
            }
            // Its window keeps refusing (its records are not what it shows)
            // until it is opened again.
            throw EDatabaseError(EarlierSaveStoredText());
        }
    }
    const auto doubt = [&](const QString& token) { inDoubtNow(TInDoubt{token, Key, Steps, Typing, false, {}}); };
    QString token = newToken();
    if (std::optional<QJsonObject> reply = sendOnce(Channel, Steps, token))
        return *reply;
    // Sent, and the answer lost. With the connection back at once the server
    // says what became of it; otherwise the next save asks.
    if (!Channel.isOpen())
        doubt(token);
    QJsonObject o;
    try {
        o = outcomeOf(Channel, token);
    } catch (const ERpcConnectionError&) {
        doubt(token);
    }
    if (o.value(QLatin1String("committed")).toBool())
        return o.value(QLatin1String("reply")).toObject();
    // Not run, and now it never will be: sent once more.
    token = newToken();
    if (std::optional<QJsonObject> reply = sendOnce(Channel, Steps, token))
        return *reply;
    inDoubtNow(TInDoubt{token, Key, Steps, Typing, false, {}});
}

} // namespace Atomic_BatchImpl

int TAtomicBatch::InDoubtCount()
{
    Atomic_BatchImpl::prune();
    return int(Atomic_BatchImpl::inDoubt().size());
}

QJsonArray TAtomicBatch::deltas() const
{
    QJsonArray list;
    for (ClientDataSet* ds : m_dataSets)
        list.append(ds->delta().toJsonObject());
    return list;
}

void TAtomicBatch::putTypingBack()
{
    for (ClientDataSet* ds : std::as_const(m_dataSets)) {
        try {
            if (ds->unpost())
                continue;
            // A deletion did not happen: its rows are shown again, as the
            // server holds them (never left looking deleted).
            const Delta d = ds->delta();
            if (ds->state() == DataSetState::Browse && !d.isEmpty() &&
                std::all_of(d.changes.cbegin(), d.changes.cend(),
                            [](const DeltaChange& c) { return c.op == DeltaChange::Op::Delete; })) {
                ds->cancelUpdates();
                // And the record the clerk deleted is the current one again, not its
                // neighbour (a second Delete would take that one).
                QStringList fields;
                QVariantList values;
                for (const NamedValues::Item& key : d.changes.last().oldValues.items()) {
                    fields << key.name;
                    values << key.value;
                }
                if (!fields.isEmpty())
                    ds->locate(fields.join(u';'), values.size() == 1 ? values.first() : QVariant(values));
            }
        } catch (const Exception&) {
            // The record stays as posted; its change stays pending.
        }
    }
}

bool TAtomicBatch::finish(const QJsonObject& o)
{
    m_results = o.value(QLatin1String("results")).toArray();
    m_failed = o.value(QLatin1String("failed")).toInt(-1);
    if (m_failed >= 0)
        return false;
    m_numbers = o.value(QLatin1String("numbers")).toObject();
    for (ClientDataSet* ds : std::as_const(m_dataSets))
        ds->mergeChangeLog();
    return true;
}

bool TAtomicBatch::Run()
{
    m_connectionLost = false;
    m_failed = -1;
    m_results = QJsonArray();
    if (m_calls.empty())
        return true;
    m_numbers = QJsonObject();
    QJsonArray steps;
    for (size_t i = 0; i < m_calls.size(); ++i) {
        QJsonObject step{{QStringLiteral("call"), m_calls[i].method}, {QStringLiteral("args"), m_calls[i].args}};
        if (const auto it = m_numberSteps.constFind(int(i)); it != m_numberSteps.cend())
            step.insert(QStringLiteral("as"), *it);
        steps.append(step);
    }
    Atomic_BatchImpl::TSaveKey key;
    for (ClientDataSet* ds : std::as_const(m_dataSets))
        key.append(ds);
    QJsonObject o;
    try {
        o = Atomic_BatchImpl::SendSave(m_channel, steps, key, m_dataSets.isEmpty() ? steps : deltas());
    } catch (const ERpcConnectionError&) {
        m_connectionLost = true;
        putTypingBack();
        throw;
    } catch (...) {
        putTypingBack();
        throw;
    }
    if (finish(o))
        return true;
    putTypingBack();
    if (m_failed >= int(m_calls.size()))
        throw ERpcError(QStringLiteral("AppServer.RunAtomic answered step %1 of %2").arg(m_failed).arg(m_calls.size()));
    const QJsonObject e = o.value(QLatin1String("error")).toObject();
    if (!e.isEmpty())
        RpcChannel::raise(RpcErrorInfo{e.value(QLatin1String("class")).toString(),
                                       e.value(QLatin1String("message")).toString(),
                                       e.value(QLatin1String("abort")).toBool()});
    if (m_calls[size_t(m_failed)].method == QLatin1String("AppServer.ApplyUpdates")) {
        const ApplyResult a = ApplyResult::fromJson(Result(m_failed).result.toObject());
        throw EDatabaseError(a.errors.isEmpty() ? QStringLiteral("The server refused the changes")
                                                : a.errors.first().message);
    }
    return false;
}

QString TAtomicBatch::RefusedText() const
{
    try {
        return TMethodAdminClient(m_channel).ErrorMessage();
    } catch (const Exception&) {
        return QString();
    }
}

TSaveScope::TSaveScope(std::initializer_list<ClientDataSet*> DataSets)
    : m_exceptions(std::uncaught_exceptions())
{
    for (ClientDataSet* ds : DataSets)
        m_dataSets.append(ds);
}

TSaveScope::~TSaveScope()
{
    if (std::uncaught_exceptions() <= m_exceptions)
        return;
    for (const QPointer<ClientDataSet>& ds : std::as_const(m_dataSets)) {
        if (!ds)
            continue;
        try {
            ds->unpost();
        } catch (...) {
            // Left as posted, its change pending.
        }
    }
}

void RefreshProviderAfterSave(const QString& ProviderName)
{
    try {
        AdminClient().RefreshProvider(WireText::encodeLP(ProviderName));
    } catch (const Exception&) {
        // The rows are written; the provider is read again at the next open.
    }
}
