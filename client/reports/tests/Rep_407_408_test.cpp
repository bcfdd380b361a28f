// The money transactions report (407) and the cash book's day sheet (408):
// which vouchers each prints for its criteria, their sums and variables.

#include "ListReportsTestSupport.h"

#include "Fleet_Entries.h"

#include "Rep_407.h"
#include "Rep_408.h"
#include "Rep_DateBox.h"
#include "Report_Windows_Lists.h"
#include "T11_AdoDB_DropList.h"
#include "T11_Dates.h"
#include "T11_dbControls_Fields.h"

#include <QKeyEvent>
#include <QTest>

#include <algorithm>

using namespace ListReportsTestSupport;

namespace Rep_407_408_test {

// Besides the demo's four vouchers (collects 1 to 3 of 4-3, 26-2 and 16-2, the
// outlay 1 of 2-3, all cash of user 2): a collect of today, a cancelled one, a
// cheque, an adjustment and a cashier's collect.
class MoneyReports : public ListReportsTest {
protected:
    // Adds the cashier and the extra vouchers on top of the base data. The expected lists and sums
    // in the tests below count on exactly these rows, so a voucher added here changes them too.
    void SetUp() override
    {
        ListReportsTest::SetUp();
        server->Execute("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (3, 1, 'Cashier')");
        // The values follow the column order of the INSERT below: type, number, date, customer,
        // contract, credits, debits, pay method, user, cancelled. Type 0 prints as a collecting
        // slip, 1 as an outlay slip and 2 as leveling. Collects 5 and 8 end in 1, so they are
        // cancelled and must not be printed.
        const char* rows[] = {
            "0, 4, 20240307, 4, 1004, 700, 0, 0, 2, 0",  "0, 5, 20240307, 4, 1004, 999, 0, 0, 2, 1",
            "0, 6, 20240304, 1, 1001, 300, 0, 1, 2, 0",   "2, 1, 20240304, 1, 1001, 50, 0, 0, 2, 0",
            "0, 7, 20240304, 2, 1002, 400, 0, 0, 3, 0",   "1, 2, 20240304, 2, 1002, 0, 120, 0, 3, 0",
            "0, 8, 20240304, 2, 1002, 800, 0, 0, 3, 1",
        };
        for (const char* r : rows)
            server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, "
                                           "Contract_id, Credits, Debits, Pay_method, User_id, Deleted) VALUES (%1)")
                                .arg(QLatin1String(r)));
    }
    // The window goes before the base class takes down what it was opened on, the reverse of the
    // order of set-up.
    void TearDown() override
    {
        window.reset();
        ListReportsTest::TearDown();
    }
    // Opens a fresh window owned by the fixture; a second call replaces the first one and makes
    // earlier references invalid. A test that needs another language sets it before calling this.
    TRep407& Window()
    {
        window = std::make_unique<TRep407>();
        window->show();
        return *window;
    }
    // "type:number" of the printed vouchers, in their order.
    static QStringList vouchers(const CaughtReport& r)
    {
        // The type belongs in the label because numbers repeat between types: there is a collect
        // 1, an outlay 1 and a leveling 1. The English name is used in both languages, so the
        // expected lists stay the same.
        QStringList out;
        for (const auto& row : r.rows("db"))
            out << QStringLiteral("%1:%2").arg(row.value("name_e").printText(),
                                               QString::number(row.value("voucher_id").toInteger()));
        return out;
    }
    // Takes its list by value, so the caller's copy keeps its order. It is for tests where only
    // the set of vouchers matters.
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }
    std::unique_ptr<TRep407> window;
};

} // namespace Rep_407_408_test

using Rep_407_408_test::MoneyReports;

