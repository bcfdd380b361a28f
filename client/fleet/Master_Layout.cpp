/*
 * Builds and maintains the fleet board: one tile for each vehicle of the user's allowed branches,
 * with frames round the selected one. A build reads the recalculation marks in the settings, which
 * clients share, and either recalculates at once or first waits for another client. The
 * recalculation sets the start mark, loads the vehicles and sets the end mark; tiles pass through
 * m_spareTiles so that a rebuild can use them again. Other windows reach the board through
 * registered callbacks, which act on one vehicle at a time. A minute timer watches the server's
 * clock and rebuilds the board after midnight.
 */
#include "Master_Layout.h"

#include "Amount_Decimals.h"
#include "ClientDataSet.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Board.h"
#include "Layout_Unit_Fields.h"
#include "Master_Layout_Geometry.h"
#include "Data_Access.h"
#include "Progress_Bar.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

// Set at the end of the board's constructor. A QPointer turns null by itself when the board is
// destroyed, so users test it before each call.
QPointer<TMasterLayout> MasterLayout;

namespace Master_Layout {

// The board as the other windows reach it (the shell's registry).
void RegisterLink()
{
    // The callbacks look MasterLayout up when they are called and hold no board themselves. They
    // can therefore be registered before a board exists and stay callable after it is gone:
    // without a board the reload, remove and position calls do nothing, and X and Y keep the
    // caller's values.
    TBoardLink link;
    link.VehicleUsesText = [](int VehicleId) { return VehicleUsesText(VehicleId); };
    link.NewVehiclePosition = [](int& X, int& Y) {
        if (MasterLayout)
            MasterLayout->NewVehiclePosition(X, Y);
    };
    link.ReloadVehicle = [](int VehicleId) {
        if (MasterLayout)
            MasterLayout->ReloadVehicle(VehicleId);
    };
    // Takes only the tile off the board. With FromDatabase false there is no rights check, no
    // question and no deleted row.
    link.RemoveVehicleTile = [](int VehicleId) {
        if (MasterLayout)
            MasterLayout->DeleteVehicle(VehicleId, false, false);
    };
    link.VehicleTitles = [](int VehicleId, QString& TitleA, QString& TitleE) {
        // False means that the vehicle has no tile here; both titles are then left as the caller
        // passed them.
        const TVehicle* tile = MasterLayout ? MasterLayout->FindVehicle(VehicleId) : nullptr;
        if (!tile)
            return false;
        TitleA = tile->StaticInfoRec.Title_a;
        TitleE = tile->StaticInfoRec.Title_e;
        return true;
    };
    RegisterBoardLink(std::move(link));
    // The board's "Edit" opens the vehicle record of the master-data windows
    // (an entry a caller registered itself stays).
    if (!FleetEntryRegistered(QStringLiteral("EditVehicle")))
        RegisterFleetEntry(QStringLiteral("EditVehicle"),
                           [](const TFleetEntryArgs& Args) { OpenVehicleRecord(Args.VehicleId); });
}

} // namespace Master_Layout

void RegisterFleetBoard()
{
    SetBoardFactory([]() -> TBoardWindow* { return new TMasterLayout; });
    Master_Layout::RegisterLink();
}

