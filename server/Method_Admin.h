#pragma once
// TMethodAdmin: the server-method module of a client session. Its methods are
// the remote operations the workstation calls as "TMethodAdmin.<name>". One
// instance per session (TServerSession creates it on first use and frees it
// with the session); every instance works on the data module's one main
// connection, on the database thread, one call at a time.
//
// The unit is split into files that share its name as a prefix, one per group
// of methods; each file defines its members and registers its methods:
//
//   Method_Admin.cpp            the instance, GetVersion, ErrorMessage, ErrorMessageCode,
//                               ReadDatabaseVersion, the registration helper
//   Method_Admin_Data.cpp       Get_Next_ID, DLookup, DMax, DMin, DCount, DSum, Exec, DeleteRecord
//   Method_Admin_Clock.cpp      GetServerDateAndTime, GetServerDateAndTimeS, GetCurrentSQLServerDateTime
//   Method_Admin_Ledgers.cpp    UpdateCustLedger, UpdateCashLedger, RecalcCustLedger, RecalcCashLedger,
//                               HoldContractPostings, PostContractChange, HoldVoucherPostings,
//                               PostVoucherChange, PostVoucherCashChange (the rebuilds' steps:
//                               Method_Admin_Ledgers_Rebuild.cpp)
//   Method_Admin_Cash.cpp       the cash-amount family, CashAmountAll, ValidateCashLedger,
//                               ValidateInsuranceCashLedger
//   Method_Admin_Vouchers.cpp   DeleteVoucher, DeleteInsuranceVoucher
//   Method_Admin_Providers.cpp  the provider lists, SetProviderSQLEncr and its twins, SetProviderSQL,
//                               SetProviderParams, CloseProvider, RefreshProvider, the update
//                               handlers, and the data set calls AppServer.GetRecords/ApplyUpdates
//   Method_Admin_Documents.cpp  the document store: DocCheckIn, DocCheckIn_2, DocCopyOutForPreview,
//                               DocCopyOutForPreview_2, FreeFileList, DocDelete
//   Method_Admin_Bills.cpp      InsertBillA, InsertBillB, ReCalcBill
//   Method_Admin_Journals.cpp   AddToJournal, PostAccountTransActions
//
// Adding a group (say Method_Admin_Ledgers.cpp):
//   1. declare its members in the class below, in a section of their own;
//   2. in the new file, define them and a registration function
//        void RegisterMethodAdminLedgers(RpcDispatcher& d)
//        {
//            RegisterMethodAdmin(d, QStringLiteral("UpdateCashLedger"), [](TMethodAdmin& self, const RpcValues& args) {
//                args.expectCount(3);
//                return RpcResult(self.UpdateCashLedger(args.at(0).toInt(), args.at(1).toCurrency(),
//                                                       args.at(2).toCurrency()));
//            });
//        }
//   3. declare that function below and call it from RegisterMethodAdminMethods
//      (Method_Admin.cpp).
//
// The C++ members take and return DECODED values; the registration decodes
// each text argument from its wire form (ServerWire::LP / UrlLP / Plain) and
// encodes what travels encoded. A member's failure channel is its own: throw
// (the caller gets an error reply), or return False/0 with the text in ErrorMsg.
// Texts meant for a box on the server's screen go through ShowError /
// ShowErrorAndAbort: the server's presenter logs them and puts them into the
// error reply of the call.

#include "Currency.h"
#include "Document_Postings.h"
#include "RpcDispatcher.h"
#include "Server_Callback.h"
#include "T11_AdoDB_Providers.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class TDM;
class TServerContext;
class TServerSession;
class Tx11AdoConnection;

class TMethodAdmin {
public:
    explicit TMethodAdmin(TServerSession& session);
    ~TMethodAdmin();
    TMethodAdmin(const TMethodAdmin&) = delete;
    TMethodAdmin& operator=(const TMethodAdmin&) = delete;

