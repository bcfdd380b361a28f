// Every master-data window of the Setup and Vehicles menus, opened from its
// menu item in the real main window on the demo fleet and the demo master
// data (what scripts/run seeds), saves one new record: the data a new user
// tries the system with is enough for each window's checks; so do the cash
// box windows of the Actions menu, and its other windows open without a
// complaint. (The vehicle record, the contracts and the customer vouchers
// have tests of their own on the same demo fleet.)
#include "Startup_TestSupport.h"

#include "Cash_Voucher.h"
#include "Code_Table_Form.h"
#include "Fleet_Windows.h"
#include "Fleet_Demo_Data.h"
#include "Fleet_Detail_List.h"
#include "MasterData_Windows.h"
#include "Party_List_Form.h"
#include "Tours_List.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <functional>

namespace MasterData_Menu_Windows_test {

class MenuWindows : public StartupTestSupport::StartupTest {
protected:
    void TearDown() override
    {
        form.reset();
        StartupTest::TearDown();
    }
    void Start()
    {
        for (const QString& sql : FleetDemoStatements(20240307, AdminUserId) + FleetDemoMasterDataStatements())
            server->Execute(sql);
        UseServerPort();
        script = StartupTestSupport::ScriptedStartup();
        script.user = AdminUser;
        script.passwords = {AdminPassword};
        form = std::make_unique<TClientMainForm>(&script);
        form->Timer->stop();
        RegisterMasterDataWindows();
        RegisterFleetWindows();
        // The vehicle classes show their icon, which the build draws.
        QFile::link(QStringLiteral(NORVANTA_CLIENT_DIR "/Graphics"), AppPath + QStringLiteral("Graphics"));
        form->show();
        form->resize(1100, 640);
        guarded([&] { form->TimerTimer(); });
        ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    }
    int count(const QString& table) const
    {
        return server->Scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInt();
    }
    // A window that asks something modally would stop the test: it is
    // closed and reported instead.
    void WatchForModalWindows()
    {
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                modal << QString::fromLatin1(m->metaObject()->className()) + u' ' + m->objectName();
                m->close();
            }
        });
        watchdog.start(100);
    }
    // The window the menu item opened in the MDI area.
    QWidget* OpenFromMenu(const char* item)
    {
        QAction* action = form->MenuItem(QString::fromLatin1(item));
        if (!action)
            return nullptr;
        action->trigger();
        QMdiSubWindow* sub = form->MDIArea->activeSubWindow();
        return sub ? sub->widget() : nullptr;
    }
    std::unique_ptr<TClientMainForm> form;
    QTimer watchdog;
    QStringList modal;
};

using Fields = QList<std::pair<const char*, QVariant>>;

ClientDataSet* CodeTableData(QWidget* w)
{
    auto* f = qobject_cast<TCodeTableForm*>(w);
    return f ? f->db : nullptr;
}

ClientDataSet* PartyData(QWidget* w)
{
    auto* f = qobject_cast<TPartyListForm*>(w);
    return f ? f->db : nullptr;
}

ClientDataSet* DetailParentData(QWidget* w)
{
    auto* f = qobject_cast<TFleetDetailList*>(w);
    return f ? f->db1 : nullptr;
}

ClientDataSet* TourData(QWidget* w)
{
    auto* f = qobject_cast<TToursList*>(w);
    // The tours of an available vehicle without any.
    return f && f->db1->locate(QStringLiteral("Item_id"), 17) ? f->db2 : nullptr;
}

