// The pick lists: the generic search over a caller's SQL and the customer
// picker with its typed filter, against the server core.
#include "Startup_TestSupport.h"

#include "General_Search.h"
#include "Sec_Login.h"
#include "Select_Customer.h"
#include "Setup_Connection.h"
#include "T11_Gui.h"

#include "Field.h"

#include "T11_dbGrid.h"
#include "T60_dbGrid.h"
#include "Shown_Window_Checks.h"
#include <QDir>
#include <QTest>

namespace Pick_Lists_test {

// Fixture for the pickers. SetUp leaves a logged-in link to the server and the same six customers
// for each test, so the expected lists and ids below all follow from the table in SetUp; changing
// a row there changes several tests.
class PickLists : public StartupTestSupport::StartupTest {
protected:
    void SetUp() override
    {
        // The order matters: the connection has to be open before the login goes over it. A failed
        // ASSERT_TRUE ends SetUp at once, and the test body is then not run.
        StartupTest::SetUp();
        UseServerPort();
        ASSERT_TRUE(dm->ServerConnect());
        ASSERT_TRUE(SecurityClient().Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)));
        // The rows are picked to tell the rules apart: mixed upper and lower case, a hyphen, an
        // apostrophe, and one inactive customer (4) whose name would otherwise match the "al"
        // filters.
        const struct {
            int id;
            const char* nameE;
            const char16_t* nameA;
            int active;
        } customers[] = {
            {1, "alpha cold co", u"شركة ألفا", 1},    {2, "Alco Trading", u"ألكو", 1},
            {3, "al-Noor", u"النور", 1},              {4, "Ali Costa", u"علي كوستا", 0},
            {5, "O'Neil Logistics", u"أونيل", 1},     {6, "Beta", u"بيتا", 1},
        };
        // Inserted straight through the server with bound parameters, so the apostrophe in O'Neil
        // needs no doubling. The ID number is derived from the id, as "ID-5" for customer 5.
        for (const auto& c : customers)
            server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, Is_active, ID_type, ID_number) "
                                           "VALUES (?, ?, ?, ?, 1, ?)"),
                            {c.id, QString::fromUtf16(c.nameA), QString::fromLatin1(c.nameE), c.active,
                             QStringLiteral("ID-%1").arg(c.id)});
    }
    // Walks the rows in the dataset's own order, so a comparison with the result checks sorting as
    // well as content. It moves the cursor and leaves it past the last row; an open dataset
    // without rows gives an empty list.
    static QStringList Names(ClientDataSet& ds, const char* field)
    {
        QStringList names;
        for (ds.first(); !ds.eof(); ds.next())
            names << ds.fieldByName(QString::fromLatin1(field))->asString();
        return names;
    }
};

