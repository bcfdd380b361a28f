// The main window: language, menus and their dispatch, the end of the
// program, the design items, and screenshots in both languages after a real
// start-up (written to <build>/screenshots/ for a person to look at).
#include "Startup_TestSupport.h"

#include "Client_Program.h"
#include "Common_Types_Reports.h"
#include "ReportDesigner.h"
#include "ReportPreview.h"
#include "Small_Dialogs.h"
#include "T11_Gui.h"
#include "T60_Ctrls.h"
#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace Main_Form_test {

// Drives the client's main window through its menus, buttons and start-up, and checks what a user
// would meet: captions, questions, opened designers and saved settings. Create() builds the window
// around script, which supplies the log-in and counts requests to terminate, and stops the timer
// so that a test runs TimerTimer itself when it needs a real start-up. Messages and questions
// collect in messages, whose answer field replies for the user. Tests that open the report
// designer put their own function in place through report::setDesignerRun, and TearDown takes it
// out again. The window reads its language from the ini when it is created, so a test that changes
// the setting drops the form and creates a new one.
class MainForm : public StartupTestSupport::StartupTest {
protected:
    TClientMainForm& Create()
    {
        // The new window is built before the assignment frees an old one, so tests reset form
        // first when two main windows must not exist at once.
        form = std::make_unique<TClientMainForm>(&script);
        // Otherwise the start-up could begin by itself as soon as a test lets events run.
        form->Timer->stop();
        return *form;
    }
    void TearDown() override
    {
        // The window holds a pointer to script, so it goes before the base fixture is torn down.
        form.reset();
        // The installed function refers to local variables of the test that has just ended, so it
        // must not stay behind.
        report::setDesignerRun({});
        StartupTest::TearDown();
    }
    // Reads the ini anew on each call. The default "none" keeps a value never written apart from a
    // stored "0" or "1".
    QString Gui() const { return ReadIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), QStringLiteral("none")).toString(); }
    std::unique_ptr<TClientMainForm> form;
};

TEST_F(MainForm, TheLanguageComesFromTheIniAndTheSwitchTakesEffectAtTheNextStart)
{
    Create();
    EXPECT_FALSE(ApplicationIsRightToLeft());
    // The button names the language it would switch to, not the one in use.
    EXPECT_EQ(form->GUI->text(), QStringLiteral("الواجهه عربى Arabic interface"));
    EXPECT_EQ(form->MenuItem(QStringLiteral("mChangeUser"))->text(), QStringLiteral("Change Current user"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Norvanta System"));

    // The click tells the user, stores the choice and asks for the end of the program; the running
    // window keeps its language.
    form->GUIClick();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("The program wil be closed to take effect.")});
    EXPECT_EQ(Gui(), QStringLiteral("1"));
    EXPECT_EQ(script.terminated, 1);
    EXPECT_FALSE(ApplicationIsRightToLeft());  // not before the next start

    // Dropping the form and creating another plays the next start, with the ini value 1 carried
    // over.
    form.reset();
    messages.texts.clear();
    Create();
    EXPECT_TRUE(ApplicationIsRightToLeft());
    EXPECT_EQ(form->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(form->GUI->text(), QStringLiteral("الواجهه إنجليزى English Interface"));
    EXPECT_EQ(form->MenuItem(QStringLiteral("mChangeUser"))->text(), QStringLiteral("تغيير  المستخدم الحالى"));
    EXPECT_EQ(form->mAdministration->text(), QStringLiteral("إدارة النظام"));
    // The same click now goes the other way: its message is in Arabic and the stored value returns
    // to 0.
    form->GUIClick();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("سيتم إغلاق البرنامج لعمل التغيير فى اللغة")});
    EXPECT_EQ(Gui(), QStringLiteral("0"));
}

