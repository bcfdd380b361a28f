#pragma once
// Unit Server_Classes: the client's proxies of the two server-method modules.
// Each method makes one blocking round trip "TMethodAdmin.<name>" or
// "TUserSecurity.<name>" over the channel and returns what the server
// answered. Texts pass through UNCHANGED: the callers encode each one in the
// form its argument travels in, as the method's row of the catalogue of wire
// methods lists them (Wire_Methods.h: "lp" WireText::encodeLP, "url"
// WireText::encodeUrlLP, "text" as it stands; Get_Next_ID's criteria, for one,
// are letter pairs only). The two results of GetUserInfo come back URL-encoded
// in letter pairs, for the caller to decode; every other result is plain.
//
//   TMethodAdminClient admin(*channel);
//   QString name = admin.DLookup(WireText::encodeLP("Customers"), WireText::encodeLP("Name_a"),
//                                WireText::encodeUrlLP("Item_id = 5"));
//
// A failure on the server (or of the transport) raises in the caller as the
// channel raises it (RpcChannel.h); the proxies catch nothing, and the next
// call works as before.

#include "Currency.h"
#include "RpcChannel.h"

#include <QJsonObject>
#include <QString>

#include <initializer_list>

class TMethodAdminClient {
public:
    explicit TMethodAdminClient(RpcChannel& channel) : m_channel(channel) {}

    int Get_Next_ID(const QString& TableName, const QString& FieldName, const QString& Criteria);
    QString DLookup(const QString& TableName, const QString& FieldName, const QString& Criteria);
    QString DMax(const QString& TableName, const QString& FieldName, const QString& Criteria);
    QString DMin(const QString& TableName, const QString& FieldName, const QString& Criteria);
    int DCount(const QString& TableName, const QString& Criteria);
    Currency DSum(const QString& TableName, const QString& FieldName, const QString& Criteria);
    bool Exec(const QString& Ps);
    QString ErrorMessage();
    QString GetVersion();
    // CRI is always sent empty.
    bool SetProviderSQLEncr(const QString& pProviderName, const QString& pSQL, const QString& CRI);
    // The same call, to be sent together with others (RpcChannel::callMany); its
    // reply's result is SetProviderSQLEncr's answer.
    static RpcCall SetProviderSQLEncrCall(const QString& pProviderName, const QString& pSQL, const QString& CRI);
    bool RefreshProvider(const QString& pProviderName);
    void GetServerDateAndTime(int& ADate, int& ATime);
    // The database's last restore as the server records it ("stamp",
    // "restoredAt", "set", "setFinished", "file", "by"); empty when it was
    // never restored.
    QJsonObject GetRestoreStamp();

    // The calls of the methods a save sends as steps of one atomic batch
    // (Atomic_Batch.h), encoded as the methods above send them.
    static RpcCall ExecCall(const QString& Ps);
    static RpcCall UpdateCustLedgerCall(Currency Cust_id, int Trans_date, Currency Debits, Currency Credits);
    static RpcCall UpdateCashLedgerCall(int Trans_date, Currency Debits, Currency Credits);
    static RpcCall ValidateCashLedgerCall(int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
                                          Currency OldValue, int Trans_Type, bool AllowRaiseError);
    static RpcCall DeleteVoucherCall(int Voucher_type, int Voucher_id);
    // The steps a workstation of an earlier version sent around a save's rows
    // (a hold first, the posts last; steps of a batch only): the server posts
    // what the rows post as it writes them, and these answer as they did,
    // posting nothing more. No window sends them. A number may be a batch's
    // marker (Batch_Numbers.h).
    static RpcCall HoldContractPostingsCall(const QJsonValue& ContractId);
    static RpcCall PostContractChangeCall(const QJsonValue& ContractId);
    static RpcCall HoldVoucherPostingsCall(int Voucher_type, const QJsonValue& Voucher_id);
    static RpcCall PostVoucherChangeCall(int Voucher_type, const QJsonValue& Voucher_id);
    static RpcCall PostVoucherCashChangeCall(int Voucher_type, const QJsonValue& Voucher_id);

