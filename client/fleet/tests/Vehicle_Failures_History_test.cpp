// The maintenance history of a vehicle against a server in process with the
// demo fleet: its contract damages and maintenance entries in date order,
// the repair state, the maintenance entries' own life, and what the window
// refuses to do to a contract's damages.
#include "CancelTestSupport.h"
#include "CheckInTestSupport.h"

#include "T11_Gui.h"
#include "T60_dbGrid.h"
#include "Vehicle_Failures_History.h"
#include "Shown_Window_Checks.h"

#include <gtest/gtest.h>

namespace Vehicle_Failures_History_test {

using CheckInTestSupport::WindowTest;

// Vehicle 14 (contract 1006) has two contract damages and one maintenance entry;
// vehicle 6 one maintenance entry of the demo.
class History : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        server->Execute("UPDATE Damages SET Damage_time = 800 WHERE Contract_id = 1006");
        server->Execute("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Damage_time, Vehicle_id, Repair_id, "
                        "Cost, Qty) VALUES (1006, 2, 20240301, 1000, 14, 2, 80, 2)");
        server->Execute("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Damage_time, Vehicle_id, Repair_id, "
                        "Qty) VALUES (-1, 5, 20240301, 900, 14, 1, 1)");
        // The contract's damage posted as it was written: the ledgers the test starts from.
        demoLedgers = LedgerMovements();
    }
    TMaintainanceHistory* Open(int vehicle = 14)
    {
        TMaintainanceHistory* w = nullptr;
        guarded([&] { w = Keep(OpenMaintainanceHistory(board->FindVehicle(vehicle))); });
        return w;
    }
    // The rows as "contract/damage" in the grid's order.
    static QStringList Keys(TMaintainanceHistory* w)
    {
        QStringList keys;
        ClientDataSet* db = w->db;
        for (db->first(); !db->eof(); db->next())
            keys << QStringLiteral("%1/%2").arg(db->fieldByName("Contract_id")->asInteger()).arg(db->fieldByName("Damage_id")->asInteger());
        return keys;
    }
    static void Go(TMaintainanceHistory* w, int contract, int damage)
    {
        ASSERT_TRUE(w->db->locate("Contract_id;Damage_id", QVariantList{contract, damage}));
    }
    static int Press(TMaintainanceHistory* w, int column, int key)
    {
        w->G->set_SelectedIndex(column);
        guarded([&] { w->GKey(key); });  // as the grid runs it
        return key;
    }
    QVariant Stored(const char* column, int contract, int damage)
    {
        return Value(QStringLiteral("SELECT %1 FROM Damages WHERE Contract_id = %2 AND Damage_id = %3")
                         .arg(QLatin1String(column))
                         .arg(contract)
                         .arg(damage));
    }
};

