#pragma once
// A workstation's connection driven by hand, for the tests that send frames
// themselves: a socket bound to a loopback address of its own (127.0.x.y
// stands for another computer) that has sent a frame, and a reply read piece
// by piece while the test watches other things meanwhile.
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtEndian>

#include <memory>
#include <optional>

namespace RawWireSocket {

// Connected from `from` and `frame` sent; nullptr when the connect failed.
inline std::unique_ptr<QTcpSocket> SendFrom(quint16 port, const QString& from, const QByteArray& frame)
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(from));
    s->connectToHost(QHostAddress::LocalHost, port);
    if (!s->waitForConnected(5000))
        return nullptr;
    s->write(frame);
    s->flush();
    return s;
}

// A reply as far as it came.
struct PendingReply {
    QByteArray got;
    std::optional<QJsonObject> reply;
    // Reads what has come within ms; true once the whole reply is in.
    bool Read(QTcpSocket& s, int ms)
    {
        if (reply)
            return true;
        if (s.bytesAvailable() == 0)
            s.waitForReadyRead(ms);
        got += s.readAll();
        if (got.size() >= 4 && got.size() >= 4 + qint64(qFromBigEndian<quint32>(got.constData())))
            reply = QJsonDocument::fromJson(got.mid(4)).object();
        return reply.has_value();
    }
};

} // namespace RawWireSocket
