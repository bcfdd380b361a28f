// The party windows: owners, sponsors, drivers and customers.
#include "FleetPartyTestSupport.h"

#include "Customers_List.h"
#include "Server_Link.h"
#include "Data_Access.h"
#include "Drivers_List.h"
#include "Owners_List.h"
#include "Sponsors_List.h"
#include "T11_Gui.h"
#include "TypingTestSupport.h"
#include "Vehicles_List.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

namespace {

class PartyWindows : public FleetPartyTestSupport::FleetPartyTest {
protected:
    void SetUp() override
    {
        FleetPartyTest::SetUp();
        server->Execute(QStringLiteral("INSERT INTO Sponsors (Item_id, Name_a, Name_e, Phone, Computer_id, CommRecord, Type_id) "
                                       "VALUES (1, 'شركة التبريد', 'Cooling Co.', '011', 'C-1', 'CR-1', 2), "
                                       "(2, 'مؤسسة السائقين', 'Drivers Est.', '012', NULL, NULL, 2)"));
        server->Execute(QStringLiteral("UPDATE Customers SET Sponsor_id = 1"));
        server->Execute(QStringLiteral("UPDATE Drivers SET Sponsor_id = 2, Licensesource_id = 1, License_id = 'L-' || Item_id, "
                                       "License_date = 20200101"));
    }

    // Saves the row; the message shown ("" when it went through).
    QString save(ClientDataSet* db)
    {
        messages.texts.clear();
        act([&] { db->post(); });
        return lastMessage();
    }
};

TEST_F(PartyWindows, EachWindowOpensWithItsRows)
{
    struct Case {
        const char* name;
        std::function<TPartyListForm*()> make;
        int rows;
    } cases[] = {
        {"owners", [] { return new TOwnersList; }, 2},
        {"sponsors", [] { return new TSponsorsList; }, 2},
        {"drivers", [] { return new TDriversList; }, 2},
        {"customers", [] { return new TCustomersList; }, 4},
    };
    for (const Case& c : cases) {
        TPartyListForm* w = show(c.make());
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_EQ(w->db->recordCount(), c.rows) << c.name;
        EXPECT_TRUE(w->xItem_id->isReadOnly()) << c.name;
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
}

TEST_F(PartyWindows, WithoutTheOpenRightTheWindowClosesAtOnceWithoutAMessage)
{
    setRights(QStringLiteral("Owners_List"), false, true, true, true);
    QPointer<TOwnersList> w = new TOwnersList;
    w->show();
    settle();
    settle();
    EXPECT_TRUE(w.isNull() || !w->isVisible());
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
    if (w)
        delete w.data();
}

TEST_F(PartyWindows, AnOwnerNeedsAnIdentityDocumentOfHisOwn)
{
    auto* w = show(new TOwnersList);
    ASSERT_TRUE(act([&] { w->db->append(); }));
    EXPECT_EQ(get(w->db, "Item_id").toInt(), 3);
    EXPECT_TRUE(get(w->db, "Is_active").toBool());
    struct Case {
        const char* nameE;
        QVariant type;
        const char* number;
        const char* message;
    } cases[] = {
        {"", 1, "X", "Incorrect owner name."},
        {"Cold Transport Est.", 1, "X", "Owner english name already exists."},
        {"Omar", QVariant(), "OW-1", "Invalid ID type."},
        {"Omar", 1, " ", "Invalid ID number."},
        {"Omar", 1, "ow-1", "ID type exists and belongs to another owner."},  // letter case does not matter
        {"Omar", 2, "OW-1", ""},  // another type, same number
    };
    for (const Case& c : cases) {
        set(w->db, "Name_a", QVariant());
        set(w->db, "Name_e", QString::fromUtf8(c.nameE));
        set(w->db, "ID_type", c.type);
        set(w->db, "ID_number", QString::fromUtf8(c.number));
        EXPECT_EQ(save(w->db), QString::fromUtf8(c.message)) << c.nameE << c.number;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name_a || '|' || ID_type || '|' || User_id FROM Owners WHERE Item_id = 3")).toString(),
              QStringLiteral("Omar|2|2"));

    // An unchanged pair is not tested again; another type with the same number is.
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 3));
    ASSERT_TRUE(act([&] { w->db->edit(); }));
    set(w->db, "Phone", QStringLiteral("0555"));
    EXPECT_EQ(save(w->db), QString());
    ASSERT_TRUE(act([&] { w->db->edit(); }));
    set(w->db, "ID_type", 1);
    EXPECT_EQ(save(w->db), QStringLiteral("ID type exists and belongs to another owner."));
}

