// TMethodAdminClient: the money methods of the server that the workstation's
// windows do not call: the ledger rebuilds, the insurance validation and
// deletion, and the rest of the cash-amount family. Same rules as the other
// proxies: one blocking round trip, plain arguments, the server's error raised.

#include "Server_Classes.h"

#include "RpcChannel.h"

namespace Server_Classes_MoneyImpl {

// Packs the arguments in the order given, which is the order they travel in: {20, 3} becomes the
// array [20, 3]. An empty list gives an empty array, as CashAmountAll sends. It takes whole
// numbers only, so a method with a Currency or a bool among its arguments builds its own list, as
// ValidateInsuranceCashLedger does.
QJsonArray Ints(std::initializer_list<int> args)
{
    QJsonArray a;
    for (int v : args)
        a.append(v);
    return a;
}

// Builds the full wire name, so "CheckAmount" becomes "TMethodAdmin.CheckAmount". The name is
// plain text that the compiler can't check against the method it stands in, so a misspelt one
// shows only when the call is made.
QString Method(const char* name)
{
    return QStringLiteral("TMethodAdmin.") + QLatin1String(name);
}

} // namespace Server_Classes_MoneyImpl

// The shared path of the methods that return one amount: a single round trip, whose result is read
// as Currency. An error raised by the call passes straight through, before anything is converted.
Currency TMethodAdminClient::AmountCall(const char* method, std::initializer_list<int> args)
{
    using namespace Server_Classes_MoneyImpl;
    return m_channel.call(Method(method), Ints(args)).resultValue().toCurrency();
}

void TMethodAdminClient::AmountPairCall(const char* method, std::initializer_list<int> args, Currency& C, Currency& D)
{
    using namespace Server_Classes_MoneyImpl;
    // The reply is kept because two values are read from it; a second call would be a second round
    // trip. When the call raises, neither C nor D has been assigned yet, so the caller's variables
    // keep what they held.
    const RpcReply r = m_channel.call(Method(method), Ints(args));
    // Out values are numbered apart from the arguments sent: C is number 0 and D number 1 whether
    // one argument went out (CurrentCashAmount) or two (CurrentCashAmountUser).
    C = r.outValue(0).toCurrency();
    D = r.outValue(1).toCurrency();
}

// The reply is dropped, so returning normally is the only sign of success and an error reaches the
// caller as an exception.
void TMethodAdminClient::RecalcCustLedger()
{
    m_channel.call(QStringLiteral("TMethodAdmin.RecalcCustLedger"));
}

void TMethodAdminClient::RecalcCashLedger()
{
    m_channel.call(QStringLiteral("TMethodAdmin.RecalcCashLedger"));
}

// Answers with the server's bool, but an error raised by the call is a separate outcome that
// callers must also expect. AllowRaiseError is only passed on; nothing here acts on it.
bool TMethodAdminClient::ValidateInsuranceCashLedger(int UserID, int NewTransDate, Currency NewValue, int OldTransDate,
                                                     Currency OldValue, int Trans_Type, bool AllowRaiseError)
{
    // The two amounts go through RpcValue::fromCurrency, while the numbers and the flag are put in
    // the list directly. The order is new date, new value, old date, old value; exchanging the two
    // pairs would still compile and would send the change backwards.
    return m_channel
        .call(QStringLiteral("TMethodAdmin.ValidateInsuranceCashLedger"),
              {UserID, NewTransDate, RpcValue::fromCurrency(NewValue), OldTransDate, RpcValue::fromCurrency(OldValue),
               Trans_Type, AllowRaiseError})
        .resultValue()
        .toBool();
}

// Type comes first, then number. Both are int, so the compiler accepts them the wrong way round.
bool TMethodAdminClient::DeleteInsuranceVoucher(int Voucher_type, int Voucher_id)
{
    return m_channel.call(QStringLiteral("TMethodAdmin.DeleteInsuranceVoucher"), {Voucher_type, Voucher_id})
        .resultValue()
        .toBool();
}

// The only amount method here without arguments: neither a user nor a date is sent.
Currency TMethodAdminClient::CashAmountAll()
{
    return AmountCall("CashAmountAll", {});
}

