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

TEST_F(AmountBoxes, EveryMoneyWindowStoresTheAmountTypedOrNothing)
{
    const struct {
        const char* window;
        std::function<std::unique_ptr<QWidget>()> open;
        int amounts;  // the amount boxes the clerk types into
    } windows[] = {
        {"collect", [] { return std::make_unique<TVoucherCollect>(Calculated(1001), -1); }, 1},
        {"outlay", [] { return std::make_unique<TVoucherOutlay>(Calculated(1006), -1); }, 1},
        {"adjustment", [] { return std::make_unique<TVoucherAdjust>(Calculated(1001), -1); }, 2},
        {"cash deposit", [] { return std::make_unique<TCashDeposit>(0); }, 1},
        {"cash draw", [] { return std::make_unique<TCashDraw>(0); }, 1},
        {"group collect", [] { return std::make_unique<TGrVoucherCollect>(1); }, 1},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        std::unique_ptr<QWidget> window = w.open();
        window->show();
        QCoreApplication::processEvents();
        const auto [amounts, wholes] = TypingTestSupport::CheckEveryNumberBox<Tx11dbEdit>(window.get());
        EXPECT_EQ(amounts, w.amounts);
        EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
        messages.texts.clear();
    }
}

// An amount too long for the box, typed and saved: the box refuses it and keeps what it held, the save is
// refused while the refusal shows, and neither the voucher nor a ledger gets a piece of it.
TEST_F(AmountBoxes, AnOverLongPaymentIsNeitherCutNorSaved)
{
    auto d = std::make_unique<TVoucherCollect>(Calculated(1001), -1);
    d->show();
    QCoreApplication::processEvents();
    Tx11dbEdit* box = d->xCredits;
    const int vouchers = VoucherCount(0);
    const Currency custBefore = CustTransCredits(1), cashBefore = CashTransDebits();
    const QString held = box->text();
    box->setFocus();
    box->selectAll();
    TypingTestSupport::TypeText(box, QStringLiteral("123456789012345"));
    EXPECT_FALSE(box->Refusal().isEmpty());
    EXPECT_EQ(box->text(), held);
    d->btnSave->Click();
    EXPECT_EQ(VoucherCount(0), vouchers);
    EXPECT_EQ(CustTransCredits(1), custBefore);
    EXPECT_EQ(CashTransDebits(), cashBefore);
    ASSERT_FALSE(messages.texts.isEmpty());
    EXPECT_EQ(messages.texts.last(), box->Refusal());
}

} // namespace Amount_Boxes_test
