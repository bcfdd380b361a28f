// The damages of a contract against a server in process with the demo fleet:
// each damage charged to the customer at the contract's date and taken back
// when changed or deleted, the contract's dues following, the window's
// validation, rights and keys.
#include "CancelTestSupport.h"
#include "CheckInTestSupport.h"
#include "TypingTestSupport.h"

#include "T11_Gui.h"
#include "T60_dbGrid.h"
#include "Vehicle_Failures.h"
#include "Shown_Window_Checks.h"

#include <QTest>

#include <gtest/gtest.h>

namespace Vehicle_Failures_test {

using CheckInTestSupport::WindowTest;

// Contract 1001 runs on vehicle 9 for customer 1, written and out on 4 March.
class Failures : public WindowTest {
protected:
    TVehicleFailures* Open(int vehicle = 9)
    {
        TVehicleFailures* w = nullptr;
        guarded([&] { w = Keep(OpenVehicleFailures(board->FindVehicle(vehicle))); });
        return w;
    }
    // A new damage typed into the grid's record.
    static void Type(TVehicleFailures* w, QVariant repair, const char* qty, const char* cost, int date = 0)
    {
        w->btnAdd->Click();
        ClientDataSet* db = w->db;
        db->fieldByName("Repair_id")->setValue(repair);
        db->fieldByName("Qty")->setAsString(QString::fromLatin1(qty));
        db->fieldByName("Cost")->setAsString(QString::fromLatin1(cost));
        if (date)
            db->fieldByName("Damage_date")->setAsInteger(date);
    }
    int Rows() { return Value("SELECT COUNT(*) FROM Damages WHERE Contract_id = 1001").toInt(); }
    TContract& Contract() { return board->FindVehicle(9)->Contract; }
};

TEST_F(Failures, ADamageIsChargedWhenSavedAndTakenBackWhenChangedOrDeleted)
{
    TVehicleFailures* w = Open();
    ASSERT_NE(w, nullptr) << answers.texts.join("\n").toStdString();
    EXPECT_EQ(ServerDCountLocks(1001), 1);
    EXPECT_TRUE(w->db->isEmpty());
    const Currency duesBefore = Contract().Dues;

    // A new damage: numbered in its contract, dated now, one piece, by this user on this vehicle.
    w->btnAdd->Click();
    EXPECT_EQ(w->db->state(), DataSetState::Insert);
    EXPECT_EQ(w->db->fieldByName("Damage_id")->asInteger(), 1);
    EXPECT_EQ(w->db->fieldByName("Damage_date")->asInteger(), 20240307);
    EXPECT_EQ(w->db->fieldByName("Qty")->asCurrency(), Currency(1));
    EXPECT_EQ(w->G->SelectedIndex(), 2);
    w->db->fieldByName("Repair_id")->setAsInteger(1);
    w->db->fieldByName("Qty")->setAsInteger(2);
    w->db->fieldByName("Cost")->setAsInteger(50);
    EXPECT_EQ(w->db->fieldByName("FailureNameE")->asString(), "Windscreen");
    EXPECT_EQ(w->db->fieldByName("Gross")->asCurrency(), Currency(100));
    w->btnSave->Click();
    EXPECT_EQ(w->db->state(), DataSetState::Browse) << answers.texts.join("\n").toStdString();
    EXPECT_EQ(Value("SELECT Vehicle_id * 1000 + User_id FROM Damages WHERE Contract_id = 1001 AND Damage_id = 1").toInt(),
              9002);
    // Charged at the contract's date (March), the board's figures follow.
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency(100));
    EXPECT_EQ(Contract().DamagesCost, Currency(100));
    EXPECT_EQ(Contract().Dues, duesBefore + Currency(100));
    EXPECT_EQ(Money("SELECT Dues FROM Contracts_a WHERE Contract_id = 1001"), duesBefore + Currency(100));

    // From 2 × 50 to 3 × 50: the old 100 back, the new 150 on.
    w->db->edit();
    w->db->fieldByName("Qty")->setAsInteger(3);
    w->btnSave->Click();
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency(150));
    EXPECT_EQ(Contract().DamagesCost, Currency(150));

    // Deleted: the 150 back, the board's figures follow.
    w->btnDelete->Click();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency());
    EXPECT_EQ(Contract().DamagesCost, Currency());
    EXPECT_EQ(Contract().Dues, duesBefore);
    CloseWindows();
    EXPECT_EQ(ServerDCountLocks(1001), 0);
}