    TServerSession& Session;
    TServerContext& Context() const;
    TDM& DM() const;
    // The connection of the call: the data module's main connection, or on a
    // reader thread that thread's read-only one (TServerContext::CallConnection).
    Tx11AdoConnection& Conn() const;

    // The text of the last failure a method recorded (returned by ErrorMessage);
    // some methods clear it as they start, the others leave it until they store
    // a new text.
    QString ErrorMsg;
    // The code of the last provider update error (returned by ErrorMessageCode).
    int ErrorCode = 0;

    // ---- Method_Admin.cpp ------------------------------------------------
    QString GetVersion() const;  // always "4.0.2"
    QString ErrorMessage() const { return ErrorMsg; }
    int ErrorMessageCode() const { return ErrorCode; }

    // ---- Method_Admin_Data.cpp: generic data methods ---------------------
    // All arguments are SQL fragments (decoded): table and field names and
    // criteria go into the statement as they are, under the client SQL guard.
    // The next key value; a table or field that does not exist, or a next
    // value that is not an integer, throws. 0 when the connection is closed.
    int Get_Next_ID(const QString& TableName, const QString& FieldName, const QString& Criteria);
    // The value as text; "0" for no row, a Null or a failed statement; "" when
    // the connection is closed.
    QString DLookup(const QString& TableName, const QString& FieldName, const QString& Criteria);
    QString DMax(const QString& TableName, const QString& FieldName, const QString& Criteria);
    QString DMin(const QString& TableName, const QString& FieldName, const QString& Criteria);
    // 0 when the statement fails.
    int DCount(const QString& TableName, const QString& Criteria);
    Currency DSum(const QString& TableName, const QString& FieldName, const QString& Criteria);
    // Clears ErrorMsg; runs the INSERT, UPDATE and DELETE statements of Ps in
    // one transaction; False with the database's text in ErrorMsg on failure.
    bool Exec(const QString& Ps);
    // "Delete From " + TableName + " where " + Criteria; False on any failure
    // (an empty Criteria is refused by the database); ErrorMsg untouched.
    bool DeleteRecord(const QString& TableName, const QString& Criteria);

    // ---- Method_Admin_Clock.cpp: the server's clock ----------------------
    // One reading of the clock per call. ADate yyyymmdd (Gregorian), ATime hhmm.
    void GetServerDateAndTime(int& ADate, int& ATime) const;
    // As above with ATime hhmmss.
    void GetServerDateAndTimeS(int& ADate, int& ATime) const;
    // The database's clock, which here is the same computer's clock.
    QDateTime GetCurrentSQLServerDateTime() const;

    // ---- Method_Admin_Providers.cpp: providers ---------------------------
    // Provs runs on the main database and starts with the module's twelve
    // providers; ProvAccount and ProvComm, on the accounting and
    // call-accounting databases, start empty. A provider a method adds stays
    // until the module is freed. Clients reach every registered provider by
    // name (the first registered of that name, without regard to case).
    Tx11ProviderList Provs{[this](Tx11ProviderItem& p) { RegisterProvider(p); }};
    Tx11ProviderList ProvAccount{[this](Tx11ProviderItem& p) { RegisterProvider(p); }};
    Tx11ProviderList ProvComm{[this](Tx11ProviderItem& p) { RegisterProvider(p); }};
    TProviderConnection ProvsConnection, AccountConnection, CommConnection;
    QList<Tx11ProviderItem*> RegisteredProviders;
    void InitProviders();  // the constructor's: connections, the twelve providers, the handlers
    void RegisterProvider(Tx11ProviderItem& Provider);
    // The registered provider of that name; throws when there is none.
    Tx11ProviderItem& FindRegisteredProvider(const QString& ProviderName);

