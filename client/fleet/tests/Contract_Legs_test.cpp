// A tour contract and its legs: the first save opens the legs, each leg takes
// its price from the vehicle's tour prices, and the customer's ledger follows
// every leg saved, changed and deleted.
#include "ContractTestSupport.h"

#include "ClientDataSet.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Registries.h"
#include "T11_Controls_Labels.h"
#include "T11_dbControls.h"
#include "T60_dbGrid.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace Contract_Legs_test {

class ContractLegs : public ContractTestSupport::ContractTest {
protected:
    void SetUp() override
    {
        ContractTest::SetUp();
        // Vehicle 2's tours: Riyadh → Jeddah 100, Jeddah → Riyadh 120, Riyadh → Riyadh 80.
        server->Execute("INSERT INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, Cost, Kms) VALUES "
                        "(2, 1, 1, 2, 100, 950), (2, 2, 2, 1, 120, 950), (2, 3, 1, 1, 80, 40)");
        savedPicker = SelectTourProcedure();
        SelectTourProcedure() = [this](int vehicle, int from, int& tour) {
            picks << (from > 0 ? QStringLiteral("from %1 of %2").arg(from).arg(vehicle) : QStringLiteral("all %1").arg(vehicle));
            tour = nextTour;
            return tour;
        };
        savedSequence = SetupData.AllowSequenceTours;
    }
    void TearDown() override
    {
        SetupData.AllowSequenceTours = savedSequence;
        SelectTourProcedure() = savedPicker;
        ContractTest::TearDown();
    }
    // A saved tour contract of vehicle 2 for customer 4, back on the 9th.
    TContractEdit* SavedTour()
    {
        TContractEdit* w = OpenEditor(2, 1);
        F(w->db, "Cust_id")->setAsInteger(4);
        F(w->db, "Estimated_Date_In")->setAsInteger(20240309);
        w->btnSave->Click();
        EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
        return w;
    }
    void AddLeg(TContractEdit* w, int tour)
    {
        nextTour = tour;
        w->btnAdd->click();
        w->db2btnSave->Click();
    }

    int nextTour = 0;
    QStringList picks;
    bool savedSequence = false;
    TSelectTourProc savedPicker;
};

TEST_F(ContractLegs, ATourContractIsPricedByItsLegsAndTheLedgerFollowsThem)
{
    TContractEdit* w = OpenEditor(2, 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tour Contract"));
    EXPECT_TRUE(w->pRent->isHidden());
    EXPECT_FALSE(w->pTour->isHidden());
    EXPECT_TRUE(w->pEstimatedTime->isEnabled());
    // A tour has no agreed return until the user gives one.
    EXPECT_EQ(F(w->db, "Estimated_Date_In")->asInteger(), 0);
    F(w->db, "Cust_id")->setAsInteger(4);
    w->btnSave->Click();
    EXPECT_EQ(shown.texts, QStringList{QStringLiteral("Estimated date in is less than out of date.")});
    EXPECT_FALSE(w->db2->active());
    F(w->db, "Estimated_Date_In")->setAsInteger(20240309);
    shown.texts.clear();
    w->btnSave->Click();
    ASSERT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    // The first save opened the legs; there are none yet.
    ASSERT_TRUE(w->db2->active());
    EXPECT_TRUE(w->db2->isEmpty());
    EXPECT_EQ(Count("Vehicles", "Item_id = 2 AND Status_id = 3 AND Contract_id = 1010"), 1);
    EXPECT_EQ(Ledger(4), Currency());

    AddLeg(w, 1);
    EXPECT_EQ(picks, QStringList{"all 2"});
    EXPECT_EQ(Count("Contracts_b", "Contract_id = 1010 AND Row_id = 1 AND Travel_id = 1 AND From_Place = 1 AND "
                                   "To_Place = 2 AND Cost = 100 AND Kms = 950"),
              1);
    EXPECT_EQ(F(w->db2, "FromAreaE")->asString(), QStringLiteral("Riyadh"));
    EXPECT_EQ(F(w->db2, "ToAreaA")->asString(), QStringLiteral("جدة"));
    EXPECT_EQ(Ledger(4), Currency(100));
    EXPECT_EQ(w->xRent_Cost->text(), QStringLiteral("100.00"));
    AddLeg(w, 2);
    AddLeg(w, 3);
    EXPECT_EQ(Ledger(4), Currency(300));
    EXPECT_EQ((w->Contract.RentCost - w->Contract.DiscountAmount), Currency(300));
    EXPECT_EQ(board->FindVehicle(2)->Contract.RentCost, Currency(300));

    // A new price for the first leg: the ledger takes the difference at once.
    ASSERT_TRUE(w->db2->locate(QStringLiteral("Row_id"), 1));
    w->db2->edit();
    F(w->db2, "Cost")->setAsCurrency(Currency(150));
    w->db2btnSave->Click();
    EXPECT_EQ(Ledger(4), Currency(350));
    EXPECT_EQ(w->xRent_Cost->text(), QStringLiteral("350.00"));

    // Only the first and the last leg can go.
    ASSERT_TRUE(w->db2->locate(QStringLiteral("Row_id"), 2));
    shown.texts.clear();
    w->btnDelete->Click();
    EXPECT_EQ(shown.texts, QStringList{QStringLiteral("Cann't Delete Internal Tour")});
    EXPECT_EQ(Count("Contracts_b", "Contract_id = 1010"), 3);
    ASSERT_TRUE(w->db2->locate(QStringLiteral("Row_id"), 3));
    w->btnDelete->Click();
    EXPECT_EQ(Count("Contracts_b", "Contract_id = 1010"), 2);
    EXPECT_EQ(Ledger(4), Currency(270));
    EXPECT_EQ((w->Contract.RentCost - w->Contract.DiscountAmount), Currency(270));

    // A percentage discount on the contract: the ledger carries the net rent,
    // also after the legs change.
    w->db->edit();
    F(w->db, "is_Percent_Disc")->setAsBoolean(true);
    F(w->db, "Discount")->setAsCurrency(Currency(10));
    w->btnSave->Click();
    EXPECT_EQ(Ledger(4), Currency(243));
    AddLeg(w, 3);
    EXPECT_EQ(Ledger(4), Currency(315));  // (150 + 120 + 80) less 10 %
    EXPECT_EQ(Count("Contracts_a", "Contract_id = 1010 AND TotalCost = 315"), 1);
}

// A leg whose charge the server refuses: neither the leg nor its charge is
// written, the leg stays in the grid as typed, and saving it again writes both.
TEST_F(ContractLegs, ALegWhoseChargeIsRefusedWritesNothingAndIsSavedAgainWhole)
{
    TContractEdit* w = OpenEditor(2, 1);
    F(w->db, "Cust_id")->setAsInteger(4);
    F(w->db, "Estimated_Date_In")->setAsInteger(20240309);
    w->btnSave->Click();
    AddLeg(w, 1);
    AddLeg(w, 2);
    ASSERT_EQ(Ledger(4), Currency(220));
    const auto refuse = [this] {
        server->Execute("CREATE TRIGGER refuse_leg BEFORE UPDATE ON Cust_ledger BEGIN SELECT RAISE(ABORT, 'no ledger'); END");
        shown.texts.clear();
    };
    const auto refused = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(shown.texts.join('\n').contains("The customers' ledger could not take the posting of Contract 1010: no ledger"))
            << shown.texts.join('\n').toStdString();
        EXPECT_EQ(Count("Contracts_b", "Contract_id = 1010"), 2);
        EXPECT_EQ(Ledger(4), Currency(220));
        EXPECT_EQ(Count("Contracts_a", "Contract_id = 1010 AND TotalCost = 220"), 1);
        server->Execute("DROP TRIGGER refuse_leg");
    };

    refuse();
    AddLeg(w, 3);
    refused("a new leg");
    EXPECT_EQ(F(w->db2, "Cost")->asCurrency(), Currency(80));
    w->db2btnSave->Click();
    EXPECT_EQ(Count("Contracts_b", "Contract_id = 1010"), 3);
    EXPECT_EQ(Ledger(4), Currency(300));

    refuse();
    ASSERT_TRUE(w->db2->locate(QStringLiteral("Row_id"), 3));
    w->btnDelete->Click();
    EXPECT_EQ(Count("Contracts_b", "Contract_id = 1010"), 3);
    EXPECT_EQ(Ledger(4), Currency(300));
    EXPECT_TRUE(w->db2->locate(QStringLiteral("Row_id"), 3));
    server->Execute("DROP TRIGGER refuse_leg");
}

