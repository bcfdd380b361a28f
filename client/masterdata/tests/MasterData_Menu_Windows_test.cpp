// Every master-data window of the Setup and Vehicles menus, opened from its
// menu item in the real main window on the demo fleet and the demo master
// data (what scripts/run seeds), saves one new record: the data a new user
// tries the system with is enough for each window's checks. (The vehicle
// record, the contracts and the money windows have tests of their own on the
// same demo fleet.)
#include "Startup_TestSupport.h"

#include "Code_Table_Form.h"
#include "Fleet_Demo_Data.h"
#include "Fleet_Detail_List.h"
#include "MasterData_Windows.h"
#include "Party_List_Form.h"
#include "Tours_List.h"
#include "T11_Guard.h"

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
    std::unique_ptr<TClientMainForm> form;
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

} // namespace MasterData_Menu_Windows_test

using namespace MasterData_Menu_Windows_test;

TEST_F(MenuWindows, EachMasterDataWindowSavesARecordOnTheDemoData)
{
    Start();
    // A window that asks something modally would stop the test: it is
    // closed and reported instead.
    QStringList modal;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            modal << QString::fromLatin1(m->metaObject()->className()) + u' ' + m->objectName();
            m->close();
        }
    });
    watchdog.start(100);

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
        QAction* action = form->MenuItem(QString::fromLatin1(item.menu));
        ASSERT_TRUE(action);
        action->trigger();
        QMdiSubWindow* sub = form->MDIArea->activeSubWindow();
        ASSERT_TRUE(sub && sub->widget());
        ClientDataSet* ds = item.dataSet(sub->widget());
        ASSERT_TRUE(ds) << qPrintable(sub->widget()->objectName());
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
        sub->close();
    }
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}