    // Decoded arguments. Each clears ErrorMsg first; False with the message in
    // ErrorMsg on failure (a name that is not a valid identifier, …). A
    // non-empty CRI has "*" made "%" and is appended as "  where " + CRI.
    bool SetProviderSQLEncr(const QString& pProviderName, const QString& pSQL, const QString& CRI);
    bool SetAccountProviderSQLEncr(const QString& pProviderName, const QString& pSQL, const QString& CRI);
    // Reloads the settings and opens the call-accounting database first; a
    // failure there reaches the caller.
    bool SetCommProviderSQLEncr(const QString& pProviderName, const QString& pSQL, const QString& CRI);
    // Provs only; an unknown name is logged and answers False.
    bool SetProviderSQL(const QString& pProviderName, const QString& pSQL, const QString& pParams);
    bool SetProviderParams(const QString& pProviderName, const QString& pParams);
    bool CloseProvider(const QString& pProviderName);
    // Requeries the open providers of Provs of that name; False on any error.
    bool RefreshProvider(const QString& pProviderName);
    // The update handlers of all three lists: the first leaves every change
    // to the resolver; the second keeps the error's text and code for
    // ErrorMessage/ErrorMessageCode and writes "Update Error:code:msg" to the log.
    void ProvsBeforeUpdateRecord(Tx11ProviderItem& Sender, const DeltaChange& DeltaDS, TUpdateKind UpdateKind,
                                 bool& Applied);
    void ProvsUpdateError(Tx11ProviderItem& Sender, const ApplyError& E, TUpdateKind UpdateKind);
    // AppServer.ApplyUpdates of a client data set. (AppServer.GetRecords fetches
    // from the provider FindRegisteredProvider gives, on the thread its
    // connection allows: see its registration.)
    ApplyResult ApplyUpdates(const QString& ProviderName, const QJsonObject& Delta, int MaxErrors);

    // ---- Method_Admin_Ledgers.cpp: the monthly customer and cash ledgers --
    // Each posting runs in one transaction (a savepoint inside a larger one):
    // the month row, the later months it shifts and, for a customer, the
    // Customers row's balance change together or not at all. A database
    // failure is logged ("UpdateCustLedger: " + message), kept in ErrorMsg and
    // answered False; arguments that make no sense (a customer number that is
    // not a whole Smallint, an invalid date) are refused with EConvertError.
    // Amounts may be negative: the negation of a posting takes it back.
    bool UpdateCustLedger(Currency Cust_id, int Trans_date, Currency Debits, Currency Credits);
    // The cash box as seen from the box: Debits is money in, Credits money out.
    bool UpdateCashLedger(int Trans_date, Currency Debits, Currency Credits);
    // Rebuild a ledger from its sources while the office saves: the sources
    // are read from a snapshot first, then the ledger is written in short
    // steps that give way to saves (Method_Admin_Ledgers_Rebuild.h). A source
    // that cannot be read throws and leaves the ledger as it was; a rebuild
    // stopped part way (its workstation gone) throws saying so, each
    // customer's months rebuilt or as they were. Called from a thread other
    // than the writer.
    void RecalcCustLedger();
    void RecalcCashLedger();

    // ---- Method_Admin_Ledgers.cpp: the steps of an earlier workstation's save
    // What a document posts, the server posts as the statement that writes it
    // runs (Document_Ledgers). A workstation of an earlier version sent, around
    // its rows, a hold of what the document as stored posted and the posts of
    // its change: those steps still answer as they did (an error outside a
    // batch, True for a post) and post nothing more.
    void HoldContractPostings(int ContractId);
    bool PostContractChange(int ContractId);
    void HoldVoucherPostings(int Voucher_type, int Voucher_id);
    bool PostVoucherChange(int Voucher_type, int Voucher_id);
    bool PostVoucherCashChange(int Voucher_type, int Voucher_id);