TEST_F(PartyWindows, AnOwnerOfAVehicleCannotBeDeleted)
{
    auto* w = show(new TOwnersList);
    EXPECT_FALSE(act([&] { w->db->remove(); }));
    EXPECT_EQ(lastMessage(), QStringLiteral("Record already used. Can't delete."));
    server->Execute(QStringLiteral("UPDATE Vehicles SET Owner_id = 1 WHERE Owner_id = 2"));
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 2));
    EXPECT_TRUE(act([&] { w->db->remove(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Owners")).toInt(), 1);
}

TEST_F(PartyWindows, ASponsorsPhoneIsRequiredAndItsNumbersAreItsOwn)
{
    auto* w = show(new TSponsorsList);
    ASSERT_TRUE(act([&] { w->db->append(); }));
    EXPECT_EQ(get(w->db, "Type_id").toInt(), 1);
    struct Case {
        const char* phone;
        QVariant computer, record;
        const char* message;
    } cases[] = {
        {"", QVariant(), QVariant(), "Incorrect phone number."},
        {"013", "C-1", QVariant(), "Duplicated computer ID."},
        {"013", "C-2", "cr-1", "Commercial record already used to another sponsor."},
        {"013", QVariant(), QVariant(), ""},  // empty numbers may repeat
    };
    set(w->db, "Name_e", QStringLiteral("Reefer Partners"));
    for (const Case& c : cases) {
        set(w->db, "Phone", QString::fromUtf8(c.phone));
        set(w->db, "Computer_id", c.computer);
        set(w->db, "CommRecord", c.record);
        EXPECT_EQ(save(w->db), QString::fromUtf8(c.message)) << c.phone;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sponsors WHERE Computer_id IS NULL")).toInt(), 2);
}

TEST_F(PartyWindows, ASponsorOfCustomersStaysOneOfDriversOnlyMayGo)
{
    auto* w = show(new TSponsorsList);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 1));
    EXPECT_FALSE(act([&] { w->db->remove(); }));
    EXPECT_EQ(lastMessage(), QStringLiteral("Record already used. Can't delete."));
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 2));
    EXPECT_TRUE(act([&] { w->db->remove(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sponsors")).toInt(), 1);
}

TEST_F(PartyWindows, ThePickedRecordDateShowsItsHijriDayAtOnceAndOnEveryRow)
{
    auto* w = show(new TSponsorsList);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 1));
    EXPECT_EQ(w->lblConcurrent->text(), QString());
    pickedDate = 20240311;  // 2 Ramadan 1445 in the library's tabular calendar
    w->btnConcurrentDate->click();
    EXPECT_EQ(w->db->state(), DataSetState::Edit);
    EXPECT_EQ(w->lblConcurrent->text(), QStringLiteral("02-09-1445"));
    EXPECT_EQ(save(w->db), QString());
    w->db->next();
    EXPECT_EQ(w->lblConcurrent->text(), QString());
    w->db->prior();
    EXPECT_EQ(w->lblConcurrent->text(), QStringLiteral("02-09-1445"));
    // Delete clears the date: 0 counts as none.
    QTest::keyClick(w->xCommRecord_date, Qt::Key_Delete);
    EXPECT_EQ(get(w->db, "CommRecord_date").toInt(), 0);
    EXPECT_EQ(w->xCommRecord_date->text(), QString());
    EXPECT_EQ(w->lblConcurrent->text(), QString());
}

TEST_F(PartyWindows, ADriversLicenceRules)
{
    auto* w = show(new TDriversList);
    ASSERT_TRUE(act([&] { w->db->append(); }));
    const int tomorrow = 20240308;
    struct Case {
        const char* what;
        std::function<void(ClientDataSet*)> change;
        const char* message;
    } cases[] = {
        {"no licence number, no ID number", [](ClientDataSet*) {}, "Invalid license number."},
        {"no licence source", [](ClientDataSet* d) { set(d, "ID_number", "DR-9"); }, "Invalid license source."},
        {"no licence dates", [](ClientDataSet* d) { set(d, "Licensesource_id", 1); }, "Invalid license date or license expire date."},
        {"licence tomorrow", [=](ClientDataSet* d) { set(d, "License_date", tomorrow); }, "Invalid license date."},
        {"expiry before licence", [](ClientDataSet* d) { set(d, "License_date", 20240101); set(d, "License_Exp_Date", 20231231); },
         "Invalid license expire date."},
        {"born tomorrow", [=](ClientDataSet* d) { set(d, "License_Exp_Date", QVariant()); set(d, "Birth_Date", tomorrow); },
         "Invalid birth date."},
        {"ID expiry before issue", [](ClientDataSet* d) { set(d, "Birth_Date", Today); set(d, "ID_date", 20240101); set(d, "ID_Exp_Date", 20231201); },
         "InValid ID expire date."},
        {"another driver's document", [](ClientDataSet* d) { set(d, "ID_Exp_Date", QVariant()); set(d, "ID_type", 1); set(d, "ID_number", "DR-1"); },
         "ID type exists and belongs to another driver."},
        {"all well", [](ClientDataSet* d) { set(d, "ID_number", "DR-9"); set(d, "License_id", QVariant()); }, ""},
    };
    set(w->db, "Name_e", QStringLiteral("Fahad"));
    for (const Case& c : cases) {
        c.change(w->db);
        EXPECT_EQ(save(w->db), QString::fromUtf8(c.message)) << c.what;
    }
    // The ID number became the licence number; no sponsor is needed.
    EXPECT_EQ(scalar(QStringLiteral("SELECT License_id || '|' || ifnull(Sponsor_id, '-') FROM Drivers WHERE Item_id = 3")).toString(),
              QStringLiteral("DR-9|-"));
}

// No box takes another's value unasked: passing through the ID number leaves an empty licence number
// empty and the row unedited, and a save refused by a later check leaves it empty too; only a save that
// passes every check gives the licence the ID number.
TEST_F(PartyWindows, AnEmptyLicenceNumberTakesTheIdNumberOnlyOnASave)
{
    server->Execute(QStringLiteral("UPDATE Drivers SET License_id = NULL, Licensesource_id = NULL WHERE Item_id = 1"));
    auto* w = show(new TDriversList);
    ASSERT_EQ(get(w->db, "Item_id").toInt(), 1);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w->xID_number, &out);
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    EXPECT_TRUE(get(w->db, "License_id").isNull());

    ASSERT_TRUE(act([&] { w->db->edit(); }));
    set(w->db, "Address", QStringLiteral("Olaya St."));
    EXPECT_EQ(save(w->db), QStringLiteral("Invalid license source."));
    EXPECT_TRUE(get(w->db, "License_id").isNull()) << qPrintable(get(w->db, "License_id").toString());

    set(w->db, "Licensesource_id", 1);
    EXPECT_EQ(save(w->db), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT License_id FROM Drivers WHERE Item_id = 1")).toString(), QStringLiteral("DR-1"));
}

// Empty is no document: any number of drivers and customers may have no identity document; a filled pair
// stays unique, refused by the window's message before the database's index.
TEST_F(PartyWindows, OnlyFilledIdentityDocumentsAreUnique)
{
    auto* d = show(new TDriversList);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(act([&] { d->db->append(); }));
        set(d->db, "Name_e", QStringLiteral("Nameless %1").arg(i));
        set(d->db, "License_id", QStringLiteral("LX-%1").arg(i));
        set(d->db, "Licensesource_id", 1);
        set(d->db, "License_date", 20230101);
        set(d->db, "ID_number", QStringLiteral(" "));  // blank counts as none
        EXPECT_EQ(save(d->db), QString()) << i;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Drivers WHERE ID_type IS NULL AND ID_number IS NULL")).toInt(), 2);

    auto* c = show(new TCustomersList);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(act([&] { c->db->append(); }));
        set(c->db, "Name_e", QStringLiteral("No Papers %1").arg(i));
        set(c->db, "Sponsor_id", 1);
        // One with a type but no number, one with neither.
        if (i == 0)
            set(c->db, "ID_type", 1);
        EXPECT_EQ(save(c->db), QString()) << i;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Customers WHERE ID_number IS NULL")).toInt(), 2);
    // A filled pair that another customer has is still refused, by the window's own message.
    const QVariant taken = scalar(QStringLiteral("SELECT ID_number FROM Customers WHERE ID_type = 1 AND ID_number IS NOT NULL LIMIT 1"));
    ASSERT_TRUE(taken.isValid() && !taken.isNull());
    ASSERT_TRUE(act([&] { c->db->append(); }));
    set(c->db, "Name_e", QStringLiteral("Double"));
    set(c->db, "Sponsor_id", 1);
    set(c->db, "ID_type", 1);
    set(c->db, "ID_number", taken);
    EXPECT_EQ(save(c->db), QStringLiteral("ID type exists and belongs to another customer."));
    c->db->cancel();
    // And the database refuses it too, whoever writes it.
    EXPECT_ANY_THROW(server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_e, ID_type, ID_number) VALUES (99, 'x', 1, ?)"),
                                     {taken}));
    EXPECT_NO_THROW(server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_e, ID_type, ID_number) VALUES (98, 'y', 1, NULL)")));
}