TEST_F(MoneyReports, TransactionsWindowOpensWithItsListsAndTheServersDate)
{
    TRep407& w = Window();
    EXPECT_EQ(w.Cust_id->count(), 4);
    // Compared with the table's own count, so rows added to the data do not break the test; the
    // customers and payment methods are expected as fixed numbers.
    EXPECT_EQ(w.VoucherTypes->count(), count("Select Count(*) From LVType"));
    EXPECT_EQ(w.PaymentMethods->count(), 3);
    EXPECT_EQ(w.User_id->count(), count("Select Count(*) From secUsers"));
    for (Tx11AdoDropList* l : {w.Cust_id, w.VoucherTypes, w.PaymentMethods, w.User_id})
        EXPECT_TRUE(l->IsEmpty());
    // Each date is held twice, as the text in the box and as a yyyymmdd number in the window. Both
    // must start at the server's day.
    EXPECT_EQ(w.FromDate->text(), QStringLiteral("07-03-2024"));
    EXPECT_EQ(w.FromDateInt, 20240307);
    EXPECT_EQ(w.ToDateInt, 20240307);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("تقرير الحركات المالية"));
}

TEST_F(MoneyReports, TransactionsPrintTheVouchersOfTheCriteriaThatAreNotCancelled)
{
    TRep407& w = Window();
    // An empty string means that nothing is chosen in that list, and false for from or to means
    // that the box is emptied.
    struct Case {
        const char* name;
        const char* pay;
        const char* customer;
        const char* type;
        const char* user;
        bool from, to;  // the boxes keep the server's day
        QStringList expected;
    };
    // The day as opened gives collect 4 alone, because collect 5 of the same day is cancelled.
    // With the boxes empty all nine uncancelled vouchers appear. The type and customer case leaves
    // only outlay 2, which shows that criteria are combined and not added together.
    const Case cases[] = {
        {"the day as opened", "", "", "", "", true, true, {"Collecting slip:4"}},
        {"nothing chosen, boxes emptied", "", "", "", "", false, false,
         {"Collecting slip:1", "Collecting slip:2", "Collecting slip:3", "Collecting slip:4", "Collecting slip:6",
          "Collecting slip:7", "Leveling:1", "Outlay slip:1", "Outlay slip:2"}},
        {"a user alone", "", "", "", "3", false, false, {"Collecting slip:7", "Outlay slip:2"}},
        {"a pay method", "1", "", "", "", false, false, {"Collecting slip:6"}},
        {"a customer", "", "3", "", "", false, false, {"Collecting slip:3", "Outlay slip:1"}},
        {"a type and a customer", "", "2", "1", "", false, false, {"Outlay slip:2"}},
        {"up to today from nothing", "", "", "", "2", false, true,
         {"Collecting slip:1", "Collecting slip:2", "Collecting slip:3", "Collecting slip:4", "Collecting slip:6",
          "Leveling:1", "Outlay slip:1"}},
    };
    // One window serves all the cases, so each case sets all its criteria again; one left out
    // would carry over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.PaymentMethods->set_Data(QString::fromLatin1(c.pay));
        w.Cust_id->set_Data(QString::fromLatin1(c.customer));
        w.VoucherTypes->set_Data(QString::fromLatin1(c.type));
        w.User_id->set_Data(QString::fromLatin1(c.user));
        // The text can be restored from FromDateInt because emptying the box does not reset the
        // number behind it.
        w.FromDate->setText(c.from ? IntDateToStr(w.FromDateInt) : QString());
        w.ToDate->setText(c.to ? IntDateToStr(w.ToDateInt) : QString());
        w.btnOk->click();
        const CaughtReport r = take();
        EXPECT_EQ(sorted(vouchers(r)), sorted(c.expected));
    }
}

TEST_F(MoneyReports, TransactionsAreOrderedByUserTypeAndNumberWithTheirSums)
{
    TRep407& w = Window();
    w.FromDate->clear();
    w.ToDate->clear();
    w.btnOk->click();
    const CaughtReport r = take();
    // Compared unsorted, since the order is the point here. Leveling is type 2 yet comes before
    // the outlay slip, type 1, so the types do not follow their codes.
    EXPECT_EQ(vouchers(r), (QStringList{"Collecting slip:1", "Collecting slip:2", "Collecting slip:3",
                                        "Collecting slip:4", "Collecting slip:6", "Leveling:1", "Outlay slip:1",
                                        "Collecting slip:7", "Outlay slip:2"}));  // Admin, then Cashier
    // Credits 1000 + 10550 + 6000 + 700 + 300 + 50 + 400 = 19,000; debits 250 + 120.
    EXPECT_TRUE(r.printed(QStringLiteral("19,000.00")));
    EXPECT_TRUE(r.printed(QStringLiteral("370.00")));
    EXPECT_TRUE(r.printed(QStringLiteral("المستخدم: Cashier")));
    EXPECT_EQ(r.var("UserName"), QString());  // no user chosen: the template's empty default
    // With both boxes empty the line has no start, but it still names today as its end and keeps
    // the separator in front.
    EXPECT_EQ(r.var("DateMsg"), QStringLiteral(" - حتى تاريخ : ") + RepTodayShortText());
    EXPECT_EQ(r.var("CurrentDate"), QStringLiteral("07-03-2024"));
}

