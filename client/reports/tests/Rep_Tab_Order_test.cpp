// The report windows' widgets in the order Tab reaches them: the order they
// were made in, whatever the layout. A window laid out anew keeps it.
#include "ListReportsTestSupport.h"

#include "Focus_Chain.h"
#include "Rep_407.h"
#include "Rep_432.h"
#include "Rep_Generic.h"

#include <memory>
#include <tuple>

namespace Rep_Tab_Order_test {

class ReportsTabOrder : public ListReportsTestSupport::ListReportsTest {};

TEST_F(ReportsTabOrder, EachWindowKeepsTheOrderItsWidgetsWereMadeIn)
{
    using TOpen = QWidget* (*)();
    const std::tuple<const char*, TOpen, QStringList> cases[] = {
        {"customer statement", [] { return static_cast<QWidget*>(new TRep432); },
         {"Cust_id", "QLineEdit", "FromDate", "ToDate", "btnOk", "btnCancel"}},
        {"money transactions", [] { return static_cast<QWidget*>(new TRep407); },
         {"FromDate", "ToDate", "Cust_id", "QLineEdit", "VoucherTypes", "QLineEdit", "PaymentMethods", "QLineEdit", "User_id",
          "QLineEdit", "btnOk", "btnCancel"}},
        {"report browser", [] { return static_cast<QWidget*>(new TRepGenric(QStringLiteral("Subject"))); },
         // The date panels' buttons keep their places while the panels are hidden.
         {"btnOk", "btnPRint", "btn_design", "ch_arabic", "tv1", "btn_From", "btn_to", "btn_fromH", "btn_ToH", "btn_Date",
          "btn_dateH"}},
    };
    for (const auto& [window, open, chain] : cases) {
        SCOPED_TRACE(window);
        std::unique_ptr<QWidget> w(open());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Focus_Chain::Of(w.get()), chain) << Focus_Chain::Of(w.get()).join(QStringLiteral("\", \"")).toStdString();
    }
}

} // namespace Rep_Tab_Order_test
