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
    bool withBoard = false;
    TxProgressViewFactory previousProgress;
};

}  // namespace DemoMainWindowTestSupport