namespace Master_Layout {

// Minutes of a date and time since a fixed day; an impossible date counts as day 0.
qint64 MinutesOf(int date, int time)
{
    // Counting minutes from one fixed day lets differences run across midnight: 23:50 is minute
    // 1430 of its day and 00:10 of the next day is 1440 + 10 = 1450, so they lie 20 minutes apart.
    const QDate d = IntToDate(date);
    const QTime t = IntToTime(time);
    return (d.isValid() ? d.toJulianDay() : 0) * 1440 + t.hour() * 60 + t.minute();
}

// Whole minutes between two server date-times, without sign.
qint64 MinutesBetween(int date1, int time1, int date2, int time2)
{
    const qint64 m = MinutesOf(date2, time2) - MinutesOf(date1, time1);
    return m < 0 ? -m : m;
}

void ServerClock(int& D, int& T)
{
    AdminClient().GetServerDateAndTime(D, T);
}

// What keeps a vehicle: tour prices, contracts, and damages and maintenance
// entries, which keep the vehicle's history (deleting the vehicle would leave
// them pointing at nothing).
struct VehicleUse {
    const char* table;
    const char16_t* nameA;
    const char* nameE;
};
// Every table here is counted with the same "Vehicle_id =" condition, so a table added to the list
// needs a column of that name. Table and English names are read as Latin-1, the Arabic ones as
// UTF-16.
const VehicleUse VehicleUses[] = {
    {"Travels_price", u"أسعار الرحلات", "tour prices"},
    {"Contracts_a", u"العقود", "contracts"},
    {"Damages", u"سجل الصيانة", "maintenance history"},
};

// An empty result means that no listed table refers to the vehicle, and DeleteVehicle relies on
// that. Otherwise the text starts with a line break, because it is appended to a message.
QString VehicleUsesText(int VehicleId)
{
    const QString crit = QStringLiteral("Vehicle_id =") + QString::number(VehicleId);
    QStringList uses;
    for (const VehicleUse& u : VehicleUses)
        if (ServerDCount(QString::fromLatin1(u.table), crit) > 0)
            uses << BiText(QString::fromUtf16(u.nameA), QString::fromLatin1(u.nameE));
    if (uses.isEmpty())
        return QString();
    return QStringLiteral("\r\n") + BiText(QStringLiteral("مستخدمة في: "), QStringLiteral("Used by: "))
        + uses.join(BiText(QStringLiteral("، "), QStringLiteral(", "))) + QStringLiteral(".");
}

} // namespace Master_Layout

// ---------------------------------------------------------------------------

TBoardFrame::TBoardFrame(QWidget* parent, const QColor& pen, int penWidth)
    : QWidget(parent), m_pen(pen), m_penWidth(penWidth)
{
    // The frames lie above the tiles, so presses and moves have to pass through them to the tile
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(Master_Layout::FrameWidth, Master_Layout::FrameHeight);
    // Parked outside the visible board until SelectVehicle puts the frame round a tile.
    move(-100, -100);
}

void TBoardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(m_pen, m_penWidth));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so the rectangle is moved in by half the pen to keep the whole
    // stroke inside the widget. With pen 3 the left line is centred on x = 1 and covers 0 to 2,
    // the right one on width - 2 and covers up to width - 1.
    const int half = m_penWidth / 2;
    p.drawRect(QRect(half, half, width() - m_penWidth, height() - m_penWidth));
}

// ---------------------------------------------------------------------------

TMasterLayout::TMasterLayout(QWidget* parent) : TBoardWindow(parent)
{
    setObjectName(QStringLiteral("MasterLayout"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xf2, 0xf5, 0xf8));
    setPalette(pal);

    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = {};  // the board's place and size come from the main window, never from the ini
    Fx->set_Captions(QStringLiteral("لوحة السيارات"), QStringLiteral("Vehicles board"));
    struct Msg {
        int id;
        const char* a;
        const char* e;
    };
    static const Msg messages[] = {
        {1, "تم حذف هذه السيارة بواسطة مستخدم أخر.", "This Vehicle has been deleted by another user!"},
        {2, "جارى تحميل بيانات السيارات", "Loading Vehicles Data"},
        {3, "لايمكن إلغاء هذه السيارة لأنها مستخدمه في البيانات الأخرى.", "Vehicle already used. Can't delete."},
        {4, "سيتم إلغاء هذه السيارة:", "Attempt to delete this vehicle:"},
        {9, "تم تغيير وقت النظام ", "System Data/Time Changed"},
        {10, "خطأ فى تحميل الوحدات، من فضلك أعد تشغيل البرنامج",
         "Error while loading units,please restart the application."},
    };
    for (const Msg& m : messages)
        Fx->BiStrings.Add(m.id, QString::fromUtf8(m.a), QString::fromUtf8(m.e), RaNothing);

    Box = new TBoardFrame(this, QColor(0x7a, 0x9c, 0xc6), 1);
    Box1 = new TBoardFrame(this, QColor(0x00, 0x00, 0x80), 3);

    buildMenu();
    buildHintPanel();
    InitHint();

    // One round a minute. The rounds do nothing until a first build has succeeded.
    Timer1 = new QTimer(this);
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, guardedSlot([this] { Timer1Timer(); }));
    Timer1->start();

    Pause = [](int ms) {
        // Between two rounds of the wait: the event loop runs, so the windows
        // repaint and the progress window moves; the main window stays disabled.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // exit only asks the event loop to end and then returns, so the lines after a Terminate call
    // still run.
    Terminate = [] { QCoreApplication::exit(0); };

    Fx->set_OnKeyDown([this](QKeyEvent* e) { return HandleKey(e); });
    // Redraw also places the tile, so the frames are set again afterwards. With nothing selected
    // SelectVehicle gets null and does nothing.
    Fx->OnLangChange = [this](Tx11Form*) {
        for (TVehicle* t : m_tiles)
            t->Redraw();
        SelectVehicle(m_selected);
    };
    Fx->Loaded();
    MasterLayout = this;
    Master_Layout::RegisterLink();
}