// The windows inside the main window carry the program's icon, not the toolkit's.
TEST_F(MainForm, ChildWindowsCarryTheProgramsIcon)
{
    QTemporaryDir graphics;
    QImage picture(32, 32, QImage::Format_ARGB32);
    // One flat colour, so a single pixel is enough to recognise the icon later.
    picture.fill(QColor(0x2e, 0x9e, 0x44));
    // Checked before any global is changed, so stopping here leaves nothing to restore.
    ASSERT_TRUE(picture.save(graphics.filePath(QStringLiteral("Norvanta.png"))));
    // The path and the application's icon are shared by the whole process, so both are kept and
    // put back.
    const QString kept = GraphicsPath;
    const QIcon before = QApplication::windowIcon();
    GraphicsPath = graphics.path() + u'/';
    UseProgramIcon();
    // The path is needed only while the icon loads, so it is restored before the windows are
    // built.
    GraphicsPath = kept;
    QMdiArea area;
    // The inner widget has no icon of its own, so the child window has to fall back on the
    // application's.
    QMdiSubWindow* child = area.addSubWindow(new QWidget);
    area.show();
    child->show();
    QCoreApplication::processEvents();
    // The middle pixel stays clear of edges that scaling from 32 to 16 could blend. The conversion
    // gives both sides the same pixel format.
    EXPECT_EQ(child->windowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32).pixel(8, 8),
              QColor(0x2e, 0x9e, 0x44).rgb());
    QApplication::setWindowIcon(before);
}

TEST_F(MainForm, EndingTheProgramAsksFirst)
{
    Create();
    // The answer stands for "No" until it is changed below.
    messages.answer = false;
    form->EndProgram();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Attempt to end the program. Are you sure?")});
    EXPECT_EQ(script.terminated, 0);
    // The window's close box asks the same.
    form->show();
    // close() returns false when the window refuses the close event, so it must still be visible
    // afterwards.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(messages.texts.size(), 2);
    EXPECT_TRUE(form->isVisible());

    messages.answer = true;
    form->MenuItem(QStringLiteral("mEndProgram"))->trigger();
    EXPECT_EQ(script.terminated, 1);
    // The menu item asked once more, which makes three questions in all.
    EXPECT_EQ(messages.texts.size(), 3);
    // Once the end is decided the window closes without asking again, and
    // stays the program entry's to free.
    QPointer<TClientMainForm> alive = form.get();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(messages.texts.size(), 3);
    // The condition is never true, so this only runs the event loop for a while and gives a
    // deferred deletion the chance to happen.
    StartupTestSupport::WaitUntil([] { return false; }, 50);
    // A QPointer becomes null when its object is deleted, so this shows that closing did not free
    // the window.
    EXPECT_FALSE(alive.isNull());
    // Alt+X is the item's key.
    EXPECT_EQ(MenuItemShortCut(form->MenuItem(QStringLiteral("mEndProgram"))), scAlt | 'X');
    // The opposite direction of the check above: from the key back to the item.
    EXPECT_EQ(FindMainMenuItemByShortCut(scAlt | 'X'), form->MenuItem(QStringLiteral("mEndProgram")));
}

