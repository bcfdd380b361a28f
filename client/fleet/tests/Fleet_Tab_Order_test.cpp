// The fleet windows' widgets in the order Tab reaches them: the order they
// were made in, whatever the layout. It also decides which of two buttons with
// one key answers it (the one made last): the contract's damages make Close
// first, so that Esc cancels a row being edited before it closes the window.
#include "CheckInTestSupport.h"

#include "Cash_Book.h"
#include "Focus_Chain.h"
#include "T11_Guard.h"
#include "Vehicle_Failures.h"
#include "Vehicle_Failures_History.h"

#include <gtest/gtest.h>

#include <functional>

namespace Fleet_Tab_Order_test {

class FleetTabOrder : public CheckInTestSupport::WindowTest {};

// A window as the test opens it, and the widgets Tab reaches in it.
struct TWindowChain {
    const char* window;
    std::function<QWidget*()> open;
    QStringList chain;
};

TEST_F(FleetTabOrder, EachWindowKeepsTheOrderItsWidgetsWereMadeIn)
{
    const TWindowChain cases[] = {
        // Close made first: Esc cancels an edit before it closes the window.
        {"contract damages", [this] { return OpenVehicleFailures(board->FindVehicle(9)); },
         {"btnClose", "btnSave", "btnCancel", "btnAdd", "btnDelete", "G"}},
        {"maintenance history", [this] { return OpenMaintainanceHistory(board->FindVehicle(14)); },
         {"btnSave", "btnCancel", "btnAdd", "btnDel", "btnClose", "G", "QLineEdit"}},
        {"cash book", [] { return new TCashBook(); },
         {"Prior day", "Next day", "Date", "User", "G", "Edit", "Delete", "Deposit", "Draw", "Print", "Close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        QPointer<QWidget> w;
        guarded([&] { w = Keep(c.open()); });
        ASSERT_TRUE(w);
        EXPECT_EQ(Focus_Chain::Of(w), c.chain) << Focus_Chain::Of(w).join(", ").toStdString();
        CloseWindows();
        delete w.data();  // a window that does not free itself when closed
    }
}

} // namespace Fleet_Tab_Order_test
