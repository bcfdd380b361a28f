// The cash-amount family and the cash validation through the client's
// proxies: which vouchers each member sums, and which voucher changes the
// validation lets through.

#include "MoneyTestSupport.h"

#include "Cash_Figures.h"
#include "Errors.h"
#include "Method_Admin_Money.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "WireText.h"

#include <functional>
#include <vector>

using MoneyTestSupport::MoneyTest;

namespace Method_Admin_Cash_test {

// Checks the cash amounts and the cash validation against small sets of vouchers whose sums can be
// worked out by hand. AddVouchers replaces the whole voucher table, then the calls go through the
// admin proxy, and the answers are compared as text, amounts or refusals. In all the sums credits
// are money in and debits money out, and a balance is credits less debits. The last test also goes
// below the proxy, to the database thread, and compares the running figures behind the validation
// with direct sums after each kind of write.
constexpr int D = 20150510;  // the day the family is asked about
constexpr int U7 = 7;
constexpr int U9 = 9;

// The two texts tell where the balance first falls below zero: on the first day the change
// touches, or only on a later day that holds vouchers. They are compared word for word, so the
// server must be answering in English.
const QString RefusedFirstDay = QStringLiteral("This procedure can not be completed. cash ledger will be less than zero");
const QString RefusedLaterDay =
    QStringLiteral("This procedure can not be completed. cash ledger will be less than zero on one of the future days");

// Credits come first, so "0/230" means nothing came in and 230 went out.
QString Pair(Currency c, Currency d)
{
    return c.toString() + QLatin1Char('/') + d.toString();
}

} // namespace Method_Admin_Cash_test

class CashTest : public MoneyTest {
protected:
    void SetUp() override
    {
        MoneyTest::SetUp();
        // The server picks the language of its refusals by this mode, and the expected texts above
        // are the left-to-right ones.
        SetApplicationBiDiMode(bdLeftToRight);
    }
    void TearDown() override
    {
        // One test switches to right-to-left. Resetting here also covers a test that stops early
        // at a failed ASSERT, since TearDown still runs then; otherwise the next test would get
        // Arabic texts.
        SetApplicationBiDiMode(bdLeftToRight);
        MoneyTest::TearDown();
    }

    // One voucher of a user on a day.
    static Voucher V(int user, int type, int date, int debits, int credits, int payMethod = 0, bool deleted = false)
    {
        // Debits come before credits in the argument list: V(U7, 0, day, 0, 100) is 100 received
        // and V(U7, 1, day, 30, 0) is 30 paid out. In these tests pay method 0 is cash, 1 cheque
        // and 2 card.
        Voucher v;
        v.User = user;
        v.Type = type;
        v.Date = date;
        v.Debits = debits;
        v.Credits = credits;
        v.PayMethod = payMethod;
        v.Deleted = deleted;
        return v;
    }
    // Starts from an empty table each time, so a test may call it repeatedly without leftovers
    // from an earlier case counting in the sums.
    void AddVouchers(const std::vector<Voucher>& vouchers)
    {
        server->Execute(QStringLiteral("DELETE FROM Vouchers"));
        int id = 1;
        for (Voucher v : vouchers) {
            // Ids run from 1 in list order across all types. The last test relies on this when its
            // SQL names vouchers by type and id, so reordering a list there changes which voucher
            // is hit.
            v.Id = id++;
            AddVoucher(v);
        }
    }
};

