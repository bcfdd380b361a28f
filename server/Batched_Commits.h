#pragma once
// A long run of small corrections committed a thousand at a time (each row
// still its own savepoint inside, so that one row's trouble keeps no other's
// correction): an office an earlier program left can have every row to set,
// and a commit each took minutes.
#include "SqliteTransaction.h"

#include <optional>

class TBatchedCommits {
public:
    static constexpr int RowsPerCommit = 1000;
    explicit TBatchedCommits(SqliteConnection& db) : m_db(db) {}
    // Before each row's write: opens the batch, or commits a full one and opens the next.
    void Next()
    {
        if (!m_batch)
            m_batch.emplace(m_db);
        if (++m_inBatch == RowsPerCommit) {
            m_batch->commit();
            m_batch.emplace(m_db);
            m_inBatch = 1;
        }
    }
    // Commits what is open.
    void Finish()
    {
        if (m_batch)
            m_batch->commit();
        m_batch.reset();
    }

private:
    SqliteConnection& m_db;
    std::optional<SqliteTransaction> m_batch;
    int m_inBatch = 0;
};
