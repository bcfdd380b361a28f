// An UPDATE or DELETE of a row-scoped table runs the client's expressions only
// on the rows the caller may read: whatever the statement's shape (an alias,
// the schema's name, quotes, comments, a WITH clause in front, no WHERE,
// ORDER BY and LIMIT, RETURNING, a ";" at its end), the same statement over a
// table that also holds another user's rows — rows whose values make the
// client's functions fail — answers and changes exactly what it does over the
// table without them.
#include "SqlGuard.h"

#include <gtest/gtest.h>

namespace SqlGuardNarrowTest {

class SqlGuardNarrow : public ::testing::Test {
protected:
    struct Office {
        SqliteConnection db;
        void Open(bool others)
        {
            db.openInMemory();
            db.executeScript(QStringLiteral(
                "CREATE TABLE Notes (User_id INT NOT NULL, Name TEXT NOT NULL, Data TEXT, PRIMARY KEY (User_id, Name));"
                "INSERT INTO Notes (rowid, User_id, Name, Data) VALUES (1, 0, 'a', '$.sys'), (200, 11, 'a', '$.mine'), "
                "(201, 11, 'b', 'mine');"
                "CREATE TEMP VIEW nv_own_Notes AS SELECT * FROM main.Notes WHERE User_id = 0 OR User_id = nv_client_user();"));
            if (others)
                // (Between the caller's rows: a statement would meet them first.)
                db.executeScript(QStringLiteral("INSERT INTO Notes (rowid, User_id, Name, Data) VALUES (100, 2, 'a', 'secret-a'), "
                                                "(101, 2, 'c', '{\"k\":\"secret\"}')"));
            db.setClientUser(11);
        }
        // What the statement answered, and the rows of the caller and the system after it.
        QString Run(const QString& sql, const SqlGuardPolicy& policy)
        {
            QString answer = QStringLiteral("done");
            try {
                SqlGuard::executeStatements(db, sql, policy);
            } catch (const Exception& e) {
                answer = e.message();
            }
            return answer + QStringLiteral(" | ")
                   + db.scalar(QStringLiteral("SELECT ifnull(group_concat(User_id || ':' || Name || ':' || ifnull(Data, '-'), ' '), '') "
                                              "FROM (SELECT * FROM Notes WHERE User_id IN (0, 11) ORDER BY User_id, Name)"))
                         .toString();
        }
    };
    void SetUp() override
    {
        policy.rowScopedReads = {{QStringLiteral("Notes"), QStringLiteral("nv_own_Notes"), 1, QStringLiteral("User_id"), {}}};
    }
    SqlGuardPolicy policy;
};

TEST_F(SqlGuardNarrow, AnUpdateOrDeleteMeetsOnlyTheRowsTheCallerMayRead)
{
    const struct {
        const char* sql;
        bool refused;  // refused as it stands, whatever the rows
    } cases[] = {
        {"UPDATE Notes SET Data = 'x' WHERE json_extract('{}', Data) IS NULL", false},
        {"UPDATE Notes SET Data = upper(Data) WHERE User_id = 2 OR json_extract(Data, '$.k') = 'secret'", false},
        {"UPDATE Notes AS n SET Data = n.Name WHERE n.Name = 'a' RETURNING json_extract('{}', Data)", false},
        {"UPDATE OR IGNORE main.Notes SET Data = Data || '!' -- to the end", false},
        {"DELETE FROM Notes WHERE CASE WHEN Data LIKE 'secret%' THEN abs(-9223372036854775808) END RETURNING *", false},
        {"DELETE FROM \"Notes\" /* a comment */ WHERE Data = 'mine'", false},
        {"WITH q(v) AS (SELECT 'mine') UPDATE Notes SET Data = 'y' WHERE Data IN (SELECT v FROM q)", false},
        {"UPDATE Notes SET Data = 'z' ORDER BY json_extract('{}', Data) LIMIT 1", false},
        {"UPDATE Notes SET Data = json(Data) WHERE Data IS DISTINCT FROM 'none';", false},
        {"DELETE FROM Notes", false},
        {"DELETE FROM [Notes] WHERE rowid > 0", true},
        {"UPDATE Notes SET rowid = 3 WHERE Name = 'b'", true},
        {"UPDATE Notes SET Data = 'v' FROM (SELECT 1 AS one) AS t WHERE t.one = 1", true},
        {"INSERT INTO Notes VALUES (11, 'a', 'x') ON CONFLICT DO UPDATE SET Data = json_extract('{}', Data)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Office with, without;
        with.Open(true);
        without.Open(false);
        const QString sql = QString::fromUtf8(c.sql);
        const QString got = with.Run(sql, policy);
        EXPECT_EQ(got, without.Run(sql, policy));
        EXPECT_FALSE(got.contains(QStringLiteral("secret"))) << got.toStdString();
        if (c.refused) {
            EXPECT_FALSE(got.startsWith(QLatin1String("done"))) << got.toStdString();
        }
        // The other user's rows as they were.
        EXPECT_EQ(with.db.scalar(QStringLiteral("SELECT group_concat(Name || ':' || Data, ' ') FROM Notes WHERE User_id = 2")).toString(),
                  QStringLiteral("a:secret-a c:{\"k\":\"secret\"}"));
    }
}

} // namespace SqlGuardNarrowTest
