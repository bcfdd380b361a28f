// The contracts list over the demo fleet's nine contracts: filters (every
// typed text quoted), totals, the buttons a row enables, deletion and the
// printed list.
#include "ContractTestSupport.h"

#include "ClientDataSet.h"
#include "WireText.h"
#include "Server_Classes.h"
#include "Document_Batches.h"
#include "Atomic_Batch.h"
#include "Save_Runner.h"
#include "Client_Main_Form.h"
#include "Common_Types_Reports.h"
#include "Common_Types_Rights.h"
#include "Fleet_Entries.h"
#include "Synch_Form.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Labels.h"
#include "T11_Form_Calendar.h"
#include "T11_dbControls.h"
#include "T60_dbGrid.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace Contracts_List_test {

class ContractsList : public ContractTestSupport::ContractTest {
protected:
    TContractsList* OpenList(const QString& plate = QString())
    {
        auto* w = new TContractsList(plate);
        windows << w;
        w->show();
        return w;
    }
    static QList<int> Ids(TContractsList* w)
    {
        QList<int> ids;
        ClientDataSet* db = w->db;
        if (!db->active())
            return ids;
        for (db->first(); !db->eof(); db->next())
            ids << db->fieldByName(QStringLiteral("Contract_id"))->asInteger();
        db->first();
        return ids;
    }
    // Types the text key by key (each key with its character, Arabic letters too).
    static void Type(Tx11Edit* e, const QString& text)
    {
        e->setFocus();
        e->clear();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(e, &press);
        }
    }
};

