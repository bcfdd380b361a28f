// A window whose save waits for the server shows that it is saving (" — Saving…" after its title, the panel
// over its boxes and buttons), whichever call of the save waits — a check before the batch as much as the
// batch — in every window that saves through the save runner; and a save whose wait the clerk gave up goes
// no further, even where a box swallowed the failed call's error on the way.
#include "CheckInTestSupport.h"

#include "Check_IN.h"
#include "Contract_Edit.h"
#include "RpcChannel.h"
#include "Save_Runner.h"
#include "Server_Wait.h"
#include "Vehicle_Failures.h"
#include "Vehicle_Failures_History.h"

#include "T11_dbControls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace Saving_State_test {

// A session whose next calls wait, as a call to a server that does not answer waits: the thread's wait
// handler is asked every moment until the test lets the call through, or the clerk gives it up.
class StallingChannel : public ClientTestSupport::CountingChannel {
public:
    using CountingChannel::CountingChannel;
    bool stall = false;
    bool release = false;
    QStringList waited;

protected:
    RpcReply exchange(const RpcRequest& request) override
    {
        if (stall && !release) {
            waited << request.call;
            QElapsedTimer t;
            t.start();
            // One call waits: the rest of the save is answered at once.
            while (!release) {
                if (!RpcWaiting::stillWaiting(request.call, t.elapsed())) {
                    stall = false;
                    throw ERpcGaveUpError(QStringLiteral("Stopped waiting for the server."));
                }
                QThread::msleep(20);
            }
            stall = false;
        }
        return CountingChannel::exchange(request);
    }
};

class SavingState : public CheckInTestSupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        TServerWait::NoticeMs = 150;
        SetupData.AllowDues = true;
        stalling = std::make_unique<StallingChannel>(server->container.Server());
        ASSERT_TRUE(TUserSecurityClient(*stalling).Login_User(U(AdminUser), U(AdminPassword)));
        ConnectServerLink(*stalling);
    }
    void TearDown() override
    {
        CloseWindows();
        ConnectServerLink(*counting);
        wait.reset();
        TServerWait::NoticeMs = noticeBefore;
        WindowTest::TearDown();
    }

    // Presses Save with the server stalled; while the save waits, what the window shows is read, then the
    // call goes on (or is given up). Returns whether the window showed as saving meanwhile.
    bool SavingShownWhileWaiting(QWidget* window, Tx11dbSpeedButton* save, bool giveUp = false)
    {
        bool shown = false;
        const QString title = window->windowTitle();
        stalling->stall = true;
        stalling->release = false;
        QTimer probe;
        probe.setInterval(50);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (stalling->waited.isEmpty() || !wait->Window())
                return;
            shown = TSavingShown::PanelOver(window) != nullptr && window->windowTitle() == title + TSavingShown::TitleText();
            if (giveUp)
                wait->StopButton()->click();
            else
                stalling->release = true;
            probe.stop();
        });
        probe.start();
        save->Click();
        stalling->stall = false;
        EXPECT_EQ(TSavingShown::PanelOver(window), nullptr) << "the panel stays after the save";
        EXPECT_EQ(window->windowTitle(), title);
        return shown;
    }

    std::unique_ptr<StallingChannel> stalling;
    std::unique_ptr<TServerWait> wait = std::make_unique<TServerWait>();
    int noticeBefore = TServerWait::NoticeMs;
};

