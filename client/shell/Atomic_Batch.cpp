#include "Atomic_Batch.h"

#include "Batch_Numbers.h"
#include "ClientDataSet.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Remote_Provider.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QJsonArray>
#include <QJsonObject>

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

bool TAtomicBatch::Run()
{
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
    QJsonArray args;
    args.append(steps);  // one argument, the list (a braced list would copy the array)
    const RpcReply reply = m_channel.call(QStringLiteral("AppServer.RunAtomic"), args);
    const QJsonObject o = reply.resultValue().toObject();
    m_results = o.value(QLatin1String("results")).toArray();
    m_failed = o.value(QLatin1String("failed")).toInt(-1);
    if (m_failed < 0) {
        m_numbers = o.value(QLatin1String("numbers")).toObject();
        for (ClientDataSet* ds : std::as_const(m_dataSets))
            ds->mergeChangeLog();
        return true;
    }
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

bool TAtomicBatch::Run(QString& Reason)
{
    Reason.clear();
    try {
        if (Run())
            return true;
        Reason = TMethodAdminClient(m_channel).ErrorMessage();
    } catch (const Exception& e) {
        Reason = e.message();
    }
    return false;
}

void RefreshProviderAfterSave(const QString& ProviderName)
{
    try {
        AdminClient().RefreshProvider(WireText::encodeLP(ProviderName));
    } catch (const Exception&) {
        // The rows are written; the provider is read again at the next open.
    }
}
