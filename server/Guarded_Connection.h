#pragma once
// What the rules that live in the database (the rights guard, the ledgers'
// postings) need of the connection they are installed on: its database, its
// tables, whether it only reads, and its rights guard. The server's connection
// (Tx11AdoConnection) is one; the rules see no more of it, so that they sit
// between the storage below them and the connection that puts them together
// (docs/architecture.md, the layers of the server).

#include <QString>

class SqliteConnection;
class TTableRightsGuard;

class TGuardedConnection {
public:
    virtual SqliteConnection& Db() = 0;
    virtual bool TableExists(const QString& TableName) = 0;
    virtual bool IsReader() const = 0;
    virtual TTableRightsGuard& RightsGuard() = 0;

protected:
    ~TGuardedConnection() = default;
};