// The family, in the server's declaration order; the order of the arguments
// differs between members and is part of each one's signature.
Currency TMethodAdminClient::CashInsuranceAmount(int UserID, int ADate) { return AmountCall("CashInsuranceAmount", {UserID, ADate}); }
// User first, then date: UntilDayCashAmount(3, 100) sends [3, 100].
Currency TMethodAdminClient::UntilDayCashAmount(int UserID, int ADate) { return AmountCall("UntilDayCashAmount", {UserID, ADate}); }
Currency TMethodAdminClient::UntilDayCashInsuranceAmount(int UserID, int ADate) { return AmountCall("UntilDayCashInsuranceAmount", {UserID, ADate}); }
Currency TMethodAdminClient::PreviousCashAmount(int ADate) { return AmountCall("PreviousCashAmount", {ADate}); }
// The pair methods return nothing; both amounts arrive through C and D, which are overwritten on
// success.
void TMethodAdminClient::CurrentCashAmount(int ADate, Currency& C, Currency& D) { AmountPairCall("CurrentCashAmount", {ADate}, C, D); }
// Date first, then user, the reverse of UntilDayCashAmount: date 100 and user 3 are sent as [100,
// 3].
void TMethodAdminClient::CurrentCashAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D) { AmountPairCall("CurrentCashAmountUser", {ADate, vUser_ID}, C, D); }
Currency TMethodAdminClient::PreviousCheckAmount(int ADate) { return AmountCall("PreviousCheckAmount", {ADate}); }
Currency TMethodAdminClient::PreviousCheckAmountUser(int ADate, int vUser_ID) { return AmountCall("PreviousCheckAmountUser", {ADate, vUser_ID}); }
void TMethodAdminClient::CurrentCheckAmount(int ADate, Currency& C, Currency& D) { AmountPairCall("CurrentCheckAmount", {ADate}, C, D); }
void TMethodAdminClient::CurrentCheckAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D) { AmountPairCall("CurrentCheckAmountUser", {ADate, vUser_ID}, C, D); }
// Takes the date first, although CashInsuranceAmount, which also returns one amount for a user and
// a date, takes the user first. Check the signature before copying a call from one to the other.
Currency TMethodAdminClient::CheckAmount(int ADate, int vUser_ID) { return AmountCall("CheckAmount", {ADate, vUser_ID}); }
Currency TMethodAdminClient::PreviousCreditCardAmount(int ADate) { return AmountCall("PreviousCreditCardAmount", {ADate}); }
Currency TMethodAdminClient::PreviousCreditCardAmountUser(int ADate, int vUser_ID) { return AmountCall("PreviousCreditCardAmountUser", {ADate, vUser_ID}); }
void TMethodAdminClient::CurrentCreditCardAmount(int ADate, Currency& C, Currency& D) { AmountPairCall("CurrentCreditCardAmount", {ADate}, C, D); }
void TMethodAdminClient::CurrentCreditCardAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D) { AmountPairCall("CurrentCreditCardAmountUser", {ADate, vUser_ID}, C, D); }
// Same argument order as CheckAmount: date, then user.
Currency TMethodAdminClient::CreditCardAmount(int ADate, int vUser_ID) { return AmountCall("CreditCardAmount", {ADate, vUser_ID}); }
Currency TMethodAdminClient::PreviousCashInsuranceAmount(int ADate) { return AmountCall("PreviousCashInsuranceAmount", {ADate}); }
Currency TMethodAdminClient::PreviousCashInsuranceAmountUser(int ADate, int vUser_ID) { return AmountCall("PreviousCashInsuranceAmountUser", {ADate, vUser_ID}); }
void TMethodAdminClient::CurrentCashInsuranceAmount(int ADate, Currency& C, Currency& D) { AmountPairCall("CurrentCashInsuranceAmount", {ADate}, C, D); }
void TMethodAdminClient::CurrentCashInsuranceAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D) { AmountPairCall("CurrentCashInsuranceAmountUser", {ADate, vUser_ID}, C, D); }
Currency TMethodAdminClient::PreviousCheckInsuranceAmount(int ADate) { return AmountCall("PreviousCheckInsuranceAmount", {ADate}); }
Currency TMethodAdminClient::PreviousCheckInsuranceAmountUser(int ADate, int vUser_ID) { return AmountCall("PreviousCheckInsuranceAmountUser", {ADate, vUser_ID}); }
void TMethodAdminClient::CurrentCheckInsuranceAmount(int ADate, Currency& C, Currency& D) { AmountPairCall("CurrentCheckInsuranceAmount", {ADate}, C, D); }
void TMethodAdminClient::CurrentCheckInsuranceAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D) { AmountPairCall("CurrentCheckInsuranceAmountUser", {ADate, vUser_ID}, C, D); }
Currency TMethodAdminClient::PreviousCreditCardInsuranceAmount(int ADate) { return AmountCall("PreviousCreditCardInsuranceAmount", {ADate}); }
Currency TMethodAdminClient::PreviousCreditCardInsuranceAmountUser(int ADate, int vUser_ID) { return AmountCall("PreviousCreditCardInsuranceAmountUser", {ADate, vUser_ID}); }
void TMethodAdminClient::CurrentCreditCardInsuranceAmount(int ADate, Currency& C, Currency& D) { AmountPairCall("CurrentCreditCardInsuranceAmount", {ADate}, C, D); }
void TMethodAdminClient::CurrentCreditCardInsuranceAmountUser(int ADate, int vUser_ID, Currency& C, Currency& D) { AmountPairCall("CurrentCreditCardInsuranceAmountUser", {ADate, vUser_ID}, C, D); }
// Back to user first, unlike the other methods here that have a vUser_ID parameter, which put it
// after the date.
Currency TMethodAdminClient::DayCashAmountForOthers(int vUser_ID, int ADate) { return AmountCall("DayCashAmountForOthers", {vUser_ID, ADate}); }
Currency TMethodAdminClient::DayCashInsuranceAmountForOthers(int vUser_ID, int ADate) { return AmountCall("DayCashInsuranceAmountForOthers", {vUser_ID, ADate}); }