TEST_F(ContractLegs, WithSequenceToursALegContinuesWhereThePreviousEnded)
{
    SetupData.AllowSequenceTours = true;
    TContractEdit* w = SavedTour();
    AddLeg(w, 1);  // Riyadh → Jeddah
    AddLeg(w, 2);  // Jeddah → Riyadh
    EXPECT_EQ(picks, (QStringList{"all 2", "from 2 of 2"}));
    // The third leg is offered the tours from Riyadh; one from Jeddah is refused.
    nextTour = 2;
    w->btnAdd->click();
    EXPECT_EQ(picks.last(), QStringLiteral("from 1 of 2"));
    shown.texts.clear();
    w->db2btnSave->Click();
    EXPECT_EQ(shown.texts, QStringList{QStringLiteral("The New tour doesn't match with the previous one.")});
    EXPECT_EQ(w->db2->state(), DataSetState::Insert);
    F(w->db2, "Travel_id")->setAsInteger(0);
    shown.texts.clear();
    w->db2btnSave->Click();
    EXPECT_EQ(shown.texts, QStringList{QStringLiteral("Invalid Travel ID.")});
    F(w->db2, "Travel_id")->setAsInteger(3);
    shown.texts.clear();
    w->db2btnSave->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    EXPECT_EQ(Count("Contracts_b", "Contract_id = 1010"), 3);
    EXPECT_EQ(Ledger(4), Currency(300));
}

TEST_F(ContractLegs, TheGridTakesDigitsForTheNumberAndCostAndSpaceAddsALeg)
{
    TContractEdit* w = SavedTour();
    nextTour = 1;
    w->G->setFocus();
    auto key = [&](Qt::Key k, const QString& text) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
        return w->G->InternalKeyDown(&e);
    };
    EXPECT_TRUE(key(Qt::Key_Space, QStringLiteral(" ")));
    EXPECT_EQ(w->db2->state(), DataSetState::Insert);
    EXPECT_EQ(F(w->db2, "Travel_id")->asInteger(), 1);
    w->G->set_SelectedIndex(3);
    EXPECT_TRUE(key(Qt::Key_A, QStringLiteral("a")));
    EXPECT_FALSE(key(Qt::Key_7, QStringLiteral("7")));
    w->G->set_SelectedIndex(1);
    EXPECT_TRUE(key(Qt::Key_7, QStringLiteral("7")));
    w->G->set_SelectedIndex(4);
    EXPECT_FALSE(key(Qt::Key_A, QStringLiteral("a")));
}

} // namespace Contract_Legs_test