TEST_F(MenuWindows, EachMasterDataWindowSavesARecordOnTheDemoData)
{
    Start();
    WatchForModalWindows();

    const QVariant arabic = QStringLiteral("تجربة"), english = QStringLiteral("Try-out");
    const Fields names = {{"Name_a", arabic}, {"Name_e", english}};
    const struct Item {
        const char* menu;
        const char* table;
        ClientDataSet* (*dataSet)(QWidget*);
        Fields fields;
    } items[] = {
        {"mNationalsList", "LNational", CodeTableData, names},
        {"mJobsList", "LJob", CodeTableData, names},
        {"mIDTypesList", "LIdType", CodeTableData, names},
        {"mCreditCardsList", "LCCard", CodeTableData, names},
        {"mLicenseSourcesList", "Licensesources", CodeTableData, names},
        {"mBranchesList", "Branches", CodeTableData, names},
        {"mSponsorsList", "Sponsors", PartyData, {{"Name_a", arabic}, {"Name_e", english}, {"Phone", "013 444 5566"}}},
        {"mCustomersList", "Customers", PartyData,
         {{"Name_a", arabic}, {"Name_e", english}, {"Sponsor_id", 1}, {"ID_type", 1}, {"ID_number", "CU-77"}}},
        {"mOwnersList", "Owners", PartyData, {{"Name_a", arabic}, {"Name_e", english}, {"ID_type", 1}, {"ID_number", "OW-77"}}},
        {"mDriversList", "Drivers", PartyData,
         {{"Name_a", arabic}, {"Name_e", english}, {"Sponsor_id", 2}, {"ID_type", 1}, {"ID_number", "DR-77"},
          {"License_id", "L-77"}, {"License_date", 20200101}, {"Licensesource_id", 1}}},
        {"mVehicleTypesList", "LMaker", DetailParentData, names},
        {"mVehicleClassesList", "LVehicleCategory", CodeTableData, {{"Name_a", arabic}, {"Name_e", english}, {"DayRate", "300"}}},
        {"mConditionsList", "LCond", CodeTableData, names},
        {"mColorsList", "LColor", CodeTableData, names},
        {"mWeightsList", "Weights", CodeTableData, {{"Weight", 12.5}}},
        {"mFuelTypesList", "LFuelType", CodeTableData, {{"Name_a", arabic}, {"Name_e", english}, {"cost", "0.91"}}},
        {"mRefrigratorsList", "LRefrigratorType", DetailParentData, names},
        {"mBoxesList", "BoxesTypes", DetailParentData, names},
        {"mFailuresList", "LRepair", CodeTableData, names},
        {"mRegionsList", "Areas", CodeTableData, names},
        {"mToursList", "Travels_price", TourData, {{"AreaFrom_id", 3}, {"AreaTo_id", 2}, {"cost", "3100"}, {"Kms", 1350}}},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.menu);
        QWidget* w = OpenFromMenu(item.menu);
        ASSERT_TRUE(w);
        ClientDataSet* ds = item.dataSet(w);
        ASSERT_TRUE(ds) << qPrintable(w->objectName());
        const int before = count(QString::fromLatin1(item.table));
        messages.texts.clear();
        EXPECT_TRUE(guarded([&] {
            ds->append();
            for (const auto& [field, value] : item.fields)
                ds->fieldByName(QString::fromLatin1(field))->setValue(value);
            ds->post();
        }));
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
        EXPECT_EQ(count(QString::fromLatin1(item.table)), before + 1);
        w->close();
    }
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(MenuWindows, TheCashBoxWindowsSaveAndTheOtherActionsOpenOnTheDemoData)
{
    Start();
    WatchForModalWindows();
    const struct {
        const char* menu;
        int voucherType;
        const char* field;
    } cash[] = {
        {"MenuItem8", 3, "Credits"},  // Cash Deposit
        {"MenuItem9", 4, "Debits"},   // Cash Draw, out of the demo's payments
    };
    for (const auto& c : cash) {
        SCOPED_TRACE(c.menu);
        auto* w = qobject_cast<TCashVoucherForm*>(OpenFromMenu(c.menu));
        ASSERT_TRUE(w);
        const QString vouchers = QStringLiteral("Vouchers WHERE Voucher_type = %1").arg(c.voucherType);
        const int before = count(vouchers);
        messages.texts.clear();
        w->db->fieldByName(QString::fromLatin1(c.field))->setValue(QVariant(QStringLiteral("150")));
        w->db->fieldByName(QStringLiteral("Remarks"))->setValue(QStringLiteral("Try-out"));
        w->btnSave->Click();
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
        EXPECT_EQ(count(vouchers), before + 1);
        w->close();
    }
    for (const char* item : {"mContractsList", "mGrVouchers", "MenuItem7"}) {
        SCOPED_TRACE(item);
        messages.texts.clear();
        QWidget* w = OpenFromMenu(item);
        ASSERT_TRUE(w);
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
        w->close();
    }
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

} // namespace MasterData_Menu_Windows_test