    bool UpdateCustLedger(Currency Cust_id, int Trans_date, Currency Debits, Currency Credits);
    bool UpdateCashLedger(int Trans_date, Currency Debits, Currency Credits);
    bool ValidateCashLedger(int UserID, int NewTransDate, Currency NewValue, int OldTransDate, Currency OldValue,
                            int Trans_Type, bool AllowRaiseError);
    Currency CashAmount(int UserID, int ADate);
    Currency PreviousCashAmountUser(int ADate, int vUser_ID);
    bool DeleteVoucher(int Voucher_type, int Voucher_id);

    // The money methods the workstation does not call (Server_Classes_Money.cpp).
    void RecalcCustLedger();
    void RecalcCashLedger();
    bool ValidateInsuranceCashLedger(int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
                                     Currency OldValue, int Trans_Type, bool AllowRaiseError);
    bool DeleteInsuranceVoucher(int Voucher_type, int Voucher_id);
    Currency CashAmountAll();
    Currency CashInsuranceAmount(int UserID, int ADate);
    Currency UntilDayCashAmount(int UserID, int ADate);
    Currency UntilDayCashInsuranceAmount(int UserID, int ADate);
    Currency PreviousCashAmount(int ADate);
    void CurrentCashAmount(int ADate, Currency& C, Currency& D);
    void CurrentCashAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D);
    Currency PreviousCheckAmount(int ADate);
    Currency PreviousCheckAmountUser(int ADate, int vUser_ID);
    void CurrentCheckAmount(int ADate, Currency& C, Currency& D);
    void CurrentCheckAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D);
    Currency CheckAmount(int ADate, int vUser_ID);
    Currency PreviousCreditCardAmount(int ADate);
    Currency PreviousCreditCardAmountUser(int ADate, int vUser_ID);
    void CurrentCreditCardAmount(int ADate, Currency& C, Currency& D);
    void CurrentCreditCardAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D);
    Currency CreditCardAmount(int ADate, int vUser_ID);
    Currency PreviousCashInsuranceAmount(int ADate);
    Currency PreviousCashInsuranceAmountUser(int ADate, int vUser_ID);
    void CurrentCashInsuranceAmount(int ADate, Currency& C, Currency& D);
    void CurrentCashInsuranceAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D);
    Currency PreviousCheckInsuranceAmount(int ADate);
    Currency PreviousCheckInsuranceAmountUser(int ADate, int vUser_ID);
    void CurrentCheckInsuranceAmount(int ADate, Currency& C, Currency& D);
    void CurrentCheckInsuranceAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D);
    Currency PreviousCreditCardInsuranceAmount(int ADate);
    Currency PreviousCreditCardInsuranceAmountUser(int ADate, int vUser_ID);
    void CurrentCreditCardInsuranceAmount(int ADate, Currency& C, Currency& D);
    void CurrentCreditCardInsuranceAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D);
    Currency DayCashAmountForOthers(int vUser_ID, int ADate);
    Currency DayCashInsuranceAmountForOthers(int vUser_ID, int ADate);

    RpcChannel& Channel() const { return m_channel; }

private:
    // One round trip of an amount method: its Currency result, or its two out
    // amounts.
    Currency AmountCall(const char* method, std::initializer_list<int> args);
    void AmountPairCall(const char* method, std::initializer_list<int> args, Currency& C, Currency& D);

    RpcChannel& m_channel;
};

class TUserSecurityClient {
public:
    explicit TUserSecurityClient(RpcChannel& channel) : m_channel(channel) {}

    bool IsUserNameValid(int pUser_Id, const QString& pUserName);
    void GetAccountInfo(const QString& pUserName, QString& UserGrPerm, QString& UserScrPerm);
    void GetUserInfo(int pUserID, QString& UserGrPerm, QString& UserScrPerm);
    bool UpdateAccountInfo(int pUser_Id, const QString& pUserPrvillage, const QString& UserScrPerm);
    // The same call as a step of an atomic batch (Atomic_Batch.h).
    static RpcCall UpdateAccountInfoCall(int pUser_Id, const QString& pUserPrvillage, const QString& UserScrPerm);
    bool CanDeleteUser(int User_Id, bool IsRoot);
    bool CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd);
    // pLoginKey: the key the server gave the last login (a workstation coming
    // back sends it beside the password; empty: none is sent).
    bool Login_User(const QString& pUserName, const QString& pPassword, const QString& pLoginKey = {});
    bool OverrideChildrenPremissions(int pParent_Id, int pFeatures);

    RpcChannel& Channel() const { return m_channel; }

private:
    RpcChannel& m_channel;
};
