// The code-table windows from the real main window after a real start-up: the
// menu items open them as MDI children with their title only (no border
// icons), once each; screenshots of the main window with a list open
// (<build>/screenshots/masterdata_in_main_*.png).
#include "Startup_TestSupport.h"

#include "Branches_List.h"
#include "Code_Table_Lists.h"
#include "MasterData_Lists.h"

#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace MasterData_Lists_MainWindow_test {

// Starts the program's main form with a scripted login, once per language, and triggers its menu
// items as a user would. Start writes the language setting, builds the form and runs the start-up
// step by hand; SubOf then finds an opened list by the object name of the widget inside its MDI
// frame. The form, its data connection and the script are shared state, so each round destroys the
// form before closing the connection.
class ListsInMainWindow : public StartupTestSupport::StartupTest {
protected:
    void TearDown() override
    {
        // Left to the unique_ptr, the form would live until the fixture is destroyed, after the
        // base TearDown had already run, while still holding a pointer to the script.
        form.reset();
        StartupTest::TearDown();
    }
    void Start(bool arabic)
    {
        // Written before the form is built, so that start-up reads it: 1 selects Arabic, 0
        // English.
        WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 1 : 0);
        UseServerPort();
        script = StartupTestSupport::ScriptedStartup();
        script.user = AdminUser;
        script.passwords = {AdminPassword};
        form = std::make_unique<TClientMainForm>(&script);
        // Stops the form's own timer so that start-up runs once, at the direct TimerTimer call
        // below, and not at a moment the test can't control.
        form->Timer->stop();
        RegisterMasterDataLists();
        form->show();
        form->resize(1100, 640);
        guarded([&] { form->TimerTimer(); });
        StartupTestSupport::WaitUntil([&] { return form->width() == 1100; });
        ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    }
    // Returns null when no list of that name is open. Frames without an inner widget are skipped.
    QMdiSubWindow* SubOf(const QString& formName) const
    {
        for (QMdiSubWindow* sub : form->MDIArea->subWindowList())
            if (sub->widget() && sub->widget()->objectName() == formName)
                return sub;
        return nullptr;
    }
    std::unique_ptr<TClientMainForm> form;
};

TEST_F(ListsInMainWindow, TheMenuItemsOpenTheListsAsChildWindowsWithTheirTitleOnly)
{
    // Set before any window exists, so the first form is already built with it.
    ApplyApplicationFont();
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        Start(arabic);
        const struct {
            const char* item;
            const char* form;
            const char* captionE;
            const char16_t* captionA;
        } items[] = {
            {"mColorsList", "ListColors", "Vehicle Colors", u"ألوان السيارات"},
            {"mLicenseSourcesList", "LicensesourcesList", "License sources", u"مناطق استخراج التراخيص"},
            {"mVehicleClassesList", "VehicleCategory", "Vehicle Classes", u"فئات السيارات"},
            {"mRegionsList", "AreasList", "Areas", u"المناطق"},
            {"mToursList", "ToursList", "Tours price", u"أسعار الرحلات"},
            {"mBranchesList", "BranchesList", "  Branches details", u"  بيانات الفروع"},
            {"mJobsList", "ListJobs", "Jobs list", u"الوظائف"},
        };
        // The lists are left open from one item to the next. By the seventh, six others are there,
        // so the count is made by name and not from the total.
        for (const auto& i : items) {
            SCOPED_TRACE(i.item);
            QAction* action = form->MenuItem(QString::fromLatin1(i.item));
            ASSERT_TRUE(action);
            action->trigger();
            action->trigger();  // the open window comes to the front, no second one
            int count = 0;
            for (QMdiSubWindow* sub : form->MDIArea->subWindowList())
                count += sub->widget() && sub->widget()->objectName() == QLatin1String(i.form);
            EXPECT_EQ(count, 1);
            QMdiSubWindow* sub = SubOf(QString::fromLatin1(i.form));
            ASSERT_TRUE(sub);
            // The window must also be in front of the lists opened before it.
            EXPECT_EQ(form->MDIArea->activeSubWindow(), sub);
            EXPECT_FALSE(sub->windowFlags() & Qt::WindowCloseButtonHint);
            // The flag combines the minimize and maximize bits, so the test fails if either button
            // is present.
            EXPECT_FALSE(sub->windowFlags() & Qt::WindowMinMaxButtonsHint);
            EXPECT_EQ(sub->widget()->windowTitle(),
                      arabic ? QString::fromUtf16(i.captionA) : QString::fromLatin1(i.captionE));
        }
        // Lets pending layout and painting finish before the picture is taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->grab().save(dir + (arabic ? QStringLiteral("/masterdata_in_main_ar.png")
                                                    : QStringLiteral("/masterdata_in_main_en.png"))));
        EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();
        form.reset();
        dm->CloseConnection();
    }
}

} // namespace MasterData_Lists_MainWindow_test
