// The customer statement: the window's lists and date boxes, the contracts of
// the customer in the period with their amounts and totals, the period's
// text, and the refusals (no customer, a box that is no date).

#include "ListReportsTestSupport.h"

#include <QClipboard>
#include <QInputMethodEvent>

#include "Server_Link.h"
#include "Rep_432.h"
#include "Rep_DateBox.h"
#include "Report_Windows_Lists.h"
#include "Server_Classes.h"
#include "T11_AdoDB_DropList.h"
#include "T11_Dates.h"
#include "T11_dbControls_Fields.h"

#include <QKeyEvent>
#include <QTest>

using namespace ListReportsTestSupport;

namespace Rep_432_test {

class CustomerStatement : public ListReportsTest {
protected:
    // The statement window, opened as the menu opens it.
    TRep432& Window()
    {
        window = std::make_unique<TRep432>();
        window->show();
        return *window;
    }
    // Customer 3 ("O'Neil Foods"): tour 1003 of 7-3-2024 minus one day and rent 1006 of twenty days before.
    CaughtReport Statement(const QString& from, const QString& to, int customer = 3)
    {
        TRep432& w = window ? *window : Window();
        w.Cust_id->set_Data(QString::number(customer));
        w.FromDate->setText(from);
        w.ToDate->setText(to);
        w.btnOk->click();
        return caught.isEmpty() ? CaughtReport() : take();
    }
    static QHash<int, QHash<QString, report::Value>> byContract(const CaughtReport& r)
    {
        QHash<int, QHash<QString, report::Value>> out;
        for (const auto& row : r.rows("dbx"))
            out.insert(int(row.value("contract_id").toInteger()), row);
        return out;
    }
    void TearDown() override
    {
        window.reset();
        ListReportsTest::TearDown();
    }
    std::unique_ptr<TRep432> window;
};

} // namespace Rep_432_test

using Rep_432_test::CustomerStatement;

TEST_F(CustomerStatement, OpensWithTheCustomersAndTheServersDate)
{
    TRep432& w = Window();
    EXPECT_EQ(w.Cust_id->count(), 4);
    EXPECT_TRUE(w.Cust_id->IsEmpty());
    EXPECT_EQ(w.FromDate->text(), QStringLiteral("7 / 3 / 2024"));
    EXPECT_EQ(w.ToDate->text(), QStringLiteral("7 / 3 / 2024"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("كشف حساب عميل"));
    EXPECT_EQ(w.size(), QSize(422, 160));

    RegisterClientRegistries();
    RegisterListAndMoneyReports();
    // The open window comes forward; no second one is made.
    const int before = int(QApplication::topLevelWidgets().size());
    RunProcedure(QStringLiteral("PrintRep432"));
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), before);
    ClearClientRegistries();
}