TEST_F(ContractsList, TheFiltersNarrowTheListAndTypedTextStaysInsideItsQuotes)
{
    TContractsList* w = OpenList();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Contracts List"));
    EXPECT_EQ(Ids(w), (QList<int>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
    EXPECT_EQ(w->ContractType->currentText(), QStringLiteral("All Contracts"));

    struct Case {
        const char* what;
        std::function<void()> set;
        QList<int> ids;
    };
    const Case cases[] = {
        {"number prefix", [&] { Type(w->ContractID, "100"); }, {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}},
        {"whole number", [&] { Type(w->ContractID, "1004"); }, {1004}},
        {"tours", [&] { w->ContractType->setCurrentIndex(1); }, {1003, 1007}},
        {"rents", [&] { w->ContractType->setCurrentIndex(0); }, {1001, 1002, 1004, 1005, 1006, 1008, 1009}},
        {"a quote in the name", [&] { Type(w->CustomerName, "o'neil"); }, {1003, 1006}},
        {"star for anything between", [&] { Type(w->CustomerName, "fr*co"); }, {1001, 1005}},
        {"plate", [&] { Type(w->VehiclePlateID, QStringLiteral("ب ر د 3403")); }, {1003}},
        {"a plate that tries to close its quote", [&] { Type(w->VehiclePlateID, "x' Or '1'='1"); }, {}},
        // Contract 1009's vehicle is in a branch the user may not see: its dues
        // are the server's all the same, not what a board happened to compute.
        {"without dues", [&] { w->cbPaid->setCurrentIndex(2); }, {1002}},
        {"with dues", [&] { w->cbPaid->setCurrentIndex(1); }, {1001, 1003, 1004, 1005, 1006, 1007, 1008, 1009}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->btnClearAll->Click();
        shown.texts.clear();
        c.set();
        EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
        EXPECT_EQ(Ids(w), c.ids);
    }
    w->btnClearAll->Click();
    Type(w->VehiclePlateID, "x' Or '1'='1");
    EXPECT_TRUE(w->RequerySQL().contains(QStringLiteral("V.Plate_id ='x'' Or ''1''=''1'")));
    Type(w->CustomerName, "a'b");
    EXPECT_TRUE(w->RequerySQL().contains(QStringLiteral("C.Name_e Like '%a''b%'")));

    // A date from the calendar; Delete clears it.
    w->btnClearAll->Click();
    const TxDatePickHandler previous = SetSelectDateHandler([](int& d, bool) {
        d = 20240306;
        return true;
    });
    w->btnContrcatDate->click();
    SetSelectDateHandler(previous);
    EXPECT_EQ(w->ContractDate->text(), QStringLiteral("06-03-2024"));
    EXPECT_EQ(Ids(w), (QList<int>{1003, 1009}));
    QTest::keyClick(w->ContractDate, Qt::Key_Delete);
    EXPECT_EQ(w->PickedDate, 0);
    EXPECT_EQ(Ids(w).size(), 9);
}

TEST_F(ContractsList, OpenedForAPlateTheFilterStaysAndTotalsAndButtonsFollowTheRows)
{
    const QString plate = board->FindVehicle(10)->StaticInfoRec.Plate_id;
    TFleetEntryArgs args;
    args.Plate = plate;
    RunFleetEntry(QStringLiteral("OpenContractsList"), args);
    TContractsList* w = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TContractsList*>(t); l && l->isVisible())
            w = l;
    ASSERT_NE(w, nullptr);
    windows << w;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Contracts List - (") + plate + QStringLiteral(")"));
    EXPECT_TRUE(w->VehiclePlateID->isReadOnly());
    EXPECT_EQ(Ids(w), QList<int>{1002});
    w->btnClearAll->Click();
    EXPECT_EQ(Ids(w), QList<int>{1002});
    // Contract 1002 is paid in full: nothing to pay or adjust.
    EXPECT_FALSE(w->btnPay->isEnabled());
    EXPECT_FALSE(w->btnAdjust->isEnabled());
    EXPECT_EQ(w->SumCost->text(), QStringLiteral("10,550.00"));
    EXPECT_EQ(w->SumDues->text(), QString());

    TContractsList* all = OpenList();
    EXPECT_EQ(all->SumCredits->text(), QStringLiteral("17,300.00"));
    ASSERT_TRUE(all->db->locate(QStringLiteral("Contract_id"), 1003));
    EXPECT_TRUE(all->btnPay->isEnabled());
    // The payment of a contract with dues is a collect voucher for it.
    QStringList opened;
    for (const char* name : {"OpenVoucherCollect", "OpenVoucherOutlay", "OpenVoucherAdjust", "PrintRep401", "PrintRep402"})
        RegisterFleetEntry(QString::fromLatin1(name), [&opened, name](const TFleetEntryArgs& a) {
            opened << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(a.ContractId).arg(a.VoucherId);
        });
    all->btnPay->Click();
    all->btnAdjust->Click();
    all->btnPrint->Click();
    EXPECT_EQ(opened, (QStringList{"OpenVoucherCollect 1003 -1", "OpenVoucherAdjust 1003 -1", "PrintRep402 1003 -1"}));
    EXPECT_EQ(all->db->fieldByName(QStringLiteral("Contract_id"))->asInteger(), 1003);

    // An empty list has empty totals.
    Type(all->ContractID, "99");
    EXPECT_TRUE(all->db->isEmpty());
    EXPECT_EQ(all->SumCost->text(), QString());
    EXPECT_FALSE(all->btnPay->isEnabled());

    // The main menu opens the list of every vehicle.
    RunMenuRoutine(QStringLiteral("OpenContractsList"));
    int lists = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TContractsList*>(t); l && l->isVisible()) {
            ++lists;
            if (!windows.contains(l))
                windows << l;
        }
    EXPECT_EQ(lists, 3);
}

// A payment taken from the list shows in the list at once: the voucher's
// save sets the contract's figures on the server, and the list reads them.
TEST_F(ContractsList, APaymentFromTheListShowsAtOnce)
{
    TContractsList* w = OpenList();
    ASSERT_TRUE(w->db->locate(QStringLiteral("Contract_id"), 1006));
    const Currency paid = w->db->fieldByName(QStringLiteral("Credits"))->asCurrency();
    const Currency due = w->db->fieldByName(QStringLiteral("Dues"))->asCurrency();
    ASSERT_GT(due, Currency());
    const Currency receipt = Currency::fromString(QStringLiteral("1000.5"));
    // The collect voucher's dialog, saved as it saves: the row, which the
    // server posts as it writes it.
    RegisterFleetEntry(QStringLiteral("OpenVoucherCollect"), [&](const TFleetEntryArgs& a) {
        TAtomicBatch b;
        const QString id = b.TakeNumber(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                                        QStringLiteral("Voucher_type=0"));
        b.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
            QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Debits, "
                           "Credits, Pay_method, User_id, Deleted) SELECT 0, %1, Contract_date, Cust_id, Contract_id, 0, %2, "
                           "0, %3, 0 FROM Contracts_a WHERE Contract_id = %4")
                .arg(id, receipt.toString())
                .arg(ServerTestSupport::InProcessServer::AdminUserId)
                .arg(a.ContractId))));
        TSaveRunner save(b);
        ASSERT_TRUE(save.Run()) << save.Text().toStdString();
    });
    w->btnPay->Click();
    ASSERT_EQ(w->db->fieldByName(QStringLiteral("Contract_id"))->asInteger(), 1006);
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Credits"))->asCurrency().toString().toStdString(),
              (paid + receipt).toString().toStdString());
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Dues"))->asCurrency().toString().toStdString(),
              (due - receipt).toString().toStdString());
}