TMasterLayout::~TMasterLayout()
{
    // Tiles are freed here while m_tiles, m_spareTiles and m_stackTurn still exist; the base class
    // would delete them as children only after these members are gone.
    Timer1->stop();
    FreeTiles();
    // Cleared only while it still points to this board, since another board may have registered
    // itself in the meantime.
    if (MasterLayout == this)
        MasterLayout = nullptr;
}

void TMasterLayout::closeEvent(QCloseEvent* event)
{
    // Only the main window closes the board (change of user, end of program).
    if (m_allowClose || ClosingByMainWindow())
        event->accept();
    else
        event->ignore();
}

void TMasterLayout::showEvent(QShowEvent* event)
{
    // In the main window's MDI area: no frame, no caption, behind the other windows.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        // Changing the window flags hides the subwindow, hence the show below. That may bring
        // another show event, and this test keeps the change from being repeated.
        if (!(sub->windowFlags() & Qt::FramelessWindowHint)) {
            sub->setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
            sub->setOption(QMdiSubWindow::RubberBandMove, false);
            sub->show();
        }
        sub->lower();
    }
    TBoardWindow::showEvent(event);
}

QWidget* TMasterLayout::mainWindow() const
{
    QWidget* w = window();
    // A board without a parent window is its own window. It then has no main window to disable or
    // show.
    return w == this ? nullptr : w;
}

TMasterLayout::TBoardArea TMasterLayout::boardArea() const
{
    // The first source that answers wins: the BoardArea callback, the nearest MDI area among the
    // parents, the direct parent, and last the board's own size.
    if (BoardArea)
        return BoardArea();
    TBoardArea a;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QMdiArea*>(p)) {
            a.ClientWidth = area->width();
            a.ClientHeight = area->height();
            return a;
        }
    }
    if (parentWidget()) {
        a.ClientWidth = parentWidget()->width();
        a.ClientHeight = parentWidget()->height();
    } else {
        // ResizeLayout subtracts the margin again, so a board standing alone keeps its width
        // instead of shrinking at every call.
        a.ClientWidth = width() + a.Margin;
        a.ClientHeight = height();
    }
    return a;
}

// ---------------------------------------------------------------------------
// Build and recomputation

void TMasterLayout::BuildLayout()
{
    build(true);
}

void TMasterLayout::RefreshLayout()
{
    build(false);
    if (QWidget* mw = mainWindow())
        mw->show();
}