TEST_F(PartyWindows, DriverDatesShowTheOtherCalendarBesideThem)
{
    auto* w = show(new TDriversList);
    pickedDate = 20240311;
    w->xBirth_Date->DoButtonClick();
    EXPECT_EQ(calendarStart, 0);  // today's date in the calendar
    EXPECT_EQ(w->Concurrent.value(QStringLiteral("Birth_Date"))->text(), QStringLiteral("02-09-1445"));
    w->db->cancel();
    EXPECT_EQ(w->Concurrent.value(QStringLiteral("Birth_Date"))->text(), QString());
}

// Every date box of the party windows is typed as a clerk types (and still picked from the calendar).
TEST_F(PartyWindows, TheDatesAreTyped)
{
    const struct {
        const char* window;
        std::function<TMasterListForm*()> open;
        int boxes;
    } windows[] = {
        {"customers", [this] { return show(new TCustomersList); }, 3},
        {"drivers", [this] { return show(new TDriversList); }, 5},
        {"owners", [this] { return show(new TOwnersList); }, 1},
        {"sponsors", [this] { return show(new TSponsorsList); }, 1},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        TMasterListForm* window = w.open();
        int boxes = 0;
        for (TMasterDateEdit* box : window->findChildren<TMasterDateEdit*>()) {
            if (!box->isVisible() || !box->isEnabled())
                continue;
            ++boxes;
            SCOPED_TRACE(box->field()->fieldName().toStdString());
            TypingTestSupport::CheckDateBox(
                box, [box] { box->UpdateRecord(); }, [box] { return int(box->field()->asInteger()); });
        }
        EXPECT_EQ(boxes, w.boxes);
        window->findChild<ClientDataSet*>()->cancel();
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
}

// Two workstations on one customer: the second save is refused (the record changed since it was read),
// the clerk is told so in the interface language and keeps what he typed; reloading shows the first save.
TEST_F(PartyWindows, TwoWorkstationsOnOneCustomerTheSecondSaveIsRefusedAndKeepsItsTyping)
{
    ServerTestSupport::ReloadAnswerPresenter answers;
    server->container.Presenter().SetDesktopPresenter(&answers);
    auto other = workstation();
    TCustomersList* a = show(new TCustomersList);
    TCustomersList* b = nullptr;
    {
        ClientTestSupport::AsWorkstation as(*other, *counting);
        b = show(new TCustomersList);
    }
    const auto typePhone = [](ClientDataSet* db, const QString& phone) {
        act([&] {
            if (db->state() == DataSetState::Browse)
                db->edit();
        });
        set(db, "Phone", phone);
    };
    ASSERT_TRUE(a->db->locate(QStringLiteral("Item_id"), 1));
    ASSERT_TRUE(b->db->locate(QStringLiteral("Item_id"), 1));
    {
        ClientTestSupport::AsWorkstation as(*other, *counting);
        typePhone(b->db, QStringLiteral("0501111111"));
        ASSERT_TRUE(act([&] { b->db->post(); }));
        ASSERT_TRUE(answers.texts.isEmpty()) << answers.texts.join(u'|').toStdString();
    }
    const auto phone = [&] { return scalar(QStringLiteral("SELECT Phone FROM Customers WHERE Item_id = 1")).toString(); };
    EXPECT_EQ(phone(), QStringLiteral("0501111111"));

    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        SetApplicationBiDiMode(arabic ? bdRightToLeft : bdLeftToRight);
        answers.texts.clear();
        typePhone(a->db, QStringLiteral("0502222222"));
        act([&] { a->db->post(); });
        ASSERT_EQ(answers.texts, QStringList{RecordChangedElsewhereText()});
        EXPECT_EQ(answers.texts[0].contains(QStringLiteral("Record not found")), false) << "in the interface's words";
        EXPECT_EQ(phone(), QStringLiteral("0501111111"));
        // The typing stays, in edit state, for Save again or Cancel.
        EXPECT_EQ(a->db->state(), DataSetState::Edit);
        EXPECT_EQ(a->db->fieldByName(QStringLiteral("Phone"))->asString(), QStringLiteral("0502222222"));
        EXPECT_EQ(a->xPhone->text(), QStringLiteral("0502222222"));
        a->db->cancel();
    }
    SetApplicationBiDiMode(bdLeftToRight);

    // Answered with Yes, the record is read again: the other workstation's phone shows.
    answers.reload = true;
    answers.texts.clear();
    typePhone(a->db, QStringLiteral("0503333333"));
    act([&] { a->db->post(); });
    EXPECT_EQ(answers.texts, QStringList{RecordChangedElsewhereText()});
    EXPECT_EQ(a->db->state(), DataSetState::Browse);
    EXPECT_EQ(a->db->fieldByName(QStringLiteral("Item_id"))->asInteger(), 1);
    EXPECT_EQ(a->db->fieldByName(QStringLiteral("Phone"))->asString(), QStringLiteral("0501111111"));
    // And now the clerk's change goes through.
    answers.texts.clear();
    typePhone(a->db, QStringLiteral("0503333333"));
    act([&] { a->db->post(); });
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(u'|').toStdString();
    EXPECT_EQ(phone(), QStringLiteral("0503333333"));
    server->container.Presenter().SetDesktopPresenter(&messages);
}