    // ---- Method_Admin_Cash.cpp: cash amounts and the cash validation ------
    // The sums of one family member: C of Credits, D of Debits.
    struct TCashSums {
        Currency C;
        Currency D;
        Currency Net() const { return C - D; }
    };
    // A member of the cash-amount family by its method name ("CashAmount",
    // "PreviousCheckAmountUser", …; the table in Method_Admin_Cash.cpp says
    // which vouchers each sums). UserID is whichever user argument the member
    // takes (ignored by those without one). A database error counts as 0 (it
    // is logged); an unknown name throws.
    TCashSums CashAmountFamily(const QString& Method, int ADate, int UserID);
    // The members the server itself and the workstation use, by name.
    Currency CashAmount(int UserID, int ADate);
    Currency UntilDayCashAmount(int UserID, int ADate);
    Currency UntilDayCashInsuranceAmount(int UserID, int ADate);
    Currency PreviousCashAmountUser(int ADate, int vUser_ID);
    // The carried-forward balance of the cash ledger's latest month; 0 for an
    // empty ledger.
    Currency CashAmountAll();
    // Whether a change of one cash voucher keeps the user's cash box (all
    // users' for UserID < 1) from falling below zero on its day and on every
    // later day. A refusal answers False, or with AllowRaiseError shows its
    // text (log, error reply, ErrorMsg) and aborts. A database error throws:
    // a validation that cannot read the vouchers never allows the change.
    bool ValidateCashLedger(int UserID, int NewTransDate, Currency NewValue, int OldTransDate, Currency OldValue,
                            int Trans_Type, bool AllowRaiseError);
    bool ValidateInsuranceCashLedger(int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
                                     Currency OldValue, int Trans_Type, bool AllowRaiseError);

    // ---- Method_Admin_Vouchers.cpp: voucher deletion ---------------------
    // Marks a voucher deleted and takes it back out of the cash check and the
    // ledgers, all in one transaction. False for a type outside the method's
    // set or when a ledger posting fails (nothing is then changed); a voucher
    // that is missing or already deleted, or a refused cash check, aborts with
    // its text.
    bool DeleteVoucher(int Voucher_type, int Voucher_id);
    bool DeleteInsuranceVoucher(int Voucher_type, int Voucher_id);

    // ---- Method_Admin_Documents.cpp: the document store ------------------
    // Files live in the storage folder (setting 2) under the names the
    // check-ins give; every name a caller passes must stay inside that folder
    // (no "..", no absolute path, no link leading out), else it is refused.
    // One entry per stream a preview handed out; FileN is the file's path,
    // empty once FreeFileList released the entry. Entries are never removed.
    struct TFileList {
        int Doc_Id = 0;
        int User_Id = 0;
        QString FileN;
    };
    QList<TFileList> FList;
    // Stores the upload under a new name and returns the name; "" with the
    // reason in ErrorMsg when it could not be stored (no file is then left).
    // pUser_ID, pTableName, pFieldName, FCRI and ProvName are not used.
    QString DocCheckIn(int pUser_ID, const QString& pTableName, const QString& pFieldName, const QString& FCRI,
                       const QByteArray& pFileData, const TDBXCallback& pCallBack, const QString& ProvName);
    // As DocCheckIn, for a caller that gives the access text (pTableName).
    QString DocCheckIn_2(int pUser_ID, const QString& pTableName, const QByteArray& pFileData,
                         const TDBXCallback& pCallBack);
    // The stored file CheckPath, when the document row ("Select * From " +
    // pTableName + "  where " + FCRI, one read-only statement) exists; FIndex
    // the new FList entry. nullopt and FIndex -1 when there is no stream
    // (ErrorMsg, log).
    std::optional<QByteArray> DocCopyOutForPreview(int pUser_ID, const QString& pTableName, const QString& pFieldName,
                                                   const QString& FCRI, const QString& CheckPath, int& FIndex);
    std::optional<QByteArray> DocCopyOutForPreview_2(int pUser_ID, const QString& CheckPath, int& FIndex);
    // Releases an entry of FList; False with a text for an index outside it.
    bool FreeFileList(int Index);
    // Deletes the matching rows (under the client SQL guard) and then the
    // stored files they named. False with the reason in ErrorMsg.
    bool DocDelete(int pUser_ID, const QString& pTableName, const QString& pFieldName, const QString& FCRI,
                   const QByteArray& pFileData, const TDBXCallback& pCallBack, const QString& ProvName);