TEST_F(CashTest, EachAmountMethodSumsItsOwnVouchers)
{
    using namespace Method_Admin_Cash_test;
    const int Dm1 = D - 1, Dp1 = D + 1;
    // Vouchers that must stay out carry amounts far larger than the rest (8888, 9999, 10000 and
    // up), so counting one by mistake cannot be hidden by the others. The dates lie the day
    // before, on and after D, which tells "previous", "current" and "until" apart.
    AddVouchers({
        // cash
        V(U7, 0, Dm1, 0, 100), V(U7, 1, D, 30, 0), V(U7, 3, Dp1, 0, 40),
        V(U9, 0, Dm1, 0, 1000), V(U9, 4, D, 200, 0),
        // insurance cash
        V(U9, 5, D, 0, 11), V(U9, 6, Dm1, 3, 0), V(U7, 7, D, 0, 5),
        // never counted: leveling and deleted vouchers
        V(U7, 2, D, 0, 10000), V(U7, 0, Dm1, 0, 20000, 0, true), V(U9, 1, D, 30000, 0, 0, true),
        // cheques: type 9 counts with them, type 10 does not
        V(U7, 0, Dm1, 0, 60, 1), V(U9, 9, D, 0, 6, 1), V(U7, 10, D, 0, 9999, 1), V(U7, 8, D, 4, 0, 1),
        // cards: type 10 counts with them, type 9 does not
        V(U9, 1, D, 25, 0, 2), V(U7, 10, Dm1, 0, 15, 2), V(U9, 9, D, 0, 8888, 2), V(U9, 5, Dm1, 0, 2, 2),
    });

    using Call = std::function<QString(TMethodAdminClient&)>;
    // The methods have different signatures and results. These three adapters turn each into a
    // Call that returns text, so a single table can hold them all. This one is for methods that
    // return one balance.
    auto net = [](std::function<Currency(TMethodAdminClient&)> f) -> Call {
        return [f](TMethodAdminClient& a) { return f(a).toString(); };
    };
    using PairFn = void (TMethodAdminClient::*)(int, Currency&, Currency&);
    using PairUserFn = void (TMethodAdminClient::*)(int, int, Currency&, Currency&);
    // For methods that hand back credits and debits through two reference parameters. The date is
    // captured by value, because the call runs later, from the loop.
    auto apart = [](PairFn f, int date) -> Call {
        return [f, date](TMethodAdminClient& a) { Currency c, d; (a.*f)(date, c, d); return Pair(c, d); };
    };
    // The wire methods take the day before the user here, while CashAmount and its like take the
    // user first. Mixing them up would compile, as both are plain ints.
    auto apartUser = [](PairUserFn f, int date, int user) -> Call {
        return [f, date, user](TMethodAdminClient& a) { Currency c, d; (a.*f)(date, user, c, d); return Pair(c, d); };
    };
    struct Case {
        const char* Name;
        Call Run;
        const char* Expected;
    };
    // User 7's cash up to D is 100 - 30 = 70, as the 40 falls a day later; user 9's is 1000 - 200
    // = 800; together 870. Insurance cash is 11 - 3 + 5 = 13. Cheques are 60 + 6 = 66 with the
    // type 9 voucher. Cards are 15 - 25 = -10 with the type 10 voucher.
    const Case cases[] = {
        {"CashAmount of user 0 is every user's", net([&](auto& a) { return a.CashAmount(0, D); }), "870"},
        {"CashAmount of user 7", net([&](auto& a) { return a.CashAmount(U7, D); }), "70"},
        {"CashAmount of user 9", net([&](auto& a) { return a.CashAmount(U9, D); }), "800"},
        {"UntilDayCashAmount includes its day", net([&](auto& a) { return a.UntilDayCashAmount(U7, D); }), "70"},
        {"UntilDayCashAmount the day before", net([&](auto& a) { return a.UntilDayCashAmount(U7, Dm1); }), "100"},
        {"PreviousCashAmountUser excludes its day", net([&](auto& a) { return a.PreviousCashAmountUser(D, U7); }), "100"},
        {"PreviousCashAmountUser of user 0 is every user's (All users)",
         net([&](auto& a) { return a.PreviousCashAmountUser(D, 0); }), "1100"},
        {"PreviousCashAmount", net([&](auto& a) { return a.PreviousCashAmount(D); }), "1100"},
        {"CurrentCashAmount", apart(&TMethodAdminClient::CurrentCashAmount, D), "0/230"},
        {"CurrentCashAmount next day", apart(&TMethodAdminClient::CurrentCashAmount, Dp1), "40/0"},
        {"CurrentCashAmountUser", apartUser(&TMethodAdminClient::CurrentCashAmountUser, D, U9), "0/200"},
        {"DayCashAmountForOthers", net([&](auto& a) { return a.DayCashAmountForOthers(U7, D); }), "-200"},
        {"CashInsuranceAmount of user 0", net([&](auto& a) { return a.CashInsuranceAmount(0, D); }), "13"},
        {"CashInsuranceAmount of user 9", net([&](auto& a) { return a.CashInsuranceAmount(U9, D); }), "8"},
        {"UntilDayCashInsuranceAmount", net([&](auto& a) { return a.UntilDayCashInsuranceAmount(U7, D); }), "5"},
        {"PreviousCashInsuranceAmount", net([&](auto& a) { return a.PreviousCashInsuranceAmount(D); }), "-3"},
        {"PreviousCashInsuranceAmountUser", net([&](auto& a) { return a.PreviousCashInsuranceAmountUser(D, U7); }), "0"},
        {"CurrentCashInsuranceAmount", apart(&TMethodAdminClient::CurrentCashInsuranceAmount, D), "16/0"},
        {"CurrentCashInsuranceAmountUser", apartUser(&TMethodAdminClient::CurrentCashInsuranceAmountUser, D, U7), "5/0"},
        {"DayCashInsuranceAmountForOthers", net([&](auto& a) { return a.DayCashInsuranceAmountForOthers(U7, D); }), "11"},
        {"PreviousCheckAmount", net([&](auto& a) { return a.PreviousCheckAmount(D); }), "60"},
        {"PreviousCheckAmountUser", net([&](auto& a) { return a.PreviousCheckAmountUser(D, U9); }), "0"},
        {"CurrentCheckAmount counts type 9, not 10", apart(&TMethodAdminClient::CurrentCheckAmount, D), "6/0"},
        {"CurrentCheckAmountUser", apartUser(&TMethodAdminClient::CurrentCheckAmountUser, D, U9), "6/0"},
        {"CheckAmount of user 7", net([&](auto& a) { return a.CheckAmount(D, U7); }), "60"},
        {"CheckAmount of user 0 is every user's", net([&](auto& a) { return a.CheckAmount(D, 0); }), "66"},
        {"PreviousCheckInsuranceAmount", net([&](auto& a) { return a.PreviousCheckInsuranceAmount(Dp1); }), "-4"},
        {"PreviousCheckInsuranceAmountUser", net([&](auto& a) { return a.PreviousCheckInsuranceAmountUser(Dp1, U7); }), "-4"},
        {"CurrentCheckInsuranceAmount", apart(&TMethodAdminClient::CurrentCheckInsuranceAmount, D), "0/4"},
        {"CurrentCheckInsuranceAmountUser", apartUser(&TMethodAdminClient::CurrentCheckInsuranceAmountUser, D, U9), "0/0"},
        {"PreviousCreditCardAmount counts type 10", net([&](auto& a) { return a.PreviousCreditCardAmount(D); }), "15"},
        {"PreviousCreditCardAmountUser", net([&](auto& a) { return a.PreviousCreditCardAmountUser(D, U7); }), "15"},
        {"CurrentCreditCardAmount leaves type 9 out", apart(&TMethodAdminClient::CurrentCreditCardAmount, D), "0/25"},
        {"CurrentCreditCardAmountUser", apartUser(&TMethodAdminClient::CurrentCreditCardAmountUser, D, U7), "0/0"},
        {"CreditCardAmount of user 9", net([&](auto& a) { return a.CreditCardAmount(D, U9); }), "-25"},
        {"CreditCardAmount of user 0", net([&](auto& a) { return a.CreditCardAmount(D, 0); }), "-10"},
        {"PreviousCreditCardInsuranceAmount", net([&](auto& a) { return a.PreviousCreditCardInsuranceAmount(D); }), "2"},
        {"PreviousCreditCardInsuranceAmountUser",
         net([&](auto& a) { return a.PreviousCreditCardInsuranceAmountUser(D, U9); }), "2"},
        {"CurrentCreditCardInsuranceAmount", apart(&TMethodAdminClient::CurrentCreditCardInsuranceAmount, Dm1), "2/0"},
        {"CurrentCreditCardInsuranceAmountUser",
         apartUser(&TMethodAdminClient::CurrentCreditCardInsuranceAmountUser, Dm1, U7), "0/0"},
    };
    // The trace puts the case's name into a failure message, which would otherwise point at the
    // same line for every row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Run(*admin), QLatin1String(c.Expected));
    }
}