void TMasterLayout::build(bool initial)
{
    using namespace Master_Layout;
    // The wait for another client runs the event loop, so a second request can arrive during a
    // build. It is dropped.
    if (m_building)
        return;
    m_building = true;
    QWidget* mw = mainWindow();
    try {
        if (mw)
            mw->setEnabled(false);
        // Read afresh, because another client may have changed the recalculation marks since the
        // last load.
        LoadSettings(CurrentUser.User_id);
        setBoardSize(0, 0);
        m_selected = nullptr;
        Box1->move(-100, -100);
        HideVehicleHint();
        int D = 0, T = 0;
        ServerClock(D, T);
        // A start without an end date marks a recalculation still running or broken off. The
        // branches below tell the two apart by its age on the server's clock, measured in minutes
        // against Recalc_TimeOut.
        const int SD = SetupData.Recalc_StartDate, ST = SetupData.Recalc_StartTime;
        const int ED = SetupData.Recalc_EndDate, TO = SetupData.Recalc_TimeOut;
        bool finished = false, timedOut = false;
        if (initial && SD == 0) {
            RecalculateAll();
        } else if (SD > D || (SD == D && ST > T)) {
            // The server's clock lies before the recorded start.
            ShowMsg(Fx->GetStr(9));
            Terminate();
        } else if (ED != 0) {
            // The last recalculation was completed, so there is nobody to wait for.
            RecalculateAll();
        } else if (IncIntDay(SD, 1) == D && MinutesBetween(IncIntDay(D, -1), ST, D, T) < TO) {
            // Started yesterday, not ended and still within the time-out. A start at 23:50 seen at
            // 00:10 is 20 minutes old: with a time-out of 30 this client waits, with 15 it falls
            // to the next branch and takes over.
            WaitForOtherClient(finished, timedOut);
            RecalculateAll();
        } else if (SD != D) {
            RecalculateAll();
        } else if (MinutesBetween(D, ST, D, T) >= TO) {
            // Started today but too long ago: the other client is taken to have failed and its
            // start is overwritten.
            RecalculateAll();
        } else {
            // Finished or timed out, this client still recalculates, since its own tiles have yet
            // to be loaded.
            WaitForOtherClient(finished, timedOut);
            RecalculateAll();
        }
        if (mw)
            mw->setEnabled(true);
        // Has to be set before ResizeLayout, which returns at once on a board that was never
        // built.
        m_built = true;
        ResizeLayout();
    } catch (...) {
        // The main window is enabled again before the message appears. The exception ends here,
        // and a first build that failed leaves m_built false, so timer rounds and resizing stay
        // off.
        if (mw)
            mw->setEnabled(true);
        ShowMsg(Fx->GetStr(10));
        Terminate();
    }
    m_building = false;
}

void TMasterLayout::RecalculateAll()
{
    // Kept before StartRecalc overwrites them, so that AbandonRecalc can put them back if loading
    // fails.
    const int startDate = SetupData.Recalc_StartDate, startTime = SetupData.Recalc_StartTime,
              endDate = SetupData.Recalc_EndDate, endTime = SetupData.Recalc_EndTime;
    StartRecalc();
    // The tiles go back to the spares, to be taken again by the build.
    freeSpareTiles();
    // From here until takeTile picks it up again, a tile is out of m_tiles and FindVehicle does
    // not find it. Tile pointers held across a rebuild may be dangling afterwards, because spares
    // that are not taken are deleted.
    for (TVehicle* t : m_tiles)
        m_spareTiles.insert(t->Item_id, t);
    m_tiles.clear();
    m_selected = nullptr;
    try {
        LoadVehicles();
    } catch (...) {
        freeSpareTiles();
        AbandonRecalc(startDate, startTime, endDate, endTime);
        throw;
    }
    // What is left belongs to vehicles the query no longer returned, such as deleted ones or those
    // of a branch now closed to the user.
    freeSpareTiles();
    EndRecalc();
    if (!m_tiles.empty())
        SelectVehicle(m_tiles.front());
}

void TMasterLayout::WaitForOtherClient(bool& Finished, bool& TimedOut)
{
    using namespace Master_Layout;
    Finished = TimedOut = false;
    TProgressBarForm progress(0, 300000, QStringLiteral("انتظر مستخدم آخر يقوم بالتحديث"),
                              QStringLiteral("Waiting For Another Client"));
    while (!Finished && !TimedOut) {
        progress.StepBy(1);
        // Marks and clock are read again in every round, since the other client reports its end
        // through the settings. If a new start is recorded meanwhile, the time-out counts from
        // that one.
        LoadSettings(CurrentUser.User_id);
        int D = 0, T = 0;
        ServerClock(D, T);
        const int SD = SetupData.Recalc_StartDate, ST = SetupData.Recalc_StartTime;
        const int TO = SetupData.Recalc_TimeOut;
        if (SD == D && MinutesBetween(SD, ST, D, T) > TO)
            TimedOut = true;
        else if (SD < D && MinutesBetween(IncIntDay(D, -1), ST, D, T) > TO)
            TimedOut = true;
        else if (SetupData.Recalc_EndDate != 0)
            Finished = true;
        if (!Finished && !TimedOut)
            Pause(WaitPauseMs);
    }
    progress.Finish();
}