TEST_F(MainForm, EveryMenuItemIsThereWithItsCaptionsAndVisibility)
{
    Create();
    struct Item {
        const char* name;
        const char* english;
        bool visible;
        bool enabled;
    } items[] = {
        {"mSecurity", "Users and security", true, true},
        {"mGeneralsetting", "General setting", true, true},
        {"AllowedBranches1", "Allowed Branches", true, true},
        {"mMonthesList", "Monthes List", false, true},
        {"MenuItem3", "Exit", true, true},
        {"mRefrigratorsList", "Refrigrators", true, true},
        {"mToursList", "Tours", true, true},
        {"mGrVouchers", "Gr. Vouchers", true, true},
        {"MenuItem10", "Cash Transfer", false, false},
        {"MenuItem11", "Vouchers Preview", false, false},
        {"N9", "Vehicles  Lists", true, true},
        {"N18", "Vehicles List Design", false, true},
        {"mPrintRep415", "Areas", true, true},
        {"mDesignRep406", "Rent Invoice", true, true},
        {"mDesignRep441", "Design Collect receipt", true, true},
    };
    for (const Item& i : items) {
        QAction* a = form->MenuItem(QString::fromLatin1(i.name));
        // Stops the test on an unknown name, since the next lines use the pointer.
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), QString::fromLatin1(i.english)) << i.name;
        EXPECT_EQ(a->isVisible(), i.visible) << i.name;
        // Qt disables an action when it hides it, so the enabled state says something only for a
        // visible item.
        if (i.visible) {
            EXPECT_EQ(a->isEnabled(), i.enabled) << i.name;
        }
    }
    EXPECT_EQ(form->mmActions->defaultAction(), form->MenuItem(QStringLiteral("MenuItem9")));
    // The form is never shown in this test. isVisibleTo tells whether the box would be visible if
    // the form were.
    EXPECT_FALSE(form->cbBlink->isVisibleTo(form.get()));
    EXPECT_TRUE(form->cbBlink->isChecked());
    // The top-level items of the five menus (separators are items too), in
    // the order they registered.
    const QList<HotKeyRecord>& keys = MainHotKeys();
    // One term for each menu, 50 items together. The first menu fills positions 0 to 13, so
    // position 14 is the first item of the second menu.
    ASSERT_EQ(keys.size(), 14 + 7 + 15 + 8 + 6);
    EXPECT_EQ(keys.first().Name, QStringLiteral("mNationalsList"));
    EXPECT_EQ(keys.at(14).Name, QStringLiteral("mContractsList"));
    EXPECT_EQ(keys.last().Name, QStringLiteral("mEndProgram"));
    int withKey = 0;
    for (const HotKeyRecord& r : keys)
        withKey += r.Key != 0;
    // Only one top-level item has a key of its own; the others are registered with 0.
    EXPECT_EQ(withKey, 1);

    // The tool bar's keys: of the two buttons on F1 the one created later answers.
    TxHotKeyChain* chain = TxHotKeyChain::Of(form.get());
    // The chain returns the hot-key base of the button, so the button is cast to that base before
    // the pointers are compared.
    EXPECT_EQ(chain->Match(VK::F1), static_cast<TxHotKeyControl*>(form->mVehicles));
    // The codes of the function keys follow one another, so F1 + 1 is F2, + 2 is F3 and + 4 is F5.
    EXPECT_EQ(chain->Match(VK::F1 + 1), static_cast<TxHotKeyControl*>(form->mActions));
    EXPECT_EQ(chain->Match(VK::F1 + 2), static_cast<TxHotKeyControl*>(form->mAdministration));
    EXPECT_EQ(chain->Match(VK::F1 + 4), static_cast<TxHotKeyControl*>(form->mReports));
}

TEST_F(MainForm, MenuItemsDispatchToTheirRoutineTheCommandOrNothing)
{
    Create();
    QStringList ran;
    // Two registries are in play: RegisterMenuRoutine holds routines that an item calls directly,
    // RegisterProcedure holds commands found by name.
    RegisterMenuRoutine(QStringLiteral("BranchesList"), [&] { ran << QStringLiteral("BranchesList"); });
    RegisterMenuRoutine(QStringLiteral("PrintRep411"), [&] { ran << QStringLiteral("PrintRep411"); });
    RegisterProcedure(QStringLiteral("LicensesourcesList"), [&] { ran << QStringLiteral("licence sources"); });
    // Registered as a command only, unlike PrintRep411, so that the item has to take the fallback.
    RegisterProcedure(QStringLiteral("PrintRep420"), [&] { ran << QStringLiteral("drivers print"); });
    form->MenuItem(QStringLiteral("mBranchesList"))->trigger();
    form->MenuItem(QStringLiteral("mPrintRep411"))->trigger();
    form->MenuItem(QStringLiteral("mLicenseSourcesList"))->trigger();
    // A direct routine not registered yet falls back to the command of that name.
    form->MenuItem(QStringLiteral("mPrintRep420"))->trigger();
    // The list is in click order, so it shows that each item ran its own routine, and ran it once.
    EXPECT_EQ(ran, QStringList({"BranchesList", "PrintRep411", "licence sources", "drivers print"}));
    EXPECT_TRUE(messages.texts.isEmpty());

    // Items without an action do nothing at all.
    for (const char* name : {"mGeneralsetting", "MenuItem3", "MenuItem10", "MenuItem11"})
        form->MenuItem(QString::fromLatin1(name))->trigger();
    // Still four entries: these items neither ran a routine nor showed a message.
    EXPECT_EQ(ran.size(), 4);
    EXPECT_TRUE(messages.texts.isEmpty());

    // Windows that come with later work say so plainly.
    form->MenuItem(QStringLiteral("mContractsList"))->trigger();
    // Neither of these two has a routine or a command registered here, and such an item must
    // answer with a message, not with silence.
    form->MenuItem(QStringLiteral("mColorsList"))->trigger();
    ASSERT_EQ(messages.texts.size(), 2);
    for (const QString& t : messages.texts)
        EXPECT_EQ(t, QStringLiteral("This window is not available in this version yet."));
}

