// The fleet board against a server in process: build, recomputation between
// workstations of one user (with the server's clock set by the test), and what
// the user does on it.
#include "FleetTestSupport.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Layout_Unit_Vehicle.h"
#include "PasswordHash.h"

#include "T11_Controls_Labels.h"

#include <QContextMenuEvent>
#include <functional>
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace Board_test {

using FleetTestSupport::FleetTest;

class BoardTest : public FleetTest {
protected:
    void Setting(int id, const char* name, const QString& value)
    {
        server->Execute(QStringLiteral("DELETE FROM Settings WHERE Setting_id = %1 AND User_ID = 2").arg(id));
        server->Execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                                       "VALUES (%1, '%2', '%3', 0, 2)")
                            .arg(id)
                            .arg(QLatin1String(name), value));
    }
    // The recorded state of the user's last recomputation.
    void Recorded(int startDate, int startTime, int endDate, int timeOut = 5)
    {
        Setting(110, "Recalc_StartDate", QString::number(startDate));
        Setting(111, "Recalc_StartTime", QString::number(startTime));
        Setting(112, "Recalc_EndDate", QString::number(endDate));
        Setting(113, "Recalc_EndTime", QString::number(endDate ? startTime : 0));
        Setting(114, "Recalc_TimeOut", QString::number(timeOut));
    }
    QString SettingValue(int id)
    {
        return server->Scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = %1 AND User_ID = 2").arg(id))
            .toString();
    }
    static void Press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void Move(QWidget* w, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void Release(QWidget* w, QPoint at)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void DoubleClick(QWidget* w)
    {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPoint(10, 10), w->mapToGlobal(QPoint(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    bool Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        return board->HandleKey(&e);
    }
    int UserGx(int user, int vehicle)
    {
        return server->Scalar(QStringLiteral("SELECT Gx FROM UserVehicleLocation WHERE User_id = %1 AND Vehicle_id = %2")
                                  .arg(user)
                                  .arg(vehicle))
            .toInt();
    }
};

TEST_F(BoardTest, BuildShowsEveryVehicleOfTheAllowedBranchesInEveryStatus)
{
    SetNow(14, 35);
    TMasterLayout& b = BuiltBoard();
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
    ASSERT_EQ(b.Tiles().size(), 16u);  // vehicles 17 and 18 are in a branch the user may not see
    EXPECT_EQ(b.FindVehicle(17), nullptr);
    QMap<int, int> byStatus;
    for (TVehicle* t : b.Tiles()) {
        ++byStatus[t->StatusInfoRec.ActualStatus_ID];
        EXPECT_FALSE(t->pixmap().isNull()) << t->Item_id;
        EXPECT_EQ(t->pos(), QPoint(t->IconInfoRec.Gx, t->IconInfoRec.Gy));
    }
    EXPECT_EQ(byStatus.value(0), 4);
    EXPECT_EQ(byStatus.value(1), 2);
    EXPECT_EQ(byStatus.value(2), 2);
    EXPECT_EQ(byStatus.value(3), 4);
    EXPECT_EQ(byStatus.value(4), 4);  // three past their return, one with a Hijri return two days ago
    EXPECT_EQ(b.FindVehicle(16)->StatusInfoRec.ActualStatus_ID, 4);
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM CurrentVehiclesInfo").toInt(), 16);
    EXPECT_EQ(b.SelectedVehicle(), b.Tiles().front());
    // The recomputation is recorded for the user: started and ended now.
    EXPECT_EQ(SettingValue(110), QStringLiteral("20240307"));
    EXPECT_EQ(SettingValue(112), QStringLiteral("20240307"));
    EXPECT_EQ(SettingValue(113), QStringLiteral("1435"));
    // The board is as wide as the area less its margin, and high enough for the lowest tile.
    EXPECT_EQ(b.width(), 1000);
    EXPECT_EQ(b.height(), 700);
}

TEST_F(BoardTest, AUserWithoutBranchesGetsAnEmptyBoard)
{
    server->Execute("DELETE FROM Branch_user WHERE User_id = 2");
    TMasterLayout& b = BuiltBoard();
    EXPECT_TRUE(b.Tiles().empty());
    EXPECT_EQ(b.SelectedVehicle(), nullptr);
    EXPECT_EQ(terminated, 0);
}

// The coordination of full recomputations between workstations of one user.
TEST_F(BoardTest, RecomputationWaitsForAnotherWorkstationOfTheSameUser)
{
    struct Case {
        const char* name;
        int startDate, startTime, endDate;  // recorded before the build
        QDate day;
        int hour, minute;    // the server's clock at the build
        int otherEndsAt;     // hhmm at which the other workstation records its end; -1 never
        bool refresh;        // RefreshLayout instead of BuildLayout
        int pauses;          // rounds of the wait that paused
        bool ends;           // message 9 and the end of the program
    };
    const QDate today(2024, 3, 7), yesterday(2024, 3, 6);
    const Case cases[] = {
        {"never recomputed", 0, 0, 0, today, 10, 3, -1, false, 0, false},
        {"the last one ended", 20240307, 1000, 20240307, today, 10, 3, -1, false, 0, false},
        {"started at 10:00, now 10:03: waits until more than 5 minutes passed", 20240307, 1000, 0, today, 10, 3, -1,
         false, 3, false},
        {"started at 10:00, now 10:05: recomputes at once", 20240307, 1000, 0, today, 10, 5, -1, false, 0, false},
        {"the other records its end at 10:04: stops waiting", 20240307, 1000, 0, today, 10, 3, 1004, false, 1, false},
        {"started yesterday 23:58, now 00:01: waits past 00:03", 20240306, 2358, 0, today, 0, 1, -1, false, 3, false},
        {"started two days ago without end: recomputes", 20240305, 2358, 0, today, 0, 1, -1, false, 0, false},
        {"the clock a minute before the recorded start", 20240307, 1036, 0, today, 10, 35, -1, false, 0, true},
        {"the clock a day before the recorded start", 20240307, 900, 20240307, yesterday, 10, 35, -1, false, 0, true},
        {"refresh with nothing recorded recomputes", 0, 0, 0, today, 10, 3, -1, true, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Recorded(k.startDate, k.startTime, k.endDate);
        server->Now = QDateTime(k.day, QTime(k.hour, k.minute));
        TMasterLayout& b = NewBoard();
        pauses = 0;
        terminated = 0;
        messages.texts.clear();
        b.Pause = [&](int ms) {
            EXPECT_GT(ms, 0);  // a real pause between rounds, never a busy loop
            ++pauses;
            ASSERT_LT(pauses, 20);
            server->Now = server->Now.addSecs(60);
            const int now = server->Now.time().hour() * 100 + server->Now.time().minute();
            if (k.otherEndsAt >= 0 && now >= k.otherEndsAt) {
                Setting(112, "Recalc_EndDate", QString::number(20240307));
                Setting(113, "Recalc_EndTime", QString::number(now));
            }
        };
        if (k.refresh)
            b.RefreshLayout();
        else
            b.BuildLayout();
        EXPECT_EQ(pauses, k.pauses);
        EXPECT_EQ(terminated, k.ends ? 1 : 0);
        if (k.ends) {
            ASSERT_EQ(messages.texts.size(), 1);
            EXPECT_EQ(messages.texts.front(), QStringLiteral("System Data/Time Changed"));
            EXPECT_TRUE(b.Tiles().empty());
        } else {
            EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
            EXPECT_EQ(b.Tiles().size(), 16u);
            // This workstation's recomputation is the one recorded now.
            EXPECT_EQ(SettingValue(111).toInt(), server->Now.time().hour() * 100 + server->Now.time().minute());
            EXPECT_NE(SettingValue(112), QStringLiteral("0"));
        }
    }
}

// A build that fails ends the program with message 10 and leaves no recomputation under way behind it:
// the user's next start (here, a minute later, well inside the time-out) recomputes at once instead of
// waiting for a workstation that is gone; the last finished recomputation stays recorded.
TEST_F(BoardTest, AFailingBuildEndsTheProgramWithMessage10AndLeavesNothingToWaitFor)
{
    const struct {
        const char* name;
        int startDate, startTime, endDate;  // recorded before the failing build
    } cases[] = {
        {"first build of the user", 0, 0, 0},
        {"the last one ended", 20240306, 900, 20240306},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded(c.startDate, c.startTime, c.endDate);
        SetNow(10, 0);
        server->Execute("UPDATE LVehicleCategory SET Image_ID = 97 WHERE Item_id = 2");  // no such icon file
        terminated = 0;
        messages.texts.clear();
        TMasterLayout& b = BuiltBoard();
        EXPECT_EQ(terminated, 1);
        ASSERT_FALSE(messages.texts.isEmpty());
        EXPECT_EQ(messages.texts.last(), QStringLiteral("Error while loading units,please restart the application."));
        for (TVehicle* t : b.Tiles())
            EXPECT_NE(t, nullptr);
        EXPECT_EQ(SettingValue(110).toInt(), c.startDate);
        EXPECT_EQ(SettingValue(112).toInt(), c.endDate);

        server->Execute("UPDATE LVehicleCategory SET Image_ID = 2 WHERE Item_id = 2");
        SetNow(10, 1);
        terminated = 0;
        pauses = 0;
        TMasterLayout& again = NewBoard();
        again.Pause = [&](int) {
            ++pauses;
            server->Now = server->Now.addSecs(60);
        };
        again.BuildLayout();
        EXPECT_EQ(pauses, 0) << "the next start waited for the failed one";
        EXPECT_EQ(terminated, 0);
        EXPECT_EQ(again.Tiles().size(), 16u);
        EXPECT_EQ(SettingValue(112), QStringLiteral("20240307"));
    }
}

TEST_F(BoardTest, TheMidnightTimerRebuilds)
{
    SetNow(14, 35);
    TMasterLayout& b = BuiltBoard();
    server->Execute("UPDATE Vehicles SET Status_id = 2 WHERE Item_id = 1");
    b.Timer1Timer();
    EXPECT_EQ(b.FindVehicle(1)->StatusInfoRec.ActualStatus_ID, 0);
    SetNow(0, 0, QDate(2024, 3, 8));
    b.Timer1Timer();
    EXPECT_EQ(b.FindVehicle(1)->StatusInfoRec.ActualStatus_ID, 2);
    EXPECT_EQ(SettingValue(110), QStringLiteral("20240308"));

    // A dialog open at midnight may hold a tile: the rebuild, which frees the tiles,
    // waits until it is closed.
    server->Execute("UPDATE Vehicles SET Status_id = 1 WHERE Item_id = 1");
    QPointer<TVehicle> held = b.FindVehicle(1);
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    SetNow(0, 0, QDate(2024, 3, 9));
    b.Timer1Timer();
    SetNow(0, 1, QDate(2024, 3, 9));
    b.Timer1Timer();
    EXPECT_FALSE(held.isNull());
    EXPECT_EQ(held->StatusInfoRec.ActualStatus_ID, 2);
    dialog.hide();
    SetNow(0, 2, QDate(2024, 3, 9));
    b.Timer1Timer();
    EXPECT_EQ(b.FindVehicle(1)->StatusInfoRec.ActualStatus_ID, 1);
    EXPECT_EQ(SettingValue(110), QStringLiteral("20240309"));
    // Done once: the next round leaves the board alone.
    server->Execute("UPDATE Vehicles SET Status_id = 2 WHERE Item_id = 1");
    b.Timer1Timer();
    EXPECT_EQ(b.FindVehicle(1)->StatusInfoRec.ActualStatus_ID, 1);
}

// The main window sizes its board, and the board's timer runs, from the program's
// start; before the board was built (nobody has logged in yet) neither calls the server.
TEST_F(BoardTest, ABoardNotBuiltYetCallsNoServer)
{
    TMasterLayout& b = NewBoard();
    SetNow(0, 0);
    counting->calls.clear();
    b.ResizeLayout();
    b.Timer1Timer();
    EXPECT_TRUE(counting->calls.isEmpty()) << counting->calls.join(", ").toStdString();
    EXPECT_TRUE(b.Tiles().empty());
    b.BuildLayout();
    EXPECT_EQ(b.Tiles().size(), 16u);
    EXPECT_EQ(b.height(), 700);
}

TEST_F(BoardTest, DraggingSnapsToTheGridAndStaysInsideTheBoard)
{
    TMasterLayout& b = BuiltBoard();
    TVehicle* t = b.FindVehicle(1);  // at (24, 24)
    ASSERT_NE(t, nullptr);
    struct Case {
        const char* name;
        int dx, dy;
        QPoint expected;
    };
    const Case cases[] = {
        {"30 pixels right moves one step", 30, 0, QPoint(48, 24)},
        {"23 pixels further stays", 23, 0, QPoint(48, 24)},
        {"47 down moves one step", 0, 47, QPoint(48, 48)},
        {"past the left edge lands at 5", -300, 0, QPoint(5, 48)},
        {"past the bottom lands inside", 0, 2000, QPoint(5, 700 - 72)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Press(t, QPoint(10, 10));
        Move(t, QPoint(10 + k.dx, 10 + k.dy));
        Release(t, QPoint(10 + k.dx, 10 + k.dy));
        EXPECT_EQ(t->pos(), k.expected);
        EXPECT_EQ(QPoint(t->IconInfoRec.Gx, t->IconInfoRec.Gy), k.expected);
        EXPECT_EQ(UserGx(2, 1), k.expected.x());
        EXPECT_EQ(t->Label()->pos(), QPoint(k.expected.x(), k.expected.y() + 50));
        EXPECT_EQ(b.Box1->pos(), k.expected - QPoint(4, 4));
        EXPECT_EQ(b.SelectedVehicle(), t);
    }
}

// A tile is drawn by the board's build itself: what the board shows where it
// stands is its picture centred on the board (greyed while the board is
// disabled, as during a build), its caption place shows nothing, and the mouse
// over the caption belongs to the board: a release there ends a drag and keeps
// the tile where it was dropped.
TEST_F(BoardTest, ATileShowsItsPictureAndItsCaptionHandsTheMouseToTheBoard)
{
    TMasterLayout& b = BuiltBoard();
    TVehicle* t = b.FindVehicle(1);  // at (24, 24)
    ASSERT_NE(t, nullptr);
    const QPixmap picture = t->pixmap();
    ASSERT_FALSE(picture.isNull());
    b.Box->move(-100, -100);
    b.Box1->move(-100, -100);
    const QColor board = b.palette().color(QPalette::Window);
    const auto shown = [&b](const QRect& r) { return b.grab(r).toImage().convertToFormat(QImage::Format_RGB32); };
    QImage expected(t->size(), QImage::Format_RGB32);
    expected.fill(board);
    {
        QPainter p(&expected);
        const QSize size = picture.deviceIndependentSize().toSize();
        p.drawPixmap((t->width() - size.width()) / 2, (t->height() - size.height()) / 2, picture);
    }
    EXPECT_EQ(shown(t->geometry()), expected);
    QImage blank(t->Label()->size(), QImage::Format_RGB32);
    blank.fill(board);
    EXPECT_EQ(t->Label()->geometry(), QRect(24, 74, 48, 22));
    EXPECT_EQ(shown(t->Label()->geometry()), blank);
    b.setEnabled(false);
    const QImage greyed = shown(t->geometry());
    b.setEnabled(true);
    EXPECT_NE(greyed, expected);
    QImage empty(t->size(), QImage::Format_RGB32);
    empty.fill(board);
    EXPECT_NE(greyed, empty);

    Press(t, QPoint(10, 10));
    Move(t, QPoint(10 + 96, 10));
    Release(t->Label(), QPoint(5, 5));
    EXPECT_EQ(t->pos(), QPoint(120, 24));
    EXPECT_EQ(UserGx(2, 1), 120);
    EXPECT_EQ(t->Label()->pos(), QPoint(120, 74));
    // The drag ended there: moving with the button held no longer moves the tile.
    Move(t, QPoint(10 + 48, 10));
    EXPECT_EQ(t->pos(), QPoint(120, 24));
}

TEST_F(BoardTest, PositionsAreKeptPerUser)
{
    TMasterLayout& b = BuiltBoard();
    TVehicle* t = b.FindVehicle(2);  // at (120, 24)
    Press(t, QPoint(5, 5));
    Move(t, QPoint(5 + 96, 5 + 48));
    Release(t, QPoint(5 + 96, 5 + 48));
    EXPECT_EQ(UserGx(2, 2), 216);
    // Another user's board (a workstation logged in as that user) starts from
    // the vehicle's own position and keeps its own rows.
    server->Execute("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (7, 1, 'Second', ?, 0)",
                    {PasswordHash::hash(QStringLiteral("second-pass"))});
    server->Execute("INSERT INTO Branch_user (Branch_id, User_id) VALUES (1, 7)");
    auto second = std::make_unique<ClientTestSupport::CountingChannel>(server->container.Server());
    ASSERT_TRUE(TUserSecurityClient(*second).Login_User(U(QStringLiteral("Second")), U(QStringLiteral("second-pass"))));
    {
        const ClientTestSupport::AsWorkstation as(*second, *counting);
        CurrentUser.User_id = 7;
        board.reset();
        TMasterLayout& other = BuiltBoard();
        EXPECT_EQ(other.FindVehicle(2)->pos(), QPoint(120, 24));
        EXPECT_EQ(UserGx(7, 2), 120);
        EXPECT_EQ(UserGx(2, 2), 216);
        EXPECT_EQ(other.Tiles().size(), 10u);  // branch 1 only
        board.reset();
    }
    CurrentUser.User_id = 2;
    EXPECT_EQ(BuiltBoard().FindVehicle(2)->pos(), QPoint(216, 72));
}

TEST_F(BoardTest, TheDesktopLockKeepsTilesInPlaceButAClickStillSelects)
{
    TMasterLayout& b = BuiltBoard();
    SetupData.LockDesktop = true;
    TVehicle* t = b.FindVehicle(3);  // at (216, 24)
    counting->calls.clear();
    Press(t, QPoint(10, 10));
    Move(t, QPoint(100, 100));
    EXPECT_EQ(t->pos(), QPoint(216, 24));
    Release(t, QPoint(100, 100));
    SetupData.LockDesktop = false;
    EXPECT_EQ(t->pos(), QPoint(216, 24));
    EXPECT_EQ(b.SelectedVehicle(), t);
    EXPECT_EQ(b.Box1->pos(), QPoint(212, 20));
    EXPECT_GE(counting->count("TMethodAdmin.Exec"), 1);  // the (unchanged) position is stored
    EXPECT_EQ(UserGx(2, 3), 216);
}

TEST_F(BoardTest, TheMenuIsEnabledByTheDisplayedStatus)
{
    server->Execute("UPDATE Vehicles SET Status_id = 7 WHERE Item_id = 2");
    TMasterLayout& b = BuiltBoard();
    struct Case {
        int vehicle;
        int status;
        const char* enabled;  // rent tour editRent checkIn payments failures invoice free na prep edit delete list history
    };
    const Case cases[] = {
        {1, 0, "11000000111111"},  {5, 1, "00000001101111"},  {7, 2, "00000001011111"},
        {9, 3, "00111110001011"},  {13, 4, "00111110001011"}, {10, 3, "00110110001011"},  // dues 0: no payment
        {2, 255, "00000000001011"},
    };
    QAction* items[] = {b.opRent,         b.opTour,       b.opEditRent,          b.opCheckIn, b.opPayments,
                        b.opFailures,     b.opInvoice,    b.opChangeToFree,      b.opChangeToNA,
                        b.opChangeToPreparing, b.opEdit,  b.opDelete,            b.opContractsList,
                        b.opDamagesHistory};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.vehicle);
        b.SelectVehicle(b.FindVehicle(k.vehicle));
        b.UpdateMenuItems();
        EXPECT_EQ(b.SelectedVehicle()->StatusInfoRec.ActualStatus_ID, k.status);
        QString got;
        for (QAction* a : items)
            got += a->isEnabled() ? '1' : '0';
        EXPECT_EQ(got, QString::fromLatin1(k.enabled));
    }
    EXPECT_EQ(b.opMenu->actions().size(), 14 + 4);  // with the four separators
}

TEST_F(BoardTest, HotKeysRunTheMenuOfTheSelectedTile)
{
    TMasterLayout& b = BuiltBoard();
    RecordEntries();
    EXPECT_FALSE(FleetEntryRegistered("NoSuchWindow"));
    // F6 with dues of 0 does nothing.
    b.SelectVehicle(b.FindVehicle(10));
    EXPECT_TRUE(Key(Qt::Key_F6));
    EXPECT_TRUE(entries.isEmpty());
    // Dues of -50 open the outlay for the contract.
    server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Contract_id, Cust_id, Credits, Debits) VALUES (0, 50, 1001, 1, 800, 0)");
    b.SelectVehicle(b.FindVehicle(9));
    EXPECT_TRUE(Key(Qt::Key_F6));
    EXPECT_EQ(b.FindVehicle(9)->Contract.Dues, Currency(-50));
    EXPECT_EQ(entries, QStringList{"OpenVoucherOutlay(9,1001,-1,plate)"});
    entries.clear();
    // Ctrl+D on a rented tile does nothing; the tour's F8 prints 402; F4 opens the tour contract.
    EXPECT_TRUE(Key(Qt::Key_D, Qt::ControlModifier));
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM Vehicles WHERE Item_id = 9").toInt(), 1);
    b.SelectVehicle(b.FindVehicle(11));
    Key(Qt::Key_F8);
    Key(Qt::Key_F4);
    Key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(entries, (QStringList{"PrintRep402(11,1003,-1,plate)", "OpenTourContract(11,1003,-1,plate)",
                                    "OpenContractsList(11,1003,-1,plate)"}));
    // A key that is no menu shortcut is left to the main window.
    EXPECT_FALSE(Key(Qt::Key_F9));
}

TEST_F(BoardTest, StatusChangesFromTheMenu)
{
    TMasterLayout& b = BuiltBoard();
    b.SelectVehicle(b.FindVehicle(1));
    Key(Qt::Key_O, Qt::ControlModifier);  // to not available
    EXPECT_EQ(b.FindVehicle(1)->StatusInfoRec.ActualStatus_ID, 2);
    EXPECT_EQ(server->Scalar("SELECT ActualStatus_ID FROM CurrentVehiclesInfo WHERE Vehicle_id = 1").toInt(), 2);
    Key(Qt::Key_O, Qt::ControlModifier);  // disabled now: stays
    EXPECT_EQ(b.FindVehicle(1)->StatusInfoRec.ActualStatus_ID, 2);
    Key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(b.FindVehicle(1)->StatusInfoRec.ActualStatus_ID, 1);
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(b.FindVehicle(1)->StatusInfoRec.ActualStatus_ID, 0);
}

TEST_F(BoardTest, AWindowNotBuiltYetSaysSo)
{
    TMasterLayout& b = BuiltBoard();
    b.SelectVehicle(b.FindVehicle(1));
    messages.texts.clear();
    EXPECT_TRUE(Key(Qt::Key_F2));
    EXPECT_EQ(messages.texts, QStringList{"This window is not available in this version yet."});
}

TEST_F(BoardTest, DoubleClickOpensByStatus)
{
    server->Execute("UPDATE Vehicles SET Status_id = 7 WHERE Item_id = 2");
    TMasterLayout& b = BuiltBoard();
    RecordEntries();
    for (int v : {13, 2, 9, 11, 5}) {
        DoubleClick(b.FindVehicle(v));
        Release(b.FindVehicle(v), QPoint(10, 10));
    }
    EXPECT_EQ(entries, (QStringList{"OpenCheckIn(13,1005,-1,plate)", "OpenRentContract(9,1001,-1,plate)",
                                    "OpenTourContract(11,1003,-1,plate)", "EditVehicle(5,-1,-1,plate)"}));
}

TEST_F(BoardTest, HoverShowsThePanelWithTheVehiclesFigures)
{
    TMasterLayout& b = BuiltBoard();
    TVehicle* rented = b.FindVehicle(9);
    Move(rented, QPoint(20, 20), Qt::NoButton);
    ASSERT_TRUE(b.HinTx11Panel->isVisible());
    EXPECT_EQ(b.HintVehicle()->Item_id, 9);
    EXPECT_TRUE(b.RenTx11Panel->isVisible());
    EXPECT_FALSE(b.UniTx11Panel->isVisible());
    EXPECT_EQ(b.lblDues->text(), QStringLiteral("750.00"));
    EXPECT_EQ(b.HinTx11Panel->height(), 480 - 162 - 24 - 24);  // two status lines, an owner
    EXPECT_EQ(b.Box->pos(), rented->pos() - QPoint(4, 4));
    // Beside the frame: right of it in the left half of the board.
    EXPECT_EQ(b.HinTx11Panel->x(), b.Box->x() + b.Box->width());
    // An available vehicle: its rates.
    Move(b.FindVehicle(1), QPoint(20, 20), Qt::NoButton);
    EXPECT_TRUE(b.UniTx11Panel->isVisible());
    EXPECT_EQ(b.lblDailyRate->text(), QStringLiteral("250.00"));
    EXPECT_EQ(b.HinTx11Panel->height(), 480 - 110 - 24 - 24 - 24);
    // Off the tiles it goes.
    Move(&b, QPoint(900, 600), Qt::NoButton);
    EXPECT_FALSE(b.HinTx11Panel->isVisible());
    EXPECT_EQ(b.Box->pos(), QPoint(-100, -100));
}

// The tile menu hides the hover panel, and nothing that reaches the tile while the menu is open
// (the right button's press and release, a move under the pointer) brings it back; once the menu
// is gone the hover works again.
TEST_F(BoardTest, TheHoverPanelStaysHiddenWhileTheTileMenuIsOpen)
{
    TMasterLayout& b = BuiltBoard();
    TVehicle* rented = b.FindVehicle(9);
    struct Case {
        const char* name;
        std::function<void()> deliver;
    } cases[] = {
        {"move", [&] { Move(rented, QPoint(22, 22), Qt::NoButton); }},
        {"move to another tile", [&] { Move(b.FindVehicle(1), QPoint(20, 20), Qt::NoButton); }},
        {"right press", [&] { Press(rented, QPoint(20, 20), Qt::RightButton); }},
        {"release", [&] { Release(rented, QPoint(20, 20)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Press(rented, QPoint(20, 20), Qt::RightButton);
        ASSERT_TRUE(b.HinTx11Panel->isVisible());
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20), rented->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(rented, &menu);
        ASSERT_TRUE(b.opMenu->isVisible());
        EXPECT_FALSE(b.HinTx11Panel->isVisible());
        c.deliver();
        EXPECT_FALSE(b.HinTx11Panel->isVisible());
        b.opMenu->hide();
        Move(&b, QPoint(900, 600), Qt::NoButton);
    }
    Move(rented, QPoint(20, 20), Qt::NoButton);
    EXPECT_TRUE(b.HinTx11Panel->isVisible());
}

TEST_F(BoardTest, AVehicleDeletedElsewhereLeavesTheBoardWhenTouched)
{
    TMasterLayout& b = BuiltBoard();
    server->Execute("DELETE FROM Vehicles WHERE Item_id = 4");
    server->Execute("DELETE FROM CurrentVehiclesInfo WHERE Vehicle_id = 4");
    messages.texts.clear();
    counting->calls.clear();
    Move(b.FindVehicle(4), QPoint(20, 20), Qt::NoButton);
    EXPECT_EQ(messages.texts, QStringList{"This Vehicle has been deleted by another user!"});
    EXPECT_EQ(b.FindVehicle(4), nullptr);
    EXPECT_EQ(b.Tiles().size(), 15u);
    EXPECT_EQ(counting->count("TMethodAdmin.Exec"), 0);  // nothing written
}

TEST_F(BoardTest, DeletingAVehicle)
{
    TMasterLayout& b = BuiltBoard();
    // In use: a contract, a tour price, a maintenance entry; the message, nothing deleted.
    b.SelectVehicle(b.FindVehicle(6));  // a maintenance entry only
    EXPECT_THROW(b.DeleteVehicle(6, true, true), Exception);
    server->Execute("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id) VALUES (5000, 20240101, 0, 1, 1)");
    try {
        b.DeleteVehicle(1, true, true);
        ADD_FAILURE() << "deleted a vehicle in use";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Vehicle already used. Can't delete.\r\nUsed by: contracts."));
    }
    EXPECT_NE(b.FindVehicle(1), nullptr);
    // Without the right: refused.
    TzSecUsersFormPreviliges screen;
    screen.ScreenKey = "ApplyDesktopSettings";
    screen.CanOperate = screen.CanAdd = screen.CanEdit = true;
    CurrentUserRights = {screen};
    EXPECT_THROW(b.DeleteVehicle(3, true, true), Exception);
    CurrentUserRights.clear();
    // Declined: stays. Confirmed (Ctrl+D on the selected free tile): gone from the board and the database.
    messages.texts.clear();
    b.DeleteVehicle(3, true, true);  // the capture answers No, the default
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts.front().startsWith("Attempt to delete this vehicle: ر ط ب 1203"));
    EXPECT_NE(b.FindVehicle(3), nullptr);
    b.SelectVehicle(b.FindVehicle(3));
    b.DeleteVehicle(3, false, true);
    EXPECT_EQ(b.FindVehicle(3), nullptr);
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM Vehicles WHERE Item_id = 3").toInt(), 0);
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM CurrentVehiclesInfo WHERE Vehicle_id = 3").toInt(), 0);
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM UserVehicleLocation WHERE Vehicle_id = 3").toInt(), 0);
    EXPECT_EQ(b.SelectedVehicle(), b.Tiles().front());
}

TEST_F(BoardTest, TheBoardRefusesToCloseAndOtherWindowsReachItsTiles)
{
    TMasterLayout& b = BuiltBoard();
    EXPECT_FALSE(b.close());
    EXPECT_TRUE(b.isVisible());
    EXPECT_EQ(MasterLayout.data(), &b);
    MasterLayout->ReloadVehicle(1);
    EXPECT_EQ(b.SelectedVehicle(), b.FindVehicle(1));
    // A vehicle added meanwhile appears, below the others' positions.
    int x = 0, y = 0;
    b.NewVehiclePosition(x, y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 264 + 72 + 4);  // the lowest of the user's tiles
    server->Execute(QStringLiteral("INSERT INTO Vehicles (Item_id, Plate_id, Branch_id, VehicleCategory_id, Status_id, "
                                   "Contract_id, Gx, Gy) VALUES (40, 'NEW 1', 1, 2, 0, 0, %1, %2)")
                        .arg(x)
                        .arg(y));
    MasterLayout->ReloadVehicle(40);
    ASSERT_NE(b.FindVehicle(40), nullptr);
    EXPECT_EQ(b.FindVehicle(40)->pos(), QPoint(500, 340));
    EXPECT_EQ(b.height(), 700);
    b.AllowClose();
    EXPECT_TRUE(b.close());
}

} // namespace Board_test
