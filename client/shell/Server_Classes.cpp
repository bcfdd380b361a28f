/*
 * Turns typed method calls into remote calls on the channel and unpacks the replies. Each request
 * is a name of the form Class.Method with a JSON array of arguments, which are matched by position
 * and not by name. Methods ending in Call only build such a request and send nothing; where a
 * direct method of the same name exists it sends that very request, so both forms stay equal.
 * Results come back as the reply's single value or, for methods with reference parameters, as
 * numbered out values.
 */
#include "Server_Classes.h"

#include "RpcChannel.h"
#include "T11_Routines.h"

namespace Server_ClassesImpl {

// For requests written out in place. The method name is converted as Latin-1, so it must be plain
// ASCII, as the names here are.
RpcReply Call(RpcChannel& channel, const char* method, const QJsonArray& args)
{
    return channel.call(QString::fromLatin1(method), args);
}

// For requests made by one of the builders, so that sending now and sending later use the same
// name and arguments.
RpcReply Call(RpcChannel& channel, const RpcCall& call)
{
    return channel.call(call.method, call.args);
}

// Every Currency argument must pass through here to get the channel's form for money; ids, dates
// and flags go into the array as they are.
QJsonValue Amount(Currency value)
{
    return RpcValue::fromCurrency(value);
}

} // namespace Server_ClassesImpl

int TMethodAdminClient::Get_Next_ID(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.Get_Next_ID", {TableName, FieldName, Criteria})
        .resultValue()
        .toInt();
}

// The value comes back as text whatever the type of the column, so a caller who needs a number
// converts it. DMax and DMin do the same.
QString TMethodAdminClient::DLookup(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.DLookup", {TableName, FieldName, Criteria})
        .resultValue()
        .toString();
}

QString TMethodAdminClient::DMax(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.DMax", {TableName, FieldName, Criteria})
        .resultValue()
        .toString();
}

QString TMethodAdminClient::DMin(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.DMin", {TableName, FieldName, Criteria})
        .resultValue()
        .toString();
}

// Takes no field name, so the criteria are the second argument here and not the third as in the
// neighbouring lookups.
int TMethodAdminClient::DCount(const QString& TableName, const QString& Criteria)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.DCount", {TableName, Criteria}).resultValue().toInt();
}

// Unlike DMax and DMin it reads the result as Currency, so amounts need no conversion from text by
// the caller.
Currency TMethodAdminClient::DSum(const QString& TableName, const QString& FieldName, const QString& Criteria)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.DSum", {TableName, FieldName, Criteria})
        .resultValue()
        .toCurrency();
}

bool TMethodAdminClient::Exec(const QString& Ps)
{
    return Server_ClassesImpl::Call(m_channel, ExecCall(Ps)).resultValue().toBool();
}

// Only packs the statement; nothing runs on the server until the returned request is sent.
RpcCall TMethodAdminClient::ExecCall(const QString& Ps)
{
    return RpcCall{QStringLiteral("TMethodAdmin.Exec"), {Ps}};
}

// A request of its own, made after the call it asks about; the text is not part of that call's
// reply.
QString TMethodAdminClient::ErrorMessage()
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.ErrorMessage", {}).resultValue().toString();
}

QJsonObject TMethodAdminClient::GetRestoreStamp()
{
    const RpcReply r = Server_ClassesImpl::Call(m_channel, "TMethodAdmin.GetRestoreStamp", {});
    // Looks at the raw result, because the stamp is a JSON object and not a single value. Anything
    // else, null included, becomes an empty object, so callers can test with isEmpty.
    return r.result.isObject() ? r.result.toObject() : QJsonObject();
}

QString TMethodAdminClient::GetVersion()
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.GetVersion", {}).resultValue().toString();
}

// Despite the name, nothing is encoded here: the three texts are sent exactly as the caller passes
// them.
bool TMethodAdminClient::SetProviderSQLEncr(const QString& pProviderName, const QString& pSQL, const QString& CRI)
{
    const RpcCall c = SetProviderSQLEncrCall(pProviderName, pSQL, CRI);
    return m_channel.call(c.method, c.args).resultValue().toBool();
}

RpcCall TMethodAdminClient::SetProviderSQLEncrCall(const QString& pProviderName, const QString& pSQL, const QString& CRI)
{
    return RpcCall{QStringLiteral("TMethodAdmin.SetProviderSQLEncr"), {pProviderName, pSQL, CRI}};
}

bool TMethodAdminClient::RefreshProvider(const QString& pProviderName)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.RefreshProvider", {pProviderName}).resultValue().toBool();
}