    // ---- Method_Admin_Bills.cpp: bills ----------------------------------
    // Bills_a, Bills_b and Bills_c are not tables of this database's schema:
    // on it InsertBillA answers 0 and InsertBillB False, both with the
    // database's text in ErrorMsg, and ReCalcBill raises; nothing is written.
    // A new header starts with Checked_out, Total_cost, Credits and Deleted 0.
    Currency InsertBillA(int pUser_ID, Currency& BillID, Currency CustID, int BillDate, bool CheckedOut,
                         Currency TotalCost, Currency Credits, bool Deleted);
    // Adds a line numbered after the bill's last line (RowID is not used).
    bool InsertBillB(int pUser_ID, Currency BillID, Currency CustID, int RowID, const QString& UnitID, int DateIN,
                     int TimeIN, int DateOut, int TimeOut, int Freq, int RateType, Currency Rate, Currency Cost,
                     Currency RateExtraDay, Currency RateDecreasedDay, bool CheckedOut);
    // Total_cost := lines + extras - vDisc, Special_disc := vDisc, Credits :=
    // what the bill's ordinary vouchers paid; in one transaction.
    void ReCalcBill(Currency Bill_id, Currency vDisc, const QString& vDiscReason);

    // ---- Method_Admin_Journals.cpp: journals into the accounting database --
    // Reloads the settings; with LinkToAccounts off False and no text. Never
    // raises: False with the reason in ErrorMsg.
    bool AddToJournal(int ADate, Currency D, Currency Acc_D, Currency Acc_C, const QString& Remarks);
    // Raises when the accounting database cannot be opened; a failed posting
    // answers False with its reason in ErrorMsg, and nothing of it stays.
    bool PostAccountTransActions(bool ResetCounters, int pUser_ID, const TDBXCallback& pCallBack, int DateFrom,
                                 int DateTo, bool Sales_Invoices, bool Customers_outlay, bool Customers_payment,
                                 bool Customers_adjust, int& UnPostedRecords, int& PostedRecords, bool RightLeft);
};

// The database's version text (setting 1, default "Version"); "" on any failure.
QString ReadDatabaseVersion(Tx11AdoConnection& Conn);

// Registers "TMethodAdmin." + method with a handler that runs on the calling
// session's TMethodAdmin, on the thread the catalogue of wire methods gives it
// (Wire_Methods.h); on a reader thread Conn() is that thread's read-only
// connection.
using TMethodAdminHandler = std::function<RpcResult(TMethodAdmin& Self, const RpcValues& Args)>;
void RegisterMethodAdmin(RpcDispatcher& d, const QString& method, TMethodAdminHandler handler,
                         RpcDispatcher::Access access = RpcDispatcher::LoginRequired);

// Every method of the module; the container calls this once.
void RegisterMethodAdminMethods(RpcDispatcher& d);
// The groups, one per file.
void RegisterMethodAdminBase(RpcDispatcher& d);   // Method_Admin.cpp
void RegisterMethodAdminData(RpcDispatcher& d);   // Method_Admin_Data.cpp
void RegisterMethodAdminClock(RpcDispatcher& d);  // Method_Admin_Clock.cpp
void RegisterMethodAdminLedgers(RpcDispatcher& d);   // Method_Admin_Ledgers.cpp
void RegisterMethodAdminCash(RpcDispatcher& d);      // Method_Admin_Cash.cpp
void RegisterMethodAdminVouchers(RpcDispatcher& d);  // Method_Admin_Vouchers.cpp
void RegisterMethodAdminProviders(RpcDispatcher& d);  // Method_Admin_Providers.cpp (with AppServer.*)
void RegisterMethodAdminDocuments(RpcDispatcher& d); // Method_Admin_Documents.cpp
void RegisterMethodAdminBills(RpcDispatcher& d);     // Method_Admin_Bills.cpp
void RegisterMethodAdminJournals(RpcDispatcher& d);  // Method_Admin_Journals.cpp
