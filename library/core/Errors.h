#pragma once
// Errors are exceptions: a failure unwinds to the handler of the action that
// met it, and nothing after it runs. Each carries the class name that travels
// in an RPC error reply, so the other side can tell a database error from a
// conversion error from the silent abort.

#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const QString& message, const QString& className = QStringLiteral("Exception"))
        : m_message(message), m_className(className), m_what(message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    const QString& className() const noexcept { return m_className; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QString m_className;
    QByteArray m_what;
};

#define NORVANTA_DECLARE_EXCEPTION(Name, Base)                                        \
    class Name : public Base {                                                        \
    public:                                                                           \
        explicit Name(const QString& message, const QString& className = QStringLiteral(#Name)) \
            : Base(message, className) {}                                             \
    };

// The silent abort: a handler that catches it shows nothing.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted"), QStringLiteral("EAbort")) {}
};

NORVANTA_DECLARE_EXCEPTION(EConvertError, Exception)
NORVANTA_DECLARE_EXCEPTION(EDatabaseError, Exception)
NORVANTA_DECLARE_EXCEPTION(EInOutError, Exception)
NORVANTA_DECLARE_EXCEPTION(ENotAuthenticated, Exception)
