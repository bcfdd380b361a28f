// Every print of the Reports menu, reached from its menu item in the real main
// window on the demo fleet and the demo master data (what scripts/run seeds),
// prepares its preview without a message: the lists at once, the money
// transactions and the customer statement from their criteria windows. The
// board's tile menu checks in a rented vehicle once its dues are collected,
// and the check-in prints its closing statement; a group collect voucher
// for a demo customer saves and prints.
#include "DemoMainWindowTestSupport.h"

#include "Check_IN.h"
#include "Fleet_Demo_Data.h"
#include "Fleet_Entries.h"
#include "Fleet_Windows.h"
#include "GrVoucher_Collect.h"
#include "GrVouchers_List.h"
#include "Master_Layout.h"
#include "Progress_Bar.h"
#include "Rep_407.h"
#include "Rep_432.h"
#include "Rep_Window.h"
#include "Select_Customer.h"
#include "Report_Windows.h"
#include "T11_AdoDB_DropList.h"
#include "T11_Guard.h"
#include "T11_dbControls_Buttons.h"
#include "Voucher_Collect.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace Report_Menu_Windows_test {

class ReportMenu : public DemoMainWindowTestSupport::DemoMainWindowTest {
protected:
    void TearDown() override
    {
        SetReportPreviewer(previousPreviewer);
        DemoMainWindowTest::TearDown();
    }
    // board: the fleet board shows after the login, as in the program.
    void Start(bool board = false)
    {
        StartDemo(board, [] {
            RegisterReportWindows();
            QFile::link(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"), AppPath + QStringLiteral("Reports"));
        });
        previousPreviewer = SetReportPreviewer([this](const report::PreparedReport& pages, const TRepWindow&) {
            previews << pages.pageCount();
        });
    }
    QList<int> previews;  // the page count of each preview
    TReportPreviewer previousPreviewer;
};

TEST_F(ReportMenu, EachPrintOfTheMenuPreparesItsPreviewOnTheDemoData)
{
    Start();
    // The criteria windows: their OK button runs the print (the statement
    // for a demo customer with contracts).
    const auto money = [](QWidget* w) {
        auto* r = qobject_cast<TRep407*>(w);
        if (r)
            r->btnOk->click();
        return r != nullptr;
    };
    const auto statement = [](QWidget* w) {
        auto* r = qobject_cast<TRep432*>(w);
        if (r) {
            r->Cust_id->set_Data(QStringLiteral("1"));
            r->btnOk->click();
        }
        return r != nullptr;
    };
    const struct {
        const char* menu;
        std::function<bool(QWidget*)> criteria;  // null: prints at once
    } items[] = {
        {"mPrintRep411", {}}, {"mPrintRep412", {}}, {"mPrintRep413", {}}, {"mPrintRep414", {}},
        {"mPrintRep415", {}}, {"mPrintRep416", {}}, {"mPrintRep417", {}}, {"mPrintRep418", {}},
        {"mPrintRep419", {}}, {"mPrintRep420", {}}, {"mPrintRep421", {}}, {"mPrintRep422", {}},
        {"mPrintRep423", {}}, {"mPrintRep424", {}}, {"mPrintRep425", {}}, {"mPrintRep426", {}},
        {"mPrintRep427", {}}, {"mPrintRep428", {}}, {"mPrintRep429", {}}, {"mPrintRep430", {}},
        {"mPrintRep431", {}}, {"mPrintRep407", money}, {"mPrintRep432", statement},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.menu);
        messages.texts.clear();
        previews.clear();
        QWidget* w = OpenFromMenu(item.menu);
        if (item.criteria) {
            ASSERT_TRUE(w);
            EXPECT_TRUE(item.criteria(w));
            w->close();
        }
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
        ASSERT_EQ(previews.size(), 1);
        EXPECT_GT(previews.first(), 0);
    }
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(ReportMenu, TheTileMenuChecksInARentedVehicleOnceItsDuesAreCollectedAndPrintsTheStatement)
{
    Start(true);
    messages.texts.clear();
    auto* w = qobject_cast<TCheckIN*>(RunTileMenuOnContract(9, 1001, &TMasterLayout::opCheckIn));
    ASSERT_TRUE(w) << qPrintable(messages.texts.join(u'|'));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    // What the driver reads off the vehicle: 100 km over the allowance of 300
    // (an extra the collect voucher has to offer too), the fuel it left with.
    EXPECT_TRUE(guarded([&] {
        if (w->db->state() == DataSetState::Browse)
            w->db->edit();
        w->db->fieldByName(QStringLiteral("Km_In"))->setValue(45400);
        w->db->fieldByName(QStringLiteral("Fuel_In"))->setValue(6);
    }));
    // Returned long after the demo's dates: the overdue days are due on top.
    ASSERT_GT(w->Contract.Dues, Currency()) << qPrintable(w->Contract.Dues.toString());

    // The dues, extras included, through the window's own button: the
    // collect voucher offers them whole.
    bool collected = false;
    onModal = [&](QWidget* m) {
        auto* d = qobject_cast<TVoucherCollect*>(m);
        if (!d)
            return false;
        d->btnSave->Click();
        collected = true;
        d->close();
        return true;
    };
    w->btnPayment->Click();
    onModal = nullptr;
    EXPECT_TRUE(collected);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_TRUE(w->Contract.Dues.isZero()) << qPrintable(w->Contract.Dues.toString());

    previews.clear();
    w->btnSave->Click();
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_TRUE(w->Saved());
    EXPECT_EQ(count(QStringLiteral("Contracts_a WHERE Contract_id = 1001 AND Check_in <> 0")), 1);
    EXPECT_EQ(count(QStringLiteral("Vehicles WHERE Item_id = 9 AND Status_id = 0")), 1);
    // The closing statement.
    ASSERT_EQ(previews.size(), 1);
    EXPECT_GT(previews.first(), 0);
    w->close();
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(ReportMenu, AGroupCollectVoucherSavesForADemoCustomerAndPrints)
{
    Start(true);
    auto* w = qobject_cast<TGrVouchersList*>(OpenFromMenu("mGrVouchers"));
    ASSERT_TRUE(w);
    // The demo customer owes on two rented contracts.
    const QString children = QStringLiteral("Vouchers WHERE Voucher_type = 0 AND Parent_Voucher_id > 0");
    const int groups = count(QStringLiteral("GrVouchers")), shares = count(children);
    bool picked = false, saved = false;
    onModal = [&](QWidget* m) {
        if (auto* pick = qobject_cast<TFormSelectCustomer*>(m)) {
            picked = pick->db->locate(QStringLiteral("Item_id"), 1);
            pick->btnOkClick();
            return true;
        }
        if (auto* d = qobject_cast<TGrVoucherCollect*>(m)) {
            d->db->fieldByName(QStringLiteral("Credits"))->setValue(QVariant(QStringLiteral("500")));
            d->btnSave->Click();
            saved = d->VoucherID > 0;
            if (d->isVisible())
                d->close();
            return true;
        }
        return false;
    };
    messages.texts.clear();
    previews.clear();
    w->btnAdd->Click();
    onModal = nullptr;
    EXPECT_TRUE(picked);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(QStringLiteral("GrVouchers")), groups + 1);
    EXPECT_GE(count(children), shares + 1);
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT sum(Credits) FROM ") + children).toDouble(), 500.0);
    // Its voucher.
    EXPECT_EQ(previews.size(), 1);
    w->close();
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

} // namespace Report_Menu_Windows_test