TEST_F(Failures, ValidationRefusesADamageWithTheWindowsMessages)
{
    const struct {
        const char* name;
        QVariant repair;
        const char *qty, *cost;
        int date;
        const char* message;  // empty: saved
    } cases[] = {
        {"dated before the departure", 1, "1", "10", 20240303, "Damage date is less than Out Date."},
        {"dated after today", 1, "1", "10", 20240308, "Can not make damages in future."},
        {"no repair item: before the quantity is looked at", QVariant(), "0", "10", 0, "Incorrect failure."},
        {"an unknown repair item", 9, "1", "10", 0, "Incorrect failure."},
        {"quantity 0", 1, "0", "10", 0, "Incorrect quantity."},
        {"negative cost", 1, "1", "-1", 0, "Incorrect cost."},
        {"cost 0", 2, "1", "0", 20240304, ""},
    };
    TVehicleFailures* w = Open();
    ASSERT_NE(w, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.texts.clear();
        if (w->db->state() == DataSetState::Insert)
            w->db->cancel();
        Type(w, c.repair, c.qty, c.cost, c.date);
        w->btnSave->Click();
        if (*c.message) {
            EXPECT_EQ(answers.texts, QStringList{c.message});
            EXPECT_EQ(w->db->state(), DataSetState::Insert);
            EXPECT_EQ(Rows(), 0);
        } else {
            EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join("\n").toStdString();
            EXPECT_EQ(Rows(), 1);
            EXPECT_EQ(w->db->fieldByName("Gross")->asCurrency(), Currency());
        }
    }
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency());
}

TEST_F(Failures, RightsAndTheContractDecideWhatTheWindowDoes)
{
    Deny("Vehicle_Failures", "Open");
    EXPECT_EQ(Open(), nullptr);
    CurrentUserRights.clear();
    Deny("Vehicle_Failures", "Add");
    TVehicleFailures* w = Open();
    ASSERT_NE(w, nullptr);
    w->btnAdd->Click();
    EXPECT_EQ(answers.texts, QStringList{"You do not have permission to do this task"});
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    CloseWindows();
    // A checked-in contract has no damages window.
    CurrentUserRights.clear();
    TVehicle* tile = board->FindVehicle(9);
    tile->Contract.Check_in = true;
    EXPECT_EQ(Open(), nullptr);
    tile->Reload();
}

TEST_F(Failures, ARefusedPostingLeavesNeitherTheDamageNorItsAmountAndKeepsTheRow)
{
    TVehicleFailures* w = Open();
    ASSERT_NE(w, nullptr);
    // The demo's documents have posted March already: the posting updates the month.
    Refuse("Cust_ledger", "UPDATE");
    Type(w, 1, "2", "50");
    w->btnSave->Click();
    EXPECT_TRUE(Said("The customers' ledger could not take the posting of Contract 1001"))
        << answers.texts.join("\n").toStdString();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency());
    // The row is offered again as typed.
    EXPECT_EQ(w->db->state(), DataSetState::Insert);
    EXPECT_EQ(w->db->fieldByName("Cost")->asCurrency(), Currency(50));
    EXPECT_EQ(w->db->fieldByName("Qty")->asCurrency(), Currency(2));
    Allow("Cust_ledger", "UPDATE");
    w->btnSave->Click();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency(100));

    // A change whose new amount cannot be posted: the old amount and the old row come back.
    Refuse("Cust_ledger", "UPDATE");
    w->db->edit();
    w->db->fieldByName("Qty")->setAsInteger(3);
    answers.texts.clear();
    w->btnSave->Click();
    EXPECT_TRUE(Said("The customers' ledger could not take the posting of Contract 1001"))
        << answers.texts.join("\n").toStdString();
    EXPECT_EQ(Money("SELECT Qty FROM Damages WHERE Contract_id = 1001"), Currency(2));
    Allow("Cust_ledger", "UPDATE");
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency(100));
    EXPECT_EQ(w->db->state(), DataSetState::Edit);
    EXPECT_EQ(w->db->fieldByName("Qty")->asCurrency(), Currency(3));
    w->db->cancel();

    // A delete whose reversal cannot be posted does not happen.
    Refuse("Cust_ledger", "UPDATE");
    answers.texts.clear();
    w->btnDelete->Click();
    Allow("Cust_ledger", "UPDATE");
    EXPECT_TRUE(Said("The customers' ledger could not take the posting of Contract 1001"))
        << answers.texts.join("\n").toStdString();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency(100));

    // A refused apply posts nothing.
    Refuse("Damages", "INSERT");
    answers.texts.clear();
    Type(w, 2, "1", "30");
    w->btnSave->Click();
    Allow("Damages", "INSERT");
    EXPECT_TRUE(Said("the disk is full")) << answers.texts.join("\n").toStdString();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency(100));
}