TEST_F(MoneyReports, TransactionsHeadingIsArabicInBothLanguagesAndNamesTheUser)
{
    SetApplicationLanguage(false);
    TRep407& w = Window();
    w.User_id->set_Data(QStringLiteral("3"));
    w.btnOk->click();
    const CaughtReport r = take();
    // The period stays Arabic although the interface is English; the title and the user's line
    // checked below are in English.
    EXPECT_EQ(r.var("DateMsg"), QStringLiteral("من تاريخ : 07-03-2024 - حتى تاريخ : 07-03-2024"));
    EXPECT_EQ(r.var("UserName"), QStringLiteral("Cashier"));
    EXPECT_TRUE(r.printed(QStringLiteral("Money Transactions Report")));
    EXPECT_TRUE(r.printed(QStringLiteral("User: Cashier")));
    // A report without rows is still printed, with its heading filled in.
    EXPECT_TRUE(r.rows("db").isEmpty());  // the cashier wrote nothing today
}

TEST_F(MoneyReports, TransactionsCalendarWorksOnlyWhileTheBoxHoldsADate)
{
    TRep407& w = Window();
    int asked = 0;
    // Stands in for the calendar dialog. It receives the date to open on, writes the chosen day
    // back through the reference, and returns true for an accepted choice.
    SetSelectDateHandler([&](int& date, bool hijri) {
        EXPECT_FALSE(hijri);
        asked = date;
        date = 20240301;
        return true;
    });
    w.FromDate->DoButtonClick();
    EXPECT_EQ(asked, 20240307);
    EXPECT_EQ(w.FromDateInt, 20240301);
    EXPECT_EQ(w.FromDate->text(), QStringLiteral("01-03-2024"));

    // Reset to 0 so that a value still at 0 after the click proves the calendar was not opened.
    asked = 0;
    w.ToDate->clear();
    w.ToDate->DoButtonClick();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(w.ToDate->text().isEmpty());
    // Clearing the box empties only its text; the number keeps the day the window opened with.
    EXPECT_EQ(w.ToDateInt, 20240307);
}

