#include "SqliteStatement.h"

#include "Currency.h"
#include "SqlCallLimits.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace SqliteStatementImpl {

QString text16(const unsigned char* p, int bytes)
{
    return p ? QString::fromUtf8(reinterpret_cast<const char*>(p), bytes) : QString();
}

QString textOf(const char* p)
{
    return p ? QString::fromUtf8(p) : QString();
}

void refuseNul(const QString& sql)
{
    if (sql.contains(QChar(0)))
        throw SqliteError(QStringLiteral("The SQL text holds a NUL character, which SQL cannot contain."), SQLITE_MISUSE);
}

double roundTo(double value, int decimals)
{
    // Beyond 2^53 / 10^4 a double holds no decimals to round; an amount that
    // large (or not finite) is given as it stands rather than failing the read.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e11)
        return value;
    if (decimals == 4)
        return Currency::fromDouble(value).toDouble();
    const double scale = std::pow(10.0, decimals);
    return std::nearbyint(value * scale) / scale;
}

} // namespace SqliteStatementImpl

SqliteStatement::SqliteStatement(SqliteConnection& connection, const QString& sql, QString* tail)
    : m_connection(&connection)
{
    connection.checkUsable();
    // SQLite ends a text at a NUL and leaves the NUL as the tail, so a caller
    // splitting statements would never get past it. No SQL text holds one.
    SqliteStatementImpl::refuseNul(sql);
    const QByteArray utf8 = sql.toUtf8();
    const char* rest = nullptr;
    prepare(utf8.constData(), utf8.size(), &rest);
    if (tail)
        *tail = rest ? QString::fromUtf8(rest, utf8.constData() + utf8.size() - rest) : QString();
    else if (!m_stmt)
        throw SqliteError(QStringLiteral("The SQL text holds no statement."), SQLITE_MISUSE);
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, const char* text, qsizetype size, const char** tail)
    : m_connection(&connection)
{
    connection.checkUsable();
    prepare(text, size, tail);
}

void SqliteStatement::prepare(const char* text, qsizetype size, const char** tail)
{
    if (size >= std::numeric_limits<int>::max())
        throw SqliteError(QStringLiteral("The SQL text is too long."), SQLITE_TOOBIG);
    // Counting the NUL that follows the text lets SQLite parse it where it is;
    // without it SQLite copies the whole text first.
    const int rc = sqlite3_prepare_v3(m_connection->handle(), text, int(size + 1), 0, &m_stmt, tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        const QString message = m_connection->failureText(rc, m_connection->lastErrorText());
        // The statement is quoted for whoever reads the error; a huge one
        // (a request of many MB) only by its start, or the error would hold
        // it, on the connection, until the next one.
        constexpr qsizetype Quoted = 2000;
        const QString quoted = size > Quoted ? QString::fromUtf8(text, Quoted).trimmed()
                                                   + QStringLiteral(" … (%1 bytes in all)").arg(size)
                                             : QString::fromUtf8(text, size).trimmed();
        throw SqliteError(message + QStringLiteral("\r\n") + quoted, rc);
    }
    m_decimals = QList<int>(columnCount(), -2);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
    leaveReadGate();
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_connection(other.m_connection), m_stmt(other.m_stmt), m_gate(std::move(other.m_gate)),
      m_decimals(std::move(other.m_decimals)), m_reprepared(other.m_reprepared), m_limitMs(other.m_limitMs),
      m_spentNs(other.m_spentNs)
{
    other.m_stmt = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        leaveReadGate();
        m_connection = other.m_connection;
        m_stmt = other.m_stmt;
        m_gate = std::move(other.m_gate);
        m_decimals = std::move(other.m_decimals);
        m_reprepared = other.m_reprepared;
        m_limitMs = other.m_limitMs;
        m_spentNs = other.m_spentNs;
        other.m_stmt = nullptr;
    }
    return *this;
}

void SqliteStatement::passReadGate()
{
    const std::shared_ptr<SqliteWal::ReadGate>& gate = m_connection->readGate();
    if (!gate || m_gate || sqlite3_stmt_busy(m_stmt))
        return;
    // Only the statement that begins a read transaction: one that runs while
    // another of the connection holds the transaction open must not wait for
    // a checkpoint its own transaction keeps from finishing.
    sqlite3* db = m_connection->handle();
    if (!sqlite3_get_autocommit(db))
        return;
    for (sqlite3_stmt* other = sqlite3_next_stmt(db, nullptr); other; other = sqlite3_next_stmt(db, other))
        if (other != m_stmt && sqlite3_stmt_busy(other))
            return;
    const SqlCallLimits::State call = SqlCallLimits::current();
    const bool bounded = call.active && !call.deadline.isForever();
    if (!gate->enter(bounded ? call.deadline : QDeadlineTimer(SqliteConnection::BusyTimeoutMs))) {
        if (bounded)
            throw SqliteError(QStringLiteral("The query was stopped: the database's log has passed %1 MiB and waits to be "
                                             "written back, and the reads before this one did not let the server do it within "
                                             "the time it allows a query from a workstation (%2 seconds).")
                                  .arg(SqliteWal::GateBytes / (1024 * 1024))
                                  .arg(double(call.timeMs) / 1000.0),
                              SQLITE_BUSY);
        gate->pass();  // the server's own read goes on after a while
    }
    m_gate = gate;
}