// Both values come from one reply, so they belong to the same moment; two separate requests could
// fall on either side of midnight. Out value 0 is the date and 1 the time.
void TMethodAdminClient::GetServerDateAndTime(int& ADate, int& ATime)
{
    const RpcReply r = Server_ClassesImpl::Call(m_channel, "TMethodAdmin.GetServerDateAndTime", {});
    ADate = r.outValue(0).toInt();
    ATime = r.outValue(1).toInt();
}

bool TMethodAdminClient::UpdateCustLedger(Currency Cust_id, int Trans_date, Currency Debits, Currency Credits)
{
    return Server_ClassesImpl::Call(m_channel, UpdateCustLedgerCall(Cust_id, Trans_date, Debits, Credits))
        .resultValue()
        .toBool();
}

// Cust_id is declared as Currency and so is converted like the amounts, although it is an id. Only
// the date travels as a plain integer.
RpcCall TMethodAdminClient::UpdateCustLedgerCall(Currency Cust_id, int Trans_date, Currency Debits, Currency Credits)
{
    using Server_ClassesImpl::Amount;
    return RpcCall{QStringLiteral("TMethodAdmin.UpdateCustLedger"),
                   {Amount(Cust_id), Trans_date, Amount(Debits), Amount(Credits)}};
}

bool TMethodAdminClient::UpdateCashLedger(int Trans_date, Currency Debits, Currency Credits)
{
    return Server_ClassesImpl::Call(m_channel, UpdateCashLedgerCall(Trans_date, Debits, Credits)).resultValue().toBool();
}

// Differs from the customer ledger's request by having no id, so the date moves to the first
// place.
RpcCall TMethodAdminClient::UpdateCashLedgerCall(int Trans_date, Currency Debits, Currency Credits)
{
    using Server_ClassesImpl::Amount;
    return RpcCall{QStringLiteral("TMethodAdmin.UpdateCashLedger"), {Trans_date, Amount(Debits), Amount(Credits)}};
}

bool TMethodAdminClient::ValidateCashLedger(int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
                                            Currency OldValue, int Trans_Type, bool AllowRaiseError)
{
    return Server_ClassesImpl::Call(m_channel, ValidateCashLedgerCall(UserID, NewTransDate, NewValue, OldTransDate,
                                                                      OldValue, Trans_Type, AllowRaiseError))
        .resultValue()
        .toBool();
}

// The new date and value come before the old ones. Counting from 0, the amounts stand at positions
// 2 and 4 and the dates at 1 and 3. Both pairs have the same types, so swapping them would still
// compile and would reverse the meaning of the check.
RpcCall TMethodAdminClient::ValidateCashLedgerCall(int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
                                                   Currency OldValue, int Trans_Type, bool AllowRaiseError)
{
    using Server_ClassesImpl::Amount;
    return RpcCall{QStringLiteral("TMethodAdmin.ValidateCashLedger"),
                   {UserID, NewTransDate, Amount(NewValue), OldTransDate, Amount(OldValue), Trans_Type, AllowRaiseError}};
}

// The user comes first and the date second, the reverse of PreviousCashAmountUser. All of them are
// integers, so a mix-up is not caught by the compiler.
Currency TMethodAdminClient::CashAmount(int UserID, int ADate)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.CashAmount", {UserID, ADate}).resultValue().toCurrency();
}

Currency TMethodAdminClient::PreviousCashAmountUser(int ADate, int vUser_ID)
{
    return Server_ClassesImpl::Call(m_channel, "TMethodAdmin.PreviousCashAmountUser", {ADate, vUser_ID})
        .resultValue()
        .toCurrency();
}

bool TMethodAdminClient::DeleteVoucher(int Voucher_type, int Voucher_id)
{
    return Server_ClassesImpl::Call(m_channel, DeleteVoucherCall(Voucher_type, Voucher_id)).resultValue().toBool();
}

// The type goes before the id, as in the other voucher requests below. Both are integers, so the
// order has to be watched at the call.
RpcCall TMethodAdminClient::DeleteVoucherCall(int Voucher_type, int Voucher_id)
{
    return RpcCall{QStringLiteral("TMethodAdmin.DeleteVoucher"), {Voucher_type, Voucher_id}};
}

// The id is taken as a JSON value and put into the array untouched, so a caller can hand on what
// it holds without first making it an integer. This and the next four builders have no direct
// counterpart here; the caller sends the request.
RpcCall TMethodAdminClient::HoldContractPostingsCall(const QJsonValue& ContractId)
{
    return RpcCall{QStringLiteral("TMethodAdmin.HoldContractPostings"), {ContractId}};
}

RpcCall TMethodAdminClient::PostContractChangeCall(const QJsonValue& ContractId)
{
    return RpcCall{QStringLiteral("TMethodAdmin.PostContractChange"), {ContractId}};
}