// The transactions' date boxes take typed dates: with or without separators, in the digits of either
// keyboard, letters dropped; a day that does not exist is refused when the box is left. What prints is
// the date the report filters by, in the form the boxes show.
TEST_F(MoneyReports, TransactionsDateBoxesAreTypedAndPrintTheDateFiltered)
{
    TRep407& w = Window();
    // Day comes before month: 1/2/2024 is expected as 20240201, 1 February. The last two entries
    // use Arabic-Indic digits, and the first ends in a letter that must be dropped.
    const struct {
        const char16_t* typed;
        int date;
    } typed[] = {{u"01022024a", 20240201}, {u"1/2/2024", 20240201}, {u"١٥-٢-٢٠٢٤", 20240215}, {u"١٥٠٢٢٠٢٤", 20240215}};
    for (const auto& t : typed) {
        SCOPED_TRACE(QString::fromUtf16(t.typed).toStdString());
        w.ToDate->setFocus();
        // Selecting everything makes the first typed character replace the previous entry;
        // otherwise each case would be added to the one before.
        w.ToDate->selectAll();
        for (const QChar c : QString::fromUtf16(t.typed)) {
            // Qt's key codes for letters are those of the capitals, hence toUpper. Characters
            // beyond ASCII are sent with key code 0, so the box can know them only by the event's
            // text.
            QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w.ToDate, &press);
        }
        EXPECT_EQ(RepBoxTextToDate(w.ToDate->text()), t.date);
        EXPECT_EQ(w.PeriodLine(QStringLiteral("From "), QStringLiteral("To ")),
                  QStringLiteral("From 07-03-2024 - To ") + IntDateToStr(t.date));
    }
    // A single press of Delete empties the whole box, not just one character.
    QTest::keyClick(w.ToDate, Qt::Key_Delete);
    EXPECT_TRUE(w.ToDate->text().isEmpty());

    // A day that does not exist is refused when the box is left: it says so and keeps the focus.
    w.activateWindow();
    // Focus events reach the boxes only in an active window, and the check below hangs on leaving
    // the box, so there is no use going on without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.ToDate->setFocus();
    // Typed as 31 February 2024, a day no calendar has; moving the focus to the other box is what
    // triggers the check.
    QTest::keyClicks(w.ToDate, QStringLiteral("31022024"));
    w.FromDate->setFocus();
    QStringList said;
    // The message may arrive only once the event loop runs, so this polls for up to 100 turns of
    // 10 ms, about a second, and stops as soon as something was said.
    for (int i = 0; i < 100 && said.isEmpty(); ++i) {
        QTest::qWait(10);
        said = shown();
    }
    EXPECT_EQ(said, QStringList{InvalidDateText(u'/', false)});
    EXPECT_TRUE(w.ToDate->hasFocus());

    // OK on a box that holds no date: the box's own words, once, in the interface's language, the focus
    // in the box, nothing printed; and the box left by OK's click says nothing more.
    w.ToDate->clear();
    // Lets outstanding focus events run; the call to shown after it then discards whatever they
    // said, so the loop below counts only its own messages.
    QTest::qWait(20);
    shown();
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        SetApplicationLanguage(arabic);
        caught.clear();
        w.FromDate->setFocus();
        w.FromDate->setText(QStringLiteral("0929"));
        // A real mouse click, unlike click() on the button, can also take the focus from the box.
        // That could set off both the box's check and the button's, which is why exactly one
        // message is expected.
        QTest::mouseClick(w.btnOk, Qt::LeftButton);
        QTest::qWait(50);
        EXPECT_EQ(shown(), QStringList{InvalidDateText(u'/', false)});
        EXPECT_TRUE(w.FromDate->hasFocus());
        EXPECT_TRUE(caught.isEmpty());
        // Puts a valid date back, so the box has nothing to report when it is next left.
        w.FromDate->setText(QStringLiteral("7/3/2024"));
    }
}

TEST_F(MoneyReports, TransactionsRightAndSecondOpen)
{
    // The menu routine is run by its name, so the registrations must be made before the first
    // RunMenuRoutine.
    RegisterClientRegistries();
    RegisterListAndMoneyReports();
    DenyOpen(QStringLiteral("Rep_407"));
    RunMenuRoutine(QStringLiteral("PrintRep407"));
    EXPECT_EQ(FindFormByName(QStringLiteral("Rep407")), nullptr);
    CurrentUserRights.clear();
    RunMenuRoutine(QStringLiteral("PrintRep407"));
    QWidget* first = FindFormByName(QStringLiteral("Rep407"));
    ASSERT_NE(first, nullptr);
    // Opening the report again must bring back the same window instead of making a second one.
    RunMenuRoutine(QStringLiteral("PrintRep407"));
    EXPECT_EQ(FindFormByName(QStringLiteral("Rep407")), first);
    int windows = 0;
    // Counts the windows directly, because FindFormByName returns one form and would not reveal a
    // duplicate.
    for (QWidget* t : QApplication::topLevelWidgets())
        windows += t->objectName() == QLatin1String("Rep407");
    EXPECT_EQ(windows, 1);
    // This window was opened by the menu routine and not by the fixture's Window(), so TearDown
    // would not destroy it.
    delete first;
    EXPECT_EQ(shown(), QStringList());
    // Takes the registrations back, so they do not carry over into the next test.
    ClearClientRegistries();
}