TEST_F(CashTest, SumsAreExactToTheLastDecimal)
{
    using namespace Method_Admin_Cash_test;
    std::vector<Voucher> vouchers;
    // A thousand times 0.1001 is 100.1. Neither 0.1 nor 0.0001 has an exact binary form, so adding
    // them up as doubles could drift, and the comparison below allows no tolerance.
    for (int i = 0; i < 1000; ++i) {
        Voucher v = V(U7, 0, D, 0, 0);
        // V takes whole amounts only, so the fraction is set afterwards, from text rather than
        // from a double.
        v.Credits = Currency::fromString(QStringLiteral("0.0001")) + Currency::fromString(QStringLiteral("0.1"));
        vouchers.push_back(v);
    }
    AddVouchers(vouchers);
    EXPECT_EQ(admin->CashAmount(U7, D), Currency::fromString(QStringLiteral("100.1")));
}

// NotCash differs from the two refusals: the answer is False even when raising errors is allowed,
// and nothing is thrown.
enum class Outcome { Allowed, RefusedFirstDay, RefusedLaterDay, NotCash };

// A date of 0 means that side does not exist. OldDate 0 is a new voucher, NewDate 0 a deleted one,
// and with both set the voucher is moved or its amount changed. Vouchers is the table before the
// change, so an old voucher is still in it and the validation has to take it out itself.
struct ValidationCase {
    const char* Name;
    std::vector<MoneyTestSupport::Voucher> Vouchers;
    int User, NewDate;
    int NewValue;
    int OldDate;
    int OldValue;
    int Type;
    Outcome Expected;
};

