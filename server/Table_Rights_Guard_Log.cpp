// The rights guard's refusals as they reach the activity log (secLog) and
// the server's log: each with the server's real time, and a flood of them
// from one session kept in a few rows that count them, so that no user fills
// the disk through either log.
//
// A session's refusal of a text it was refused within the last ten minutes
// is counted into that text's row ("×N " before its remarks); a new text gets
// a row of its own, at most RowsPerMinute of them a minute per session, and
// whatever goes past that is counted into the session's last row. The
// table's key (date, time, user) holds one row a second per user: a second
// refusal in the same second is counted into that second's row. The server's
// log has a line for each row written and one as a text's count reaches ten,
// a hundred, a thousand …; a read refused (the server's log only) is bounded
// the same way.

#include "Table_Rights_Guard.h"

#include "Server_Clock.h"
#include "Guarded_Connection.h"
#include "T11_Dates.h"
#include "T11_Routines.h"

#include <QHash>

namespace Table_Rights_Guard_LogImpl {

constexpr qint64 FloodWindowMs = 10 * 60 * 1000;
constexpr int RowsPerMinute = 10;
// The column holds 100 characters.
constexpr int RemarksSize = 100;

// The remarks of a row that stands for Count refusals.
QString Remarks(const QString& base, int count)
{
    QString remarks = count > 1 ? QStringLiteral("×%1 ").arg(count) + base : base;
    if (remarks.size() > RemarksSize)
        remarks.truncate(remarks.at(RemarksSize - 1).isHighSurrogate() ? RemarksSize - 1 : RemarksSize);
    return remarks;
}

// The count of a row's remarks and the rest of them.
int CountOf(const QString& remarks, QString* base)
{
    if (remarks.startsWith(u'×')) {
        const qsizetype space = remarks.indexOf(u' ');
        bool ok = false;
        const int n = remarks.mid(1, space - 1).toInt(&ok);
        if (space > 1 && ok) {
            *base = remarks.mid(space + 1);
            return n;
        }
    }
    *base = remarks;
    return 1;
}

bool PowerOfTen(int n)
{
    while (n >= 10 && n % 10 == 0)
        n /= 10;
    return n == 1;
}

} // namespace Table_Rights_Guard_LogImpl

struct TTableRightsGuard::TFlood {
    // A row written, which counts the refusals it stands for (the count is
    // the row's own: another session of the user may count into it too).
    struct TRow {
        int Date = 0;
        int Time = 0;
        qint64 LastMs = 0;
    };
    // What one session was refused lately.
    struct TSource {
        QHash<qint64, TRow> Rows;                        // by date and time
        QHash<QString, std::pair<qint64, qint64>> Texts;  // a text's row, and when it came last
        qint64 Last = -1;                                // the row that counts what goes past the bound
        qint64 Minute = -1;
        int RowsThisMinute = 0;
        QHash<QString, std::pair<int, qint64>> Reads;  // reads refused: count, last time
        int ReadLinesThisMinute = 0;
    };
    QHash<QString, TSource> Sources;  // by user and session

    static qint64 Key(int date, int time) { return qint64(date) * 1000000 + time; }

    void Forget(qint64 nowMs)
    {
        using Table_Rights_Guard_LogImpl::FloodWindowMs;
        for (auto s = Sources.begin(); s != Sources.end();) {
            for (auto t = s->Texts.begin(); t != s->Texts.end();)
                t = nowMs - t->second > FloodWindowMs ? s->Texts.erase(t) : std::next(t);
            for (auto r = s->Reads.begin(); r != s->Reads.end();)
                r = nowMs - r->second > FloodWindowMs ? s->Reads.erase(r) : std::next(r);
            for (auto r = s->Rows.begin(); r != s->Rows.end();)
                r = nowMs - r->LastMs > FloodWindowMs ? s->Rows.erase(r) : std::next(r);
            if (!s->Rows.contains(s->Last))
                s->Last = -1;
            s = s->Rows.isEmpty() && s->Reads.isEmpty() ? Sources.erase(s) : std::next(s);
        }
    }
};

std::shared_ptr<TTableRightsGuard::TFlood> TTableRightsGuard::NewFlood()
{
    return std::make_shared<TFlood>();
}

void TTableRightsGuard::Refused(const QString& Text)
{
    if (!m_refusals.contains(Text))
        m_refusals << Text;
}

void TTableRightsGuard::ReadRefused(const QString& Text)
{
    if (!m_readRefusals.contains(Text))
        m_readRefusals << Text;
}

