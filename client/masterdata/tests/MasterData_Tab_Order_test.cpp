// The master-data windows' widgets in the order Tab reaches them: the order
// they were made in, whatever the layout; among buttons with one key it also
// decides which answers (the one made last). A window laid out anew keeps it.
#include "Code_Table_TestSupport.h"

#include "Boxes_List.h"
#include "Branches_List.h"
#include "Code_Table_Lists.h"
#include "Customers_List.h"
#include "Focus_Chain.h"
#include "Select_Tour.h"
#include "Tours_List.h"
#include "Vehicle_Category.h"
#include "VehicleTypes_List.h"

#include <tuple>

namespace MasterData_Tab_Order_test {

// Opens master-data windows one after another and compares the names in their focus chain with a
// written list. One table drives the test: an entry pairs a function that makes the window with
// the chain expected of it, and Focus_Chain::Of reads the real one. The comparison covers the
// order, the repeated names and the length, so a widget added, removed or created at another point
// needs its entry changed here.
class ListsTabOrder : public Code_Table_TestSupport::ListsTest {};

TEST_F(ListsTabOrder, EachWindowKeepsTheOrderItsWidgetsWereMadeIn)
{
    BuiltBoard();
    using TOpen = QWidget* (*)();
    // The parent's bar (Find hidden but still in the chain), its list and boxes; the models' bar and grid.
    const QStringList models{"Save", "Cancel", "Add", "Delete", "Find", "Close", "G1", "xItem_id", "xName_a", "xName_e",
                             "Save", "Cancel", "Add", "Delete", "G2"};
    // Each entry holds a label for failures, the opener and the chain. The openers are plain
    // function pointers, so a lambda may capture nothing and has to return exactly QWidget*, which
    // is why the windows made with new are cast. Makers and models and boxes share one list, so a
    // change to the chain of one alone means splitting it.
    const std::tuple<const char*, TOpen, QStringList> cases[] = {
        {"jobs", [] { return ShowCodeTableList(QStringLiteral("List_Jobs")); },
         {"G", "btnSave", "btnCancel", "btnAdd", "btnDel", "btnFind", "btnRefresh", "btnClose"}},
        {"month names", [] { return ShowCodeTableList(QStringLiteral("List_Monthes")); },
         {"G", "btnSave", "btnCancel", "btnClose"}},
        {"credit cards", [] { return ShowCodeTableList(QStringLiteral("Credit_Cards")); },
         {"G", "btnSave", "btnCancel", "btnAdd", "btnDel", "btnFind", "btnRefresh", "btnClose"}},
        {"vehicle classes", ShowVehicleCategory,
         {"G1", "btnSave", "btnCancel", "btnAdd", "btnDel", "btnClose", "xName_a", "xName_e", "xDayRate", "xMonthRate",
          "xYearRate"}},
        {"branches", BranchesList,
         {"G1", "btnSave", "btnCancel", "btnAdd", "btnDel", "btnClose", "xIs_active", "xName_a", "xName_e", "xAddress",
          "xContact", "xPhone_1", "xPhone_2", "xPhone_3", "xFax", "xRemarks"}},
        {"tours", ShowToursList,
         {"G1", "btnClose", "xdbSpeedButton1", "xdbSpeedButton2", "xdbSpeedButton3", "xdbSpeedButton4", "xDBGrid1",
          "xFrom_id", "QLineEdit", "xTo_id", "QLineEdit", "xcost", "xKms"}},
        {"tour choice", [] { return static_cast<QWidget*>(new TFormSelectTour()); }, {"btnOk", "btnCancel", "G"}},
        {"makers and models", [] { return static_cast<QWidget*>(new TVehicleTypesList()); }, models},
        {"boxes", [] { return static_cast<QWidget*>(new TBoxesList()); }, models},
        {"customers", [] { return static_cast<QWidget*>(new TCustomersList()); },
         {"G", "xItem_id", "xName_a", "xName_e", "Save", "Cancel", "Add", "Delete", "Find", "Close", "btnNationalsList",
          "xNational_id", "QLineEdit", "xBirth_Date", "btnIDTypesList", "xID_type", "QLineEdit", "xID_number", "xID_date",
          "xID_source", "btnJobsList", "xJob_id", "QLineEdit", "xSponsor_id", "btnSponsorsList", "xSponsor", "QLineEdit",
          "xPhone", "xAddress", "xLicense_id", "btnLicensesourcesList", "xLicensesource_id", "QLineEdit", "xLicense_date",
          "xRemarks"}},
    };
    for (const auto& [window, open, chain] : cases) {
        SCOPED_TRACE(window);
        QWidget* w = open();
        // Ends the whole test, so the windows after one that did not open are not checked.
        ASSERT_NE(w, nullptr);
        // On a mismatch the real chain is printed in one piece, ready to be held against the
        // table.
        EXPECT_EQ(Focus_Chain::Of(w), chain) << Focus_Chain::Of(w).join(", ").toStdString();
        // The window is deleted before the next one is made, so no two of the table's windows are
        // open together.
        delete w;
    }
}

} // namespace MasterData_Tab_Order_test
