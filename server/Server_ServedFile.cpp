/*
 * Checks periodically whether the database file being served is still intact and, at the first
 * sign of trouble, saves what the server holds into a separate file. A timer on the database
 * thread drives the check, and other threads can ask for one, which is handed to that same thread.
 * The connection and the rescued flag are therefore touched from one thread only.
 */
#include "Server_ServedFile.h"

#include "Data_Module.h"
#include "Errors.h"
#include "Server_Container.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

QString RescueServedDatabase(Tx11AdoConnection& Conn, const QString& trouble)
{
    SqliteConnection& db = Conn.Db();
    const QFileInfo info(db.fileName());
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // For Books.db at 14:03:09 on 7 May 2024 this gives Books-rescued-20240507-140309.db; if that
    // exists, the loop tries the same name ending in -2.db, then -3.db.
    QString rescue = QStringLiteral("%1/%2-rescued-%3.db").arg(info.absolutePath(), info.completeBaseName(), stamp);
    for (int n = 2; QFileInfo::exists(rescue); ++n)
        rescue = QStringLiteral("%1/%2-rescued-%3-%4.db").arg(info.absolutePath(), info.completeBaseName(), stamp).arg(n);
    QString findings;
    try {
        findings = db.writeRescueCopy(rescue);
    } catch (const Exception& e) {
        WriteLog(QStringLiteral("%1 What this server saved could not be rescued: %2 Do not stop this server until its "
                                "data is safe: it holds the only copy of what it saved since the file was replaced.")
                     .arg(trouble, e.message()));
        return QString();
    }
    // Reached only once the copy is written: after a failed copy the early return leaves the log
    // as it was.
    db.disownFile(rescue);
    WriteLog(QStringLiteral("%1 Nothing more is saved into it. What this server had saved is in the rescue file %2 (%3); "
                            "it is a database of the system: NorvantaSvr --select-db %4 serves it from the next start. "
                            "Stop this server: no other server or command opens %5 while it runs, and its log there "
                            "is set aside at the next start, not replayed into the file now under that name.")
                 .arg(trouble, rescue,
                      findings.isEmpty() ? QStringLiteral("SQLite's full integrity check of it found nothing")
                                         : QStringLiteral("SQLite's full integrity check of it found: %1").arg(findings),
                      QFileInfo(rescue).completeBaseName(), db.fileName()));
    return rescue;
}

TServedFileWatch::TServedFileWatch(TServerContainer& container)
    : m_container(container)
{
    m_container.RunOnDatabaseThread([this] {
        // Made on the database thread because a QTimer belongs to the thread that creates it and
        // must be started and stopped there.
        m_timer = new QTimer;
        m_timer->setInterval(IntervalMs);
        QObject::connect(m_timer, &QTimer::timeout, [this] { CheckNow(); });
        m_timer->start();
    });
}

TServedFileWatch::~TServedFileWatch()
{
    // An exception leaving a destructor would end the process, so a failure to reach the thread is
    // dropped.
    try {
        m_container.RunOnDatabaseThread([this] {
            delete m_timer;
            m_timer = nullptr;
        });
    } catch (const Exception&) {
    }
}

void TServedFileWatch::CheckNow()
{
    auto look = [this] {
        if (m_rescued)
            return;
        Tx11AdoConnection& conn = m_container.DM().Conn;
        if (!conn.Connected())
            return;
        const QString trouble = conn.Db().checkFile();
        if (trouble.isEmpty())
            return;
        // Set before the attempt, so a failed rescue is logged once and not tried again every half
        // second.
        m_rescued = true;  // once: the file it holds no longer changes
        try {
            RescueServedDatabase(conn, trouble);
        } catch (const Exception& e) {
            WriteLog(trouble + QStringLiteral(" The rescue failed: ") + e.message());
        }
    };
    // The timer's own call is already on the database thread and looks directly; any other caller,
    // or one without a timer, goes through the container.
    if (m_timer && QThread::currentThread() == m_timer->thread())
        look();
    else
        m_container.RunOnDatabaseThread(look);
}