void TTableRightsGuard::WriteActivityLog()
{
    using namespace Table_Rights_Guard_LogImpl;
    if (m_refusals.isEmpty() && m_readRefusals.isEmpty())
        return;
    SqliteConnection& db = m_conn.Db();
    const bool writable = db.isOpen() && !m_conn.IsReader();
    // After the call's transaction: the entry stays although what was refused
    // rolled back (a transaction still open is some outer work's, whose end is awaited).
    if (writable && db.inTransaction())
        return;
    const QStringList refusals = std::exchange(m_refusals, {});
    const QStringList reads = std::exchange(m_readRefusals, {});
    const QDateTime now = m_caller.Clock ? m_caller.Clock->now() : QDateTime::currentDateTime();
    const qint64 nowMs = m_caller.Clock ? m_caller.Clock->elapsedMs() : QDateTime::currentMSecsSinceEpoch();
    const int date = DateToInt(now.date());
    const int time = now.time().hour() * 10000 + now.time().minute() * 100 + now.time().second();
    m_flood->Forget(nowMs);
    TFlood::TSource& source = m_flood->Sources[QStringLiteral("%1/%2").arg(m_caller.UserId).arg(m_session)];
    if (source.Minute != nowMs / 60000) {
        source.Minute = nowMs / 60000;
        source.RowsThisMinute = 0;
        source.ReadLinesThisMinute = 0;
    }
    const QString who = QStringLiteral("User %1 from %2").arg(m_caller.UserId).arg(m_caller.Workstation);
    for (const QString& text : reads) {
        auto& [count, last] = source.Reads[text];
        ++count;
        last = nowMs;
        if (count == 1 && source.ReadLinesThisMinute++ < RowsPerMinute)
            WriteLog(QStringLiteral("%1 was refused a read: %2").arg(who, text));
        else if (count > 1 && PowerOfTen(count))
            WriteLog(QStringLiteral("%1 was refused a read %2 times: %3").arg(who).arg(count).arg(text));
    }
    // Counts one more refusal into the row at (date, time) of the user;
    // false when there is no such row (the log was cleared meanwhile).
    const auto countInto = [&](int rowDate, int rowTime) {
        const QVariant there = db.scalar(QStringLiteral("SELECT OP_Remarks FROM secLog WHERE Log_date = ? AND Log_time = ? "
                                                        "AND User_id = ?"),
                                         {rowDate, rowTime, m_caller.UserId});
        if (!there.isValid())
            return false;
        QString base;
        const int count = CountOf(there.toString(), &base) + 1;
        db.execute(QStringLiteral("UPDATE secLog SET OP_Remarks = ?1 WHERE Log_date = ?2 AND Log_time = ?3 AND User_id = ?4"),
                   {Remarks(base, count), rowDate, rowTime, m_caller.UserId});
        if (PowerOfTen(count))
            WriteLog(QStringLiteral("%1 was refused %2 times: %3").arg(who).arg(count).arg(base));
        return true;
    };
    for (const QString& text : refusals) {
        if (!writable) {
            WriteLog(QStringLiteral("%1 was refused: %2").arg(who, text));
            continue;
        }
        try {
            // The row this refusal is counted into: its text's, or past the bound the source's last.
            qint64 key = -1;
            if (const auto known = source.Texts.constFind(text); known != source.Texts.constEnd())
                key = known->first;
            else if (source.RowsThisMinute >= RowsPerMinute)
                key = source.Last;
            if (const auto row = source.Rows.find(key); row != source.Rows.end()) {
                row->LastMs = nowMs;
                source.Texts[text] = {key, nowMs};
                if (countInto(row->Date, row->Time))
                    continue;
                source.Rows.erase(row);
            }
            // A row of its own. One row a second per user (the table's key): a
            // second refusal in the same second (of this session or another)
            // counts into that second's row.
            if (!countInto(date, time)) {
                db.execute(QStringLiteral("INSERT INTO secLog (Log_date, Log_time, User_id, OP_Remarks) VALUES (?, ?, ?, ?)"),
                           {date, time, m_caller.UserId, Remarks(m_caller.Workstation + QStringLiteral(": ") + text, 1)});
                ++source.RowsThisMinute;
                WriteLog(QStringLiteral("%1 was refused: %2").arg(who, text));
            }
            key = TFlood::Key(date, time);
            source.Rows.insert(key, TFlood::TRow{date, time, nowMs});
            source.Texts[text] = {key, nowMs};
            source.Last = key;
        } catch (const Exception& e) {
            WriteLog(QStringLiteral("The refusal could not be written to the activity log: ") + e.message());
        }
    }
}
