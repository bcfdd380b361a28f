// The boxes of each voucher window in the order Tab reaches them, as a clerk
// goes through the window: the order its boxes were made in, whatever the
// layout. A window rebuilt with another layout must keep it.
#include "VoucherTestSupport.h"

#include "Cash_Deposit.h"
#include "Cash_Draw.h"
#include "GrVoucher_Collect.h"
#include "Voucher_Adjust.h"
#include "Voucher_Collect.h"
#include "Voucher_Outlay.h"

#include "T11_dbControls.h"

#include <QAbstractButton>
#include <QTimeEdit>

#include <functional>
#include <memory>

namespace Voucher_Tab_Order_test {

// What a box is called in the chain: its field, else its name, else its kind.
QString NameOf(QWidget* w)
{
    QString name;
    if (auto* e = qobject_cast<Tx11dbEdit*>(w); e && e->field())
        name = e->field()->fieldName();
    else if (auto* d = qobject_cast<Tx11dbFixedDropList*>(w); d && d->field())
        name = d->field()->fieldName();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        name = b->text();
    else if (qobject_cast<QTimeEdit*>(w))
        name = QStringLiteral("time");
    else
        name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return name;
}

// The window's focus chain from its first box, every widget Tab may stop at
// (shown or not: a box the pay method hides keeps its place).
QStringList TabChain(QWidget* window)
{
    QStringList chain;
    QWidget* w = window->nextInFocusChain();
    for (int guard = 0; w && w != window && guard < 200; ++guard, w = w->nextInFocusChain())
        if (window->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            chain << NameOf(w);
    return chain;
}

class VoucherTabOrder : public VoucherTestSupport::VoucherTest {};

TEST_F(VoucherTabOrder, EachWindowsBoxesComeInTheOrderTheClerkTypesThem)
{
    // The date, the amount and the pay method's boxes (a drop list's inner
    // box after it), the remarks, then the time picker (its inner box), which
    // the server's clock fills, and the bar.
    const QString time = QStringLiteral("time"), timeBox = QStringLiteral("qt_spinbox_lineedit"),
                  dropBox = QStringLiteral("QLineEdit");
    const QStringList head{QStringLiteral("Voucher_date")};
    const QStringList cheque{QStringLiteral("Pay_method"), dropBox, QStringLiteral("Check_id"),
                             QStringLiteral("Check_date"), QStringLiteral("Check_bank")};
    const QStringList card{QStringLiteral("Card_type"), dropBox};
    const QStringList remarks{QStringLiteral("Remarks"), time, timeBox, QStringLiteral("Save"), QStringLiteral("Cancel")};
    const QStringList printClose{QStringLiteral("Print"), QStringLiteral("Close")};
    const struct {
        const char* window;
        std::function<std::unique_ptr<QWidget>()> open;
        QStringList chain;
    } cases[] = {
        {"collect", [this] { return std::make_unique<TVoucherCollect>(Calculated(1001), -1); },
         head + QStringList{QStringLiteral("Credits")} + cheque + card + remarks + printClose},
        // A receipt opened again: its New payment comes after the time, before the bar.
        {"collect opened", [this] { return std::make_unique<TVoucherCollect>(Calculated(1001), 1); },
         head + QStringList{QStringLiteral("Credits")} + cheque + card + remarks.mid(0, 3)
             + QStringList{QStringLiteral("New payment"), QStringLiteral("Save"), QStringLiteral("Cancel")} + printClose},
        {"outlay", [this] { return std::make_unique<TVoucherOutlay>(Calculated(1006), -1); },
         head + QStringList{QStringLiteral("Debits")} + cheque + remarks + printClose},
        {"adjustment", [this] { return std::make_unique<TVoucherAdjust>(Calculated(1004), -1); },
         head + QStringList{QStringLiteral("Debits"), QStringLiteral("Credits")} + remarks + printClose},
        {"group collect", [] { return std::make_unique<TGrVoucherCollect>(1); },
         head + QStringList{QStringLiteral("Credits")} + cheque + card + remarks + QStringList{QStringLiteral("Close")}},
        {"deposit", [] { return std::make_unique<TCashDeposit>(0); },
         head + QStringList{QStringLiteral("Credits")} + remarks + printClose},
        {"draw", [] { return std::make_unique<TCashDraw>(0); },
         head + QStringList{QStringLiteral("Debits")} + remarks + printClose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        std::unique_ptr<QWidget> w = c.open();
        w->show();
        QCoreApplication::processEvents();
        const QStringList chain = TabChain(w.get());
        EXPECT_EQ(chain, c.chain) << chain.join(QStringLiteral(" | ")).toStdString();
    }
}

} // namespace Voucher_Tab_Order_test