TEST_F(History, EveryRowOfTheVehicleInDateOrderWithContractDamagesInGrey)
{
    TMaintainanceHistory* w = Open();
    ASSERT_NE(w, nullptr) << answers.texts.join("\n").toStdString();
    // The board's menu item and the window spell the word right.
    EXPECT_EQ(board->opDamagesHistory->text(), QStringLiteral("Maintenance History"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Maintenance History"));
    EXPECT_EQ(Keys(w), QStringList({"1006/1", "-1/5", "1006/2"}));
    EXPECT_EQ(w->G->SelectedIndex(), 3);
    // No lock is taken.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM OpenedSynchForm").toInt(), 0);
    // Grey text on contract rows except the two repair columns; backgrounds untouched.
    for (const auto& [contract, damage] : {std::pair{1006, 1}, std::pair{-1, 5}}) {
        Go(w, contract, damage);
        for (int column = 0; column < 5; ++column) {
            QColor font(Qt::black), cell(Qt::white);
            w->G->OnCellColor(w->G, column, font, cell);
            const bool grey = contract > 0 && column != 3 && column != 4;
            EXPECT_EQ(font, grey ? QColor(128, 128, 128) : QColor(Qt::black)) << contract << " " << column;
            EXPECT_EQ(cell, QColor(Qt::white));
        }
    }
    CloseWindows();
    TMaintainanceHistory* other = Open(6);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Keys(other), QStringList{"-1/1"});
}

TEST_F(History, TheSpaceBarTogglesTheRepairAndTheCalendarGivesItsDate)
{
    TMaintainanceHistory* w = Open();
    ASSERT_NE(w, nullptr);
    Go(w, 1006, 2);
    EXPECT_EQ(Press(w, 3, Qt::Key_Space), 0);
    EXPECT_TRUE(w->db->fieldByName("Repaired")->asBoolean());
    EXPECT_EQ(w->db->fieldByName("Repaired")->displayText(), QStringLiteral("\u2713"));
    // A repaired row gets its first repair date from the calendar.
    pickDate = 20240306;
    EXPECT_EQ(Press(w, 4, Qt::Key_Space), 0);
    EXPECT_EQ(w->db->fieldByName("Repairing_date")->asInteger(), 20240306);
    w->btnSave->Click();
    EXPECT_EQ(Stored("Repaired", 1006, 2).toInt(), 1);
    EXPECT_EQ(Stored("Repairing_date", 1006, 2).toInt(), 20240306);
    // A contract damage's cost and quantity are not touched, and nothing is posted.
    EXPECT_EQ(Stored("Qty", 1006, 2).toInt(), 2);
    EXPECT_TRUE(LedgerMovements() == demoLedgers);  // maintenance posts nothing
    // Again: not repaired, the repair date gone.
    Go(w, 1006, 2);
    Press(w, 3, Qt::Key_Space);
    EXPECT_FALSE(w->db->fieldByName("Repaired")->asBoolean());
    EXPECT_TRUE(w->db->fieldByName("Repairing_date")->isNull());
    EXPECT_EQ(w->db->fieldByName("Repaired")->displayText(), QString());
    w->btnSave->Click();
    EXPECT_EQ(Stored("Repaired", 1006, 2).toInt(), 0);
    EXPECT_TRUE(Stored("Repairing_date", 1006, 2).isNull());
}

TEST_F(History, ARepairDateMakesTheEntryRepairedButNotBeforeTheDamage)
{
    TMaintainanceHistory* w = Open();
    ASSERT_NE(w, nullptr);
    Go(w, -1, 5);
    w->db->edit();
    w->db->fieldByName("Repairing_date")->setAsInteger(20240229);
    w->btnSave->Click();
    EXPECT_EQ(answers.texts, QStringList{"Damage date is less than Out Date."});
    EXPECT_EQ(w->db->state(), DataSetState::Edit);
    w->db->fieldByName("Repairing_date")->setAsInteger(20240302);
    w->btnSave->Click();
    EXPECT_EQ(Stored("Repaired", -1, 5).toInt(), 1);
    EXPECT_EQ(Stored("Repairing_date", -1, 5).toInt(), 20240302);
}

TEST_F(History, MaintenanceEntriesAreAddedAndDeletedHereContractDamagesAreNot)
{
    TMaintainanceHistory* w = Open();
    ASSERT_NE(w, nullptr);
    // A new entry: no contract, numbered after every vehicle's entries, one piece, now.
    w->btnAdd->Click();
    EXPECT_EQ(w->db->fieldByName("Contract_id")->asInteger(), -1);
    EXPECT_EQ(w->db->fieldByName("Damage_id")->asInteger(), 6);
    EXPECT_EQ(w->db->fieldByName("Vehicle_id")->asInteger(), 14);
    EXPECT_EQ(w->db->fieldByName("Damage_date")->asInteger(), 20240307);
    EXPECT_EQ(w->G->SelectedIndex(), 1);
    w->db->fieldByName("Repair_id")->setAsInteger(2);
    w->btnSave->Click();
    EXPECT_EQ(Stored("Vehicle_id", -1, 6).toInt(), 14);
    EXPECT_TRUE(Stored("Cost", -1, 6).isNull() || Stored("Cost", -1, 6).toInt() == 0);
    EXPECT_TRUE(LedgerMovements() == demoLedgers);  // maintenance posts nothing

    // The delete button asks with the entry's name; No keeps it, Yes deletes it.
    Go(w, -1, 6);
    answers.answer = false;
    w->btnDel->Click();
    EXPECT_EQ(answers.questions, QStringList{"Attempt to delete (Tyre). Are you sure?"});
    EXPECT_EQ(Stored("Damage_id", -1, 6).toInt(), 6);
    answers.answer = true;
    w->btnDel->Click();
    EXPECT_FALSE(Stored("Damage_id", -1, 6).isValid());

    // On a contract damage the button does nothing, a delete from the grid is silently refused.
    answers.texts.clear();
    answers.questions.clear();
    Go(w, 1006, 1);
    w->btnDel->Click();
    EXPECT_FALSE(guarded([&] { w->db->remove(); }));
    EXPECT_TRUE(answers.texts.isEmpty());
    EXPECT_EQ(Stored("Damage_id", 1006, 1).toInt(), 1);
}

TEST_F(History, ContractDamagesTakeNoTypingButTheirRepairState)
{
    TMaintainanceHistory* w = Open();
    ASSERT_NE(w, nullptr);
    const struct {
        const char* name;
        int contract, damage, column, key;
        bool consumed;
    } keys[] = {
        {"digit into a contract damage's quantity", 1006, 2, 2, Qt::Key_5, true},
        {"Delete on a contract damage's description", 1006, 2, 1, Qt::Key_Delete, true},
        {"a letter on the repair column", 1006, 2, 3, Qt::Key_A, true},
        {"moving off a contract damage", 1006, 2, 1, Qt::Key_Down, false},
        {"digit into an entry's quantity", -1, 5, 2, Qt::Key_5, false},
        // The quantity's own box refuses a point, visibly; the window leaves the key to it.
        {"point into an entry's quantity", -1, 5, 2, Qt::Key_Period, false},
        {"digit into an entry's date", -1, 5, 0, Qt::Key_7, true},
        {"digit into a repair date", -1, 5, 4, Qt::Key_7, true},
        {"a letter into an entry's description", -1, 5, 1, Qt::Key_B, false},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        Go(w, k.contract, k.damage);
        EXPECT_EQ(Press(w, k.column, k.key) == 0, k.consumed);
        EXPECT_EQ(w->db->state(), DataSetState::Browse);
    }
    // Backspace clears an entry's dates.
    Go(w, -1, 5);
    Press(w, 0, Qt::Key_Backspace);
    EXPECT_TRUE(w->db->fieldByName("Damage_date")->isNull());
    w->db->cancel();
}

TEST_F(History, RightsAreAskedBeforeEachChange)
{
    Deny("Vehicle_Failures_History", "Open");
    EXPECT_EQ(Open(), nullptr);
    CurrentUserRights.clear();
    Deny("Vehicle_Failures_History", "Edit");
    TMaintainanceHistory* w = Open();
    ASSERT_NE(w, nullptr);
    Go(w, 1006, 1);
    Press(w, 3, Qt::Key_Space);
    EXPECT_EQ(answers.texts, QStringList{"You do not have permission to do this task"});
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    CurrentUserRights.clear();
    Deny("Vehicle_Failures_History", "Delete");
    answers.texts.clear();
    Go(w, -1, 5);
    w->btnDel->Click();
    EXPECT_EQ(answers.texts, QStringList{"You do not have permission to do this task"});
    EXPECT_EQ(Stored("Damage_id", -1, 5).toInt(), 5);
}

// A new maintenance entry or a changed repair state, cancelled by Cancel or Esc, and a repair date before the
// damage refused and then cancelled, leave the database as it was and say nothing more.
TEST_F(History, CancelNeverWritesAnEntry)
{
    using namespace CancelTestSupport;
    const struct {
        const char* name;
        Way way;
        int contract, damage;  // the row changed (a contract damage or a maintenance entry)
    } cases[] = {
        {"new entry, Cancel", Way::AddThenCancel, 0, 0},
        {"new entry, Esc", Way::AddThenEsc, 0, 0},
        {"new entry refused, Cancel", Way::RefusedSaveThenCancel, 0, 0},
        {"maintenance entry changed, Cancel", Way::EditThenCancel, -1, 5},
        {"maintenance entry changed, Esc", Way::EditThenEsc, -1, 5},
        {"contract damage repaired, Cancel", Way::EditThenCancel, 1006, 2},
        {"contract damage repaired, Esc", Way::EditThenEsc, 1006, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMaintainanceHistory* w = Open();
        ASSERT_NE(w, nullptr);
        const RecordSet set = RecordSetOf(w, w->db);
        ASSERT_TRUE(set.cancel.widget);
        Hooks hooks;
        const auto repairedOn = [w](int date) {
            if (w->db->state() == DataSetState::Browse)
                w->db->edit();
            w->db->fieldByName("Repairing_date")->setAsInteger(date);
        };
        hooks.change = [&, w] {
            if (c.contract != 0 && w->db->state() == DataSetState::Browse)
                Go(w, c.contract, c.damage);
            repairedOn(20240307);
        };
        hooks.spoil = [&] { repairedOn(20240101); };
        answers.texts.clear();
        CheckCancel(w, set, c.way, [this] { return int(answers.texts.size()); }, [this] { return databaseRows(); },
                    hooks);
        if (HasFailure())
            ADD_FAILURE() << "said: " << answers.texts.join(" | ").toStdString();
        CloseWindows();
    }
}

TEST_F(History, ScreenshotsInBothLanguages)
{
    ApplyApplicationFont();
    server->Execute("UPDATE Damages SET Repaired = 1, Repairing_date = 20240302 WHERE Contract_id = 1006 AND Damage_id = 1");
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        SetApplicationLanguage(arabic);
        TMaintainanceHistory* w = Open();
        ASSERT_NE(w, nullptr);
        QCoreApplication::processEvents();
        Shown_Window_Checks::ExpectShownFor(w, arabic);
        EXPECT_TRUE(w->grab().save(ScreenshotDir() +
                                   (arabic ? "/maintainance_history_ar.png" : "/maintainance_history_en.png")));
        CloseWindows();
    }
    SetApplicationLanguage(false);
}

} // namespace Vehicle_Failures_History_test