void TMasterLayout::StartRecalc()
{
    // Start and end come from the server's clock, so that workstations with different clocks
    // compare the same time. The end date of 0 is what makes other clients wait.
    int D = 0, T = 0;
    Master_Layout::ServerClock(D, T);
    SetupData.Recalc_StartDate = D;
    SetupData.Recalc_StartTime = T;
    SetupData.Recalc_EndDate = 0;
    SetupData.Recalc_EndTime = 0;
    SaveSettings(CurrentUser.User_id);
}

void TMasterLayout::AbandonRecalc(int StartDate, int StartTime, int EndDate, int EndTime)
{
    // If the previous recalculation had ended, its marks return and the board's data counts as
    // complete again. If it had not, all four become 0, and the next build recalculates at once
    // instead of waiting for a start that nobody will finish.
    const bool ended = EndDate != 0;
    SetupData.Recalc_StartDate = ended ? StartDate : 0;
    SetupData.Recalc_StartTime = ended ? StartTime : 0;
    SetupData.Recalc_EndDate = ended ? EndDate : 0;
    SetupData.Recalc_EndTime = ended ? EndTime : 0;
    try {
        SaveSettings(CurrentUser.User_id);
    } catch (...) {
        // The server is not reachable: the recorded start then times out as a crashed one does.
    }
}

void TMasterLayout::EndRecalc()
{
    int D = 0, T = 0;
    Master_Layout::ServerClock(D, T);
    // A date other than 0 releases the clients in WaitForOtherClient and lets later builds start
    // without waiting.
    SetupData.Recalc_EndDate = D;
    SetupData.Recalc_EndTime = T;
    SaveSettings(CurrentUser.User_id);
}

void TMasterLayout::LoadVehicles()
{
    QString branches;
    GetAllowedBranchesList(branches);
    // A user without any branch would give "in ()", which is not valid SQL; the 0 keeps the
    // statement well formed.
    if (branches.isEmpty())
        branches = QStringLiteral("0");
    ClientDataSet ds;
    // The sort order becomes the order of m_tiles, so the first vehicle by plate is the one
    // selected after a build.
    OpenQuery(ds, QStringLiteral("CalcVehicles"),
              "select * from Vehicles Where Branch_ID in (" + branches + ") " + "Order by Plate_id, VehicleCategory_id");
    // A query that did not open counts as no vehicles: the board stays empty and no progress
    // window appears.
    const int count = ds.active() ? ds.recordCount() : 0;
    m_tiles.reserve(std::size_t(count));
    if (count > 0) {
        const QString text = Fx->GetStr(2);
        TProgressBarForm progress(0, count, text, text);
        // The whole board's rows in a few queries; the tiles' writes go together at the end.
        TBoardReads reads(branches, count);
        const TTilePicturesOnce pictures;
        // The tiles' names, kept once for the whole board.
        const Layout_Unit_Fields::TSharedTexts texts;
        const Field* item = ds.fieldByName(QStringLiteral("Item_id"));
        const bool rightToLeft = ApplicationIsRightToLeft();
        try {
            for (ds.first(); !ds.eof(); ds.next()) {
                TVehicle* tile = takeTile(item->asInteger(), true);
                tile->Reload(reads);
                progress.StepByStatus(1, rightToLeft ? tile->StaticInfoRec.Title_a : tile->StaticInfoRec.Title_e);
            }
        } catch (...) {
            raiseFrames();
            // What the tiles before the failure wrote is written, as when each wrote its own.
            try {
                reads.SendWrites();
            } catch (...) {
            }
            throw;
        }
        // takeTile leaves new and raised tiles above the frames. Putting that right once after the
        // loop saves doing it for every tile, as CreateTile does.
        raiseFrames();
        reads.SendWrites();
        progress.Finish();
    }
    ds.close();
}

TVehicle* TMasterLayout::CreateTile(int VehicleId, bool Append)
{
    TVehicle* tile = takeTile(VehicleId, Append);
    raiseFrames();
    return tile;
}

