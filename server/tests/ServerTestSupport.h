#pragma once
// Helpers of the server's tests: a home folder of its own for each test, a
// presenter that records messages, and a database created from the catalogue.

#include "SchemaCatalogue.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ServerTestSupport {

class CapturePresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return request.defaultYes;
    }
    QStringList texts;
};

// Keeps every text and answers every question with `reload` (a record changed
// elsewhere: Yes reloads it), everything else with yes.
class ReloadAnswerPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        questions += request.kind == MessageKind::Question;
        return request.kind == MessageKind::Question ? reload : true;
    }
    QStringList texts;
    int questions = 0;
    bool reload = false;
};

// A test with a fresh home folder (AppPath, the ini and the log live there)
// and its messages captured.
class HomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    }
    QString homePath(const QString& name) const { return home.filePath(name); }

    QTemporaryDir home;
    CapturePresenter messages;
    ScopedMessagePresenter scopedPresenter{&messages};
};

// Writes a new database from the catalogue into file (no users, no settings).
inline void createSchema(const QString& file)
{
    SqliteConnection db;
    db.open(file, SqliteConnection::OpenMode::ReadWriteCreate);
    SqliteTransaction tx(db);
    for (const SqlStep& step : SchemaCatalogue::instance().creationScript())
        db.execute(step.sql, step.values);
    tx.commit();
}

// Damages a closed database file as a failing disk would: the root page of
// one table is overwritten, while the schema (page 1) still reads.
inline void damageDatabase(const QString& file, const QString& table = QStringLiteral("LNational"))
{
    qint64 page = 0;
    qint64 pageSize = 0;
    {
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadOnly);
        page = db.scalar(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = ?"), {table}).toLongLong();
        pageSize = db.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    }
    ASSERT_GT(page, 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek((page - 1) * pageSize));
    f.write(QByteArray(int(pageSize), char(0x5a)));
}

// A test with a database of the schema open in Conn.
class DatabaseTest : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        dbFile = homePath(QStringLiteral("test.db"));
        createSchema(dbFile);
        Conn.SetFileName(dbFile);
        Conn.Open();
    }
    void TearDown() override { Conn.Close(); }
    QVariant scalar(const QString& sql, const QVariantList& values = {}) { return Conn.Db().scalar(sql, values); }

    QString dbFile;
    Tx11AdoConnection Conn;
};

} // namespace ServerTestSupport