TEST_F(Failures, GridKeysKeepQuantitiesWholeAndDatesFromTheCalendar)
{
    TVehicleFailures* w = Open();
    ASSERT_NE(w, nullptr);
    Type(w, 1, "1", "10");
    const struct {
        const char* name;
        int column, key;
        bool consumed;
    } keys[] = {// The cells decide about a point (the quantity's refuses it visibly, the cost takes decimals).
                {"point in the quantity", 3, Qt::Key_Period, false}, {"point in the cost", 4, Qt::Key_Period, false},
                {"digit in the quantity", 3, Qt::Key_5, false},     {"digit in the date", 1, Qt::Key_5, true},
                {"letter in the date", 1, Qt::Key_A, true},         {"arrow in the date", 1, Qt::Key_Left, false}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        w->G->set_SelectedIndex(k.column);
        int key = k.key;
        w->GKeyPress(key);
        EXPECT_EQ(key == 0, k.consumed);
    }
    // Space in the date column: the calendar; backspace clears; space on a cleared date does nothing.
    w->G->set_SelectedIndex(1);
    pickDate = 20240305;
    int key = Qt::Key_Space;
    w->GKeyPress(key);
    EXPECT_EQ(w->db->fieldByName("Damage_date")->asInteger(), 20240305);
    key = Qt::Key_Backspace;
    w->GKeyPress(key);
    EXPECT_TRUE(w->db->fieldByName("Damage_date")->isNull());
    key = Qt::Key_Space;
    w->GKeyPress(key);
    EXPECT_TRUE(w->db->fieldByName("Damage_date")->isNull());
}

// A new damage or a changed one, cancelled by Cancel or Esc, and a refused save followed by Cancel, leave
// the database (the damages and the ledgers) as it was and say nothing more.
TEST_F(Failures, CancelNeverWritesADamage)
{
    using namespace CancelTestSupport;
    server->Execute("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Damage_time, Vehicle_id, Repair_id, "
                    "Cost, Qty) VALUES (1001, 1, 20240305, 1000, 9, 1, 450, 1)");
    for (const Way way : {Way::AddThenCancel, Way::AddThenEsc, Way::EditThenCancel, Way::EditThenEsc,
                          Way::RefusedSaveThenCancel}) {
        TVehicleFailures* w = Open();
        ASSERT_NE(w, nullptr);
        QPointer<QWidget> window(w);
        const RecordSet damages = RecordSetOf(w, w->db);
        ASSERT_TRUE(damages.cancel.widget);
        CheckCancel(w, damages, way, [this] { return int(answers.texts.size()); }, [this] { return databaseRows(); });
        if (HasFailure())
            ADD_FAILURE() << "said: " << answers.texts.join(" | ").toStdString();
        answers.texts.clear();
        CloseWindows();
    }
}

// The cost cell takes the amount typed, decimals and Arabic-Indic digits included; an amount it refuses
// leaves the amount it held, and leaving the cell says why.
TEST_F(Failures, TheCellsTakeTheNumberTyped)
{
    TVehicleFailures* w = Open();
    ASSERT_NE(w, nullptr);
    w->btnAdd->Click();
    w->db->fieldByName("Repair_id")->setAsInteger(1);
    const struct {
        int column;
        const char16_t* typed;
        const char* field;
        const char* stored;
        bool refused;
    } cases[] = {
        {4, u"1000.50", "Cost", "1000.5", false},
        {4, u"١٠٠٠٫٥", "Cost", "1000.5", false},
        {4, u"1,000", "Cost", "1000", false},
        {4, u"12..5", "Cost", "1000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        w->G->setFocus();
        w->G->set_SelectedIndex(c.column);
        if (!w->G->CurrentEditor())
            QTest::keyClick(w->G, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(w->G->CurrentEditor());
        ASSERT_NE(editor, nullptr);
        auto* guard = editor->findChild<TxNumberGuard*>();
        ASSERT_NE(guard, nullptr);
        editor->selectAll();
        TypingTestSupport::TypeText(editor, QString::fromUtf16(c.typed));
        EXPECT_EQ(guard->refusals() > 0, c.refused) << guard->refusal().toStdString();
        w->G->set_SelectedIndex(c.column == 4 ? 3 : 4);  // leaving the cell writes it
        EXPECT_EQ(w->db->fieldByName(c.field)->asString(), QString::fromLatin1(c.stored));
        if (c.refused) {
            for (int i = 0; i < 100 && answers.texts.isEmpty(); ++i)
                QTest::qWait(10);
            ASSERT_FALSE(answers.texts.isEmpty());
            EXPECT_EQ(answers.texts.last(), guard->refusal());
            answers.texts.clear();
        }
    }
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join("\n").toStdString();
    w->db->cancel();
}

TEST_F(Failures, ScreenshotsInBothLanguages)
{
    ApplyApplicationFont();
    server->Execute("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Damage_time, Vehicle_id, Repair_id, "
                    "Cost, Qty) VALUES (1001, 1, 20240305, 1000, 9, 1, 450, 1)");
    server->Execute("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Damage_time, Vehicle_id, Repair_id, "
                    "Cost, Qty) VALUES (1001, 2, 20240306, 1100, 9, 2, 120, 2)");
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        SetApplicationLanguage(arabic);
        TVehicleFailures* w = Open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->db->recordCount(), 2);
        QCoreApplication::processEvents();
        Shown_Window_Checks::ExpectShownFor(w, arabic);
        EXPECT_TRUE(w->grab().save(ScreenshotDir() + (arabic ? "/vehicle_failures_ar.png" : "/vehicle_failures_en.png")));
        CloseWindows();
    }
    SetApplicationLanguage(false);
}

} // namespace Vehicle_Failures_test