// Each window, a change typed, Save pressed with the server stalled at the save's first call: the window
// says it is saving until the server answered, and the save is then stored.
TEST_F(SavingState, EveryWindowThatSavesShowsItsSaveWaiting)
{
    const struct {
        const char* window;
        std::function<std::pair<QWidget*, Tx11dbSpeedButton*>()> typeAChange;
        const char* stored;  // a query that finds what was saved
    } cases[] = {
        {"contract",
         [this] {
             auto* w = Keep(new TContractEdit(board->FindVehicle(9), 0));
             w->show();
             w->db->edit();
             w->db->fieldByName("Remarks")->setAsString(QStringLiteral("WAITED"));
             return std::pair<QWidget*, Tx11dbSpeedButton*>{w, w->btnSave};
         },
         "SELECT count(*) FROM Contracts_a WHERE Contract_id = 1001 AND Remarks = 'WAITED'"},
        {"check-in",
         [this] {
             TCheckIN* w = nullptr;
             guarded([&] { w = Keep(OpenCheckIn(board->FindVehicle(13))); });
             w->db->fieldByName("Km_In")->setAsInteger(45100);
             w->db->fieldByName("Fuel_In")->setAsInteger(6);
             return std::pair<QWidget*, Tx11dbSpeedButton*>{w, w->btnSave};
         },
         "SELECT count(*) FROM Contracts_a WHERE Contract_id = 1005 AND Check_IN = 1"},
        {"damages",
         [this] {
             TVehicleFailures* w = nullptr;
             guarded([&] { w = Keep(OpenVehicleFailures(board->FindVehicle(9))); });
             w->btnAdd->Click();
             w->db->fieldByName("Repair_id")->setValue(2);
             w->db->fieldByName("Qty")->setAsInteger(1);
             w->db->fieldByName("Cost")->setAsCurrency(Currency(75));
             return std::pair<QWidget*, Tx11dbSpeedButton*>{w, w->btnSave};
         },
         "SELECT count(*) FROM Damages WHERE Contract_id = 1001 AND Cost = 75"},
        {"maintenance history",
         [this] {
             TMaintainanceHistory* w = nullptr;
             guarded([&] { w = Keep(OpenMaintainanceHistory(board->FindVehicle(9))); });
             w->btnAdd->Click();
             w->db->fieldByName("Repair_id")->setValue(1);
             w->db->fieldByName("Qty")->setAsInteger(1);
             w->db->fieldByName("Cost")->setAsCurrency(Currency(40));
             return std::pair<QWidget*, Tx11dbSpeedButton*>{w, w->btnSave};
         },
         "SELECT count(*) FROM Damages WHERE Vehicle_id = 9 AND Contract_id = -1 AND Cost = 40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        const auto [window, save] = c.typeAChange();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(SavingShownWhileWaiting(window, save)) << "the window did not show that it saves";
        EXPECT_EQ(server->Scalar(QString::fromLatin1(c.stored)).toInt(), 1) << answers.texts.join('\n').toStdString();
        answers.texts.clear();
        CloseWindows();
    }
}

// "Stop waiting" pressed at the save's first call: the clerk is told once, the window stays in edit with
// what was typed, and nothing of the save is sent afterwards, not even by a step the window takes after a
// box swallowed the failure.
TEST_F(SavingState, ASaveWhoseWaitWasGivenUpGoesNoFurther)
{
    auto* w = Keep(new TContractEdit(board->FindVehicle(9), 0));
    w->show();
    QApplication::setActiveWindow(w);
    // Typed into the remarks, which keep the focus: Save writes them into the record first, and the
    // customer's name is looked up again then (the call that waits).
    w->xRemarks->setFocus();
    QTest::keyClicks(w->xRemarks, QStringLiteral("GIVEN UP"));
    ASSERT_EQ(QApplication::focusWidget(), w->xRemarks);
    const int batches = stalling->count(QStringLiteral("AppServer.RunAtomic"));
    EXPECT_TRUE(SavingShownWhileWaiting(w, w->btnSave, true));
    EXPECT_EQ(stalling->count(QStringLiteral("AppServer.RunAtomic")), batches) << "the save went on after it was given up";
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM Contracts_a WHERE Remarks = 'GIVEN UP'")).toInt(), 0);
    EXPECT_EQ(w->db->state(), DataSetState::Edit);
    EXPECT_EQ(w->db->fieldByName("Remarks")->asString(), QStringLiteral("GIVEN UP"));
    EXPECT_EQ(answers.texts.size(), 1) << answers.texts.join('\n').toStdString();

    // The next Save stores it, once.
    answers.texts.clear();
    w->btnSave->Click();
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM Contracts_a WHERE Remarks = 'GIVEN UP'")).toInt(), 1)
        << answers.texts.join('\n').toStdString();
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
}

} // namespace Saving_State_test