TEST_F(PartyWindows, ACustomerNeedsASponsorAndPastDates)
{
    auto* w = show(new TCustomersList);
    ASSERT_TRUE(act([&] { w->db->append(); }));
    EXPECT_EQ(get(w->db, "Item_id").toInt(), 5);
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Debits"))->asCurrency(), Currency());
    const int tomorrow = 20240308;
    struct Case {
        const char* what;
        std::function<void(ClientDataSet*)> change;
        const char* message;
    } cases[] = {
        {"no name", [](ClientDataSet*) {}, "Incorrect customer name."},
        {"name taken", [](ClientDataSet* d) { set(d, "Name_e", "Sea Restaurants"); }, "Customer english name already exists."},
        // The blank Arabic name took the English one before the names were compared.
        {"no sponsor", [](ClientDataSet* d) { set(d, "Name_a", QVariant()); set(d, "Name_e", "Ice Cream House"); },
         "Invalid sponsor name."},
        {"licence tomorrow", [=](ClientDataSet* d) { set(d, "Sponsor_id", 1); set(d, "License_date", tomorrow); }, "Invalid license date."},
        {"born tomorrow", [=](ClientDataSet* d) { set(d, "License_date", Today); set(d, "Birth_Date", tomorrow); }, "Invalid birth date."},
        {"another's document", [](ClientDataSet* d) { set(d, "Birth_Date", 19900101); set(d, "ID_type", 1); set(d, "ID_number", "CU-2"); },
         "ID type exists and belongs to another customer."},
        {"negative limit", [](ClientDataSet* d) { set(d, "ID_number", "CU-5"); set(d, "Debits_max", -100); }, ""},
    };
    for (const Case& c : cases) {
        c.change(w->db);
        EXPECT_EQ(save(w->db), QString::fromUtf8(c.message)) << c.what;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name_a || '|' || Debits_max || '|' || Is_active FROM Customers WHERE Item_id = 5")).toString(),
              QStringLiteral("Ice Cream House|0.0|1"));
}