TVehicle* TMasterLayout::takeTile(int VehicleId, bool Append)
{
    // The turn of the tile taken before this one: the last of the list.
    const quint64 previous = m_tiles.empty() ? 0 : m_stackTurn.value(m_tiles.back());
    // take also removes the entry, so freeSpareTiles cannot delete a tile that is in use again. It
    // gives null for an unknown vehicle; outside a rebuild there are no spares, and a new tile is
    // made.
    TVehicle* tile = m_spareTiles.take(VehicleId);
    if (tile) {
        // As a new tile: nothing read yet, above the tiles made before it.
        tile->Clear();
        tile->Item_id = VehicleId;
        // A tile is raised only when it would lie below its predecessor. With turns 1, 2, 3 and
        // the new order first, third, second, the first two stay as they are; the last has 2 < 3,
        // is raised and gets turn 4, which gives 1, 3, 4.
        if (!Append || m_stackTurn.value(tile) < previous) {
            tile->raise();
            // The caption is a child of the board, not of the tile, so raising, showing, hiding
            // and moving have to be done for both.
            tile->Label()->raise();
            m_stackTurn.insert(tile, ++m_lastTurn);
        }
    } else {
        tile = new TVehicle(this, VehicleId);
        tile->setMouseTracking(true);
        tile->setContextMenuPolicy(Qt::DefaultContextMenu);
        // The board handles the mouse events of tile and caption in its own event filter.
        tile->installEventFilter(this);
        tile->Label()->installEventFilter(this);
        m_stackTurn.insert(tile, ++m_lastTurn);
    }
    tile->show();
    tile->Label()->show();
    // Without Append the tile is shown but not listed, so FindVehicle and the redraw after a
    // language change pass it by.
    if (Append)
        m_tiles.push_back(tile);
    return tile;
}

void TMasterLayout::raiseFrames()
{
    // Frames and the hover panel stay above the tiles.
    Box->raise();
    // Raised after Box, so the selection frame covers it when both lie round the same tile; the
    // hover panel comes last and stays on top.
    Box1->raise();
    HinTx11Panel->raise();
}

void TMasterLayout::freeSpareTiles()
{
    // Deletes at once, unlike removeTile, so it must not run while one of these tiles is still
    // handling an event.
    for (TVehicle* t : std::as_const(m_spareTiles)) {
        t->hide();
        t->Label()->hide();
        m_stackTurn.remove(t);
        delete t;  // frees its label
    }
    m_spareTiles.clear();
}

void TMasterLayout::FreeTiles()
{
    // Outside the handover in RecalculateAll a tile is either a spare or listed, so each is
    // deleted once.
    freeSpareTiles();
    for (TVehicle* t : m_tiles) {
        t->hide();
        t->Label()->hide();
        t->move(-1000, t->y());
        m_stackTurn.remove(t);
        delete t;  // frees its label
    }
    m_tiles.clear();
    m_selected = nullptr;
}

TVehicle* TMasterLayout::FindVehicle(int VehicleId) const
{
    for (TVehicle* t : m_tiles)
        if (t->Item_id == VehicleId)
            return t;
    return nullptr;
}

void TMasterLayout::SelectVehicle(TVehicle* Tile)
{
    // Null keeps the selection and only puts the frames back round it, which is what the language
    // change needs.
    if (Tile)
        m_selected = Tile;
    if (m_selected) {
        // The frames start 4 pixels left of and above the tile: a tile at 100, 60 gets them at 96,
        // 56.
        Box1->move(m_selected->x() - 4, m_selected->y() - 4);
        Box->move(m_selected->x() - 4, m_selected->y() - 4);
    }
}

void TMasterLayout::ReloadVehicle(int VehicleId)
{
    HideVehicleHint();
    TVehicle* tile = FindVehicle(VehicleId);
    // A vehicle new to the board gets its tile here. RefreshVehicle neither creates a tile nor
    // changes the selection.
    if (!tile)
        tile = CreateTile(VehicleId, true);
    tile->Reload();
    SelectVehicle(tile);
    ResizeLayout();
}

void TMasterLayout::RefreshVehicle(int VehicleId)
{
    HideVehicleHint();
    if (TVehicle* tile = FindVehicle(VehicleId))
        tile->Reload();
    ResizeLayout();
}

int TMasterLayout::maxUserGy() const
{
    // A user without stored positions has no maximum, which reads as 0.
    return StrToIntOrZero(ServerDMax(QStringLiteral("UserVehicleLocation"), QStringLiteral("Gy"),
                                     QStringLiteral("User_id=") + QString::number(CurrentUser.User_id))
                              .toString());
}