// The cases run with AllowRaiseError both ways: False answers a refusal with
// False and shows nothing; True aborts with the refusal's text.
TEST_F(CashTest, ValidateCashLedgerRefusesWhatMakesTheBoxNegative)
{
    using namespace Method_Admin_Cash_test;
    // day(5) is 20150505. Dates are plain yyyymmdd numbers, which compare in calendar order.
    auto day = [](int d) { return 20150500 + d; };
    // Two traces show the rules. Moving the receipt of 100 from day 5 to day 9 leaves 30 on day 5,
    // 10 on day 7, then 110 on day 9 and 20 on day 10, so it is allowed. Without the 30, day 7
    // stands at -80 and it is refused. Lowering an outlay from 50 to 30 is allowed although day 9
    // ends at -70, since the change only improves the later days; raising it from 30 to 50 is
    // refused there.
    const ValidationCase cases[] = {
        {"a new collection into a box at -150 is refused on its own day",
         {V(U7, 1, day(3), 150, 0)}, U7, day(5), 100, 0, 0, 0, Outcome::RefusedFirstDay},
        {"a new outlay that a later outlay takes below zero",
         {V(U7, 0, day(1), 0, 150), V(U7, 1, day(12), 80, 0)}, U7, day(10), 100, 0, 0, 1, Outcome::RefusedLaterDay},
        {"a new outlay the later days can carry",
         {V(U7, 0, day(1), 0, 150), V(U7, 1, day(12), 50, 0)}, U7, day(10), 100, 0, 0, 1, Outcome::Allowed},
        {"deleting a receipt is checked on the later days",
         {V(U7, 0, day(5), 0, 100), V(U7, 1, day(8), 80, 0)}, U7, 0, 0, day(5), 100, 0, Outcome::RefusedLaterDay},
        {"deleting an outlay is never checked on the later days",
         {V(U7, 0, day(5), 0, 100), V(U7, 1, day(8), 80, 0), V(U7, 1, day(9), 200, 0)}, U7, 0, 0, day(8), 80, 1,
         Outcome::Allowed},
        {"moving a receipt from day 5 to day 9 checks days 5 to 8 without it",
         {V(U7, 0, day(5), 0, 100), V(U7, 1, day(7), 80, 0)}, U7, day(9), 100, day(5), 100, 0, Outcome::RefusedLaterDay},
        {"moving a receipt from day 5 to day 9 counts it again from day 9 on",
         {V(U7, 0, day(3), 0, 30), V(U7, 0, day(5), 0, 100), V(U7, 1, day(7), 20, 0), V(U7, 1, day(10), 90, 0)}, U7,
         day(9), 100, day(5), 100, 0, Outcome::Allowed},
        {"moving an outlay earlier is checked from its new day",
         {V(U7, 0, day(1), 0, 50), V(U7, 1, day(9), 60, 0), V(U7, 0, day(8), 0, 100)}, U7, day(4), 60, day(9), 60, 1,
         Outcome::RefusedFirstDay},
        {"an outlay lowered on its day from 50 to 30 needs no look ahead",
         {V(U7, 0, day(1), 0, 60), V(U7, 1, day(5), 50, 0), V(U7, 1, day(9), 100, 0)}, U7, day(5), 30, day(5), 50, 1,
         Outcome::Allowed},
        {"an outlay raised on its day from 30 to 50 is checked ahead",
         {V(U7, 0, day(1), 0, 60), V(U7, 1, day(5), 30, 0), V(U7, 1, day(9), 100, 0)}, U7, day(5), 50, day(5), 30, 1,
         Outcome::RefusedLaterDay},
        {"a deposit is money in, a draw money out",
         {V(U7, 3, day(1), 0, 40)}, U7, day(2), 50, 0, 0, 4, Outcome::RefusedFirstDay},
        {"user 7's box holds only user 7's cash",
         {V(U7, 0, day(1), 0, 50), V(U9, 0, day(1), 0, 500)}, U7, day(5), 100, 0, 0, 1, Outcome::RefusedFirstDay},
        {"user 0 checks every user's cash together",
         {V(U7, 0, day(1), 0, 50), V(U9, 0, day(1), 0, 500)}, 0, day(5), 100, 0, 0, 1, Outcome::Allowed},
        {"deleted, leveling and cheque vouchers are no cash",
         {V(U7, 2, day(1), 0, 1000), V(U7, 0, day(1), 0, 1000, 0, true), V(U7, 0, day(1), 0, 1000, 1),
          V(U7, 0, day(1), 0, 50)}, U7, day(5), 100, 0, 0, 1, Outcome::RefusedFirstDay},
        {"a change that keeps date and amount is allowed", {V(U7, 1, day(3), 150, 0)}, U7, day(3), 150, day(3), 150, 1,
         Outcome::Allowed},
        {"no date on either side is allowed", {}, U7, 0, 100, 0, 100, 1, Outcome::Allowed},
        {"leveling is not a cash voucher", {}, U7, day(5), 100, 0, 0, 2, Outcome::NotCash},
        {"an insurance type is not an ordinary cash voucher", {}, U7, day(5), 100, 0, 0, 5, Outcome::NotCash},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.Name);
        AddVouchers(c.Vouchers);
        // With the last argument false every outcome is a plain answer, so one comparison covers
        // all four kinds: only Allowed gives True.
        const bool quiet = admin->ValidateCashLedger(c.User, c.NewDate, c.NewValue, c.OldDate, c.OldValue, c.Type, false);
        EXPECT_EQ(quiet, c.Expected == Outcome::Allowed);
        switch (c.Expected) {
        case Outcome::Allowed:
            EXPECT_TRUE(admin->ValidateCashLedger(c.User, c.NewDate, c.NewValue, c.OldDate, c.OldValue, c.Type, true));
            break;
        case Outcome::NotCash:
            // An exception here would fail the test, so this also shows that a voucher type
            // outside the box is turned down without an abort.
            EXPECT_FALSE(admin->ValidateCashLedger(c.User, c.NewDate, c.NewValue, c.OldDate, c.OldValue, c.Type, true));
            break;
        case Outcome::RefusedFirstDay:
        case Outcome::RefusedLaterDay:
            EXPECT_REFUSED(admin->ValidateCashLedger(c.User, c.NewDate, c.NewValue, c.OldDate, c.OldValue, c.Type, true));
            // The quiet call cannot tell the two refusals apart. Only this text shows whether the
            // first day or a later one stopped the change.
            EXPECT_EQ(admin->ErrorMessage(), c.Expected == Outcome::RefusedFirstDay ? RefusedFirstDay : RefusedLaterDay);
            break;
        }
    }
}