TEST_F(PartyWindows, ACustomerWithVouchersOrContractsStays)
{
    server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, Sponsor_id, Is_active) VALUES (5, 'جديد', 'New', 1, 1)"));
    auto* w = show(new TCustomersList);
    // 1: vouchers; 4: contracts, no voucher; 5: neither.
    for (int id : {1, 4}) {
        ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), id));
        EXPECT_FALSE(act([&] { w->db->remove(); })) << id;
        EXPECT_EQ(lastMessage(), QStringLiteral("Record already used. Can't delete.")) << id;
    }
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 5));
    EXPECT_TRUE(act([&] { w->db->remove(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Customers")).toInt(), 4);
}

TEST_F(PartyWindows, ACustomersAccountShowsTheLedgersFigures)
{
    ASSERT_TRUE(Administrator().UpdateCustLedger(Currency::fromUnits(2), 20240305, Currency::fromUnits(1200), Currency()));
    ASSERT_TRUE(Administrator().UpdateCustLedger(Currency::fromUnits(2), 20240306, Currency(), Currency::fromUnits(450)));
    auto* w = show(new TCustomersList);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 2));
    // The demo's documents owe 4,450; the test posted 750 more.
    EXPECT_EQ(w->xDebits->text(), QStringLiteral("5,200.00"));
    EXPECT_EQ(w->xCredits->text(), QStringLiteral("0.00"));
    EXPECT_TRUE(w->xDebits->isReadOnly());
    // Typing into them changes nothing.
    QTest::keyClicks(w->xDebits, QStringLiteral("9"));
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
}

TEST_F(PartyWindows, FindLocatesByTheStartOfTheArabicName)
{
    auto* w = show(new TCustomersList);
    findAnswer = QStringLiteral("مطاعم");
    press(w->G, Qt::Key_F3);
    EXPECT_EQ(get(w->db, "Item_id").toInt(), 2);
    findAnswer = QStringLiteral("Sea");  // the English name is not searched
    press(w->G, Qt::Key_F3);
    EXPECT_EQ(lastMessage(), QStringLiteral("The specified name doesn't exist."));
    EXPECT_EQ(get(w->db, "Item_id").toInt(), 2);
}

// A sponsor added through the "..." beside the sponsor list of a customer or
// a driver can be chosen at once: the list is filled again when the sponsors
// window closes, or when the user comes back to the window with it still open.
TEST_F(PartyWindows, ASponsorAddedThroughTheQuickAddCanBeChosenAtOnce)
{
    RegisterSponsorsList();
    struct Case {
        const char* what;
        std::function<TPartyListForm*()> make;
        bool closeSponsors;
    } cases[] = {
        {"customer, sponsors closed", [] { return new TCustomersList; }, true},
        {"driver, sponsors closed", [] { return new TDriversList; }, true},
        {"customer, back while open", [] { return new TCustomersList; }, false},
        {"driver, back while open", [] { return new TDriversList; }, false},
    };
    int added = 2;
    for (const Case& c : cases) {
        TPartyListForm* w = show(c.make());
        auto* list = w->findChild<Tx11dbFixedDropList*>(QStringLiteral("xSponsor"));
        ASSERT_TRUE(list) << c.what;
        const int before = list->count();
        const QString name = QStringLiteral("Quick Sponsor %1").arg(++added);
        ASSERT_EQ(list->findText(name, Qt::MatchEndsWith), -1) << c.what;
        const QVariant shownBefore = get(w->db, "Sponsor_id");

        QTest::mouseClick(w->findChild<QAbstractButton*>(QStringLiteral("btnSponsorsList")), Qt::LeftButton);
        settle();
        auto* sponsors = qobject_cast<TSponsorsList*>(FindFormByName(QStringLiteral("SponsorsList")));
        ASSERT_TRUE(sponsors) << c.what;
        ASSERT_TRUE(act([&] { sponsors->db->append(); }));
        set(sponsors->db, "Name_e", name);
        set(sponsors->db, "Name_a", name);
        set(sponsors->db, "Phone", QStringLiteral("019"));
        ASSERT_EQ(save(sponsors->db), QString()) << c.what;
        if (c.closeSponsors) {
            sponsors->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            settle();
            EXPECT_FALSE(FindFormByName(QStringLiteral("SponsorsList"))) << c.what;
        } else {
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(w, &activate);
        }
        EXPECT_EQ(list->count(), before + 1) << c.what;
        EXPECT_NE(list->findText(name, Qt::MatchEndsWith), -1) << c.what;  // shown as "<number>: <name>"
        // The row shown keeps its sponsor.
        EXPECT_EQ(get(w->db, "Sponsor_id"), shownBefore) << c.what;
        closeAll();
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
}

TEST_F(PartyWindows, TheCommandsOpenOneWindowEach)
{
    RegisterOwnersList();
    RegisterSponsorsList();
    RegisterDriversList();
    RegisterCustomersList();
    for (const char* cmd : {"OwnersList", "SponsorsList", "DriversList", "CustomersList"}) {
        RunProcedure(QString::fromLatin1(cmd));
        RunProcedure(QString::fromLatin1(cmd));
        settle();
        int n = 0;
        for (QWidget* t : QApplication::topLevelWidgets())
            n += t->objectName() == QString::fromLatin1(cmd) && t->isVisible();
        EXPECT_EQ(n, 1) << cmd;
    }
    // The rights editors list each screen once.
    for (const char* key : {"Owners_List", "Sponsors_List", "Drivers_List", "Customers_List", "Vehicles_List"}) {
        int n = 0;
        for (const TScreen_List& s : ScreenList())
            n += s.Key == QString::fromLatin1(key);
        EXPECT_EQ(n, 1) << key;
    }
}

// A sponsor's number typed into its box (key events into the window, then Tab) that no sponsor has is
// refused when the box is left, with the box keeping the focus, and again when the record is saved:
// nothing of it is stored. A customer needs a sponsor, so a number that names none is refused as no
// sponsor is ("Invalid sponsor name."); a driver may have none (an emptied box is saved), but not one
// that does not exist.
TEST_F(PartyWindows, ASponsorNumberThatNamesNoSponsorIsRefusedWhenLeftAndWhenSaved)
{
    const struct {
        const char* window;
        std::function<TPersonListForm*()> open;
        const char* table;
        const char* refusal;
        bool emptyRefused;
    } windows[] = {
        {"customers", [this] { return show(new TCustomersList); }, "Customers", "Invalid sponsor name.", true},
        {"drivers", [this] { return show(new TDriversList); }, "Drivers",
         "No sponsor has the number 99. Type a sponsor's number, or pick the sponsor's name from the list.", false},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.window);
        TPersonListForm* w = c.open();
        const QString stored = QStringLiteral("SELECT group_concat(Item_id || ':' || ifnull(Sponsor_id, '-'), ' ') FROM ")
                               + QString::fromLatin1(c.table);
        const QString before = scalar(stored).toString();
        QApplication::setActiveWindow(w);
        w->xSponsor_id->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w->xSponsor_id, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->xSponsor_id, QStringLiteral("99"));
        messages.texts.clear();
        press(w, Qt::Key_Tab);
        settle();
        EXPECT_EQ(lastMessage(), QString::fromUtf8(c.refusal)) << "leaving the box";
        EXPECT_EQ(QApplication::focusWidget(), w->xSponsor_id) << "the box did not keep the focus";
        EXPECT_EQ(save(w->db), QString::fromUtf8(c.refusal)) << "saving";
        EXPECT_EQ(scalar(stored).toString(), before);

        // A sponsor that exists is taken; an emptied box is the window's to judge.
        QTest::keyClick(w->xSponsor_id, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->xSponsor_id, QStringLiteral("2"));
        messages.texts.clear();
        press(w, Qt::Key_Tab);
        settle();
        EXPECT_EQ(takeMessages(), QString());
        EXPECT_EQ(save(w->db), QString());
        w->xSponsor_id->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w->xSponsor_id, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w->xSponsor_id, Qt::Key_Delete);
        press(w, Qt::Key_Tab);
        settle();
        EXPECT_EQ(save(w->db), c.emptyRefused ? QString::fromUtf8(c.refusal) : QString()) << "an emptied box";
        if (w->db->state() != DataSetState::Browse)
            w->db->cancel();
    }
}