TEST_F(CustomerStatement, PrintsTheCustomersContractsOfThePeriodWithTheirAmountsAndTotals)
{
    const CaughtReport r = Statement(QStringLiteral("1 / 2 / 2024"), QStringLiteral("7 / 3 / 2024"));
    const auto rows = byContract(r);
    ASSERT_EQ(rows.keys().size(), 2);
    ASSERT_TRUE(rows.contains(1003) && rows.contains(1006));
    // The rows come in contract order.
    EXPECT_EQ(r.rows("dbx").first().value("contract_id").toInteger(), 1003);

    // Tour 1003: legs 2400 + 2250.5 and a driver of 200; no return, no damages, no vouchers.
    EXPECT_EQ(money(rows[1003].value("totalrentcost")), "4850.5");
    EXPECT_TRUE(rows[1003].value("extra_cost").isNull());
    EXPECT_EQ(rows[1003].value("conttypee").printText(), QStringLiteral("Tour"));
    EXPECT_EQ(rows[1003].value("conttypea").printText(), QStringLiteral("رحلة"));
    EXPECT_EQ(rows[1003].value("plateid").printText(), QStringLiteral("ب ر د 3403"));
    EXPECT_EQ(rows[1003].value("scontractdate").printText(), QStringLiteral("6 / 3 / 2024"));
    // Rent 1006: 14 days × 400 + driver 100, less 150; damages 350, an outlay of 250, 6000 paid.
    EXPECT_EQ(money(rows[1006].value("rentcost")), "5600");
    EXPECT_EQ(money(rows[1006].value("totalrentcost")), "5550");
    EXPECT_EQ(money(rows[1006].value("damagescost")), "350");
    EXPECT_EQ(money(rows[1006].value("totaldebits")), "250");
    EXPECT_EQ(money(rows[1006].value("totalcredits")), "6000");

    // The row's debit total and balance, and the totals under the table.
    EXPECT_TRUE(r.printed(QStringLiteral("6,150.00")));    // 5550 + 350 + 250
    EXPECT_TRUE(r.printed(QStringLiteral("150.00")));      // its balance
    EXPECT_TRUE(r.printed(QStringLiteral("10,400.50")));   // rent
    EXPECT_TRUE(r.printed(QStringLiteral("11,000.50")));   // debit total
    EXPECT_TRUE(r.printed(QStringLiteral("5,000.50")));    // balance
    EXPECT_TRUE(r.printed(QStringLiteral("الإجمالي")));

    EXPECT_EQ(r.var("CustNameA"), QStringLiteral("أونيل للأغذية"));
    EXPECT_EQ(r.var("CustNameE"), QStringLiteral("O'Neil Foods"));
    EXPECT_EQ(r.var("CurrentDate"), QStringLiteral("7 / 3 / 2024"));
    EXPECT_EQ(r.var("DateMsg"), QStringLiteral("من تاريخ : 1 / 2 / 2024 - حتى تاريخ : 7 / 3 / 2024"));
    EXPECT_TRUE(r.printed(QStringLiteral("العميل: أونيل للأغذية")));
    // The window stays for the next print.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(CustomerStatement, TheEnglishStatementCarriesItsPeriodInEnglish)
{
    SetApplicationLanguage(false);
    const CaughtReport r = Statement(QStringLiteral("1 / 2 / 2024"), QStringLiteral("7 / 3 / 2024"));
    EXPECT_TRUE(r.printed(QStringLiteral("From Date : 1 / 2 / 2024 - To Date : 7 / 3 / 2024")));
    EXPECT_FALSE(r.printed(QStringLiteral("من تاريخ : 1 / 2 / 2024 - حتى تاريخ : 7 / 3 / 2024")));
}

TEST_F(CustomerStatement, BothDatesBoundThePeriodAndEmptyBoxesTakeEveryContract)
{
    // From the day of 1003 on: only 1003; up to the day before it: only 1006.
    auto r = Statement(QStringLiteral("6 / 3 / 2024"), QStringLiteral("7 / 3 / 2024"));
    EXPECT_EQ(byContract(r).keys(), QList<int>{1003});
    r = Statement(QStringLiteral("1 / 2 / 2024"), QStringLiteral("5 / 3 / 2024"));
    EXPECT_EQ(byContract(r).keys(), QList<int>{1006});
    // The server's day alone (the boxes as they open): none of them.
    r = Statement(QStringLiteral("7 / 3 / 2024"), QStringLiteral("7 / 3 / 2024"));
    EXPECT_TRUE(r.rows("dbx").isEmpty());

    // Both boxes emptied: every contract of the customer that is not deleted.
    server->Execute("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Rate, "
                    "Freq, Deleted) VALUES (1020, 20230101, 0, 3, 1, 100, 2, 0)");
    server->Execute("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Rate, "
                    "Freq, Deleted) VALUES (1021, 20230102, 0, 3, 1, 100, 2, 1)");
    r = Statement(QString(), QString());
    QList<int> ids = byContract(r).keys();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{1003, 1006, 1020}));
    EXPECT_EQ(r.var("DateMsg"), QStringLiteral(" - حتى تاريخ : ") + QDate::currentDate().toString("dd/MM/yyyy"));
}

TEST_F(CustomerStatement, ExtrasPercentDiscountAndCancelledVouchers)
{
    // 1006 returned on 2-3-2024 at 13:00, agreed 1-3-2024 at 11:00: 26 hours late (1 day 250 + 2 hours × 20),
    // 100 km over (× 0.5), fuel as it left.
    server->Execute("UPDATE Contracts_a SET Date_In = 20240302, Time_In = 1300, Km_In = 45400, Fuel_In = 6 "
                    "WHERE Contract_id = 1006");
    // A cancelled collect of 100 still counts on the statement.
    server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Credits, "
                    "Debits, Pay_method, User_id, Deleted) VALUES (0, 9, 20240301, 3, 1006, 100, 0, 0, 2, 1)");
    auto r = Statement(QStringLiteral("1 / 2 / 2024"), QStringLiteral("5 / 3 / 2024"));
    auto rows = byContract(r);
    EXPECT_EQ(money(rows[1006].value("extra_cost")), "340");
    EXPECT_EQ(money(rows[1006].value("totalcredits")), "6100");

    // Returned at 00:00: no return, no extras.
    server->Execute("UPDATE Contracts_a SET Time_In = 0 WHERE Contract_id = 1006");
    r = Statement(QStringLiteral("1 / 2 / 2024"), QStringLiteral("5 / 3 / 2024"));
    EXPECT_TRUE(byContract(r)[1006].value("extra_cost").isNull());

    // Customer 4, rent 1004: 5 days × 900 and a driver of 500, 10 % off the whole rent.
    server->Execute("UPDATE Contracts_a SET Driver_Cost = 500 WHERE Contract_id = 1004");
    r = Statement(QStringLiteral("1 / 2 / 2024"), QStringLiteral("7 / 3 / 2024"), 4);
    rows = byContract(r);
    ASSERT_TRUE(rows.contains(1004));
    EXPECT_EQ(money(rows[1004].value("totalrentcost")), "4500");
}