TEST_F(ContractsList, DeletingAContractReversesItsChargesAndFreesItsVehicle)
{
    TContractsList* w = OpenList();
    // Contract 1006 has vouchers: refused.
    ASSERT_TRUE(w->db->locate(QStringLiteral("Contract_id"), 1006));
    w->btnDel->Click();
    EXPECT_EQ(shown.texts, QStringList{QStringLiteral("Can't delete this contract, because there are vouchers to it.")});
    // A contract a window holds: refused.
    TContractEdit* editor = OpenEditor(11, 1);
    ASSERT_TRUE(editor->SynchHeld);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Contract_id"), 1003));
    shown.texts.clear();
    w->btnDel->Click();
    EXPECT_EQ(shown.texts, QStringList{QStringLiteral("Can't delete this contract, because it's currently used.")});
    delete editor;
    // No: nothing happens.
    shown.texts.clear();
    shown.yes = false;
    w->btnDel->Click();
    EXPECT_EQ(shown.texts, QStringList{QStringLiteral("Contract number (1003) will be deleted. Are you sure?")});
    EXPECT_EQ(Count("Contracts_a", "Contract_id = 1003"), 1);

    // Yes: the tour's legs (4650.5) and driver (200) come off customer 3's
    // ledger, the rows go and vehicle 11 is free again.
    shown.yes = true;
    w->btnDel->Click();
    EXPECT_EQ(Ledger(3), Currency::fromString("-4850.5"));
    EXPECT_EQ(Count("Contracts_a", "Contract_id = 1003"), 0);
    EXPECT_EQ(Count("Contracts_b", "Contract_id = 1003"), 0);
    EXPECT_EQ(Count("Vehicles", "Item_id = 11 AND Status_id = 0 AND Contract_id = -1"), 1);
    EXPECT_EQ(board->FindVehicle(11)->StatusInfoRec.Status_ID, 0);
    EXPECT_FALSE(w->db->locate(QStringLiteral("Contract_id"), 1003));

    // An old contract of a vehicle that is rented under another one: the vehicle stays rented.
    server->Execute("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Date_Out, "
                    "Time_Out, Estimated_Date_In, Estimated_Time_In, Date_In, Time_In, Check_in, Rate, Freq, "
                    "Special_Cost) VALUES (1500, 20240201, 0, 2, 9, 20240201, 900, 20240203, 900, 20240203, 1000, 1, "
                    "250, 2, 40)");
    // Written, it posted its rent and the special charge of its check-in.
    EXPECT_EQ(Ledger(2), Currency(540));
    EXPECT_TRUE(DeleteContract(1500));
    EXPECT_EQ(Count("Vehicles", "Item_id = 9 AND Status_id = 3 AND Contract_id = 1001"), 1);
    // Deleted, both come off the ledger.
    EXPECT_EQ(Ledger(2), Currency());

    // No right to delete.
    CurrentUserRights = {TzSecUsersFormPreviliges{QStringLiteral("Contracts_List"), QString(), QString(), true, true, true, false}};
    shown.texts.clear();
    w->btnDel->Click();
    EXPECT_EQ(shown.texts, QStringList{QStringLiteral("You do not have permission to do this task")});
    CurrentUserRights.clear();
}

