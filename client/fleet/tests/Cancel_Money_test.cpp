// The money windows, each opened on a new voucher as the board and the menu open them: the voucher
// cancelled by the window's Cancel button or by Esc, and a refused save followed by Cancel, leave the
// database as it was and say nothing more.
#include "CancelTestSupport.h"
#include "VoucherTestSupport.h"

#include "Cash_Deposit.h"
#include "Cash_Draw.h"
#include "GrVoucher_Collect.h"
#include "Voucher_Adjust.h"
#include "Voucher_Collect.h"
#include "Voucher_Outlay.h"

namespace Cancel_Money_test {

using namespace CancelTestSupport;

class CancelInMoneyWindows : public VoucherTestSupport::VoucherTest {};

TEST_F(CancelInMoneyWindows, CancelNeverWritesAVoucher)
{
    const struct {
        const char* window;
        std::function<QWidget*()> open;
    } windows[] = {
        {"collect", [] { return new TVoucherCollect(Calculated(1001), -1); }},
        {"outlay", [] { return new TVoucherOutlay(Calculated(1006), -1); }},
        {"adjustment", [] { return new TVoucherAdjust(Calculated(1001), -1); }},
        {"cash deposit", [] { return new TCashDeposit(0); }},
        {"cash draw", [] { return new TCashDraw(0); }},
        {"group collect", [] { return new TGrVoucherCollect(1); }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        for (const Way way : {Way::AddThenCancel, Way::AddThenEsc, Way::RefusedSaveThenCancel}) {
            QPointer<QWidget> window = w.open();
            window->show();
            QCoreApplication::processEvents();
            const QList<RecordSet> sets = RecordSets(window);
            ASSERT_FALSE(sets.isEmpty()) << "no Cancel button";
            CheckCancel(window, sets.first(), way, [this] { return int(messages.texts.size()); },
                        [this] { return databaseRows(); });
            if (HasFailure())
                ADD_FAILURE() << "said: " << messages.texts.join(QStringLiteral(" | ")).toStdString();
            messages.texts.clear();
            delete window.data();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace Cancel_Money_test