// The demo office as a new database holds it: every customer's ledger is its
// rebuild and its statement, the customers' balances are the ledger's, and
// the cash ledger is the cash the vouchers hold.
TEST_F(CustomerStatement, TheDemoOfficesLedgersAreTheirRebuildTheirStatementsAndTheirCash)
{
    const auto rows = [this](const char* table) {
        QStringList out;
        for (const QVariantList& r : server->Query(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(QLatin1String(table))).rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << Currency::fromDouble(v.toDouble()).toString();
            out << cells.join(u' ');
        }
        return out;
    };
    const QStringList cust = rows("Cust_ledger"), cash = rows("Cash_ledger");
    ASSERT_FALSE(cust.isEmpty());
    ASSERT_FALSE(cash.isEmpty());
    Administrator().RecalcCustLedger();
    Administrator().RecalcCashLedger();
    EXPECT_EQ(rows("Cust_ledger"), cust);
    EXPECT_EQ(rows("Cash_ledger"), cash);

    for (int customer = 1; customer <= 4; ++customer) {
        SCOPED_TRACE(customer);
        const CaughtReport r = Statement(QString(), QString(), customer);
        // What the statement prints as the customer's balance: every row's
        // debit total less what was paid.
        Currency balance;
        for (const auto& row : r.rows("dbx")) {
            const auto amount = [&row](const char* name) {
                const report::Value v = row.value(QLatin1String(name));
                return v.isNull() ? Currency() : v.toMoney();
            };
            balance += amount("totalrentcost") + amount("extra_cost") + amount("damagescost") + amount("totaldebits")
                       - amount("totalcredits");
        }
        const Currency ledger = Currency::fromDouble(
            server->Scalar(QStringLiteral("SELECT Debits - Credits FROM Customers WHERE Item_id = %1").arg(customer)).toDouble());
        EXPECT_EQ(balance.toString(), ledger.toString());
        EXPECT_FALSE(ledger.isZero());
    }
    EXPECT_EQ(AdminClient().CashAmountAll().toString(), AdminClient().CashAmount(0, 20991231).toString());
    EXPECT_EQ(AdminClient().CashAmountAll().toString(), QStringLiteral("17300"));
}

// A contract written with a Hijri date belongs to the Gregorian day it names:
// a statement of Gregorian dates takes it where its day falls.
TEST_F(CustomerStatement, AHijriDatedContractCountsByItsGregorianDay)
{
    server->Execute(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, "
                                   "Rate, Freq, Deleted) VALUES (1030, %1, 0, 3, 1, 100, 2, 0)")
                        .arg(ConvertCalendar(20261212)));
    auto r = Statement(QStringLiteral("1 / 12 / 2026"), QStringLiteral("31 / 12 / 2026"));
    EXPECT_EQ(byContract(r).keys(), QList<int>{1030});
    r = Statement(QStringLiteral("1 / 11 / 2026"), QStringLiteral("30 / 11 / 2026"));
    EXPECT_TRUE(r.rows("dbx").isEmpty());
}

TEST_F(CustomerStatement, RefusesWithoutACustomerOrWithABoxThatIsNoDate)
{
    TRep432& w = Window();
    w.btnOk->click();
    EXPECT_TRUE(caught.isEmpty());
    EXPECT_EQ(shown(), QStringList{QStringLiteral("أدخل اسم العميل.")});

    w.Cust_id->set_Data(QStringLiteral("3"));
    w.FromDate->setText(QStringLiteral("1 / 2 / 2024."));
    w.btnOk->click();
    EXPECT_TRUE(caught.isEmpty());
    EXPECT_EQ(shown(), QStringList{QStringLiteral("'1 / 2 / 2024.' is not a valid date")});
}