// Only the id is a free JSON value; the voucher type is a plain integer and comes first, as in
// DeleteVoucherCall.
RpcCall TMethodAdminClient::HoldVoucherPostingsCall(int Voucher_type, const QJsonValue& Voucher_id)
{
    return RpcCall{QStringLiteral("TMethodAdmin.HoldVoucherPostings"), {Voucher_type, Voucher_id}};
}

RpcCall TMethodAdminClient::PostVoucherChangeCall(int Voucher_type, const QJsonValue& Voucher_id)
{
    return RpcCall{QStringLiteral("TMethodAdmin.PostVoucherChange"), {Voucher_type, Voucher_id}};
}

RpcCall TMethodAdminClient::PostVoucherCashChangeCall(int Voucher_type, const QJsonValue& Voucher_id)
{
    return RpcCall{QStringLiteral("TMethodAdmin.PostVoucherCashChange"), {Voucher_type, Voucher_id}};
}

bool TUserSecurityClient::IsUserNameValid(int pUser_Id, const QString& pUserName)
{
    return Server_ClassesImpl::Call(m_channel, "TUserSecurity.IsUserNameValid", {pUser_Id, pUserName}).resultValue().toBool();
}

// Finds the user by name. Out value 0 holds the group rights and 1 the screen rights, both still
// encoded; the login passes them in this order to DecodeUserRights.
void TUserSecurityClient::GetAccountInfo(const QString& pUserName, QString& UserGrPerm, QString& UserScrPerm)
{
    const RpcReply r = Server_ClassesImpl::Call(m_channel, "TUserSecurity.GetAccountInfo", {pUserName});
    UserGrPerm = r.outValue(0).toString();
    UserScrPerm = r.outValue(1).toString();
}

// The same two strings, asked for by id. The out positions match those of GetAccountInfo, so
// either result can be decoded in the same way.
void TUserSecurityClient::GetUserInfo(int pUserID, QString& UserGrPerm, QString& UserScrPerm)
{
    const RpcReply r = Server_ClassesImpl::Call(m_channel, "TUserSecurity.GetUserInfo", {pUserID});
    UserGrPerm = r.outValue(0).toString();
    UserScrPerm = r.outValue(1).toString();
}

bool TUserSecurityClient::UpdateAccountInfo(int pUser_Id, const QString& pUserPrvillage, const QString& UserScrPerm)
{
    return Server_ClassesImpl::Call(m_channel, UpdateAccountInfoCall(pUser_Id, pUserPrvillage, UserScrPerm))
        .resultValue()
        .toBool();
}

// Takes the two rights strings in the order in which GetUserInfo returns them, group rights before
// screen rights.
RpcCall TUserSecurityClient::UpdateAccountInfoCall(int pUser_Id, const QString& pUserPrvillage, const QString& UserScrPerm)
{
    return RpcCall{QStringLiteral("TUserSecurity.UpdateAccountInfo"), {pUser_Id, pUserPrvillage, UserScrPerm}};
}

bool TUserSecurityClient::CanDeleteUser(int User_Id, bool IsRoot)
{
    return Server_ClassesImpl::Call(m_channel, "TUserSecurity.CanDeleteUser", {User_Id, IsRoot}).resultValue().toBool();
}

// The odd capitals are part of the name sent to the server, so correcting the string on this side
// alone would ask for a different method.
bool TUserSecurityClient::CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd)
{
    return Server_ClassesImpl::Call(m_channel, "TUserSecurity.CLearUserLog", {pUser_Id, pDateStart, pDateEnd})
        .resultValue()
        .toBool();
}

// Sends name and password as received; the login dialog encodes both with WireText::encodeUrlLP
// beforehand. False is a refusal, which the dialog counts as an attempt.
bool TUserSecurityClient::Login_User(const QString& pUserName, const QString& pPassword, const QString& pLoginKey)
{
    // The workstation's language: the server words its refusals in it.
    QJsonArray args{pUserName, pPassword, ApplicationIsRightToLeft()};
    // The key is left out when empty and not sent as an empty string, so the array has three
    // elements without it and four with it. It must stay last, because the others are found by
    // position.
    if (!pLoginKey.isEmpty())
        args.append(pLoginKey);
    return Server_ClassesImpl::Call(m_channel, "TUserSecurity.Login_User", args).resultValue().toBool();
}

// The spelling of the method name is what goes over the wire and has to stay as the server knows
// it. Both arguments are integers, the parent's id first.
bool TUserSecurityClient::OverrideChildrenPremissions(int pParent_Id, int pFeatures)
{
    return Server_ClassesImpl::Call(m_channel, "TUserSecurity.OverrideChildrenPremissions", {pParent_Id, pFeatures})
        .resultValue()
        .toBool();
}