void TMasterLayout::ResizeLayout()
{
    if (!m_built)
        return;
    // Room for a frame round the lowest tile of this user, plus 4 pixels. The board is never lower
    // than the visible area, so this height counts only once tiles reach below it.
    const int Y = maxUserGy() + Box->height() + 4;
    const TBoardArea a = boardArea();
    setBoardSize(std::max(0, a.ClientWidth - a.Margin), std::max(a.ClientHeight, Y));
    update();
}

void TMasterLayout::setBoardSize(int w, int h)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        // The board's window keeps the left edge and the top of the area. Scrolled
        // down, the area shows the board moved up: it stays where the user scrolled
        // it, as far as its new height allows.
        int top = 0;
        // Scrolled down by 300, the subwindow has y = -300. With a new height of 1000 in a
        // viewport of 800 only 200 can be scrolled, so top becomes -200; a board that fits
        // entirely goes back to 0.
        if (QMdiArea* area = sub->mdiArea())
            top = -std::clamp(-sub->y(), 0, std::max(0, h - area->viewport()->height()));
        sub->setGeometry(0, top, w, h);
    }
    resize(w, h);
}

void TMasterLayout::NewVehiclePosition(int& X, int& Y)
{
    X = Master_Layout::RoundHalf(width());
    // Just below the user's lowest tile. The value comes from the stored positions, so two calls
    // without a save in between give the same place.
    Y = maxUserGy() + Box->height() + 4;
}

void TMasterLayout::Timer1Timer()
{
    // Without the server the round is skipped; the board is built again when
    // the connection is back.
    if (!m_built || m_building || !ServerLinkUsable())
        return;
    int D = 0, T = 0;
    Master_Layout::ServerClock(D, T);
    // Remembered rather than acted on directly: if a dialog or menu is open at midnight, a later
    // round does the rebuild. The displayed status depends on the server's date, so a tile can
    // become late without anyone changing it.
    if (T == 0)
        m_midnightDue = true;
    if (m_midnightDue && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        // Reset before the build, so a failed one is not repeated every minute.
        m_midnightDue = false;
        RefreshLayout();
    }
}

void TMasterLayout::DeleteVehicle(int VehicleId, bool Ask, bool FromDatabase)
{
    HideVehicleHint();
    if (FromDatabase && !HasPrivilege(QStringLiteral("ApplyDesktopSettings"), QStringLiteral("Delete")))
        throw Exception(BiText(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                               QStringLiteral("You do not have permission to do this task")));
    // May be null, when the vehicle has no tile on this board; the rows are deleted all the same.
    TVehicle* tile = FindVehicle(VehicleId);
    if (FromDatabase) {
        // Checked before the question, so the user is not asked to confirm a deletion that would
        // be refused. An exception or a "no" leaves rows and tile untouched.
        if (const QString uses = Master_Layout::VehicleUsesText(VehicleId); !uses.isEmpty())
            throw Exception(Fx->GetStr(3) + uses);
        if (Ask && !Sure(Fx->GetStr(4) + " " + (tile ? tile->StaticInfoRec.Plate_id : QString()), false))
            return;
        const QString id = QString::number(VehicleId);
        ServerExec("Delete From Vehicles Where Item_ID = " + id);
        // The absence of this row is how ReloadUnlessDeleted on another workstation notices that
        // the vehicle was deleted.
        ServerExec("Delete From CurrentVehiclesInfo Where Vehicle_ID = " + id);
        ServerExec("Delete From UserVehicleLocation Where Vehicle_ID = " + id);
    }
    if (tile)
        removeTile(tile);
    // Removing the selected tile leaves no selection, and the first tile of the list takes over.
    if (!m_selected && !m_tiles.empty())
        SelectVehicle(m_tiles.front());
}

void TMasterLayout::removeTile(TVehicle* tile)
{
    tile->hide();
    tile->Label()->hide();
    tile->move(-1000, tile->y());
    tile->Label()->move(-1000, tile->Label()->y());
    if (tile == m_selected) {
        m_selected = nullptr;
        Box1->move(-100, -100);
        HideVehicleHint();
    }
    // Taken off the list at once, although the object lives on until the event loop deletes it, so
    // no search or redraw meets it in between.
    m_tiles.erase(std::remove(m_tiles.begin(), m_tiles.end(), tile), m_tiles.end());
    m_stackTurn.remove(tile);
    // The tile may be the one whose mouse event is being handled: freed once that is over.
    tile->removeEventFilter(this);
    tile->deleteLater();
}