void SqliteStatement::leaveReadGate()
{
    if (const std::shared_ptr<SqliteWal::ReadGate> gate = std::exchange(m_gate, nullptr))
        gate->leave();
}

QString SqliteStatement::sql() const
{
    return m_stmt ? QString::fromUtf8(sqlite3_sql(m_stmt)) : QString();
}

bool SqliteStatement::isReadOnly() const
{
    return m_stmt ? sqlite3_stmt_readonly(m_stmt) != 0 : true;
}

int SqliteStatement::parameterCount() const
{
    return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0;
}

void SqliteStatement::bind(int index, const QVariant& value)
{
    if (!m_stmt)
        throw SqliteError(QStringLiteral("No statement to bind to."), SQLITE_MISUSE);
    int rc = SQLITE_OK;
    if (value.isNull() || !value.isValid()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            if (value.metaType() == QMetaType::fromType<Currency>()) {
                rc = sqlite3_bind_double(m_stmt, index, value.value<Currency>().toDouble());
            } else {
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text64(m_stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            break;
        }
    }
    if (rc != SQLITE_OK)
        m_connection->raise(rc, QStringLiteral("binding value %1").arg(index));
}

void SqliteStatement::bind(const QString& name, const QVariant& value)
{
    const int index = m_stmt ? sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData()) : 0;
    if (index == 0)
        throw SqliteError(QStringLiteral("The statement has no parameter %1.").arg(name), SQLITE_RANGE);
    bind(index, value);
}

void SqliteStatement::bindAll(const QVariantList& values)
{
    if (values.size() != parameterCount())
        throw SqliteError(QStringLiteral("The statement takes %1 values, %2 were given.")
                              .arg(parameterCount()).arg(values.size()), SQLITE_RANGE);
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

void SqliteStatement::clearBindings()
{
    if (m_stmt)
        sqlite3_clear_bindings(m_stmt);
}

bool SqliteStatement::next()
{
    if (!m_stmt)
        return false;
    m_connection->checkUsable();
    // (A read that waited for the log past its deadline says so.)
    passReadGate();
    // A call past its bound begins no further statement: one made of many
    // short statements stops between them as a long one stops inside (the
    // progress handler below), and the rows it reads on are its own work.
    if (!sqlite3_stmt_busy(m_stmt) && SqlCallLimits::timePassed()) {
        leaveReadGate();
        SqlCallLimits::noteStopped();
        throw SqliteError(SqlCallLimits::stoppedMessage(), SQLITE_INTERRUPT);
    }
    int rc = SQLITE_OK;
    bool overTime = false;
    m_connection->beginStep();
    if (m_limitMs > 0) {
        QElapsedTimer clock;
        clock.start();
        m_connection->armDeadline(m_limitMs - m_spentNs / 1'000'000);
        rc = sqlite3_step(m_stmt);
        overTime = m_connection->disarmDeadline();
        m_spentNs += clock.nsecsElapsed();  // most steps of a read take well under a millisecond
    } else {
        rc = sqlite3_step(m_stmt);
    }
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(m_stmt);
        leaveReadGate();
        return false;
    }
    // Report the step's own message, then reset so that nothing stays open.
    QString message = m_connection->lastErrorText();
    sqlite3_reset(m_stmt);
    leaveReadGate();
    // Interrupted while it ran, or its commit refused (the call's bound had
    // passed: the transaction rolled back).
    const bool stopped = (rc & 0xff) == SQLITE_INTERRUPT || rc == SQLITE_CONSTRAINT_COMMITHOOK;
    if (stopped && (overTime || m_connection->stoppedByDeadline())) {
        // The statement's own limit, or the bound of the call it serves.
        const SqlCallLimits::State call = SqlCallLimits::current();
        const bool callsBound = call.active && SqlCallLimits::timePassed();
        const bool callsDeadline = !overTime || callsBound;
        message = callsDeadline && (call.timeMs > 0 || SqlCallLimits::stopReason() != SqlCallLimits::Stop::None)
                      ? SqlCallLimits::stoppedMessage()
                      : SqlCallLimits::stoppedMessage(m_limitMs);
        if (callsBound)
            SqlCallLimits::noteStopped();
        rc = SQLITE_INTERRUPT;
    } else {
        message = m_connection->failureText(rc, message);
        // One of our functions that stopped at the call's bound fails its
        // statement with its own text: the call was stopped all the same.
        if (SqlCallLimits::timePassed())
            SqlCallLimits::noteStopped();
    }
    throw SqliteError(message, rc);
}

