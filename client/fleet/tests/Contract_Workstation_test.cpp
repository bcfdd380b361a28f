// The contract windows in the real workstation: the main window logs in over
// a loopback port, the board's key opens the contract editor as an MDI child,
// the main menu opens the contracts list, and Close gives the lock back.
#include "Startup_TestSupport.h"

#include "Contract_Edit.h"
#include "Contracts_List.h"
#include "Fleet_Demo_Data.h"
#include "Fleet_Entries.h"
#include "Fleet_Windows.h"
#include "Master_Layout.h"
#include "Progress_Bar.h"
#include "T11_dbControls.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace Contract_Workstation_test {

class ContractWorkstation : public StartupTestSupport::StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        for (const QString& sql : FleetDemoStatements(20240307, AdminUserId))
            server->Execute(sql);
        QFile::link(QStringLiteral(NORVANTA_CLIENT_DIR "/Graphics"), AppPath + "Graphics");
        previousProgress = SetProgressViewFactory([] { return CreateLogProgressView(); });
        RegisterFleetBoard();
        RegisterFleetWindows();
    }
    void TearDown() override
    {
        form.reset();
        ClearFleetEntries();
        SetBoardFactory(nullptr);
        SetProgressViewFactory(previousProgress);
        StartupTest::TearDown();
    }
    int Locks() { return server->Scalar(QStringLiteral("SELECT COUNT(*) FROM OpenedSynchForm")).toInt(); }
    template <class W>
    W* Child()
    {
        for (QMdiSubWindow* sub : form->MDIArea->subWindowList())
            if (auto* w = qobject_cast<W*>(sub->widget()))
                return w;
        return nullptr;
    }

    std::unique_ptr<TClientMainForm> form;
    TxProgressViewFactory previousProgress;
};

TEST_F(ContractWorkstation, TheBoardOpensTheEditorAndTheMenuTheListAsWindowsOfTheMainWindow)
{
    UseServerPort();
    script = StartupTestSupport::ScriptedStartup();
    script.user = AdminUser;
    script.passwords = {AdminPassword};
    form = std::make_unique<TClientMainForm>(&script);
    form->Timer->stop();
    form->show();
    form->resize(1200, 800);
    guarded([&] { form->TimerTimer(); });
    ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning) << messages.texts.join("\n").toStdString();
    ASSERT_TRUE(MasterLayout);

    // F2 on a free vehicle: a new rent contract.
    MasterLayout->SelectVehicle(MasterLayout->FindVehicle(1));
    QTest::keyClick(MasterLayout.data(), Qt::Key_F2);
    QPointer<TContractEdit> editor = Child<TContractEdit>();
    ASSERT_TRUE(editor) << messages.texts.join("\n").toStdString();
    EXPECT_EQ(editor->db->state(), DataSetState::Insert);
    EXPECT_EQ(Locks(), 1);
    editor->btnClose->Click();
    StartupTestSupport::WaitUntil([&] { return editor.isNull(); });
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(Locks(), 0);

    // The main menu's contracts list: every vehicle.
    RunMenuRoutine(QStringLiteral("OpenContractsList"));
    TContractsList* list = Child<TContractsList>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->db->recordCount(), 9);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
}

} // namespace Contract_Workstation_test