// A toolbar button clicked while a box still holds what it refused, as the clerk's mouse does it in the
// program: the window an MDI child, the button pressed, the event loop running while it is held, then
// released. The press gives the focus to the child window (the buttons take none), so the box is left
// before the button acts. Save says the refusal once (its own) and stores nothing; Cancel drops the
// entry without a word. The same for every code box and for a date the box could not read.
TEST_F(PartyWindows, ASaveOrCancelClickedAfterARefusedEntryIsAnsweredOnce)
{
    const struct {
        const char* what;
        std::function<TMasterListForm*()> make;
        std::function<QWidget*(TMasterListForm*)> box;
        std::function<TMasterListForm::TToolbar(TMasterListForm*)> toolbar;
        const char* typed;
        const char* stored;   // the column, read from the window's first row
        const char* refusal;  // "": the text of the date boxes, not asked here
    } cases[] = {
        {"customer's sponsor", [] { return new TCustomersList; },
         [](TMasterListForm* w) -> QWidget* { return static_cast<TCustomersList*>(w)->xSponsor_id; },
         [](TMasterListForm* w) { return static_cast<TCustomersList*>(w)->Toolbar; }, "99",
         "SELECT ifnull(Sponsor_id, '-') FROM Customers WHERE Item_id = %1", "Invalid sponsor name."},
        {"driver's sponsor", [] { return new TDriversList; },
         [](TMasterListForm* w) -> QWidget* { return static_cast<TDriversList*>(w)->xSponsor_id; },
         [](TMasterListForm* w) { return static_cast<TDriversList*>(w)->Toolbar; }, "99",
         "SELECT ifnull(Sponsor_id, '-') FROM Drivers WHERE Item_id = %1",
         "No sponsor has the number 99. Type a sponsor's number, or pick the sponsor's name from the list."},
        {"vehicle's owner", [] { return new TVehiclesList(-1); },
         [](TMasterListForm* w) -> QWidget* { return static_cast<TVehiclesList*>(w)->xOwner_id; },
         [](TMasterListForm* w) { return static_cast<TVehiclesList*>(w)->Toolbar; }, "99",
         "SELECT ifnull(Owner_id, '-') FROM Vehicles WHERE Item_id = %1",
         "No owner has the number 99. Type an owner's number, or pick the owner's name from the list."},
        {"customer's licence date", [] { return new TCustomersList; },
         [](TMasterListForm* w) -> QWidget* { return static_cast<TCustomersList*>(w)->xLicense_date; },
         [](TMasterListForm* w) { return static_cast<TCustomersList*>(w)->Toolbar; }, "45-13-2020",
         "SELECT ifnull(License_date, '-') FROM Customers WHERE Item_id = %1", ""},
    };
    // The vehicles' boxes, so that a vehicle's save comes to its owner.
    server->Execute(QStringLiteral("INSERT INTO BoxesTypes (Item_id, Name_a, Name_e) VALUES (1, 'صناديق الخليج', 'Gulf Boxes')"));
    server->Execute(QStringLiteral("INSERT INTO Boxes (BoxType_Id, Item_id, Name_a, Name_e, Length, Width, Height) VALUES "
                                   "(1, 1, 'صندوق 6 م', 'Box 6m', 600, 240, 250)"));
    server->Execute(QStringLiteral("UPDATE Vehicles SET BoxType_Id = 1, Box_Id = 1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* area = new QMdiArea;
        windows << area;
        TMasterListForm* w = c.make();
        QMdiSubWindow* sub = area->addSubWindow(w);
        area->resize(2200, 1200);
        area->show();
        sub->show();
        sub->resize(sub->sizeHint().expandedTo(QSize(1200, 700)));
        settle();
        area->setActiveSubWindow(sub);
        QApplication::setActiveWindow(area);
        settle();
        const TMasterListForm::TToolbar bar = c.toolbar(w);
        ClientDataSet* db = bar.btnSave->dataSource()->dataSet();
        const QString stored = QString::fromLatin1(c.stored).arg(get(db, "Item_id").toInt());
        const QString before = scalar(stored).toString();
        QWidget* box = c.box(w);
        ASSERT_TRUE(box->isVisible());

        box->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        messages.texts.clear();
        press(w, Qt::Key_Tab);
        settle();
        EXPECT_EQ(messages.texts.size(), 1) << "leaving the box: " << qPrintable(takeMessages());
        if (*c.refusal) {
            EXPECT_EQ(lastMessage(), QString::fromUtf8(c.refusal));
        }
        EXPECT_EQ(QApplication::focusWidget(), box) << "the box did not keep the focus";

        const auto click = [&](QAbstractButton* b) {
            QWindow* window = b->window()->windowHandle();
            const QPoint at = b->mapTo(b->window(), b->rect().center());
            messages.texts.clear();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
            settle();
            settle();
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
            settle();
            settle();
        };
        click(bar.btnSave);
        EXPECT_EQ(messages.texts.size(), 1) << "Save: " << qPrintable(takeMessages());
        if (*c.refusal) {
            EXPECT_EQ(lastMessage(), QString::fromUtf8(c.refusal));
        }
        EXPECT_EQ(scalar(stored).toString(), before);
        EXPECT_NE(db->state(), DataSetState::Browse) << "the refused entry was taken";
        EXPECT_EQ(qobject_cast<QLineEdit*>(box)->text(), QString::fromLatin1(c.typed)) << "the box lost what was typed";

        // The save's message gives the focus back to the box (the test's messages do not).
        box->setFocus(Qt::OtherFocusReason);
        settle();
        click(bar.btnCancel);
        EXPECT_EQ(takeMessages(), QString()) << "Cancel";
        EXPECT_EQ(db->state(), DataSetState::Browse) << "Cancel did not cancel";
        EXPECT_EQ(scalar(stored).toString(), before);
        if (db->state() != DataSetState::Browse)
            db->cancel();
    }
}

// Every key typed into a multi-line box of a party window is kept, the first one included: the record in
// browse state goes into edit state before the key changes the box (taking the edit state re-reads the
// record into the boxes).
TEST_F(PartyWindows, EveryKeyTypedIntoAMultiLineBoxIsKept)
{
    const struct {
        const char* window;
        std::function<TPersonListForm*()> open;
        const char* table;
    } windows[] = {
        {"customers", [this] { return show(new TCustomersList); }, "Customers"},
        {"drivers", [this] { return show(new TDriversList); }, "Drivers"},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.window);
        TPersonListForm* w = c.open();
        const int id = get(w->db, "Item_id").toInt();
        for (TMasterMemo* box : {w->xAddress, w->xRemarks}) {
            SCOPED_TRACE(box->objectName().toStdString());
            ASSERT_EQ(w->db->state(), DataSetState::Browse);
            QApplication::setActiveWindow(w);
            box->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
            const QString before = box->toPlainText();
            QTest::keyClicks(box, QStringLiteral("KILLTEST"));
            EXPECT_EQ(save(w->db), QString());
            const QString column = box->objectName().mid(1);
            EXPECT_EQ(scalar(QStringLiteral("SELECT ifnull(%1, '') FROM %2 WHERE Item_id = %3")
                                 .arg(column, QString::fromLatin1(c.table))
                                 .arg(id))
                          .toString(),
                      before + QStringLiteral("KILLTEST"));
        }
    }
}

} // namespace
