// The workstation's side of the catalogue of wire methods: what it sends again
// after a reconnection, and the proxies sending every method by its catalogued
// name with the arguments its row lists, each as JSON of its form.
#include "Data_Module_Connection.h"
#include "Server_Classes.h"
#include "Wire_Methods.h"

#include "Currency.h"
#include "RpcChannel.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace Wire_Methods_Client_test {

// What the workstation sends again when the connection came back: what reads
// the database, never what writes it, nor the text of the last failure (the new
// session has none), nor a method the catalogue does not describe, whatever its
// name says.
TEST(WireMethodsClient, TheWorkstationRepeatsReadsButNoWriteAndNoErrorText)
{
    // One wire name and whether RepeatableCall must allow it to be sent again. The name is the
    // whole "Class.Method" text, as it stands in a request.
    struct Case {
        const char* call;
        bool repeated;
    };
    // The verdict must not be guessed from the name. SetProviderSQLEncr is repeated although it
    // starts with "Set", while TransferAmount is not, although it ends like CashAmount. Login_User
    // and IsAccountValid are not repeated either. The last two rows hold the edges: a class
    // without a method, and an empty name.
    const Case cases[] = {
        {"TMethodAdmin.DLookup", true},
        {"TMethodAdmin.DCount", true},
        {"TMethodAdmin.Get_Next_ID", true},
        {"AppServer.GetRecords", true},
        {"TMethodAdmin.SetProviderSQLEncr", true},
        {"TMethodAdmin.GetServerDateAndTime", true},
        {"TMethodAdmin.CashAmount", true},
        {"TMethodAdmin.CurrentCreditCardInsuranceAmountUser", true},
        {"TMethodAdmin.ValidateCashLedger", true},
        {"TUserSecurity.GetUserInfo", true},
        {"TUserSecurity.GetFirmInfo", true},
        {"TUserSecurity.GetAppSetupInfo", true},
        {"TMethodAdmin.Exec", false},
        {"AppServer.ApplyUpdates", false},
        {"AppServer.RunAtomic", false},
        {"TMethodAdmin.UpdateCashLedger", false},
        {"TMethodAdmin.DeleteVoucher", false},
        {"TUserSecurity.SaveFirmInfo", false},
        {"TMethodAdmin.ErrorMessage", false},
        {"TMethodAdmin.ErrorMessageCode", false},
        {"TUserSecurity.ErrorMessage", false},
        {"TUserSecurity.Login_User", false},
        {"TUserSecurity.IsAccountValid", false},
        {"TMethodAdmin.TransferAmount", false},  // not in the catalogue, whatever its name says
        {"TMethodAdmin.", false},
        {"", false},
    };
    // EXPECT rather than ASSERT, so that one wrong verdict does not hide the others; the call is
    // printed because the loop has no other trace.
    for (const Case& c : cases)
        EXPECT_EQ(NorvantaClient::TDM::RepeatableCall(QString::fromLatin1(c.call)), c.repeated) << c.call;
}

// Answers nothing; keeps what was sent.
class RecordingChannel : public RpcChannel {
public:
    // The requests in the order they were sent. The test below also appends the batch calls here
    // itself, so that both kinds go through the same checks.
    QList<RpcRequest> sent;

protected:
    // Keeps the request before any reply is made, so it stays recorded even when the proxy then
    // throws over the reply. The reply carries the request's id and otherwise its default values.
    RpcReply exchange(const RpcRequest& request) override
    {
        sent << request;
        RpcReply reply;
        reply.id = request.id;
        return reply;
    }
};

// Whether a JSON value has the type its form travels as. Mostly only the type is looked at; Int
// and Amount also check that the value reads as a number of their kind.
bool HasForm(const QJsonValue& v, WireMethods::TForm form)
{
    using WireMethods::TForm;
    switch (form) {
    // These three are told apart by the catalogue but all travel as strings, so what distinguishes
    // them is not checked here.
    case TForm::LP:
    case TForm::UrlLP:
    case TForm::Plain:
        return v.isString();
    case TForm::Int:
        // JSON has one number type, so a whole number is recognised by surviving the conversion: 3
        // gives 3 and passes, while 1.5 cannot be an integer, toInteger gives 0, and 1.5 differs
        // from 0.
        return v.isDouble() && v.toDouble() == double(v.toInteger());
    case TForm::Bool:
    case TForm::Callback:
        return v.isBool();
    // An amount travels as text that reads as a number: "12.5" passes. The JSON number 12.5 fails,
    // as toString gives an empty text for it, and so does an empty string.
    case TForm::Amount: {
        bool ok = false;
        v.toString().toDouble(&ok);
        return v.isString() && ok;
    }
    case TForm::Object:
        // Null is accepted as well, for an object that is not given.
        return v.isObject() || v.isNull();
    case TForm::Bytes:
        return v.isString();
    case TForm::Steps:
        return v.isArray();
    // Any value passes for these two, so only the presence of the argument counts.
    case TForm::Ignored:
    case TForm::Setting:
        return true;
    }
    // Reached only by a form without a case above, which then fails the check instead of passing
    // unnoticed.
    return false;
}