TEST_F(CashTest, ValidateInsuranceCashLedgerChecksTheInsuranceBox)
{
    using namespace Method_Admin_Cash_test;
    // The 5000 is ordinary cash of the same user. It must not help the insurance box, which holds
    // 100 from day 1 and loses 70 on day 9.
    AddVouchers({V(U7, 5, 20150501, 0, 100), V(U7, 8, 20150509, 70, 0), V(U7, 0, 20150501, 0, 5000)});
    // A balance of exactly zero still passes; one more, as in the next call, does not.
    EXPECT_TRUE(admin->ValidateInsuranceCashLedger(U7, 20150503, 30, 0, 0, 6, true));   // 100 - 30 - 70 = 0
    EXPECT_FALSE(admin->ValidateInsuranceCashLedger(U7, 20150503, 31, 0, 0, 6, false)); // day 9 below zero
    // Type 8 is money out just as type 6 is, so the same 31 is refused: 100 - 31 leaves 69 on day
    // 3, and day 9 would end at -1.
    EXPECT_REFUSED(admin->ValidateInsuranceCashLedger(U7, 20150503, 31, 0, 0, 8, true));
    EXPECT_EQ(admin->ErrorMessage(), RefusedLaterDay);
    // Removing the receipt leaves day 1 at 0, which is allowed, so the refusal comes from day 9.
    EXPECT_FALSE(admin->ValidateInsuranceCashLedger(U7, 0, 0, 20150501, 100, 7, false));  // receipt 100 removed: 0 - 70
    EXPECT_TRUE(admin->ValidateInsuranceCashLedger(U7, 20150510, 999, 0, 0, 7, true));  // money in, nothing ahead
    // The ordinary types and type 9 are not insurance cash. They get False without an exception,
    // even though raising errors is allowed.
    for (int type : {0, 1, 2, 3, 4, 9})
        EXPECT_FALSE(admin->ValidateInsuranceCashLedger(U7, 20150503, 1, 0, 0, type, true)) << type;
}