TEST_F(MoneyReports, DaySheetForAllUsersAndForOneUser)
{
    // 4-3-2024: cash collects 1 (user 2, 1000) and 7 (user 3, 400), the cashier's outlay 2 (120); the cheque,
    // the adjustment and the cancelled collect stay out.
    PrintRep408(20240304, 0, Currency(120), Currency(1400));
    // The day's totals are handed in by the caller, debits before credits: 120 for the outlay and
    // 1000 + 400 = 1400 for the two collects. They must arrive in curd and curc unchanged.
    CaughtReport r = take();
    EXPECT_EQ(r.window, QStringLiteral("Rep408"));
    QStringList ids;
    for (const auto& row : r.rows("db"))
        ids << QStringLiteral("%1:%2").arg(row.value("voucher_type").toInteger()).arg(row.value("voucher_id").toInteger());
    EXPECT_EQ(sorted(ids), (QStringList{"0:1", "0:7", "1:2"}));
    EXPECT_EQ(r.var("UserName"), QStringLiteral("جميع المستخدمين"));
    // User 0 stands for all users, here as in the call to PrintRep408.
    const Currency prevAll = AdminClient().PreviousCashAmountUser(20240304, 0);
    EXPECT_EQ(r.variables.value("prevc").toMoney(), prevAll);
    // Two earlier collects less the earlier outlay: 6000 + 10550 - 250 = 16,300. The balance is
    // positive, so it stands in prevc and prevd stays zero.
    EXPECT_EQ(prevAll, Currency(6000 + 10550 - 250));  // the cash before that day
    EXPECT_EQ(r.variables.value("prevd").toMoney(), Currency());
    EXPECT_EQ(r.variables.value("curc").toMoney(), Currency(1400));
    EXPECT_EQ(r.variables.value("curd").toMoney(), Currency(120));
    EXPECT_EQ(r.var("DateName"), IntDateToLongStr(20240304));
    EXPECT_EQ(r.var("CurrentDate"), QStringLiteral("07-03-2024"));
    EXPECT_TRUE(r.printed(QStringLiteral("17,580.00")));  // 16,300 carried + 1,400 - 120
    EXPECT_EQ(r.rows("db").first().value("vouchertime").printText(), TimeIntToText(0));

    // The cash book reaches the sheet by name, through the board's entries.
    SetApplicationLanguage(false);
    // The entry has to be registered before RunFleetEntry can find it by name, and it is cleared
    // again right after the call. No debits are set in the arguments, because user 2 has no outlay
    // on that day.
    RegisterRep408Entry();
    TFleetEntryArgs args;
    args.Date = 20240304;
    args.UserId = 2;
    args.Credits = Currency(1000);
    RunFleetEntry(QStringLiteral("PrintRep408"), args);
    ClearFleetEntries();
    r = take();
    ids.clear();
    for (const auto& row : r.rows("db"))
        ids << QStringLiteral("%1:%2").arg(row.value("voucher_type").toInteger()).arg(row.value("voucher_id").toInteger());
    // User 2 also has a cheque and an adjustment on that day, so a single collect shows that both
    // stay out for one user as well.
    EXPECT_EQ(ids, QStringList{"0:1"});
    EXPECT_EQ(r.var("UserName"), QStringLiteral("Admin"));
    EXPECT_EQ(r.variables.value("prevc").toMoney(), AdminClient().PreviousCashAmountUser(20240304, 2));
    EXPECT_TRUE(r.printed(QStringLiteral("Cash Book")));

    // The same sheet for all users once more, this time in English, to check the wording that
    // takes the place of a user's name.
    PrintRep408(20240304, 0, Currency(), Currency());
    EXPECT_EQ(take().var("UserName"), QStringLiteral("All users"));
}

TEST_F(MoneyReports, DaySheetWithoutTheRightPrintsNothing)
{
    DenyOpen(QStringLiteral("Rep_408"));
    PrintRep408(20240304, 0, Currency(), Currency());
    // As with the contracts, a refused right ends quietly: nothing is printed and no message is
    // shown.
    EXPECT_TRUE(caught.isEmpty());
    EXPECT_EQ(shown(), QStringList());
}