TEST_F(MainForm, DesignOpensTheTemplateOfTheLanguageAfterTheEditRight)
{
    Create();
    QStringList opened;
    QStringList variables;
    // Takes the place of the designer's modal run: it notes what would have been opened and
    // returns at once, so trigger() does not wait for a person.
    report::setDesignerRun([&](report::ReportDesigner& designer) {
        opened << designer.document().path();
        variables = designer.variableNames();
        EXPECT_TRUE(designer.isModal());
    });
    QDir().mkpath(ReportsPath);
    // The smallest template needed here: a version line and a title with one text.
    const QByteArray good = "norvanta-report 1\ntitle height=10\n  text 0,0,100,6 \"[FirmName]\"\n";
    // Report 411 gets both languages, while 403 gets only the Arabic file, to test the fallback.
    for (const char* name : {"411.nrt", "411_e.nrt", "403.nrt"}) {
        QFile f(ReportsPath + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(good);
    }
    form->MenuItem(QStringLiteral("mDesignRep411"))->trigger();
    form->MenuItem(QStringLiteral("mDesignRep403"))->trigger();  // no English file: the Arabic one
    EXPECT_EQ(opened, QStringList({ReportsPath + "411_e.nrt", ReportsPath + "403.nrt"}));
    // The preview has the loader's standard variables.
    EXPECT_TRUE(variables.contains(QStringLiteral("FirmName")));
    EXPECT_TRUE(variables.contains(QStringLiteral("DebFooter5")));
    SetApplicationBiDiMode(bdRightToLeft);
    // The language is looked up at each call, so changing the direction is enough and no new
    // window is needed.
    form->DesignReport(QStringLiteral("411"));
    EXPECT_EQ(opened.last(), ReportsPath + "411.nrt");
    SetApplicationBiDiMode(bdLeftToRight);
    EXPECT_TRUE(messages.texts.isEmpty());

    // A file that does not parse opens in the designer, which shows the error.
    const QByteArray broken = "norvanta-report\n";
    {
        // The inner block closes the file, so the broken text is on disk before the designer reads
        // it.
        QFile f(ReportsPath + QStringLiteral("411_e.nrt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
    }
    bool sawError = false;
    report::setDesignerRun([&](report::ReportDesigner& designer) {
        opened << designer.document().path();
        sawError = !designer.document().valid() && designer.document().errorLine() == 1;
    });
    form->MenuItem(QStringLiteral("mDesignRep411"))->trigger();
    EXPECT_EQ(opened.last(), ReportsPath + "411_e.nrt");
    EXPECT_TRUE(sawError);
    EXPECT_TRUE(messages.texts.isEmpty());

    // A missing template: the loader's message, and no designer.
    const int before = opened.size();
    report::Report probe;
    // Loads the missing template directly to obtain the loader's own wording, which the menu
    // item's message is then compared with.
    EXPECT_FALSE(LoadReportTemplate(probe, QStringLiteral("441-1")));
    ASSERT_EQ(messages.texts.size(), 1);
    // Taken out of the list, so that the next count covers only the menu item.
    const QString loaderSays = messages.texts.takeFirst();
    form->MenuItem(QStringLiteral("mDesignRep441"))->trigger();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts.first(), loaderSays);
    EXPECT_EQ(opened.size(), before);

    // Without the Edit right on "Rep_411": nothing opens and nothing is said.
    TzSecUserInfo user;
    // Nothing more is done with user: decoding alone puts the rights in force for the menu. The
    // third flag, the FALSE one, is the Edit right.
    DecodeUserRights(QStringLiteral("2|Admin|1"), QStringLiteral("Rep_411|TRUE|TRUE|FALSE|TRUE"), user);
    form->MenuItem(QStringLiteral("mDesignRep411"))->trigger();
    EXPECT_EQ(opened.size(), before);
    // The one message is still the loader's from before; the refusal added none.
    EXPECT_EQ(messages.texts.size(), 1);
    // A layout of several ("441-1") is designed by its report's Edit right, the
    // one the rights editors list: without it nothing opens, nor is the loader asked.
    DecodeUserRights(QStringLiteral("2|Admin|1"), QStringLiteral("Rep_441|TRUE|TRUE|FALSE|TRUE"), user);
    // Template 441-1 is still missing, so a second message would appear if the loader were asked
    // before the right was checked.
    form->MenuItem(QStringLiteral("mDesignRep441"))->trigger();
    EXPECT_EQ(opened.size(), before);
    EXPECT_EQ(messages.texts.size(), 1);
}

TEST_F(MainForm, ADesignItemPreviewsTheTemplateWithoutDataAndSavesAmongTheEditedOnes)
{
    // Set before the window is created, so that it is laid out with this font.
    ApplyApplicationFont();
    Create();
    // The one value that the preview can show without report data; it is looked for on the first
    // page below.
    SetupData.FirmInfo.FirmName = QStringLiteral("Gulf Cold Trucks");
    const QDir shipped(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"));
    QDir().mkpath(ReportsPath);
    // The shipped templates are copied to the reports folder, so the test works on copies and can
    // compare them with the originals afterwards.
    for (const char* name : {"403.nrt", "403_e.nrt"})
        ASSERT_TRUE(QFile::copy(shipped.filePath(QLatin1String(name)), ReportsPath + QLatin1String(name)));
    const QString shots = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
    QDir().mkpath(shots);

    // The Arabic round only previews; the English one, which runs last, also edits and saves.
    for (const bool arabic : {true, false}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        SetApplicationBiDiMode(arabic ? bdRightToLeft : bdLeftToRight);
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        int previewPages = 0;
        QStringList firstPage;
        // Here the designer is really shown and receives keys. The function runs inside trigger(),
        // so its results are ready when the menu call returns.
        report::setDesignerRun([&](report::ReportDesigner& designer) {
            designer.resize(1300, 860);
            designer.show();
            designer.activateWindow();
            // Key strokes need an active window. A failed assertion leaves only this function, not
            // the whole test.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&designer));
            // value(0) gives an empty page when nothing was prepared, so the checks below fail
            // without a crash.
            firstPage = designer.prepared().pages.value(0).texts();
            // F5: the preview opens over the designer; looked at, then closed.
            QTimer::singleShot(0, [&] {
                // Queued before F5 is pressed, because the modal preview keeps that call waiting;
                // this runs from the preview's own event loop.
                StartupTestSupport::WaitUntil([] { return qobject_cast<report::ReportPreview*>(QApplication::activeModalWidget()); });
                auto* preview = qobject_cast<report::ReportPreview*>(QApplication::activeModalWidget());
                // If no preview came up, previewPages stays 0 and the check after the menu call
                // fails.
                if (!preview)
                    return;
                preview->resize(900, 860);
                preview->fitPage();
                // Lets the new size and zoom take effect before the picture is taken.
                QCoreApplication::processEvents();
                previewPages = preview->pageCount();
                EXPECT_TRUE(preview->grab().save(shots + QStringLiteral("preview_from_design_403_%1.png").arg(lang)));
                // Ends the modal loop, which lets the F5 key press below return.
                preview->close();
            });
            QTest::keyClick(designer.canvas(), Qt::Key_F5);
            if (arabic)
                return;
            // Ctrl+S after a change: among the edited templates, the shipped one untouched.
            const int firm = int(designer.document().lines().indexOf(QStringLiteral("title height=174.8"))) + 1;
            // Items are known by line number counted from 1, hence the + 1 on the list index. A
            // title not found would give -1 + 1 = 0, which is no line.
            QTest::mouseClick(designer.canvas(), Qt::LeftButton, {}, designer.canvasPosition(firm));
            ASSERT_EQ(designer.selection(), QList<int>{firm});
            // The arrow key moves the selected title, which is the change to be saved.
            QTest::keyClick(designer.canvas(), Qt::Key_Down);
            EXPECT_TRUE(designer.document().modified());
            // The preview had taken the activation, so the designer is made active again before
            // Ctrl+S.
            designer.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&designer));
            QTest::keyClick(designer.canvas(), Qt::Key_S, Qt::ControlModifier);
            EXPECT_FALSE(designer.document().modified());
        });
        form->MenuItem(QStringLiteral("mDesignRep403"))->trigger();
        EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();
        // At least one page proves that the preview really opened, since the count is set only
        // there.
        EXPECT_GE(previewPages, 1);
        EXPECT_TRUE(firstPage.contains(QStringLiteral("Gulf Cold Trucks"))) << firstPage.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(firstPage.contains(arabic ? QStringLiteral("عقد تأجير شاحنة") : QStringLiteral("Vehicle Rental Contract")));
    }
    EXPECT_TRUE(QFile::exists(EditedReportsPath + QStringLiteral("403_e.nrt")));
    // Three files are compared: the edited one, the shipped original and the copy in the reports
    // folder.
    QFile mine(EditedReportsPath + QStringLiteral("403_e.nrt"));
    QFile theirs(shipped.filePath(QStringLiteral("403_e.nrt")));
    QFile copied(ReportsPath + QStringLiteral("403_e.nrt"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
    const QByteArray edited = mine.readAll();
    // Saving must not have touched the copy it was opened from.
    EXPECT_EQ(copied.readAll(), theirs.readAll());
    EXPECT_NE(edited, QByteArray());
    // From now on the English report, its print and its design, take the edited file.
    QStringList opened;
    report::setDesignerRun([&](report::ReportDesigner& designer) { opened << designer.document().path(); });
    // The loop ended in English, so report 403 asks for the _e file, and the edited one wins over
    // the copy in the reports folder.
    form->MenuItem(QStringLiteral("mDesignRep403"))->trigger();
    EXPECT_EQ(opened, QStringList{EditedReportsPath + QStringLiteral("403_e.nrt")});
    report::Report rep;
    // The loader used for printing has to make the same choice as the designer.
    ASSERT_TRUE(LoadReportTemplate(rep, QStringLiteral("403")));
    EXPECT_EQ(rep.reportTemplate().fileName, EditedReportsPath + QStringLiteral("403_e.nrt"));
}

TEST_F(MainForm, MenusDropDownUnderTheirButtons)
{
    Create();
    form->resize(1000, 600);
    form->show();
    // The button has its final place only once the window is shown, and the menu's position is
    // worked out from it.
    ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return form->mAdministration->isVisible(); }));
    QWidget* b = form->mAdministration;
    // In English the menu hangs from the button's lower left corner, in screen coordinates.
    EXPECT_EQ(form->PopupPoint(b), b->mapToGlobal(QPoint(0, b->height())));
    form->MainMenu_Click(b);
    EXPECT_TRUE(StartupTestSupport::WaitUntil([&] { return form->MenuSettings->isVisible(); }));
    EXPECT_EQ(form->MenuSettings->geometry().top(), b->mapToGlobal(QPoint(0, b->height())).y());
    form->MenuSettings->hide();

    form.reset();
    // Written while no window exists, because the next one reads it when it is created.
    WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), 1);
    Create();
    form->resize(1000, 600);
    form->show();
    ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return form->mAdministration->isVisible(); }));
    // The old pointer belonged to the window just freed, so it is fetched again.
    b = form->mAdministration;
    // In Arabic the point is the lower right corner instead, a button's width further along.
    EXPECT_EQ(form->PopupPoint(b), b->mapToGlobal(QPoint(b->width(), b->height())));
}

