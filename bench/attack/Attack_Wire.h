#pragma once
// What the attack bench's parts share: requests as a workstation (or an
// attacker) frames them, a blocking TCP client of its own that may bind a
// loopback address of its choice (127.0.0.x stands for another computer), a
// session's timed saves, and percentiles.

#include "RpcMessage.h"
#include "WireText.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace AttackWire {

inline QByteArray frameOf(const QJsonObject& request)
{
    return RpcCodec::frame(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

inline QJsonObject call(qint64 id, const QString& name, const QJsonArray& args)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("call"), name}, {QStringLiteral("args"), args}};
}

inline QJsonObject login(qint64 id, const QString& password, const QString& user = QStringLiteral("Admin"))
{
    return call(id, QStringLiteral("TUserSecurity.Login_User"), {WireText::encodeUrlLP(user), WireText::encodeUrlLP(password)});
}

inline QJsonObject exec(qint64 id, const QString& sql)
{
    return call(id, QStringLiteral("TMethodAdmin.Exec"), {WireText::encodeUrlLP(sql)});
}

inline QJsonObject lookup(qint64 id, const QString& table, const QString& field, const QString& criteria)
{
    return call(id, QStringLiteral("TMethodAdmin.DLookup"),
                {WireText::encodeLP(table), WireText::encodeLP(field), WireText::encodeUrlLP(criteria)});
}

// The error message of a reply ("" when it answered).
inline QString errorOf(const QJsonObject& reply)
{
    if (reply.isEmpty())
        return QStringLiteral("(no reply)");
    return reply.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
}

// A blocking client of its own: a TCP connection that sends frames and waits
// for their replies.
class Client {
public:
    Client(quint16 port, const QString& from, int connectMs = 5000)
    {
        if (!from.isEmpty())
            m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        m_socket.waitForConnected(connectMs);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QJsonObject& request) { sendRaw(frameOf(request)); }
    void sendRaw(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Writes everything, waiting while the server does not read.
    bool sendAll(const QByteArray& bytes, int timeoutMs)
    {
        m_socket.write(bytes);
        QDeadlineTimer deadline(timeoutMs);
        while (m_socket.bytesToWrite() > 0 && connected() && !deadline.hasExpired())
            m_socket.waitForBytesWritten(50);
        return m_socket.bytesToWrite() == 0;
    }
    // The reply's object; empty when none came within timeoutMs.
    QJsonObject reply(int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (m_pending.size() >= 4) {
                const qint64 n = qFromBigEndian<quint32>(m_pending.constData());
                if (m_pending.size() >= 4 + n) {
                    const QJsonObject o = QJsonDocument::fromJson(m_pending.mid(4, n)).object();
                    m_pending.remove(0, 4 + n);
                    return o;
                }
            }
            if (deadline.hasExpired() || !connected())
                return QJsonObject();
            m_socket.waitForReadyRead(20);
            m_pending += m_socket.readAll();
        }
    }
    QJsonObject call(const QJsonObject& request, int timeoutMs = 60000)
    {
        send(request);
        return reply(timeoutMs);
    }
    void close() { m_socket.abort(); }

private:
    QTcpSocket m_socket;
    QByteArray m_pending;
};

// A logged-in client, or a runtime_error.
inline std::unique_ptr<Client> loggedIn(quint16 port, const QString& user, const QString& password,
                                        const QString& from = QString())
{
    auto c = std::make_unique<Client>(port, from);
    const QJsonObject r = c->call(login(1, password, user));
    if (!r.value(QLatin1String("result")).toBool())
        throw std::runtime_error("could not log in as " + user.toStdString() + ": " + QJsonDocument(r).toJson().toStdString());
    return c;
}

// The milliseconds of a session's saves (an UPDATE through TMethodAdmin.Exec,
// one at a time), one every `everyMs` (as clerks save) for `seconds`, or
// `count` of them when seconds is 0. A save that fails is counted in *failed
// (or throws when failed is null).
inline std::vector<double> saves(Client& session, double seconds, int everyMs = 10, int count = 0, int* failed = nullptr)
{
    const QJsonObject save = exec(1, QStringLiteral("UPDATE Settings SET Setting_value = Setting_value WHERE Setting_id = 1"));
    std::vector<double> ms;
    QElapsedTimer total;
    total.start();
    while (seconds > 0 ? total.elapsed() < seconds * 1000 : int(ms.size()) < count) {
        QElapsedTimer t;
        t.start();
        const QJsonObject r = session.call(save);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!r.value(QLatin1String("result")).toBool()) {
            if (!failed)
                throw std::runtime_error("a save failed: " + QJsonDocument(r).toJson().toStdString());
            ++*failed;
        }
        if (everyMs > 0)
            QThread::msleep(everyMs);
    }
    return ms;
}

inline double percentile(std::vector<double> ms, double q)
{
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
}

inline double maximum(const std::vector<double>& ms)
{
    return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end());
}

} // namespace AttackWire
