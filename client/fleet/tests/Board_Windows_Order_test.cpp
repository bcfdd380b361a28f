// The windows over the fleet board in the real main window: a click on a tile leaves every open window in
// front of the board, a window opened from the board comes to the front, every open window is reached from
// the keyboard and from a menu, and a record this workstation already has open in another window is
// brought forward instead of being refused as another user's.
#include "DemoMainWindowTestSupport.h"

#include "Check_IN.h"
#include "Contract_Edit.h"
#include "Layout_Unit_Vehicle.h"
#include "Synch_Form.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace Board_Windows_Order_test {

class WindowsOverTheBoard : public DemoMainWindowTestSupport::DemoMainWindowTest {
protected:
    QMdiSubWindow* BoardSub() const
    {
        for (QMdiSubWindow* sub : form->MDIArea->subWindowList())
            if (sub->widget() == MasterLayout)
                return sub;
        return nullptr;
    }
    // The MDI windows from the back to the front.
    QList<QMdiSubWindow*> Stacking() const { return form->MDIArea->subWindowList(QMdiArea::StackingOrder); }
    // A real click on the tile: press and release where it is.
    void ClickTile(int vehicleId)
    {
        TVehicle* tile = MasterLayout->FindVehicle(vehicleId);
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCoreApplication::processEvents();
    }
};

TEST_F(WindowsOverTheBoard, ATileClickKeepsTheWindowsInFrontAndTheBoardBehind)
{
    StartDemo(true, nullptr);
    ASSERT_NE(MasterLayout, nullptr);
    QMdiSubWindow* board = BoardSub();
    ASSERT_NE(board, nullptr);

    QWidget* editor = RunTileMenuOnContract(9, 1001, &TMasterLayout::opEditRent);
    ASSERT_TRUE(qobject_cast<TContractEdit*>(editor)) << qPrintable(messages.texts.join(u'|'));
    // Clicks on the board between the windows it opens, as a clerk works.
    ClickTile(10);
    QWidget* checkIn = RunTileMenuOnContract(10, 1002, &TMasterLayout::opCheckIn);
    ASSERT_TRUE(qobject_cast<TCheckIN*>(checkIn)) << qPrintable(messages.texts.join(u'|'));
    // The window opened from the board is the one in front and active.
    EXPECT_EQ(Stacking().last()->widget(), checkIn);
    EXPECT_EQ(form->MDIArea->activeSubWindow()->widget(), checkIn);

    for (int vehicle : {12, 9, 1}) {
        SCOPED_TRACE(vehicle);
        ClickTile(vehicle);
        const QList<QMdiSubWindow*> order = Stacking();
        ASSERT_EQ(order.size(), 3);
        EXPECT_EQ(order.first(), board) << "the board came in front of the windows opened over it";
        for (QMdiSubWindow* sub : order)
            EXPECT_TRUE(sub->isVisible());
    }

    // Every open window is reached from the keyboard (Ctrl+F6 goes round them, each in front as it is
    // reached) and from the window menu (Alt+W).
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QSet<QWidget*> reached;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(form->MDIArea->activeSubWindow(), Qt::Key_F6, Qt::ControlModifier);
        if (QMdiSubWindow* active = form->MDIArea->activeSubWindow()) {
            reached << active->widget();
            if (active->widget() != MasterLayout) {
                EXPECT_EQ(Stacking().last(), active) << "the window reached is in front";
            }
        }
        EXPECT_EQ(Stacking().first(), board);
    }
    EXPECT_TRUE(reached.contains(editor));
    EXPECT_TRUE(reached.contains(checkIn));
    QMenu* windows = form->WindowsMenu();
    ASSERT_NE(windows, nullptr);
    emit windows->aboutToShow();
    QStringList items;
    QAction* editorItem = nullptr;
    for (QAction* a : windows->actions()) {
        items << a->text();
        if (a->text().contains(editor->windowTitle()))
            editorItem = a;
    }
    ASSERT_NE(editorItem, nullptr) << qPrintable(items.join(u'|'));
    EXPECT_TRUE(items.join(u'|').contains(checkIn->windowTitle())) << qPrintable(items.join(u'|'));
    {
        const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        windows->popup(form->PopupPoint(form->mWindows));
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->grab().save(dir + QStringLiteral("/board_windows_en.png")));
        EXPECT_TRUE(windows->grab().save(dir + QStringLiteral("/board_windows_menu_en.png")));
        windows->hide();
    }
    // The menu is filled again each time it opens: its item for the editor, as it stands now.
    editorItem = nullptr;
    for (QAction* a : windows->actions())
        if (a->text().contains(editor->windowTitle()))
            editorItem = a;
    ASSERT_NE(editorItem, nullptr);
    ClickTile(12);
    editorItem->trigger();
    EXPECT_EQ(form->MDIArea->activeSubWindow()->widget(), editor);
    EXPECT_EQ(Stacking().last()->widget(), editor);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
}

// The clerk's own contract editor, hidden behind other windows, holds the contract: opening its check-in
// says that this workstation has the contract open and brings that window forward, instead of blaming
// "another user or window".
TEST_F(WindowsOverTheBoard, TheOwnWindowsLockBringsItForward)
{
    StartDemo(true, nullptr);
    QWidget* editor = RunTileMenuOnContract(9, 1001, &TMasterLayout::opEditRent);
    ASSERT_TRUE(qobject_cast<TContractEdit*>(editor)) << qPrintable(messages.texts.join(u'|'));
    QWidget* other = RunTileMenuOnContract(10, 1002, &TMasterLayout::opCheckIn);
    ASSERT_TRUE(other);
    ClickTile(9);
    messages.texts.clear();
    QWidget* refused = RunTileMenuOnContract(9, 1001, &TMasterLayout::opCheckIn);
    EXPECT_FALSE(qobject_cast<TCheckIN*>(refused));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], SynchLocks::OwnWindowText(editor->windowTitle()));
    EXPECT_EQ(form->MDIArea->activeSubWindow()->widget(), editor);
    EXPECT_EQ(Stacking().last()->widget(), editor);
}

} // namespace Board_Windows_Order_test