qint64 SqliteStatement::execute()
{
    while (next()) {
    }
    return sqlite3_changes64(m_connection->handle());
}

void SqliteStatement::reset()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
    leaveReadGate();
}

int SqliteStatement::columnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

SqlColumn SqliteStatement::column(int index) const
{
    SqlColumn c;
    c.name = SqliteStatementImpl::textOf(sqlite3_column_name(m_stmt, index));
    c.originTable = SqliteStatementImpl::textOf(sqlite3_column_table_name(m_stmt, index));
    c.originColumn = SqliteStatementImpl::textOf(sqlite3_column_origin_name(m_stmt, index));
    c.declaredType = SqliteStatementImpl::textOf(sqlite3_column_decltype(m_stmt, index));
    return c;
}

QList<SqlColumn> SqliteStatement::columns() const
{
    QList<SqlColumn> out;
    const int n = columnCount();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(column(i));
    return out;
}

int SqliteStatement::decimalsOf(int index) const
{
    // A statement kept for reuse is compiled again by SQLite after a change of
    // the schema: its columns may then be others.
    const int reprepared = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (reprepared != m_reprepared || m_decimals.size() != columnCount()) {
        m_decimals = QList<int>(columnCount(), -2);
        m_reprepared = reprepared;
    }
    int& d = m_decimals[index];
    if (d == -2) {
        d = -1;
        const auto& decimals = m_connection->realColumnDecimals();
        if (decimals) {
            const char* table = sqlite3_column_table_name(m_stmt, index);
            const char* col = sqlite3_column_origin_name(m_stmt, index);
            if (table && col)
                d = decimals(QString::fromUtf8(table), QString::fromUtf8(col));
        }
    }
    return d;
}

QVariant SqliteStatement::value(int index) const
{
    if (!m_stmt || index < 0 || index >= columnCount())
        throw SqliteError(QStringLiteral("Column %1 does not exist.").arg(index), SQLITE_RANGE);
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, index)));
    case SQLITE_FLOAT: {
        double v = sqlite3_column_double(m_stmt, index);
        const int d = decimalsOf(index);
        if (d >= 0)
            v = SqliteStatementImpl::roundTo(v, d);
        return QVariant(v);
    }
    case SQLITE_TEXT: {
        const unsigned char* p = sqlite3_column_text(m_stmt, index);
        return QVariant(SqliteStatementImpl::text16(p, sqlite3_column_bytes(m_stmt, index)));
    }
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(m_stmt, index);
        const int n = sqlite3_column_bytes(m_stmt, index);
        return QVariant(QByteArray(static_cast<const char*>(p), n));
    }
    default:
        return QVariant();
    }
}

QVariant SqliteStatement::value(const QString& name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i)
        if (QString::fromUtf8(sqlite3_column_name(m_stmt, i)).compare(name, Qt::CaseInsensitive) == 0)
            return value(i);
    throw SqliteError(QStringLiteral("The result has no column %1.").arg(name), SQLITE_RANGE);
}

QVariantList SqliteStatement::row() const
{
    QVariantList out;
    const int n = columnCount();
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(value(i));
    return out;
}

SqlResult SqliteStatement::readAll()
{
    SqlResult result;
    result.columns = columns();
    while (next())
        result.rows.append(row());
    return result;
}

SqliteScript::SqliteScript(SqliteConnection& connection, const QString& sql) : m_connection(connection)
{
    SqliteStatementImpl::refuseNul(sql);
    m_utf8 = sql.toUtf8();
}

bool SqliteScript::atEnd() const
{
    const char* p = m_utf8.constData() + m_pos;
    const char* const end = m_utf8.constData() + m_utf8.size();
    while (p < end) {
        const auto lead = static_cast<unsigned char>(*p);
        if (lead < 0x80) {
            if (!QChar::isSpace(lead))
                return false;
            ++p;
            continue;
        }
        // Beyond ASCII a few letters are blanks too (U+00A0, U+3000, …).
        const qsizetype length = std::min<qsizetype>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2, end - p);
        const QString letter = QString::fromUtf8(p, length);
        if (letter.size() != 1 || !letter.at(0).isSpace())
            return false;
        p += length;
    }
    return true;
}

SqliteStatement SqliteScript::next()
{
    const char* const start = m_utf8.constData() + m_pos;
    const qsizetype left = m_utf8.size() - m_pos;
    const char* tail = nullptr;
    SqliteStatement st(m_connection, start, left, &tail);
    if (left > 0 && (!tail || tail <= start))
        throw SqliteError(QStringLiteral("The SQL text cannot be split into statements near: %1")
                              .arg(QString::fromUtf8(start, std::min<qsizetype>(left, 160)).left(40)),
                          SQLITE_MISUSE);
    m_pos = tail - m_utf8.constData();
    return st;
}