TEST_F(MainForm, TheDesktopLockIsTheUsersSettingAndAboutShowsTheServersVersion)
{
    UseServerPort();
    // The scripted answers for the log-in that the start-up will ask for.
    script.user = AdminUser;
    script.passwords = {AdminPassword};
    Create();
    // Create() stopped the timer, so the start-up is run by hand here.
    guarded([&] { form->TimerTimer(); });
    // The lock setting is stored for a user, so the test goes on only after the log-in has
    // succeeded.
    ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    // Asks the table on each call, so the checks below see what was stored and not what the client
    // remembers.
    auto stored = [&] {
        return server->Scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 108 AND User_ID = ?"),
                              {AdminUserId}).toString();
    };
    form->MainMenu_Click(form->btnLock);
    EXPECT_TRUE(SetupData.LockDesktop);
    // Exactly one of the two buttons is offered: unlock while the desktop is locked, lock
    // otherwise.
    EXPECT_TRUE(form->btnUnlock->isVisibleTo(form.get()));
    EXPECT_FALSE(form->btnLock->isVisibleTo(form.get()));
    EXPECT_EQ(stored().toLower(), QStringLiteral("true"));
    form->MainMenu_Click(form->btnUnlock);
    EXPECT_FALSE(SetupData.LockDesktop);
    EXPECT_TRUE(form->btnLock->isVisibleTo(form.get()));
    EXPECT_EQ(stored().toLower(), QStringLiteral("false"));

    QString shown;
    // The About window is modal and trigger() waits for it, so the reading and closing are queued
    // beforehand.
    QTimer::singleShot(0, [&] {
        StartupTestSupport::WaitUntil([] { return qobject_cast<TAppAbout*>(QApplication::activeModalWidget()); });
        if (auto* about = qobject_cast<TAppAbout*>(QApplication::activeModalWidget())) {
            // Copied before OK is clicked, because the dialog may be gone afterwards.
            shown = about->LVer->text();
            about->btnOk->click();
        }
    });
    form->MenuItem(QStringLiteral("mabout"))->trigger();
    // If the dialog never appeared, the text is still empty and this fails.
    EXPECT_EQ(shown, QStringLiteral("Ver: 4.0.2"));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------