// The statement's dates are picked, not typed: the button and Space open the calendar (Gregorian, at
// today), Delete and Backspace empty a box, and every other typed character but "." is dropped, digits
// of either keyboard included, as are a paste and an input method's text.
TEST_F(CustomerStatement, DateBoxesArePickedAndTypedCharactersAreDropped)
{
    TRep432& w = Window();
    int asked = -1;
    bool hijri = true;
    SetPickDateHandler([&](int& date, bool h) {
        asked = date;
        hijri = h;
        date = 20240215;
        return true;
    });
    w.FromDate->DoButtonClick();
    EXPECT_EQ(asked, DateToInt(QDate::currentDate()));  // the calendar starts at today, Gregorian
    EXPECT_FALSE(hijri);
    EXPECT_EQ(w.FromDate->text(), QStringLiteral("15 / 2 / 2024"));

    const QString shownBefore = w.ToDate->text();
    for (const char16_t* typed : {u"01112026", u"1/2/2024", u"١٥٠٢٢٠٢٤", u"abc-"}) {
        SCOPED_TRACE(QString::fromUtf16(typed).toStdString());
        w.ToDate->setFocus();
        w.ToDate->selectAll();
        for (const QChar c : QString::fromUtf16(typed)) {
            QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w.ToDate, &press);
        }
        EXPECT_EQ(w.ToDate->text(), shownBefore);
        QInputMethodEvent composed;
        composed.setCommitString(QString::fromUtf16(typed));
        QApplication::sendEvent(w.ToDate, &composed);
        EXPECT_EQ(w.ToDate->text(), shownBefore) << "through an input method";
    }
    QApplication::clipboard()->setText(QStringLiteral("01112026"));
    w.ToDate->setFocus();
    w.ToDate->selectAll();
    QTest::keyClick(w.ToDate, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.ToDate->text(), shownBefore) << "pasted";
    QTest::keyClick(w.ToDate, Qt::Key_Backspace);
    EXPECT_TRUE(w.ToDate->text().isEmpty()) << "Backspace empties the box";
    QTest::keyClicks(w.ToDate, QStringLiteral("01112026"));
    EXPECT_TRUE(w.ToDate->text().isEmpty()) << "digits typed into an empty box";
    QTest::keyClick(w.ToDate, Qt::Key_Space);
    EXPECT_EQ(w.ToDate->text(), QStringLiteral("15 / 2 / 2024"));
    QTest::keyClick(w.ToDate, Qt::Key_Delete);
    EXPECT_TRUE(w.ToDate->text().isEmpty()) << "Delete empties the box";

    // Cancel in the calendar leaves the box as it was.
    SetPickDateHandler([](int&, bool) { return false; });
    w.FromDate->DoButtonClick();
    EXPECT_EQ(w.FromDate->text(), QStringLiteral("15 / 2 / 2024"));
}

// The period the statement prints is the period it filters by: each date as it was read for the filter,
// in the form the boxes show, in both languages' lines.
TEST_F(CustomerStatement, ThePeriodPrintedIsThePeriodFiltered)
{
    const CaughtReport r = Statement(QStringLiteral(" 01 / 02 / 2024 "), QStringLiteral("7/3/2024"));
    EXPECT_EQ(r.var("DateMsg"), QStringLiteral("من تاريخ : 1 / 2 / 2024 - حتى تاريخ : 7 / 3 / 2024"));
    SetApplicationLanguage(false);
    const CaughtReport e = Statement(QStringLiteral("01/02/2024"), QStringLiteral(" 7 / 03 / 2024"));
    EXPECT_TRUE(e.printed(QStringLiteral("From Date : 1 / 2 / 2024 - To Date : 7 / 3 / 2024")));
}

TEST(PickStatementDate, StartsInTheAskedCalendarAndAnswersInIt)
{
    int start = 0;
    bool hijri = false;
    SetPickDateHandler([&](int& date, bool h) {
        start = date;
        hijri = h;
        date = h ? 14450920 : 20240330;  // the chosen day in the asked calendar
        return true;
    });
    EXPECT_EQ(PickStatementDate(true, 20240307), 14450920);
    EXPECT_TRUE(hijri);
    EXPECT_EQ(start, ConvertCalendar(20240307));
    EXPECT_EQ(PickStatementDate(false, 0), 20240330);
    EXPECT_EQ(start, 0);  // no valid start: today
    SetPickDateHandler([](int&, bool) { return false; });
    EXPECT_EQ(PickStatementDate(false, 20240307), 0);
    SetPickDateHandler({});
}