// The refusal is not lost on the server's screen: it is written to the log
// and travels in the call's error reply (with the abort flag), in the
// server's language, and stays for ErrorMessage.
TEST_F(CashTest, ARefusalTravelsInTheErrorReplyAndTheLog)
{
    using namespace Method_Admin_Cash_test;
    // The box stands at -150, so a receipt of 100 on day 5 still leaves it at -50 and is refused
    // on its own day.
    AddVouchers({V(U7, 1, 20150503, 150, 0)});
    // The request is built by hand and handed to the server directly, so the test can look at the
    // error inside the reply instead of an exception made from it.
    RpcRequest request;
    request.id = 1;
    request.call = QStringLiteral("TMethodAdmin.ValidateCashLedger");
    // The order is user, new date, new value, old date, old value, type and the flag that lets a
    // refusal abort. Amounts must be wrapped as currency, even whole ones.
    request.args = {U7, 20150505, RpcValue::fromCurrency(100), 0, RpcValue::fromCurrency(0), 0, true};
    const RpcReply reply = server->container.Server().callBlocking(channel->session(), request, 10000);
    ASSERT_TRUE(reply.error.has_value());
    EXPECT_TRUE(reply.error->abort);
    EXPECT_EQ(reply.error->message, RefusedFirstDay);
    EXPECT_EQ(admin->ErrorMessage(), RefusedFirstDay);
    EXPECT_TRUE(LogText().contains(RefusedFirstDay));

    // Apart from its id the same request is sent again, so the changed language alone accounts for
    // the different text.
    SetApplicationBiDiMode(bdRightToLeft);
    const QString arabic = QStringLiteral("لا يمكن اتمام هذا الاجراء سيصبح رصيد الصندوق اقل من صفر");
    request.id = 2;
    const RpcReply arabicReply = server->container.Server().callBlocking(channel->session(), request, 10000);
    ASSERT_TRUE(arabicReply.error.has_value());
    EXPECT_EQ(arabicReply.error->message, arabic);
    EXPECT_EQ(admin->ErrorMessage(), arabic);
}

// A box whose vouchers cannot be read is not an empty box: the validation
// refuses with the reason, while the amounts keep answering 0 as they always
// have.
TEST_F(CashTest, AValidationThatCannotReadTheVouchersRefuses)
{
    using namespace Method_Admin_Cash_test;
    // With 500 in the box both ordinary changes below would pass, so a refusal can only come from
    // the vouchers being unreadable.
    AddVouchers({V(U7, 0, 20150501, 0, 500)});
    // Renaming the table makes reading it under its old name fail while the connection itself
    // stays usable.
    server->Execute(QStringLiteral("ALTER TABLE Vouchers RENAME TO Vouchers_gone"));
    // The exception is caught by hand because its text matters: it must start with the name of the
    // method that could not read.
    try {
        admin->ValidateCashLedger(U7, 20150505, 100, 0, 0, 0, true);
        ADD_FAILURE() << "allowed without reading the vouchers";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("ValidateCashLedger: "))) << e.what();
    }
    // AllowRaiseError false silences only a refusal on the balance. A failed read still throws, or
    // the caller would take the False for an answer about the money.
    EXPECT_THROW(admin->ValidateCashLedger(U7, 20150505, 100, 0, 0, 1, false), EDatabaseError);
    EXPECT_THROW(admin->ValidateInsuranceCashLedger(U7, 20150505, 100, 0, 0, 5, false), EDatabaseError);
    // The amount methods answer zero for the same unreadable table, so a zero from them does not
    // prove that the box is empty.
    EXPECT_EQ(admin->CashAmount(U7, 20150505), Currency());
    EXPECT_EQ(admin->PreviousCashAmountUser(20150505, U7), Currency());
}

TEST_F(CashTest, AmountMethodsRefuseArgumentsOfTheWrongType)
{
    // The user goes as text. It is not converted to a number, although "7" would read as one.
    EXPECT_THROW(channel->call(QStringLiteral("TMethodAdmin.CashAmount"), {QStringLiteral("7"), 20150505}), ERpcError);
    EXPECT_THROW(channel->call(QStringLiteral("TMethodAdmin.CurrentCashAmount"), {20150505, 7}), ERpcError);
    // Two amounts are wrong here: 100.5 is a bare floating-point number and "0" is text, where a
    // currency value is expected.
    EXPECT_THROW(channel->call(QStringLiteral("TMethodAdmin.ValidateCashLedger"), {7, 20150505, 100.5, 0, QStringLiteral("0"), 0, true}),
                 ERpcError);
    // The session goes on.
    EXPECT_EQ(admin->CashAmount(7, 20150505), Currency());
}

