#pragma once
// The server's data module TDM: one object for the whole server, created first
// and freed last. It holds the main connection Conn (the database named in the
// ini file) and the connections to the two databases of the neighbouring
// products: the accounting database (ConnAccount, setting AccountsPath), into
// which journals are posted, and the call-accounting database (conComm,
// setting LinmoraPath), which the call costing reads. Those are SQLite files
// holding the tables the system reads and writes there; they are opened on
// demand, never created, and must be existing regular files, because their
// paths are settings a client can write.
//
// All of it is used on the database thread only (the server serves remote
// calls there one at a time).

#include "SqliteConnection.h"
#include "T11_AdoDB.h"

#include <QString>

class TDM {
public:
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    Tx11AdoConnection Conn;
    SqliteConnection ConnAccount;
    SqliteConnection conComm;

    // With LinkToAccounts on: (re)opens ConnAccount on AccountsPath, so a
    // changed path takes effect at the next posting. Off: nothing. Throws when
    // the file cannot be opened.
    void ConnectTOLedgoraDB();
    // Opens conComm on the path unless it is open already. Throws when the
    // file cannot be opened.
    void ConnectTOLinmoraDB(const QString& vConnectionPath);
    void DisconnectLinmoraDB();

    // Item Id of the posting's message table in the application's language;
    // a missing item reports "The item (N) does not exist." and aborts.
    QString MSG1(int Id) const;

    // Opens one of the neighbours' files: it must exist and be a regular file.
    static void OpenNeighbourDatabase(SqliteConnection& connection, const QString& path);
};