TEST_F(MainForm, ScreenshotsOfTheWindowReadyForWorkInBothLanguages)
{
    ApplyApplicationFont();
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 1 : 0);
        UseServerPort();
        // A fresh script for each language, so that nothing used up or counted in the first round
        // affects the second.
        script = StartupTestSupport::ScriptedStartup();
        script.user = AdminUser;
        script.passwords = {AdminPassword};
        Create();
        form->show();
        form->resize(1100, 640);
        guarded([&] { form->TimerTimer(); });
        // The result is not checked: the wait only gives the window manager time to apply the
        // width.
        StartupTestSupport::WaitUntil([&] { return form->width() == 1100; });
        ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning);
        // Outstanding paint events are handled first, so the picture shows the finished window.
        QCoreApplication::processEvents();
        const QString name = dir + (arabic ? QStringLiteral("/client_main_ar.png") : QStringLiteral("/client_main_en.png"));
        EXPECT_TRUE(form->grab().save(name));
        // The reports menu open under its button, as a person sees it.
        form->MainMenu_Click(form->mReports);
        // The menu is a window of its own and does not appear in a grab of the form, so it is
        // photographed separately.
        ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return form->mmReports->isVisible(); }));
        EXPECT_TRUE(form->mmReports->grab().save(dir + (arabic ? QStringLiteral("/client_menu_reports_ar.png")
                                                               : QStringLiteral("/client_menu_reports_en.png"))));
        form->mmReports->hide();
        // No caption is cut off in the tool bar.
        for (Tx11SpeedButton* b : {form->mSetup, form->mVehicles, form->mActions, form->mReports, form->mAdministration})
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->objectName().toStdString();
        // The window goes before the connection is closed and before the next language's window is
        // created.
        form.reset();
        // The next round logs in again from the beginning, so the connection must not stay open.
        dm->CloseConnection();
    }
}

}  // namespace Main_Form_test
