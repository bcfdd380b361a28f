// The board in the workstation: the real main window logs in over a loopback
// port to a server with the demo fleet, and the start-up builds the board.
#include "Startup_TestSupport.h"

#include "Fleet_Demo_Data.h"
#include "Fleet_Entries.h"
#include "Master_Layout.h"
#include "Progress_Bar.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Labels.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace Board_Window_test {

class BoardWindow : public StartupTestSupport::StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        for (const QString& sql : FleetDemoStatements(20240307, AdminUserId))
            server->Execute(sql);
        QFile::link(QStringLiteral(NORVANTA_CLIENT_DIR "/Graphics"), AppPath + "Graphics");
        previousProgress = SetProgressViewFactory([] { return CreateLogProgressView(); });
        RegisterFleetBoard();
    }
    void TearDown() override
    {
        form.reset();
        SetBoardFactory(nullptr);
        SetProgressViewFactory(previousProgress);
        StartupTest::TearDown();
    }
    TClientMainForm& Start(bool arabic)
    {
        WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 1 : 0);
        UseServerPort();
        script = StartupTestSupport::ScriptedStartup();
        script.user = AdminUser;
        script.passwords = {AdminPassword};
        form = std::make_unique<TClientMainForm>(&script);
        form->Timer->stop();
        form->show();
        form->resize(1100, 700);
        StartupTestSupport::WaitUntil([&] { return form->width() == 1100; });
        guarded([&] { form->TimerTimer(); });
        return *form;
    }

    StartupTestSupport::ScriptedStartup script;
    std::unique_ptr<TClientMainForm> form;
    TxProgressViewFactory previousProgress;
};

TEST_F(BoardWindow, TheBoardShowsAfterLoginWithEveryVehicleOfTheAllowedBranches)
{
    TClientMainForm& f = Start(false);
    ASSERT_EQ(f.StartupState(), TClientMainForm::ssRunning) << messages.texts.join("\n").toStdString();
    ASSERT_TRUE(MasterLayout);
    EXPECT_EQ(f.Board(), MasterLayout.data());
    EXPECT_EQ(MasterLayout->Tiles().size(), 16u);
    // Behind everything, without a frame, filling the area less its margin.
    auto* sub = qobject_cast<QMdiSubWindow*>(MasterLayout->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(MasterLayout->width(), f.MDIArea->width() - 21);
    // A key on the board reaches the tile menu through the hot-key chain.
    MasterLayout->SelectVehicle(MasterLayout->FindVehicle(1));
    messages.texts.clear();
    QTest::keyClick(MasterLayout.data(), Qt::Key_F2);
    EXPECT_EQ(messages.texts, QStringList{"This window is not available in this version yet."});
    RegisterFleetEntry("OpenRentContract", [&](const TFleetEntryArgs& a) { messages.texts << "rent " + a.Plate; });
    messages.texts.clear();
    QTest::keyClick(MasterLayout.data(), Qt::Key_F2);
    EXPECT_EQ(messages.texts, QStringList{"rent " + MasterLayout->FindVehicle(1)->StaticInfoRec.Plate_id});
    ClearFleetEntries();
    // It does not close on its own; the main window closes it.
    EXPECT_FALSE(MasterLayout->close());
    EXPECT_TRUE(MasterLayout);
    f.CloseBoard();
    EXPECT_FALSE(MasterLayout);
}

// A tile placed below the area is reached by scrolling the area down, in both languages.
TEST_F(BoardWindow, TheAreaScrollsDownToTheLowestTile)
{
    ApplyApplicationFont();
    server->Execute("UPDATE Vehicles SET Gy = 1500 WHERE Item_id = 1");
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        TClientMainForm& f = Start(arabic);
        ASSERT_EQ(f.StartupState(), TClientMainForm::ssRunning) << messages.texts.join("\n").toStdString();
        TVehicle* low = MasterLayout->FindVehicle(1);
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(low->y(), 1500);
        EXPECT_GE(MasterLayout->height(), 1500 + 72);
        QScrollBar* bar = f.MDIArea->verticalScrollBar();
        QCoreApplication::processEvents();
        ASSERT_TRUE(bar->isVisible());
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const QRect seen = f.MDIArea->viewport()->rect();
        const QPoint at = low->mapTo(f.MDIArea->viewport(), QPoint(0, 0));
        EXPECT_TRUE(seen.contains(QRect(at, low->size()))) << at.x() << "," << at.y();
        // Sized again while scrolled (a vehicle saved, the main window resized), the board
        // stays where it was scrolled, and scrolling back up shows its top.
        MasterLayout->ResizeLayout();
        QCoreApplication::processEvents();
        EXPECT_TRUE(seen.contains(QRect(low->mapTo(f.MDIArea->viewport(), QPoint(0, 0)), low->size())));
        bar->setValue(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(MasterLayout->mapTo(f.MDIArea->viewport(), QPoint(0, 0)).y(), 0);
        EXPECT_EQ(bar->maximum(), MasterLayout->height() - f.MDIArea->viewport()->height());
        // The board still fits across: nothing to scroll sideways.
        EXPECT_LE(MasterLayout->width(), f.MDIArea->viewport()->width());
        const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(f.grab().save(dir + (arabic ? "/fleet_board_scrolled_ar.png" : "/fleet_board_scrolled_en.png")));
        form.reset();
        dm->CloseConnection();
    }
}

TEST_F(BoardWindow, ScreenshotsInBothLanguages)
{
    ApplyApplicationFont();
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        TClientMainForm& f = Start(arabic);
        ASSERT_EQ(f.StartupState(), TClientMainForm::ssRunning) << messages.texts.join("\n").toStdString();
        ASSERT_TRUE(MasterLayout);
        // The hover panel over a rented vehicle.
        TVehicle* tile = MasterLayout->FindVehicle(11);
        ASSERT_NE(tile, nullptr);
        QMouseEvent move(QEvent::MouseMove, QPoint(20, 20), tile->mapToGlobal(QPoint(20, 20)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tile, &move);
        EXPECT_TRUE(MasterLayout->HinTx11Panel->isVisible());
        EXPECT_EQ(MasterLayout->lblStatusText2->text(),
                  arabic ? QStringLiteral("العميل : أونيل للأغذية") : QStringLiteral("Customer : O'Neil Foods"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.grab().save(dir + (arabic ? "/fleet_board_ar.png" : "/fleet_board_en.png")));
        MasterLayout->HideVehicleHint();
        form.reset();
        dm->CloseConnection();
    }
}

} // namespace Board_Window_test