TEST_F(ContractsList, TheWholeListPrintsWithItsTotals)
{
    const QString saved = ReportsPath;
    ReportsPath = QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates/");
    TContractsList* w = OpenList();
    w->cbPaid->setCurrentIndex(1);
    report::Report rep;
    report::PreparedReport pages;
    ASSERT_TRUE(w->PrepareList(rep, pages)) << shown.texts.join('\n').toStdString();
    ReportsPath = saved;
    ASSERT_FALSE(pages.pages.empty());
    QStringList texts;
    for (const auto& page : pages.pages)
        texts << page.texts();
    const QString all = texts.join('|');
    EXPECT_TRUE(all.contains(QStringLiteral("With Dues"))) << all.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("O'Neil Foods")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1008")));
    EXPECT_FALSE(texts.contains(QStringLiteral("1002"))) << "the paid contract is filtered out";
}

// A contract of March returned in April: its rent comes off March and the
// extras its check-in posted come off April, so both months are as if it had
// never been; a deletion the server refuses half-way changes nothing.
TEST_F(ContractsList, DeletingACheckedInContractTakesEachChargeBackInItsOwnMonth)
{
    const auto month = [this](int cust, int m) {
        return Currency::fromDouble(Scalar(QStringLiteral("SELECT ifnull(Sum(Trans_debits - Trans_credits), 0) FROM "
                                                          "Cust_ledger WHERE Cust_id = %1 AND Year_id = 2024 AND "
                                                          "Month_id = %2")
                                               .arg(cust)
                                               .arg(m))
                                        .toDouble());
    };
    server->Execute("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Date_Out, "
                    "Time_Out, Estimated_Date_In, Estimated_Time_In, Date_In, Time_In, Check_in, Rate, Freq, "
                    "Special_Cost) VALUES (1501, 20240330, 0, 2, 9, 20240330, 900, 20240401, 900, 20240401, 900, 1, "
                    "250, 2, 40)");
    // As the editor and the check-in posted them: the rent at the contract's
    // date, the special charge at the return date.
    ASSERT_TRUE(Administrator().UpdateCustLedger(Currency(2), 20240330, Currency(500), Currency()));
    ASSERT_TRUE(Administrator().UpdateCustLedger(Currency(2), 20240401, Currency(40), Currency()));
    const Currency march = month(2, 3), april = month(2, 4);
    shown.yes = true;

    struct {
        const char* name;
        const char* trigger;  // the server refuses this part of the deletion
    } const cases[] = {
        {"the rows cannot go", "CREATE TRIGGER refused BEFORE DELETE ON Contracts_a BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"},
        {"the April posting is refused",
         "CREATE TRIGGER refused BEFORE UPDATE ON Cust_ledger WHEN NEW.Month_id = 4 AND NEW.Trans_debits <> OLD.Trans_debits "
         "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->Execute(QString::fromLatin1(c.trigger));
        shown.texts.clear();
        EXPECT_FALSE(DeleteContract(1501));
        server->Execute("DROP TRIGGER refused");
        EXPECT_EQ(shown.texts.size(), 2) << shown.texts.join('\n').toStdString();  // the question, the refusal
        EXPECT_EQ(Count("Contracts_a", "Contract_id = 1501"), 1);
        EXPECT_EQ(month(2, 3), march);
        EXPECT_EQ(month(2, 4), april);
    }
    EXPECT_TRUE(DeleteContract(1501));
    EXPECT_EQ(Count("Contracts_a", "Contract_id = 1501"), 0);
    EXPECT_EQ(month(2, 3), march - Currency(500));
    EXPECT_EQ(month(2, 4), april - Currency(40));
}

} // namespace Contracts_List_test