TEST_F(PickLists, TheCustomerFilterNarrowsToActiveCustomersWhoseNameStartsWithTheText)
{
    TFormSelectCustomer form;
    // A star stands for any run of characters, even none: "al*co" finds "Alco Trading" and "alpha
    // cold co", while "al-Noor" has no "co". "Ali Costa" fits that pattern too and is left out
    // only because it is inactive. The typed apostrophes must stay part of the searched text, so
    // that row finds nothing instead of everybody.
    struct Case {
        const char* typed;
        QStringList expected;
    } cases[] = {
        {"", {"al-Noor", "Alco Trading", "alpha cold co", "Beta", "O'Neil Logistics"}},
        {"al", {"al-Noor", "Alco Trading", "alpha cold co"}},
        {"al*co", {"Alco Trading", "alpha cold co"}},
        {"O'Neil", {"O'Neil Logistics"}},
        {"x' Or '1'='1", {}},
        {"Ali", {}},  // not active
    };
    for (const Case& c : cases) {
        form.CustomerName->setText(QString::fromLatin1(c.typed));
        // Setting the text from code is no key press, so the query is run by hand here.
        form.Requery();
        // An empty result is a valid answer for two of the cases, so the dataset must first be
        // seen to be open; otherwise a failed query could pass for "no match".
        ASSERT_TRUE(form.db->active()) << c.typed;
        EXPECT_EQ(Names(*form.db, "Name_e"), c.expected) << c.typed;
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();

    // The Arabic interface filters and orders by the Arabic name (the
    // database compares Arabic letters without their hamza: "أل" starts with "ال").
    EXPECT_EQ(TFormSelectCustomer::CustomerSQL(QStringLiteral("a*b"), true),
              QStringLiteral("Select * From Customers Where (Is_active= 1) and (name_a like 'a%b%') Order By name_a;"));
    // The form was built before the switch, so this also shows that Requery looks at the direction
    // each time it runs. Customer 1 is not expected, as its Arabic name begins with another word.
    SetApplicationBiDiMode(bdRightToLeft);
    form.CustomerName->setText(QStringLiteral("ال"));
    form.Requery();
    EXPECT_EQ(Names(*form.db, "Name_a"), QStringList({QStringLiteral("ألكو"), QStringLiteral("النور")}));
}

TEST_F(PickLists, SelectCustomerReturnsTheChoiceMinusOneWhenCancelledAndZeroOnAnEmptyList)
{
    // Three outcomes are kept apart: a chosen id, 0 for OK on an empty list, and -1 for each way
    // of leaving without OK. The id is handed back both as the return value and through the
    // argument.
    struct Case {
        const char* name;
        std::function<void(TFormSelectCustomer*)> act;
        int result;
        int custId;
    } cases[] = {
        {"ok", [](TFormSelectCustomer* f) {
             f->CustomerName->setText(QStringLiteral("Bet"));
             QTest::keyClick(f->CustomerName, Qt::Key_A);  // the key's release requeries: "Beta"
             // Proves the list was narrowed before OK is pressed; on the unfiltered list OK could
             // take another customer.
             EXPECT_EQ(f->db->recordCount(), 1);
             f->btnOk->click();
         }, 6, 6},
        {"empty list", [](TFormSelectCustomer* f) {
             f->CustomerName->setText(QStringLiteral("zzz"));
             f->Requery();
             f->btnOk->click();
         }, 0, 0},
        {"cancel", [](TFormSelectCustomer* f) { f->btnCancel->click(); }, -1, -1},
        {"escape", [](TFormSelectCustomer* f) { QTest::keyClick(f, Qt::Key_Escape); }, -1, -1},
        {"close box", [](TFormSelectCustomer* f) { f->close(); }, -1, -1},
    };
    for (const Case& c : cases) {
        // Starts at 3, which no case expects, so a call that left the argument alone would be
        // noticed, even on cancel.
        int custId = 3;
        // SelectCustomer blocks until its dialog closes, so the user's action has to be queued
        // before the call and runs inside the dialog's event loop. Capturing by reference holds
        // because c outlives that call.
        QTimer::singleShot(0, [&] {
            StartupTestSupport::WaitUntil([] { return qobject_cast<TFormSelectCustomer*>(QApplication::activeModalWidget()); });
            if (auto* f = qobject_cast<TFormSelectCustomer*>(QApplication::activeModalWidget()))
                c.act(f);
        });
        EXPECT_EQ(SelectCustomer(custId), c.result) << c.name;
        EXPECT_EQ(custId, c.custId) << c.name;
    }
}

// The start values 9 and "before" differ from every expected result, so each block shows that OK
// really overwrote them.
TEST_F(PickLists, GeneralSearchShowsTheColumnsOfTheSqlAndReturnsKeyAndName)
{
    {
        TGeneralSearch search(QStringLiteral("Select Name_e, Item_id, Is_active From Customers Where Item_id In (5, 6) Order By Item_id"),
                              QStringLiteral("Item_id"), QStringLiteral("Name_e"), 9, QStringLiteral("before"));
        search.OpenList();
        ASSERT_TRUE(search.dbgen->active());
        // Columns come in the order of the Select, with the name ahead of the key, so the key must
        // be found by its field name and not by position.
        const TxDBGridColumns& columns = search.GValueList->Columns();
        ASSERT_EQ(columns.Count(), 3);
        EXPECT_EQ(columns[0]->FieldName(), QStringLiteral("Name_e"));
        EXPECT_EQ(columns[1]->FieldName(), QStringLiteral("Item_id"));
        EXPECT_EQ(columns[2]->FieldName(), QStringLiteral("Is_active"));
        EXPECT_EQ(search.dbgen->recNo(), 1);
        // The rows are ordered by Item_id (5, 6), so one step lands on customer 6, "Beta".
        search.dbgen->next();  // the grid's second row
        search.btnOkClick();
        EXPECT_EQ(search.result(), mrOk);
        EXPECT_EQ(search.ChosenID, 6);
        EXPECT_EQ(search.ChosenName, QStringLiteral("Beta"));
    }
    {
        // Null key and name: 0 and "0".
        TGeneralSearch search(QStringLiteral("Select Null As K, Null As N From Customers Where Item_id = 1"),
                              QStringLiteral("K"), QStringLiteral("N"), 9, QStringLiteral("before"));
        search.OpenList();
        search.btnOkClick();
        EXPECT_EQ(search.ChosenID, 0);
        EXPECT_EQ(search.ChosenName, QStringLiteral("0"));
    }
    {
        // A failing query: the error, an empty list, and OK gives 0 and "0".
        TGeneralSearch search(QStringLiteral("Select Nothing From Nowhere"), QStringLiteral("Item_id"),
                              QStringLiteral("Name_e"), 9, QStringLiteral("before"));
        search.OpenList();
        // The count covers the whole test so far, so it also shows that the two searches above
        // reported nothing.
        EXPECT_EQ(messages.texts.size(), 1);
        search.btnOkClick();
        EXPECT_EQ(search.ChosenID, 0);
        EXPECT_EQ(search.ChosenName, QStringLiteral("0"));
    }
    // Through the entry routine: cancelled leaves the values.
    int id = 4;
    QString name = QStringLiteral("kept");
    QTimer::singleShot(0, [] {
        StartupTestSupport::WaitUntil([] { return qobject_cast<TGeneralSearch*>(QApplication::activeModalWidget()); });
        if (auto* s = qobject_cast<TGeneralSearch*>(QApplication::activeModalWidget()))
            s->btnCancel->click();
    });
    EXPECT_FALSE(ShowGeneralSearch(QStringLiteral("Select * From Customers"), QStringLiteral("Item_id"),
                                   QStringLiteral("Name_e"), id, name));
    EXPECT_EQ(id, 4);
    EXPECT_EQ(name, QStringLiteral("kept"));
}

// The customer pickers title their columns in the interface's language, never by the raw
// column names of their query.
TEST_F(PickLists, TheCustomerPickersTitleTheirColumnsInTheInterfacesLanguage)
{
    // Reads the headers from the grid's model, that is, the titles the user sees and not the
    // dataset's field names.
    const auto titles = [](QAbstractItemView* grid) {
        QStringList out;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            out << grid->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    };
    struct Case {
        bool arabic;
        QStringList search;     // the contract's customer search: key, Arabic and English name
        QStringList customer;   // the customer picker of the group vouchers
    } cases[] = {
        {false, {"No.", "Arabic name", "English name"}, {"Customer Name"}},
        {true, {QString::fromUtf8("الرقم"), QString::fromUtf8("الاسم العربي"), QString::fromUtf8("الاسم الإنجليزي")},
         {QString::fromUtf8("اسم العميل")}},
    };
    for (const Case& c : cases) {
        // Set before the two forms are built, so that both are created in the language being
        // checked.
        SetApplicationLanguage(c.arabic);
        TGeneralSearch search(QStringLiteral(" Select [Item_Id] ,[Name_a],[Name_e] From [Customers] "), QStringLiteral("Item_Id"),
                              QStringLiteral("Name_e"), 0, QString());
        search.OpenList();
        ASSERT_TRUE(search.dbgen->active());
        EXPECT_EQ(titles(search.GValueList), c.search) << c.arabic;
        TFormSelectCustomer picker;
        picker.Requery();
        ASSERT_TRUE(picker.db->active());
        EXPECT_EQ(titles(picker.Grid), c.customer) << c.arabic;
    }
    // Puts English back, so the Arabic of the last case does not carry over into what runs next.
    SetApplicationLanguage(false);
}

}  // namespace Pick_Lists_test

