#pragma once
// The real main window on the demo fleet and the demo master data (what the
// run script seeds) with the fleet's windows registered, and optionally the
// fleet board as the program shows it after the login: for tests that reach
// the windows from the menus and from the board's tile menu.
#include "Startup_TestSupport.h"

#include "Fleet_Demo_Data.h"
#include "Fleet_Entries.h"
#include "Fleet_Windows.h"
#include "Master_Layout.h"
#include "Progress_Bar.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <functional>

namespace DemoMainWindowTestSupport {

class DemoMainWindowTest : public StartupTestSupport::MainWindowTest {
protected:
    void TearDown() override
    {
        MainWindowTest::TearDown();
        if (withBoard) {
            ClearFleetEntries();
            SetBoardFactory(nullptr);
            SetProgressViewFactory(previousProgress);
        }
    }
    // board: the fleet board shows after the login; registerWindows: the
    // windows of the test program's own library, before the login.
    void StartDemo(bool board, const std::function<void()>& registerWindows)
    {
        withBoard = board;
        StartMainWindow(FleetDemoStatements(20240307, AdminUserId) + FleetDemoMasterDataStatements(), [&] {
            if (withBoard) {
                previousProgress = SetProgressViewFactory([] { return CreateLogProgressView(); });
                RegisterFleetBoard();
            }
            RegisterFleetWindows();
            if (registerWindows)
                registerWindows();
            // The vehicle classes and the tiles show icons the build draws.
            QFile::link(QStringLiteral(NORVANTA_CLIENT_DIR "/Graphics"), AppPath + QStringLiteral("Graphics"));
        });
    }
    // What the tile's context menu does for a rented vehicle of the demo
    // contract `contractId`: selects the tile, sets the items and runs `item`.
    // The window it opened in the MDI area, if any.
    QWidget* RunTileMenuOnContract(int vehicleId, int contractId, QAction* TMasterLayout::*item)
    {
        TVehicle* tile = MasterLayout ? MasterLayout->FindVehicle(vehicleId) : nullptr;
        if (!tile || tile->Contract.Contract_id != contractId)
            return nullptr;
        MasterLayout->SelectVehicle(tile);
        MasterLayout->UpdateMenuItems();
        (MasterLayout->*item)->trigger();
        QMdiSubWindow* sub = form->MDIArea->activeSubWindow();
        return sub ? sub->widget() : nullptr;
    }
    bool withBoard = false;
    TxProgressViewFactory previousProgress;
};

}  // namespace DemoMainWindowTestSupport
