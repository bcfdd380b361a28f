#include "Wire_Methods.h"

#include "Errors.h"

#include <QHash>
#include <QString>

#include <iterator>

namespace Wire_MethodsImpl {

using WireMethods::TBatch;
using WireMethods::TRuns;
using WireMethods::TWireMethod;

constexpr TRuns W = TRuns::Writer;
constexpr TRuns R = TRuns::Reader;
constexpr TRuns Own = TRuns::OwnThread;
constexpr bool Again = true;  // repeatable
constexpr bool Once = false;  // not repeatable
constexpr TBatch NoBatch = TBatch::No;
constexpr TBatch Raises = TBatch::Raises;
constexpr TBatch AnswersFalse = TBatch::AnswersFalse;
constexpr TBatch ApplyErrors = TBatch::ApplyErrors;

// Why a row says what it says, where it is not plain:
// - Reader: one guarded read-only statement, or the session's own fields or
//   provider texts. Get_Next_ID stays on the writer so that a number is taken
//   in line with the writes; anything that may write a missing settings row
//   (the cash family, the settings readers) stays there too.
// - Not repeatable although it only reads: the ErrorMessage methods (their
//   text belonged to the session the connection lost), the password check
//   (its failures count against the account), the texts of the other
//   databases' providers and the document store's copies (files).
// - In a batch: the methods that read or write the main database and nothing
//   else. Left out on purpose: the login and the batch itself, the providers'
//   SQL and parameters (session state a rollback would not undo), the document
//   store (files), the accounting and call-accounting databases (their own
//   transactions), backups and restores, and the ledgers' rebuilds (steps of
//   their own, each its own transaction, handed to the writer from a thread of
//   their own, so that the office's saves go on between them).
const TWireMethod Methods[] = {
    // name                                               runs repeat batch         arguments
    {"TMethodAdmin.GetVersion",                            R,   Again, NoBatch,      ""},
    {"TMethodAdmin.ErrorMessage",                          R,   Once,  Raises,       ""},
    {"TMethodAdmin.ErrorMessageCode",                      R,   Once,  NoBatch,      ""},

    {"TMethodAdmin.Get_Next_ID",                           W,   Again, Raises,       "lp lp lp"},
    {"TMethodAdmin.DLookup",                               R,   Again, Raises,       "lp lp url"},
    {"TMethodAdmin.DMax",                                  R,   Again, Raises,       "lp lp url"},
    {"TMethodAdmin.DMin",                                  R,   Again, Raises,       "lp lp url"},
    {"TMethodAdmin.DCount",                                R,   Again, Raises,       "lp url"},
    {"TMethodAdmin.DSum",                                  R,   Again, Raises,       "lp lp url"},
    {"TMethodAdmin.Exec",                                  W,   Once,  AnswersFalse, "url"},
    {"TMethodAdmin.DeleteRecord",                          W,   Once,  AnswersFalse, "lp url"},

    {"TMethodAdmin.GetServerDateAndTime",                  R,   Again, Raises,       ""},
    {"TMethodAdmin.GetServerDateAndTimeS",                 R,   Again, NoBatch,      ""},
    {"TMethodAdmin.GetCurrentSQLServerDateTime",           R,   Again, NoBatch,      ""},
    {"TMethodAdmin.GetRestoreStamp",                       R,   Again, NoBatch,      ""},

    {"TMethodAdmin.UpdateCustLedger",                      W,   Once,  AnswersFalse, "amount int amount amount"},
    {"TMethodAdmin.UpdateCashLedger",                      W,   Once,  AnswersFalse, "int amount amount"},
    {"TMethodAdmin.RecalcCustLedger",                      Own, Once,  NoBatch,      ""},
    {"TMethodAdmin.RecalcCashLedger",                      Own, Once,  NoBatch,      ""},
    // A save's change of what a document posts, taken from the stored rows
    // inside its batch: only steps of a batch.
    {"TMethodAdmin.HoldContractPostings",                  W,   Once,  Raises,       "int"},
    {"TMethodAdmin.PostContractChange",                    W,   Once,  AnswersFalse, "int"},
    {"TMethodAdmin.HoldVoucherPostings",                   W,   Once,  Raises,       "int int"},
    {"TMethodAdmin.PostVoucherChange",                     W,   Once,  AnswersFalse, "int int"},
    {"TMethodAdmin.PostVoucherCashChange",                 W,   Once,  AnswersFalse, "int int"},

    // The cash, cheque and card amounts add up what is stored. The order of
    // the user and the date differs between members.
    {"TMethodAdmin.CashAmount",                            W,   Again, Raises,       "int int"},
    {"TMethodAdmin.CashInsuranceAmount",                   W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.UntilDayCashAmount",                    W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.UntilDayCashInsuranceAmount",           W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.PreviousCashAmount",                    W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.PreviousCashAmountUser",                W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CurrentCashAmount",                     W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.CurrentCashAmountUser",                 W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.PreviousCheckAmount",                   W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.PreviousCheckAmountUser",               W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CurrentCheckAmount",                    W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.CurrentCheckAmountUser",                W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CheckAmount",                           W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.PreviousCreditCardAmount",              W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.PreviousCreditCardAmountUser",          W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CurrentCreditCardAmount",               W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.CurrentCreditCardAmountUser",           W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CreditCardAmount",                      W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.PreviousCashInsuranceAmount",           W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.PreviousCashInsuranceAmountUser",       W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CurrentCashInsuranceAmount",            W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.CurrentCashInsuranceAmountUser",        W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.PreviousCheckInsuranceAmount",          W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.PreviousCheckInsuranceAmountUser",      W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CurrentCheckInsuranceAmount",           W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.CurrentCheckInsuranceAmountUser",       W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.PreviousCreditCardInsuranceAmount",     W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.PreviousCreditCardInsuranceAmountUser", W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CurrentCreditCardInsuranceAmount",      W,   Again, NoBatch,      "int"},
    {"TMethodAdmin.CurrentCreditCardInsuranceAmountUser",  W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.DayCashAmountForOthers",                W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.DayCashInsuranceAmountForOthers",       W,   Again, NoBatch,      "int int"},
    {"TMethodAdmin.CashAmountAll",                         W,   Again, Raises,       ""},
    {"TMethodAdmin.ValidateCashLedger",                    W,   Again, AnswersFalse, "int int amount int amount int bool"},
    {"TMethodAdmin.ValidateInsuranceCashLedger",           W,   Again, AnswersFalse, "int int amount int amount int bool"},
    {"TMethodAdmin.DeleteVoucher",                         W,   Once,  AnswersFalse, "int int"},
    {"TMethodAdmin.DeleteInsuranceVoucher",                W,   Once,  AnswersFalse, "int int"},

    // The providers: the text of a list, its parameters, its fetch and its save.
    {"TMethodAdmin.SetProviderSQLEncr",                    R,   Again, NoBatch,      "lp url url"},
    {"TMethodAdmin.SetAccountProviderSQLEncr",             W,   Once,  NoBatch,      "lp url url"},
    {"TMethodAdmin.SetCommProviderSQLEncr",                W,   Once,  NoBatch,      "lp url url"},
    {"TMethodAdmin.SetProviderSQL",                        W,   Again, NoBatch,      "text text text"},
    {"TMethodAdmin.SetProviderParams",                     W,   Again, NoBatch,      "text text"},
    {"TMethodAdmin.CloseProvider",                         W,   Once,  NoBatch,      "text"},
    {"TMethodAdmin.RefreshProvider",                       W,   Again, NoBatch,      "lp"},
    {"AppServer.GetRecords",                               R,   Again, NoBatch,      "text object?"},
    {"AppServer.ApplyUpdates",                             W,   Once,  ApplyErrors,  "text object int"},
    {"AppServer.RunAtomic",                                W,   Once,  NoBatch,      "steps text?"},
    // Whether the batch of that token was committed; one not committed never
    // will be (asking again gives the same answer).
    {"AppServer.AtomicOutcome",                            W,   Again, NoBatch,      "text"},

    // The document store.
    {"TMethodAdmin.DocCheckIn",                            W,   Once,  NoBatch,      "int text text text bytes callback text"},
    {"TMethodAdmin.DocCheckIn_2",                          W,   Once,  NoBatch,      "int lp bytes callback"},
    {"TMethodAdmin.DocCopyOutForPreview",                  W,   Once,  NoBatch,      "int url url url text"},
    {"TMethodAdmin.DocCopyOutForPreview_2",                W,   Once,  NoBatch,      "int text"},
    {"TMethodAdmin.FreeFileList",                          W,   Once,  NoBatch,      "int"},
    {"TMethodAdmin.DocDelete",                             W,   Once,  NoBatch,      "int url url url any any url"},

    // Bills and journals (the call-accounting and accounting databases).
    {"TMethodAdmin.InsertBillA",                           W,   Once,  NoBatch,      "int amount int bool amount amount bool"},
    {"TMethodAdmin.InsertBillB",                           W,   Once,  NoBatch,      "int amount*2 int text int*6 amount*4 bool"},
    {"TMethodAdmin.ReCalcBill",                            W,   Once,  NoBatch,      "amount amount text"},
    {"TMethodAdmin.AddToJournal",                          W,   Once,  NoBatch,      "int amount amount amount text"},
    {"TMethodAdmin.PostAccountTransActions",               W,   Once,  NoBatch,      "bool int callback int*2 bool*4 int*2 bool"},

    // Users, rights and the firm's settings.
    {"TUserSecurity.ErrorMessage",                         W,   Once,  NoBatch,      ""},
    {"TUserSecurity.Login_User",                           Own, Once,  NoBatch,      "url url bool? text?"},
    {"TUserSecurity.IsAccountValid",                       Own, Once,  NoBatch,      "text text"},
    {"TUserSecurity.IsUserNameValid",                      W,   Again, NoBatch,      "int text"},
    {"TUserSecurity.GetAccountInfo",                       W,   Again, NoBatch,      "text"},
    {"TUserSecurity.GetUserInfo",                          W,   Again, NoBatch,      "int"},
    {"TUserSecurity.UpdateAccountInfo",                    W,   Once,  AnswersFalse, "int url url"},
    {"TUserSecurity.CanDeleteUser",                        W,   Again, NoBatch,      "int bool"},
    {"TUserSecurity.CLearUserLog",                         W,   Once,  NoBatch,      "int int int"},
    {"TUserSecurity.GetUserMainPerm",                      W,   Again, NoBatch,      "int int"},
    {"TUserSecurity.CopyUserPermitions",                   W,   Once,  NoBatch,      "int int"},
    {"TUserSecurity.OverrideChildrenPremissions",          W,   Once,  NoBatch,      "int int"},
    {"TUserSecurity.GetFirmInfo",                          W,   Again, NoBatch,      "text"},
    {"TUserSecurity.SaveFirmInfo",                         W,   Once,  NoBatch,      "text text*4"},
    {"TUserSecurity.GetAppSetupInfo",                      W,   Again, NoBatch,      "text"},
    {"TUserSecurity.SaveAppSetupInfo",                     W,   Once,  NoBatch,      "text value*23"},
    {"TUserSecurity.GetVoucherFooter",                     W,   Again, NoBatch,      "text"},
    {"TUserSecurity.SaveVoucherFooter",                    W,   Once,  NoBatch,      "text text*10"},
};

const QHash<QString, const TWireMethod*>& Index()
{
    static const QHash<QString, const TWireMethod*> index = [] {
        QHash<QString, const TWireMethod*> h;
        h.reserve(qsizetype(std::size(Methods)));
        for (const TWireMethod& m : Methods)
            h.insert(QString::fromLatin1(m.name), &m);
        return h;
    }();
    return index;
}

struct TFormName {
    const char* name;
    WireMethods::TForm form;
};

const TFormName FormNames[] = {
    {"lp", WireMethods::TForm::LP},           {"url", WireMethods::TForm::UrlLP},
    {"text", WireMethods::TForm::Plain},      {"int", WireMethods::TForm::Int},
    {"bool", WireMethods::TForm::Bool},       {"amount", WireMethods::TForm::Amount},
    {"bytes", WireMethods::TForm::Bytes},     {"object", WireMethods::TForm::Object},
    {"callback", WireMethods::TForm::Callback}, {"any", WireMethods::TForm::Ignored},
    {"value", WireMethods::TForm::Setting},   {"steps", WireMethods::TForm::Steps},
};

} // namespace Wire_MethodsImpl

namespace WireMethods {

std::span<const TWireMethod> All()
{
    return Wire_MethodsImpl::Methods;
}

const TWireMethod* Find(QStringView name)
{
    const auto& index = Wire_MethodsImpl::Index();
    const auto it = index.constFind(name.toString());
    return it == index.cend() ? nullptr : it.value();
}

QList<TArgument> Arguments(const TWireMethod& method)
{
    QList<TArgument> result;
    const QString spec = QString::fromLatin1(method.arguments);
    for (QStringView word : QStringView(spec).split(u' ', Qt::SkipEmptyParts)) {
        int count = 1;
        if (const qsizetype star = word.indexOf(u'*'); star >= 0) {
            bool ok = false;
            count = word.mid(star + 1).toInt(&ok);
            if (!ok || count < 1)
                throw Exception(QStringLiteral("%1: \"%2\" is not a count of arguments").arg(method.name, word));
            word = word.left(star);
        }
        const bool optional = word.endsWith(u'?');
        if (optional)
            word.chop(1);
        const Wire_MethodsImpl::TFormName* found = nullptr;
        for (const auto& f : Wire_MethodsImpl::FormNames)
            if (word == QLatin1String(f.name))
                found = &f;
        if (!found)
            throw Exception(QStringLiteral("%1: \"%2\" is not an argument form").arg(method.name, word));
        for (int i = 0; i < count; ++i)
            result.append(TArgument{found->form, optional});
    }
    return result;
}

bool IsRepeatable(QStringView name)
{
    const TWireMethod* m = Find(name);
    return m && m->repeatable;
}

} // namespace WireMethods
