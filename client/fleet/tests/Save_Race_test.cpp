// Two workstations on one contract: a damage saved by a second workstation
// after a window read the contract and before its save's batch reached the
// server (the first window's lock had gone stale while its workstation was
// away, so the second one took the contract, as it may). Whatever the window
// read, its save brings the ledger to what the documents as stored post: the
// stored ledger equals its rebuild afterwards.
#include "CheckInTestSupport.h"

#include "Check_IN.h"
#include "Contract_Edit.h"
#include "Contract_Windows.h"
#include "Contracts_List.h"
#include "Data_Access.h"
#include "Server_Classes.h"
#include "Vehicle_Failures.h"

#include <gtest/gtest.h>

namespace Save_Race_test {

// A workstation's session that lets a test act just before the next batch
// of a save reaches the server.
class RacingChannel : public ClientTestSupport::CountingChannel {
public:
    using CountingChannel::CountingChannel;
    std::function<void()> beforeBatch;

protected:
    RpcReply exchange(const RpcRequest& request) override
    {
        if (request.call == QLatin1String("AppServer.RunAtomic") && beforeBatch)
            std::exchange(beforeBatch, nullptr)();
        return CountingChannel::exchange(request);
    }
};

// Contract 1001 runs on vehicle 9 for customer 1, written on 4 March; the
// clock says 14:35 on 7 March.
class SaveRace : public CheckInTestSupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        RegisterContractWindows();
        mine = std::make_unique<RacingChannel>(server->container.Server());
        ASSERT_TRUE(TUserSecurityClient(*mine).Login_User(U(AdminUser), U(AdminPassword)));
        ConnectServerLink(*mine);
        other = workstation();
    }
    void TearDown() override
    {
        CloseWindows();
        ConnectServerLink(*counting);
        WindowTest::TearDown();
    }

    // The second workstation: the first one's lock has gone stale, the
    // damages window of vehicle 9 takes the contract, a damage of 3 × 40.25
    // is saved, the window is closed.
    void SecondWorkstationSavesADamage()
    {
        server->Execute(QStringLiteral("UPDATE OpenedSynchForm SET Opening_Time = 1400"));
        ClientTestSupport::AsWorkstation as(*other, *mine);
        TVehicleFailures* w = nullptr;
        guarded([&] { w = OpenVehicleFailures(board->FindVehicle(9)); });
        ASSERT_NE(w, nullptr) << answers.texts.join('\n').toStdString();
        w->btnAdd->Click();
        w->db->fieldByName(QStringLiteral("Repair_id"))->setAsInteger(1);
        w->db->fieldByName(QStringLiteral("Qty"))->setAsInteger(3);
        w->db->fieldByName(QStringLiteral("Cost"))->setAsString(QStringLiteral("40.25"));
        w->btnSave->Click();
        EXPECT_EQ(w->db->state(), DataSetState::Browse) << answers.texts.join('\n').toStdString();
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM Damages WHERE Contract_id = 1001")).toInt(), 1);
    }

    // Every customer month with movements: "cust yyyymm debits credits".
    QStringList CustLedgerRows()
    {
        return FleetTestSupport::LedgerRowTexts(server->Query(QString::fromLatin1(FleetTestSupport::CustLedgerMovesSql)).rows);
    }
    void ExpectTheLedgerIsItsRebuild()
    {
        const QStringList stored = CustLedgerRows();
        AdminClient().RecalcCustLedger();
        EXPECT_EQ(stored, CustLedgerRows());
    }

    std::unique_ptr<RacingChannel> mine;
    std::unique_ptr<ClientTestSupport::CountingChannel> other;
};

// The contract editor moves the contract to customer 2; the damage comes
// after the editor read the contract (when it opened), or after the save
// read it, just before the batch.
TEST_F(SaveRace, TheEditorMovesADamageSavedMeanwhileWithTheContract)
{
    for (const bool atTheBatch : {false, true}) {
        SCOPED_TRACE(atTheBatch ? "damage saved just before the batch" : "damage saved while the editor was open");
        auto* w = Keep(new TContractEdit(board->FindVehicle(9), 0));
        w->show();
        ASSERT_TRUE(w->SynchHeld);
        w->db->edit();
        w->db->fieldByName(QStringLiteral("Cust_id"))->setAsInteger(atTheBatch ? 2 : 3);
        if (atTheBatch)
            mine->beforeBatch = [this] { SecondWorkstationSavesADamage(); };
        else
            SecondWorkstationSavesADamage();
        answers.texts.clear();
        w->btnSave->Click();
        EXPECT_EQ(w->db->state(), DataSetState::Browse) << answers.texts.join('\n').toStdString();
        ExpectTheLedgerIsItsRebuild();
        CloseWindows();
        server->Execute(QStringLiteral("DELETE FROM Damages"));
        AdminClient().RecalcCustLedger();
    }
}

// The check-in posts its extras; a damage saved while it was open stays
// charged and the extras come on top.
TEST_F(SaveRace, TheCheckInKeepsADamageSavedMeanwhile)
{
    SetupData.AllowDues = true;
    answers.answer = true;
    TCheckIN* w = nullptr;
    guarded([&] { w = Keep(OpenCheckIn(board->FindVehicle(9))); });
    ASSERT_NE(w, nullptr) << answers.texts.join('\n').toStdString();
    w->db->fieldByName(QStringLiteral("Km_In"))->setAsInteger(45300);
    w->db->fieldByName(QStringLiteral("Fuel_In"))->setAsInteger(6);
    w->db->fieldByName(QStringLiteral("Special_Cost"))->setAsCurrency(Currency(35));
    SecondWorkstationSavesADamage();
    w->btnSave->Click();
    EXPECT_TRUE(w->db->fieldByName(QStringLiteral("Check_in"))->asBoolean()) << answers.texts.join('\n').toStdString();
    ExpectTheLedgerIsItsRebuild();
}

// The contracts list deletes the contract (and its damages); a damage saved
// after the list read the contract goes with it, and so does its charge.
TEST_F(SaveRace, DeletingAContractTakesBackADamageSavedMeanwhile)
{
    server->Execute(QStringLiteral("DELETE FROM Vouchers WHERE Contract_id = 1001"));
    AdminClient().RecalcCustLedger();
    answers.answer = true;
    mine->beforeBatch = [this] { SecondWorkstationSavesADamage(); };
    bool deleted = false;
    guarded([&] { deleted = DeleteContract(1001); });
    ASSERT_TRUE(deleted) << answers.texts.join('\n').toStdString();
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM Damages WHERE Contract_id = 1001")).toInt(), 0);
    ExpectTheLedgerIsItsRebuild();
}

} // namespace Save_Race_test