TEST(WireMethodsClient, EveryProxySendsItsMethodWithTheArgumentsOfItsRow)
{
    // Both proxies send through this one channel, so their requests end up in one list.
    RecordingChannel channel;
    TMethodAdminClient admin(channel);
    TUserSecurityClient security(channel);
    // An amount with a fraction, so that the text sent for it has a decimal part to carry.
    const Currency a = Currency::fromString(QStringLiteral("12.5"));
    // These variables are shared by all the calls below. Their values do not matter, since the
    // checks look at the method's name and at the number and form of its arguments.
    int i = 0;
    QString s, t;
    Currency c, d;
    // Each entry must send exactly one request, because the count below relies on it. Login_User
    // stands here twice, without and with its key, so that the optional argument is sent at least
    // once.
    const std::function<void()> proxies[] = {
        [&] { admin.Get_Next_ID(s, s, s); },
        [&] { admin.DLookup(s, s, s); },
        [&] { admin.DMax(s, s, s); },
        [&] { admin.DMin(s, s, s); },
        [&] { admin.DCount(s, s); },
        [&] { admin.DSum(s, s, s); },
        [&] { admin.Exec(s); },
        [&] { admin.ErrorMessage(); },
        [&] { admin.GetVersion(); },
        [&] { admin.SetProviderSQLEncr(s, s, s); },
        [&] { admin.RefreshProvider(s); },
        [&] { admin.GetServerDateAndTime(i, i); },
        [&] { admin.GetRestoreStamp(); },
        [&] { admin.UpdateCustLedger(a, 1, a, a); },
        [&] { admin.UpdateCashLedger(1, a, a); },
        [&] { admin.ValidateCashLedger(1, 2, a, 3, a, 4, true); },
        [&] { admin.CashAmount(1, 2); },
        [&] { admin.PreviousCashAmountUser(1, 2); },
        [&] { admin.DeleteVoucher(1, 2); },
        [&] { admin.RecalcCustLedger(); },
        [&] { admin.RecalcCashLedger(); },
        [&] { admin.ValidateInsuranceCashLedger(1, 2, a, 3, a, 4, false); },
        [&] { admin.DeleteInsuranceVoucher(1, 2); },
        [&] { admin.CashAmountAll(); },
        [&] { admin.CashInsuranceAmount(1, 2); },
        [&] { admin.UntilDayCashAmount(1, 2); },
        [&] { admin.UntilDayCashInsuranceAmount(1, 2); },
        [&] { admin.PreviousCashAmount(1); },
        [&] { admin.CurrentCashAmount(1, c, d); },
        [&] { admin.CurrentCashAmountUser(1, 2, c, d); },
        [&] { admin.PreviousCheckAmount(1); },
        [&] { admin.PreviousCheckAmountUser(1, 2); },
        [&] { admin.CurrentCheckAmount(1, c, d); },
        [&] { admin.CurrentCheckAmountUser(1, 2, c, d); },
        [&] { admin.CheckAmount(1, 2); },
        [&] { admin.PreviousCreditCardAmount(1); },
        [&] { admin.PreviousCreditCardAmountUser(1, 2); },
        [&] { admin.CurrentCreditCardAmount(1, c, d); },
        [&] { admin.CurrentCreditCardAmountUser(1, 2, c, d); },
        [&] { admin.CreditCardAmount(1, 2); },
        [&] { admin.PreviousCashInsuranceAmount(1); },
        [&] { admin.PreviousCashInsuranceAmountUser(1, 2); },
        [&] { admin.CurrentCashInsuranceAmount(1, c, d); },
        [&] { admin.CurrentCashInsuranceAmountUser(1, 2, c, d); },
        [&] { admin.PreviousCheckInsuranceAmount(1); },
        [&] { admin.PreviousCheckInsuranceAmountUser(1, 2); },
        [&] { admin.CurrentCheckInsuranceAmount(1, c, d); },
        [&] { admin.CurrentCheckInsuranceAmountUser(1, 2, c, d); },
        [&] { admin.PreviousCreditCardInsuranceAmount(1); },
        [&] { admin.PreviousCreditCardInsuranceAmountUser(1, 2); },
        [&] { admin.CurrentCreditCardInsuranceAmount(1, c, d); },
        [&] { admin.CurrentCreditCardInsuranceAmountUser(1, 2, c, d); },
        [&] { admin.DayCashAmountForOthers(1, 2); },
        [&] { admin.DayCashInsuranceAmountForOthers(1, 2); },
        [&] { security.IsUserNameValid(1, s); },
        [&] { security.GetAccountInfo(s, s, t); },
        [&] { security.GetUserInfo(1, s, t); },
        [&] { security.UpdateAccountInfo(1, s, s); },
        [&] { security.CanDeleteUser(1, true); },
        [&] { security.CLearUserLog(1, 2, 3); },
        [&] { security.Login_User(s, s); },
        [&] { security.Login_User(s, s, QStringLiteral("a key")); },
        [&] { security.OverrideChildrenPremissions(1, 2); },
    };
    for (const auto& proxy : proxies) {
        // The try stands inside the loop so that one proxy's exception does not keep the later
        // ones from being called.
        try {
            proxy();
        } catch (const std::exception&) {
            // The empty answer does not read as the result: only the request counts here.
        }
    }
    // The calls a save sends in a batch, built as the proxies build them.
    for (const RpcCall& call : {TMethodAdminClient::ExecCall(s), TMethodAdminClient::SetProviderSQLEncrCall(s, s, s),
                                TMethodAdminClient::UpdateCustLedgerCall(a, 1, a, a),
                                TMethodAdminClient::UpdateCashLedgerCall(1, a, a),
                                TMethodAdminClient::ValidateCashLedgerCall(1, 2, a, 3, a, 4, true),
                                TMethodAdminClient::DeleteVoucherCall(1, 2),
                                TMethodAdminClient::HoldContractPostingsCall(7),
                                TMethodAdminClient::PostContractChangeCall(7),
                                TMethodAdminClient::HoldVoucherPostingsCall(0, 8),
                                TMethodAdminClient::PostVoucherChangeCall(0, 8),
                                TMethodAdminClient::PostVoucherCashChangeCall(0, 8),
                                TUserSecurityClient::UpdateAccountInfoCall(1, s, s)}) {
        // A batch call is only built, not sent, so its method and arguments are copied into a
        // request by hand. The id keeps its default, as no check reads it.
        RpcRequest r;
        r.call = call.method;
        r.args = call.args;
        channel.sent << r;
    }
    // One request per proxy plus the 12 batch calls listed above; the 12 must change with that
    // list. A proxy that threw before sending anything, which the catch above would hide, shows
    // here as a missing request.
    ASSERT_EQ(channel.sent.size(), qsizetype(std::size(proxies)) + 12);

    // A proxy sends every argument of its row; one that leaves off trailing
    // optional ones (the login's key, when there is none) is also called with
    // them, so that every form is checked.
    QSet<QString> sentWhole;
    // Collected in a pass of its own, because the short form may come before the whole one, as the
    // login without its key does.
    for (const RpcRequest& r : channel.sent)
        if (const WireMethods::TWireMethod* m = WireMethods::Find(r.call); m && r.args.size() == WireMethods::Arguments(*m).size())
            sentWhole.insert(r.call);
    for (const RpcRequest& r : channel.sent) {
        SCOPED_TRACE(r.call.toStdString());
        const WireMethods::TWireMethod* m = WireMethods::Find(r.call);
        // ASSERT, because the row is dereferenced right after.
        ASSERT_NE(m, nullptr) << "sent, but not in the catalogue";
        const QList<WireMethods::TArgument> forms = WireMethods::Arguments(*m);
        // Also an ASSERT: with more arguments than the row lists, the last loop would read past
        // the end of forms.
        ASSERT_LE(r.args.size(), forms.size());
        // Runs over the arguments left off at the end. If a row lists three and two were sent, k
        // is 2, and the message counts from one: argument 3.
        for (qsizetype k = r.args.size(); k < forms.size(); ++k)
            EXPECT_TRUE(forms.at(k).optional) << "argument " << k + 1 << " left off";
        if (r.args.size() < forms.size()) {
            EXPECT_TRUE(sentWhole.contains(r.call)) << "never sent with all its arguments";
        }
        // Arguments are matched to their forms by position, so two swapped arguments are noticed
        // only where their forms differ in JSON type.
        for (qsizetype k = 0; k < r.args.size(); ++k)
            EXPECT_TRUE(HasForm(r.args.at(k), forms.at(k).form)) << "argument " << k + 1;
    }
}

} // namespace Wire_Methods_Client_test