namespace Pick_Lists_test {

// The shell's dialogs as a person sees them, in both languages
// (<build>/screenshots/client_*.png).
TEST_F(PickLists, ScreenshotsOfTheShellsDialogs)
{
    ApplyApplicationFont();
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        const QString lang = arabic ? QStringLiteral("_ar.png") : QStringLiteral("_en.png");
        // Shows the widget and lets pending events run, so that it is laid out and painted before
        // the check and the grab. The file name is joined from the parts, for example
        // client_login_en.png.
        auto shoot = [&](QWidget* w, const QString& name) {
            w->show();
            QCoreApplication::processEvents();
            Shown_Window_Checks::ExpectShownFor(w, arabic);
            EXPECT_TRUE(w->grab().save(dir + QStringLiteral("/client_") + name + lang));
            w->hide();
        };
        {
            TFormSelectCustomer picker;
            // The filter follows the language because the Arabic interface searches the Arabic
            // names; "al" would match none of them.
            picker.CustomerName->setText(arabic ? QStringLiteral("ال") : QStringLiteral("al"));
            picker.Requery();
            shoot(&picker, QStringLiteral("select_customer"));
        }
        {
            TGeneralSearch search(QStringLiteral("Select Item_id, Name_a, Name_e From Customers Order By Item_id"),
                                  QStringLiteral("Item_id"), QStringLiteral("Name_e"), 0, QString());
            shoot(&search, QStringLiteral("general_search"));
        }
        {
            TSecLogin login;
            login.XUserName->setText(QStringLiteral("Admin"));
            login.XPassword->setText(QStringLiteral("secret"));
            shoot(&login, QStringLiteral("login"));
        }
        {
            auto* setup = new TSetupConnection;
            shoot(setup, QStringLiteral("setup_connection"));
            // The helper only hides the widget, so this one, made with new, is deleted here.
            delete setup;
        }
    }
    SetApplicationLanguage(false);
}

}  // namespace Pick_Lists_test

namespace Pick_Lists_test {

TEST_F(PickLists, AListThatCannotBeReadClosesThePickerAndAVisibleFormCannotBeMadeModal)
{
    // The link is cut after SetUp has logged in, so the picker's own query is what fails.
    DisconnectServerLink();
    int custId = 5;
    // No action is queued this time: the call has to return by itself, and a picker that stayed
    // open would hang the test. The result is -1, as for a cancel, and not the 0 of an empty list.
    EXPECT_EQ(SelectCustomer(custId), -1);
    EXPECT_EQ(custId, -1);
    ASSERT_EQ(messages.texts.size(), 1);  // the reason, once

    TFormSelectCustomer visible;
    visible.show();
    // RunModal must refuse a form that is already on screen by throwing, not by showing it a
    // second time.
    EXPECT_THROW(visible.RunModal(), EInvalidOperation);
}

}  // namespace Pick_Lists_test
