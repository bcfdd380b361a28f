// The amount boxes of the money windows: what a clerk types or pastes ends in the amount meant or in a
// visible refusal, never in another amount.
#include "TypingTestSupport.h"
#include "VoucherTestSupport.h"

#include "Cash_Deposit.h"
#include "Cash_Draw.h"
#include "GrVoucher_Collect.h"
#include "Voucher_Adjust.h"
#include "Voucher_Collect.h"
#include "Voucher_Outlay.h"

#include "T11_dbControls.h"

namespace Amount_Boxes_test {

class AmountBoxes : public VoucherTestSupport::VoucherTest {};

TEST_F(AmountBoxes, EveryMoneyWindowStoresTheAmountTyped)
{
    const struct {
        const char* window;
        std::function<std::unique_ptr<QWidget>()> open;
        const char* box;
    } windows[] = {
        {"collect", [] { return std::make_unique<TVoucherCollect>(Calculated(1001), -1); }, "xCredits"},
        {"outlay", [] { return std::make_unique<TVoucherOutlay>(Calculated(1006), -1); }, "xDebits"},
        {"cash deposit", [] { return std::make_unique<TCashDeposit>(0); }, "xAmount"},
        {"cash draw", [] { return std::make_unique<TCashDraw>(0); }, "xAmount"},
        {"group collect", [] { return std::make_unique<TGrVoucherCollect>(1); }, "xCredits"},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        std::unique_ptr<QWidget> window = w.open();
        window->show();
        QCoreApplication::processEvents();
        Tx11dbEdit* box = nullptr;
        for (Tx11dbEdit* e : window->findChildren<Tx11dbEdit*>())
            if (e->objectName() == QLatin1String(w.box) || (!box && e->field() && e->isVisible()
                                                             && e->field()->dataType() == DataType::Currency
                                                             && !e->isReadOnly()))
                box = e;
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->field());
        TypingTestSupport::CheckAmountBox(
            box, [box] { box->UpdateRecord(); }, [box] { return box->field()->asString(); });
        EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
        messages.texts.clear();
    }
}

} // namespace Amount_Boxes_test
