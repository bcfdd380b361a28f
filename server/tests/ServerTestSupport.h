#pragma once
// Helpers of the server's tests: a home folder of its own for each test, a
// presenter that records messages, and a database created from the catalogue.

#include "SchemaCatalogue.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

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
