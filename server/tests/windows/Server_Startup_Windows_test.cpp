// The start-up's windows: the port dialog, the tray icon's logic and the main
// window's menu.

#include "../ServerTestSupport.h"

#include "Server_Main_Form.h"
#include "Setting_Port_Dialog.h"
#include "T11_Routines.h"
#include "T11_SystemTray.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace Server_Startup_Windows_test {

using StartupWindowsTest = ServerTestSupport::HomeTest;

// A home without saved ports offers 2013 and 8080. An empty and a zero TCP port are both refused
// with the dialog left open; valid numbers close it and are read back with ReadPortSection(), not
// from the fields.
TEST_F(StartupWindowsTest, ThePortDialogWantsBothPortsAndWritesThem)
{
    TSettingPort dialog;
    EXPECT_EQ(dialog.xTCP->text(), QStringLiteral("2013"));
    EXPECT_EQ(dialog.xHTTP->text(), QStringLiteral("8080"));
    dialog.show();
    for (const QString& bad : {QString(), QStringLiteral("0")}) {
        messages.texts.clear();
        dialog.xTCP->setText(bad);
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Please enter port numbers.")});
        EXPECT_TRUE(dialog.isVisible());
    }
    dialog.xTCP->setText(QStringLiteral("2100"));
    dialog.xHTTP->setText(QStringLiteral("8100"));
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    const TServerPorts ports = ReadPortSection();
    EXPECT_EQ(ports.TCP, 2100);
    EXPECT_EQ(ports.HTTP, 8100);
}

// The hint comes from the text of the current language. The title steps in only when the fallback
// is allowed, so two empty texts without it give an empty hint. The 200-character text must be cut
// to 127.
TEST(SystemTrayTest, HintFollowsTheLanguage)
{
    const QString longHint(200, QLatin1Char('h'));
    const struct {
        QString a, e;
        bool rightToLeft, fallback;
        QString expected;
    } cases[] = {
        {QStringLiteral("خادم"), QStringLiteral("Server"), true, true, QStringLiteral("خادم")},
        {QStringLiteral("خادم"), QStringLiteral("Server"), false, true, QStringLiteral("Server")},
        {QString(), QString(), false, true, QStringLiteral("Title")},
        {QString(), QString(), true, false, QString()},
        {QString(), longHint, false, true, longHint.left(127)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tx11SystemTray::HintFor(c.a, c.e, c.rightToLeft, QStringLiteral("Title"), c.fallback), c.expected);
}

// OnDblClick runs on each double click, with or without a default item, so two double clicks count
// 2 there while the default item has run once and the other item not at all.
TEST(SystemTrayTest, DoubleClickRunsTheDefaultItem)
{
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("first"));
    QAction* second = menu.addAction(QStringLiteral("second"));
    int firstRuns = 0, secondRuns = 0, doubleClicks = 0;
    QObject::connect(first, &QAction::triggered, [&] { ++firstRuns; });
    QObject::connect(second, &QAction::triggered, [&] { ++secondRuns; });
    Tx11SystemTray tray(QString(), QStringLiteral("Norvanta Server "), &menu);
    tray.OnDblClick = [&] { ++doubleClicks; };
    tray.DoubleClick();  // no default item: only OnDblClick
    EXPECT_EQ(firstRuns + secondRuns, 0);
    EXPECT_EQ(doubleClicks, 1);
    menu.setDefaultAction(second);
    tray.DoubleClick();
    EXPECT_EQ(secondRuns, 1);
    EXPECT_EQ(doubleClicks, 2);
    EXPECT_EQ(tray.Hint(), QStringLiteral("Norvanta Server "));
}

// Gives every question the answer set by the test, where the fixture's presenter gives the
// default.
class AnswerPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        questions << request.text;
        return answer;
    }
    bool answer = false;
    QStringList questions;
};

TEST_F(StartupWindowsTest, ShutDownAsksWithNoAsTheDefault)
{
    int quits = 0;
    // The version and the quitting are passed in as functions, so the test can count the quits and
    // keep running.
    TServerMainForm form([] { return QStringLiteral("4.0.2"); }, [&] { ++quits; });
    form.FxBeforeOpen();
    EXPECT_EQ(form.SysTray->Hint(), QStringLiteral("Norvanta Server "));
    EXPECT_TRUE(QDir(AppPath + QStringLiteral("Temp")).exists());

    form.mShutDown->trigger();  // the captured presenter answers the default: No
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Attempt to shut down  Norvanta System Are you sure?")});
    AnswerPresenter yes;
    yes.answer = true;
    // Declared after the presenter it installs, so it is destroyed first and never leaves a
    // dangling one in place.
    ScopedMessagePresenter scoped(&yes);
    form.mShutDown->trigger();
    EXPECT_EQ(quits, 1);

    // The options and restore items wait for their units.
    EXPECT_FALSE(form.mBackupOptions->isEnabled());
    EXPECT_FALSE(form.mRestoreDB->isEnabled());
    int options = 0;
    // Setting the handler is what enables the item; until then it stays greyed out.
    form.SetOnGeneralOptions([&] { ++options; });
    EXPECT_TRUE(form.mBackupOptions->isEnabled());
    form.mBackupOptions->trigger();
    EXPECT_EQ(options, 1);
    // Compares the object names in menu order, including N1, so a moved, added or missing entry
    // fails the test whatever the language of its caption.
    const QStringList order = {QStringLiteral("mShutDown"), QStringLiteral("N1"), QStringLiteral("mBackupOptions"),
                               QStringLiteral("mRestoreDB"), QStringLiteral("mAbout")};
    QStringList names;
    for (QAction* a : form.Menu->actions())
        names << a->objectName();
    EXPECT_EQ(names, order);
}

} // namespace Server_Startup_Windows_test
