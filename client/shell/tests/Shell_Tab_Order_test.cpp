// The shell's dialogs' widgets in the order Tab reaches them: the order they
// were made in, whatever the layout. A dialog laid out anew keeps it.
#include "Sec_TestSupport.h"

#include "Branches_Allowed.h"
#include "Focus_Chain.h"
#include "General_Search.h"
#include "Group_Details.h"
#include "Groups_Users_Sec.h"
#include "Select_Customer.h"
#include "Setup_Connection.h"
#include "User_Log.h"

#include <memory>
#include <tuple>

namespace Shell_Tab_Order_test {

class ShellTabOrder : public Sec_TestSupport::SecTest {};

TEST_F(ShellTabOrder, EachDialogKeepsTheOrderItsWidgetsWereMadeIn)
{
    using TOpen = QWidget* (*)();
    const std::tuple<const char*, TOpen, QStringList> cases[] = {
        {"login", [] { return static_cast<QWidget*>(new TSecLogin); }, {"XUserName", "XPassword", "btnOk", "btnCancel"}},
        {"customer choice", [] { return static_cast<QWidget*>(new TFormSelectCustomer); },
         {"CustomerName", "btnOk", "btnCancel", "Grid"}},
        {"search", [] {
             return static_cast<QWidget*>(new TGeneralSearch(QStringLiteral("Select Item_id, Name_a From Branches"),
                                                             QStringLiteral("Item_id"), QStringLiteral("Name_a"), 0,
                                                             QString()));
         }, {"GValueList", "btnOk", "btnCancel"}},
        {"connection", [] { return static_cast<QWidget*>(new TSetupConnection); },
         // The three options first, then their panels' boxes: not the order they are placed in.
         {"rrLocal", "rrNetwork", "rrWeb", "xTCP1", "xTCP2", "xHost2", "xHTTP", "xHost3", "xPath", "xFingerprint", "btnOk",
          "btnCancel"}},
        {"group", [] { return static_cast<QWidget*>(new TGroupDetails(0)); },
         {"xUser_name", "xGGAdd", "xGGDelete", "xGAddUser", "xGDeleteUser", "xGEditPerm", "xGViewUserLog", "btnSave",
          "btnCancel"}},
        {"activity log", [] { return static_cast<QWidget*>(new TUserLog(1)); },
         {"xDateFrom", "xDateTo", "btnSearch", "G", "btnClearLog", "btnPRint", "btnOk"}},
        {"allowed branches", [] { return static_cast<QWidget*>(new TBranchesAllowed); },
         // The allowed list before the buttons placed between the two lists.
         {"btnClose", "Grid1", "Grid2", "Grid3", "btnAdd", "btnAddAll", "btnRemove", "btnRemoveAll"}},
        {"users and groups", [] { return static_cast<QWidget*>(new TGroupsUsersSec); }, {"Tree", "btnTask", "btnClose"}},
    };
    for (const auto& [dialog, open, chain] : cases) {
        SCOPED_TRACE(dialog);
        std::unique_ptr<QWidget> w(open());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Focus_Chain::Of(w.get()), chain) << Focus_Chain::Of(w.get()).join(QStringLiteral("\", \"")).toStdString();
    }
}

} // namespace Shell_Tab_Order_test
