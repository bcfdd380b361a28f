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
// calls there one at a time). The reader threads of the read-only calls use
// connections of their own, which follow Conn (Tx11AdoConnection::FollowAsReader).

#include "Currency.h"
#include "Server_Callback.h"
#include "SqliteConnection.h"
#include "T11_AdoDB.h"
#include "T60_Ado.h"

#include <QString>

#include <memory>

struct CallRec;
struct TCallCosting;
class TDatabaseLock;

class TDM {
public:
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    Tx11AdoConnection Conn;
    // The lock of the database Conn serves (Server_Locks.h), held from before
    // it is opened until after it is closed; null while nothing is served.
    std::unique_ptr<TDatabaseLock> ConnLock;
    SqliteConnection ConnAccount;
    SqliteConnection conComm;

    // The journal posting's queries on Conn: the bills (db1) and the vouchers
    // (db3) to post; the posting sets their where parts and parameters.
    Tx60AdoQuery db1;
    Tx60AdoQuery db3;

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

    // ---- Journal_Posting.cpp: journals into the accounting database -------
    // The fiscal period of an integer date (0: none, or the database closed).
    int GetPeriod(int ADate);
    // The next journal number of the period (per period when the accounting
    // user's option "Journal_id" is set, else through the year); 1 for the
    // first. 0 when the database is closed.
    int GetJournalID(int PeriodID);
    // One journal of two lines (debit Acc_D, credit Acc_C, both D), in one
    // transaction. False (PostingError says why) when the link is off, the
    // journal tables cannot be opened, or no period or number is found;
    // database errors while writing throw and leave nothing behind.
    bool AddToJournal(int ADate, Currency D, Currency Acc_D, Currency Acc_C, const QString& Remarks);
    // Posts the unposted documents of the selected kinds: a journal per
    // document (two for an adjustment) and the document's Posted mark, all or
    // nothing: the journals and the marks of one run are committed together,
    // and a document whose mark cannot be written keeps no journal. False
    // (PostingError) when a pass fails; then nothing of the run stays.
    bool AccountDoPost(const TDBXCallback& pCallBack, int DateFrom, int DateTo, bool Sales_Invoices,
                       bool Customers_outlay, bool Customers_payment, bool Customers_adjust, int& UnPostedRecords,
                       int& PostedRecords, bool RightLeft);
    // The text of the last refusal or failure of the posting ("" after a success).
    QString PostingError;

    // ---- Call_Costing.cpp: telephone call costing (Call_Costing.h) --------
    // Reads the call-accounting options into the setup record.
    void ReadCommSetupData();
    // Once per run and only with conComm open: the options and the tariff rules.
    void InitCosting();
    Currency CalcCost(CallRec C);
    Currency RoundCost(Currency N) const;
    Currency CalcPhoneCost(const QString& RoomExt, int& CallsCount, bool Post, int Invoice_id);
    int CallsCount(const QString& RoomExt);
    void UpdateCalls(Currency Billid, const QString& RoomExt);
    // The setup record and the rules, loaded on first use.
    TCallCosting& Costing();

private:
    std::unique_ptr<TCallCosting> m_costing;
};