// The validation reads the boxes from running figures that temporary triggers
// keep with every write of the vouchers. After every kind of write (those the
// windows make, the OR REPLACE forms that remove a row unseen, a rolled back
// transaction, client SQL under the guard), the figures must give for every
// box, user and day what summing the vouchers gives.
TEST_F(CashTest, TheRunningFiguresFollowEveryWriteOfTheVouchers)
{
    using namespace Method_Admin_Cash_test;
    // These get ids 1 to 6 in this order, and the writes further down name them so. The dates
    // cross a year and a month boundary, and both boxes and both users are present.
    AddVouchers({V(U7, 0, 20150503, 0, 100), V(U7, 1, 20150505, 40, 0), V(U9, 3, 20150505, 0, 70),
                 V(U7, 5, 20150506, 0, 30), V(U9, 8, 20150601, 10, 0), V(U7, 0, 20141231, 0, 12)});
    // The first validation makes the figures; the writes below go through their triggers.
    ASSERT_TRUE(admin->ValidateCashLedger(U7, 20150510, 1, 0, 0, 0, true));

    // What the figures say against what the vouchers say, for both boxes,
    // users 0 (everyone), 7, 9 and 11, days around every voucher's.
    auto compare = [&](const char* after) {
        // Names the write that came just before, since the checks below are the same after each
        // one.
        SCOPED_TRACE(after);
        // The connection is used on its own thread. An ASSERT in the lambda only leaves the
        // lambda, so after a failed comparison the test still goes on to the next write.
        server->container.RunOnDatabaseThread([&] {
            SqliteConnection& db = server->dm.Conn.Db();
            // The figures must be made ready before they are read. Every comparison does this
            // anew, also after another connection has written.
            ASSERT_TRUE(CashFigures::Ready(db, server->dm.Conn.CashFiguresState()));
            for (CashFigures::Box box : {CashFigures::Box::Cash, CashFigures::Box::Insurance}) {
                // Type 2, leveling, is in neither list, so turning a voucher into it must take its
                // amount out of the figures.
                const QString types = box == CashFigures::Box::Cash ? QStringLiteral("0, 1, 3, 4") : QStringLiteral("5, 6, 7, 8");
                // User 0 adds no condition at all. A voucher whose User_id is NULL therefore
                // counts for everyone together but for none of the single users. User 11 has no
                // vouchers and must come out empty.
                for (int user : {0, U7, U9, 11}) {
                    const QString who = user > 0 ? QStringLiteral(" AND User_id = %1").arg(user) : QString();
                    const QString where = QStringLiteral("Pay_method = 0 AND Deleted = 0 AND Voucher_type IN (%1)%2").arg(types, who);
                    // 20150700 is no calendar day, but as a number it lies after all of June and
                    // before July. The first and last dates lie outside all the vouchers. The
                    // others fall on voucher days or between them, so an error by one day shows
                    // up.
                    for (int date : {20141230, 20141231, 20150101, 20150502, 20150503, 20150505, 20150507, 20150531,
                                     20150601, 20150700, 20991231}) {
                        // The expected sums come straight from the vouchers, with the given day
                        // included. A voucher with a NULL date fails both this comparison and the
                        // "later than" one below, so the figures must leave it out too.
                        const SqlResult want = db.query(QStringLiteral("SELECT %1, %2 FROM Vouchers WHERE Voucher_date <= ? AND %3")
                                                            .arg(Method_Admin_Money::RawSum(QStringLiteral("Credits")),
                                                                 Method_Admin_Money::RawSum(QStringLiteral("Debits")), where),
                                                        {date});
                        const auto got = CashFigures::UntilDay(db, box, user, date);
                        // Stops before an empty result would be dereferenced in the next check.
                        ASSERT_TRUE(got.has_value());
                        EXPECT_EQ(Pair(got->Credits, got->Debits),
                                  Pair(Method_Admin_Money::RawSumOf(want.rows[0][0]), Method_Admin_Money::RawSumOf(want.rows[0][1])))
                            << "box " << int(box) << " user " << user << " day " << date;
                        // The counterpart of the sum above: only days after the date, one row a
                        // day in rising order. Together they cover what the validation needs, a
                        // starting balance and then each later day.
                        const SqlResult wantDays = db.query(
                            QStringLiteral("SELECT Voucher_date, %1, %2 FROM Vouchers WHERE Voucher_date > ? AND %3 "
                                           "GROUP BY Voucher_date ORDER BY Voucher_date")
                                .arg(Method_Admin_Money::RawSum(QStringLiteral("Credits")),
                                     Method_Admin_Money::RawSum(QStringLiteral("Debits")), where),
                            {date});
                        // Steps through the figures row by row, and the rows are compared as text
                        // in order. A day whose last voucher has left the box must vanish rather
                        // than stay as a zero row: when voucher 5 becomes a cheque, the insurance
                        // box has nothing left on 20150601.
                        SqliteStatement days = CashFigures::DaysAfter(db, box, user, date);
                        QStringList gotDays, wantText;
                        while (days.next())
                            gotDays << days.row().value(0).toString() + u' ' + days.row().value(1).toString() + u'/'
                                           + days.row().value(2).toString();
                        for (const QVariantList& r : wantDays.rows)
                            wantText << r[0].toString() + u' ' + r[1].toString() + u'/' + r[2].toString();
                        EXPECT_EQ(gotDays.join(u';'), wantText.join(u';')) << "box " << int(box) << " user " << user << " after " << date;
                    }
                }
            }
        });
    };
    // Compares before any write, so that a fault in how the figures are first made is not blamed
    // on a trigger.
    compare("made");
    // The writes run in order and build on each other. Voucher 50 starts as 25.1234 of user 7, is
    // replaced by 3 of user 9, then takes the key (1, 2) and pushes out the 40 that stood there,
    // and is deleted under that key. Moving or dropping an entry changes what the later ones hit.
    const struct {
        const char* what;
        const char* sql;
    } writes[] = {
        {"a new voucher", "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Debits, Credits, Pay_method, User_id, Deleted) "
                          "VALUES (1, 50, 20150507, 25.1234, 0, 0, 7, 0)"},
        {"an amount changed", "UPDATE Vouchers SET Credits = 99.5 WHERE Voucher_type = 0 AND Voucher_id = 1"},
        {"a date moved", "UPDATE Vouchers SET Voucher_date = 20150601 WHERE Voucher_type = 1 AND Voucher_id = 2"},
        {"a voucher given to another user", "UPDATE Vouchers SET User_id = 9 WHERE Voucher_type = 0 AND Voucher_id = 1"},
        {"a voucher without a user", "UPDATE Vouchers SET User_id = NULL WHERE Voucher_type = 3 AND Voucher_id = 3"},
        {"a voucher deleted", "UPDATE Vouchers SET Deleted = 1 WHERE Voucher_type = 5 AND Voucher_id = 4"},
        {"paid by cheque after all", "UPDATE Vouchers SET Pay_method = 1 WHERE Voucher_type = 8 AND Voucher_id = 5"},
        {"turned into leveling", "UPDATE Vouchers SET Voucher_type = 2 WHERE Voucher_type = 0 AND Voucher_id = 6"},
        {"a voucher without a date", "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Credits, User_id) "
                                     "VALUES (0, 51, NULL, 5, 7)"},
        {"a key replaced by INSERT OR REPLACE", "INSERT OR REPLACE INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Debits, "
                                                "Credits, Pay_method, User_id, Deleted) VALUES (1, 50, 20150502, 3, 0, 0, 9, 0)"},
        {"a key taken over by UPDATE OR REPLACE", "UPDATE OR REPLACE Vouchers SET Voucher_type = 1, Voucher_id = 2 "
                                                  "WHERE Voucher_type = 1 AND Voucher_id = 50"},
        {"a voucher removed", "DELETE FROM Vouchers WHERE Voucher_type = 1 AND Voucher_id = 2"},
        {"a transaction rolled back", "BEGIN; DELETE FROM Vouchers; INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, "
                                      "Credits, User_id) VALUES (0, 60, 20150505, 1000, 7); ROLLBACK"},
    };
    for (const auto& w : writes) {
        // The writes go through the server's own connection, because SQLite shows temporary
        // triggers only to the connection that made them. They run as scripts, since the rollback
        // entry holds several statements.
        server->container.RunOnDatabaseThread([&] { server->dm.Conn.Db().executeScript(QString::fromLatin1(w.sql)); });
        compare(w.what);
    }
    // Client SQL writes vouchers through the same triggers, and cannot write the figures themselves.
    ASSERT_TRUE(admin->Exec(WireText::encodeUrlLP(QStringLiteral(
        "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Credits, Pay_method, User_id, Deleted) "
        "VALUES (0, 70, 20150504, 7.5, 0, 7, 0); UPDATE Vouchers SET Credits = 8 WHERE Voucher_id = 70"))));
    // The insert of 7.5 and its change to 8 came in one script. 20150504 must now show 8, neither
    // 7.5 nor the two added up.
    compare("client SQL");
    // The table of figures is closed to client SQL. The comparison after it shows that the refused
    // statement left the figures whole.
    EXPECT_FALSE(admin->Exec(WireText::encodeUrlLP(QStringLiteral("DELETE FROM temp.nv_cash_days"))));
    compare("a client's write to the figures refused");
    // Another connection's commit makes them be made again.
    {
        // This connection has none of the temporary triggers, so its insert passes the figures by.
        // It lives in a block of its own and is gone before the comparison starts.
        SqliteConnection other;
        other.open(server->dm.Conn.FileName(), SqliteConnection::OpenMode::ReadWrite);
        other.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Credits, Pay_method, User_id, "
                                     "Deleted) VALUES (0, 80, 20150501, 500, 0, 9, 0)"));
    }
    // User 9's 500 on 20150501 must be in the figures although no trigger saw it. Stale figures
    // would miss it from that day on, for user 9 and for everyone together.
    compare("another connection's write");
}
