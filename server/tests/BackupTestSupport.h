#pragma once
// What the backup tests share: a home with a new database and its backup
// folder, a clock of their own, the database's rows to compare, and a
// presenter that answers the questions.

#include "InProcessServer.h"
#include "ServerProcess.h"

#include "Archive_New.h"
#include "Backup_CommandLine.h"
#include "Server_CommandLine.h"
#include "BackUp_RestoreSQLServer.h"
#include "Backup_Container.h"
#include "SqliteBackup.h"
#include "SqliteTransaction.h"
#include "SqliteStatement.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/time.h>
#include <map>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <zstd.h>

namespace BackupTest {


// Answers every question with a fixed answer and keeps the texts.
class AnswerPresenter : public MessagePresenter {
public:
    explicit AnswerPresenter(bool yes) : answer(yes) {}
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return request.kind == MessageKind::Question ? answer : true;
    }
    bool answer;
    QStringList texts;
};

inline QByteArray fileBytes(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every row of every table, in a stable order: what "the database equals
// what it held" compares.
using Dump = std::map<QString, QStringList>;
inline Dump dumpDatabase(SqliteConnection& db)
{
    Dump dump;
    const SqlResult tables = db.query(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name"));
    for (const QVariantList& t : tables.rows) {
        const QString table = t[0].toString();
        QStringList rows;
        for (const QVariantList& r : db.query(QStringLiteral("SELECT * FROM \"%1\"").arg(table)).rows) {
            QStringList values;
            for (const QVariant& v : r)
                values << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            rows << values.join(QLatin1Char('|'));
        }
        rows.sort();
        dump[table] = rows;
    }
    return dump;
}

class BackupTest : public ServerTestSupport::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        TArchiveNewInput in;
        in.Password1 = in.Password2 = QStringLiteral("pass word");
        CreateNewDatabase(in);
        dbFile = ConfiguredDatabaseFile();
        Conn.SetFileName(dbFile);
        Conn.Open();
        folder = AppPath + QStringLiteral("BackUp/");
        QDir().mkpath(folder);
        setToday(2014, 3, 10);
    }
    void TearDown() override
    {
        SetBackupClock({});
        Conn.Close();
    }
    void setToday(int y, int m, int d)
    {
        now = QDateTime(QDate(y, m, d), QTime(9, 30));
        SetBackupClock([this] { return now; });
    }
    QString monthFile(int y, int m) const { return BackupFileNameOf(folder, QDate(y, m, 1)); }
    Dump dump() { return dumpDatabase(Conn.Db()); }
    void exec(const QString& sql, const QVariantList& values = {}) { Conn.Db().execute(sql, values); }
    // Vouchers of a customer with their ledger row.
    void addVouchers(int cust, int from, int count, double amount)
    {
        for (int i = from; i < from + count; ++i)
            exec(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id, Credits, Remarks) "
                                "VALUES (0, ?, ?, ?, ?)"),
                 {i, cust, amount, QStringLiteral("v%1 %2").arg(i % 1000).arg(QString(80, QLatin1Char('x')))});
    }
    bool backup(int& last)
    {
        BackUpRestoreSQLServer b;
        const bool ok = b.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), folder, last, Conn);
        lastError = b.ErrorMessage;
        lastSet = b.LastSet;
        return ok;
    }
    // Each set, restored in turn, gives back the database it was taken from.
    void expectEachRestores(const QString& file, const std::vector<std::pair<int, Dump>>& sets)
    {
        for (const auto& [position, expected] : sets) {
            SCOPED_TRACE(position);
            ASSERT_TRUE(restore(file, position)) << lastError.toStdString();
            EXPECT_TRUE(dump() == expected);
            EXPECT_EQ(Conn.Db().scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        }
    }
    bool restore(const QString& file, int position)
    {
        BackUpRestoreSQLServer b;
        // Another connection on the database keeps the restored file from
        // taking its place: the set is copied into it.
        SqliteConnection other;
        if (heldOpenElsewhere)
            other.open(dbFile);
        const TBackupSetInfo set = ListBackupSets(file).at(position - 1);
        const bool ok = b.RestoreSQLDataBase(QStringLiteral("NorvantaDB"), file, position, set.BackupType, Conn);
        lastError = b.ErrorMessage;
        if (ok) {
            EXPECT_EQ(b.Replaced, !heldOpenElsewhere);
        }
        return ok;
    }
    void enableBackups(int count)
    {
        Conn.SaveSetting(3, QStringLiteral("DoBackup"), true);
        Conn.SaveSetting(6, QStringLiteral("BackupCount"), count);
    }

    QString dbFile;
    QString folder;
    QDateTime now;
    Tx11AdoConnection Conn;
    QString lastError;
    TBackupSetInfo lastSet;
    // Whether another connection has the database open during a restore.
    bool heldOpenElsewhere = false;
};

} // namespace BackupTest
