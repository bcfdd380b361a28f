#include "Master_Layout.h"

#include "Amount_Decimals.h"
#include "ClientDataSet.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Data_Module_Link.h"
#include "Errors.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Board.h"
#include "Master_Layout_Data.h"
#include "Progress_Bar.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_HotKeys.h"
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
#include <QGridLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QPointer<TMasterLayout> MasterLayout;

void RegisterFleetBoard()
{
    SetBoardFactory([]() -> TBoardWindow* { return new TMasterLayout; });
}

namespace Master_Layout {

constexpr int Grid = 24;
constexpr int FrameWidth = 56;
constexpr int FrameHeight = 72;
constexpr int HintWidth = 217;

int RoundHalf(int value)  // round(value / 2), halves to even
{
    return int(std::nearbyint(value / 2.0));
}

// Minutes of a date and time since a fixed day; an impossible date counts as day 0.
qint64 MinutesOf(int date, int time)
{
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

// The vehicle is still needed by tour prices, contracts or maintenance entries.
// What keeps a vehicle: tour prices, contracts, and damages and maintenance
// entries, which keep the vehicle's history (deleting the vehicle would leave
// them pointing at nothing).
struct VehicleUse {
    const char* table;
    const char16_t* nameA;
    const char* nameE;
};
const VehicleUse VehicleUses[] = {
    {"Travels_price", u"أسعار الرحلات", "tour prices"},
    {"Contracts_a", u"العقود", "contracts"},
    {"Damages", u"سجل الصيانة", "maintenance history"},
};

bool IsVehicleInUse(int VehicleId)
{
    const QString crit = QStringLiteral("Vehicle_id =") + QString::number(VehicleId);
    for (const VehicleUse& u : VehicleUses)
        if (ServerDCount(QString::fromLatin1(u.table), crit) > 0)
            return true;
    return false;
}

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

struct MenuItemDef {
    QAction* TMasterLayout::*member;
    const char* name;
    const char* captionA;
    const char* captionE;
    TShortCut shortCut;
    bool separatorBefore;
};

const MenuItemDef MenuItems[] = {
    {&TMasterLayout::opRent, "opRent", "تأجير", "Rent", 0x71, false},
    {&TMasterLayout::opTour, "opTour", "رحلة", "Tour", 0x72, false},
    {&TMasterLayout::opEditRent, "opEditRent", "تعديل العقد", "Edit Contract", 0x73, true},
    {&TMasterLayout::opCheckIn, "opCheckIn", "عودة", "Check IN", 0x74, false},
    {&TMasterLayout::opPayments, "opPayments", "سداد مستحقات", "Payments", 0x75, true},
    {&TMasterLayout::opFailures, "opFailures", "تلفيات", "Failures", 0x76, false},
    {&TMasterLayout::opInvoice, "opInvoice", "فاتورة", "Preview invoice", 0x77, false},
    {&TMasterLayout::opChangeToFree, "opChangeToFree", "تغيير إلى [متاح]", "Change to [Free]", scCtrl + 'F', true},
    {&TMasterLayout::opChangeToNA, "opChangeToNA", "تغيير إلى [غير متاح]", "Change to [N/A]", scCtrl + 'O', false},
    {&TMasterLayout::opChangeToPreparing, "opChangeToPreparing", "تغيير إلى [تحت التجهيز]", "Change to [Preparing]",
     scCtrl + 'P', false},
    {&TMasterLayout::opEdit, "opEdit", "تعديل بيانات السيارة", "Edit", scCtrl + 'E', true},
    {&TMasterLayout::opDelete, "opDelete", "إلغاء هذه السيارة", "Delete", scCtrl + 'D', false},
    {&TMasterLayout::opContractsList, "opContractsList", "عقود السيارة", "Contracts List", scCtrl + 'K', false},
    {&TMasterLayout::opDamagesHistory, "opDamagesHistory", "ملف الصيانة", "Maintainance History", scCtrl + 'M',
     false},
};

// A caption and a value on one line of the hover panel.
Tx11Label* ValueRow(QWidget* parent, QBoxLayout* into, const char* titleA, const char* titleE, const char* valueName,
                    int height)
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(height);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(6, 0, 6, 0);
    auto* title = new Tx11Label(row);
    title->set_Captions(QString::fromUtf8(titleA), QString::fromUtf8(titleE));
    title->set_Transparent(true);
    title->set_FontColor(QColor(0x40, 0x40, 0x40));
    auto* value = new Tx11Label(row);
    value->setObjectName(QString::fromLatin1(valueName));
    value->set_Transparent(true);
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    value->set_Alignment(Qt::AlignRight | Qt::AlignAbsolute);
    if (QApplication::layoutDirection() == Qt::RightToLeft)
        value->set_Alignment(Qt::AlignLeft | Qt::AlignAbsolute);
    h->addWidget(title, 1);
    h->addWidget(value, 1);
    into->addWidget(row);
    return value;
}

} // namespace Master_Layout

// ---------------------------------------------------------------------------

TBoardFrame::TBoardFrame(QWidget* parent, const QColor& pen, int penWidth)
    : QWidget(parent), m_pen(pen), m_penWidth(penWidth)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(Master_Layout::FrameWidth, Master_Layout::FrameHeight);
    move(-100, -100);
}

void TBoardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(m_pen, m_penWidth));
    p.setBrush(Qt::NoBrush);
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
    Terminate = [] { QCoreApplication::exit(0); };

    Fx->set_OnKeyDown([this](QKeyEvent* e) { return HandleKey(e); });
    Fx->OnLangChange = [this](Tx11Form*) {
        for (TVehicle* t : m_tiles)
            t->Redraw();
        SelectVehicle(m_selected);
    };
    Fx->Loaded();
    MasterLayout = this;
}

TMasterLayout::~TMasterLayout()
{
    Timer1->stop();
    FreeTiles();
    if (MasterLayout == this)
        MasterLayout = nullptr;
}

void TMasterLayout::buildMenu()
{
    opMenu = new QMenu(this);
    opMenu->setObjectName(QStringLiteral("opMenu"));
    for (const auto& d : Master_Layout::MenuItems) {
        if (d.separatorBefore)
            opMenu->addSeparator();
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(d.name));
        SetMenuItemShortCut(a, d.shortCut);  // served by the board's key handler
        opMenu->addAction(a);
        this->*(d.member) = a;
        Fx->BiMenuItems.AddEntry(a->objectName(), QString::fromUtf8(d.captionA), QString::fromUtf8(d.captionE));
    }
    Fx->BiMenuItems.ResolveMenuItems();
    Fx->BiMenuItems.UpdateAllMenus();
    // The board's list grows with every board made; lookups search the current board.
    RegisterBoardHotKeys(opMenu);
    SetBoardHotKeyOwner(this);
    connect(opMenu, &QMenu::aboutToShow, this, guardedSlot([this] { HideVehicleHint(); }));
    connect(opMenu, &QMenu::triggered, this, [this](QAction* a) { guarded([&] { Menu_Click(a); }); });
}

void TMasterLayout::buildHintPanel()
{
    using namespace Master_Layout;
    HinTx11Panel = new Tx11Panel(this);
    HinTx11Panel->setObjectName(QStringLiteral("HinTx11Panel"));
    HinTx11Panel->setFixedSize(HintWidth, 478);
    HinTx11Panel->set_GradFill(true);
    HinTx11Panel->set_ColorFrom(QColor(0xff, 0xfb, 0xe8));
    HinTx11Panel->set_ColorTo(QColor(0xf3, 0xe7, 0xc0));
    HinTx11Panel->setMouseTracking(true);
    HinTx11Panel->set_ShowCaption(false);
    auto* v = new QVBoxLayout(HinTx11Panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* tileArea = new QWidget(HinTx11Panel);
    tileArea->setFixedHeight(88);
    v->addWidget(tileArea);
    Tx11Label** lines[] = {&lblStatusText1, &lblStatusText2, &lblStatusText3, &lblStatusText4};
    int n = 1;
    for (Tx11Label** l : lines) {
        *l = new Tx11Label(HinTx11Panel);
        (*l)->setObjectName(QStringLiteral("lblStatusText%1").arg(n++));
        (*l)->setFixedHeight(24);
        (*l)->set_Transparent(true);
        (*l)->set_Alignment(Qt::AlignHCenter);
        QFont f = (*l)->font();
        f.setBold(true);
        (*l)->setFont(f);
        v->addWidget(*l);
    }

    UniTx11Panel = new Tx11Panel(HinTx11Panel);
    UniTx11Panel->setObjectName(QStringLiteral("UniTx11Panel"));
    UniTx11Panel->setFixedHeight(162);
    UniTx11Panel->set_ShowCaption(false);
    UniTx11Panel->set_Color(QColor(0xe6, 0xf0, 0xfa));
    auto* uv = new QVBoxLayout(UniTx11Panel);
    uv->setContentsMargins(0, 0, 0, 0);
    uv->setSpacing(0);
    auto* uniTitle = new Tx11Label(UniTx11Panel);
    uniTitle->set_Captions(QStringLiteral("بيانات السيارة"), QStringLiteral("Vehicle Info."));
    uniTitle->setFixedHeight(26);
    uniTitle->set_Alignment(Qt::AlignHCenter);
    uniTitle->set_Color(QColor(0x2b, 0x4f, 0x81));
    uniTitle->set_FontColor(Qt::white);
    uv->addWidget(uniTitle);
    lblVehicleTitle = ValueRow(UniTx11Panel, uv, "النوع", "Model", "lblVehicleTitle", 34);
    lblYearlyRate = ValueRow(UniTx11Panel, uv, "مبلغ الـتأجير السنوي", "Yearly Rate", "lblYearlyRate", 34);
    lblDailyRate = ValueRow(UniTx11Panel, uv, "مبلغ التأجير اليومي", "Daily Rate", "lblDailyRate", 34);
    lblMonthlyRate = ValueRow(UniTx11Panel, uv, "مبلغ التأجير الشهري", "Monthly Rate", "lblMonthlyRate", 34);
    v->addWidget(UniTx11Panel);

    RenTx11Panel = new Tx11Panel(HinTx11Panel);
    RenTx11Panel->setObjectName(QStringLiteral("RenTx11Panel"));
    RenTx11Panel->setFixedHeight(110);
    RenTx11Panel->set_ShowCaption(false);
    RenTx11Panel->set_Color(QColor(0xe6, 0xf0, 0xfa));
    auto* rv = new QVBoxLayout(RenTx11Panel);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);
    auto* renTitle = new Tx11Label(RenTx11Panel);
    renTitle->set_Captions(QStringLiteral("بيانات التأجير"), QStringLiteral("Rent Information"));
    renTitle->setFixedHeight(20);
    renTitle->set_Alignment(Qt::AlignHCenter);
    renTitle->set_Color(QColor(0x2b, 0x4f, 0x81));
    renTitle->set_FontColor(Qt::white);
    rv->addWidget(renTitle);
    lblRent = ValueRow(RenTx11Panel, rv, "تكلفة الإيجار", "Rent Cost", "lblRent", 15);
    lblDamages = ValueRow(RenTx11Panel, rv, "تلفيات", "Damages", "lblDamages", 15);
    lblDisc = ValueRow(RenTx11Panel, rv, "خصم", "Discount", "lblDisc", 15);
    lblTotal = ValueRow(RenTx11Panel, rv, "الإجمالى", "Total", "lblTotal", 15);
    lblCredits = ValueRow(RenTx11Panel, rv, "المسدد", "Credits", "lblCredits", 15);
    lblDues = ValueRow(RenTx11Panel, rv, "المتبقى", "Dues", "lblDues", 15);
    v->addWidget(RenTx11Panel);

    lblOwner = new Tx11Label(HinTx11Panel);
    lblOwner->setObjectName(QStringLiteral("lblOwner"));
    lblOwner->setFixedHeight(24);
    lblOwner->set_Transparent(true);
    lblOwner->set_Alignment(Qt::AlignHCenter);
    v->addWidget(lblOwner);
    v->addStretch(1);

    // The panel answers the mouse as a whole: moving onto it hides it.
    for (QWidget* w : HinTx11Panel->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    HinTx11Panel->installEventFilter(this);
    m_hintTile = new TVehicle(HinTx11Panel, 2, RoundHalf(HintWidth) - 24, -1);
    m_hintTile->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hintTile->Label()->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hintTile->setCursor(Qt::ArrowCursor);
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
    return w == this ? nullptr : w;
}

TMasterLayout::TBoardArea TMasterLayout::boardArea() const
{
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
    if (m_building)
        return;
    m_building = true;
    QWidget* mw = mainWindow();
    try {
        if (mw)
            mw->setEnabled(false);
        LoadSettings(CurrentUser.User_id);
        setBoardSize(0, 0);
        m_selected = nullptr;
        Box1->move(-100, -100);
        HideVehicleHint();
        int D = 0, T = 0;
        ServerClock(D, T);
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
            RecalculateAll();
        } else if (IncIntDay(SD, 1) == D && MinutesBetween(IncIntDay(D, -1), ST, D, T) < TO) {
            WaitForOtherClient(finished, timedOut);
            RecalculateAll();
        } else if (SD != D) {
            RecalculateAll();
        } else if (MinutesBetween(D, ST, D, T) >= TO) {
            RecalculateAll();
        } else {
            WaitForOtherClient(finished, timedOut);
            RecalculateAll();
        }
        if (mw)
            mw->setEnabled(true);
        m_built = true;
        ResizeLayout();
    } catch (...) {
        if (mw)
            mw->setEnabled(true);
        ShowMsg(Fx->GetStr(10));
        Terminate();
    }
    m_building = false;
}

void TMasterLayout::RecalculateAll()
{
    StartRecalc();
    // The tiles go back to the spares, to be taken again by the build.
    freeSpareTiles();
    for (TVehicle* t : m_tiles)
        m_spareTiles.insert(t->Item_id, t);
    m_tiles.clear();
    m_selected = nullptr;
    try {
        LoadVehicles();
    } catch (...) {
        freeSpareTiles();
        throw;
    }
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
    int D = 0, T = 0;
    Master_Layout::ServerClock(D, T);
    SetupData.Recalc_StartDate = D;
    SetupData.Recalc_StartTime = T;
    SetupData.Recalc_EndDate = 0;
    SetupData.Recalc_EndTime = 0;
    SaveSettings(CurrentUser.User_id);
}

void TMasterLayout::EndRecalc()
{
    int D = 0, T = 0;
    Master_Layout::ServerClock(D, T);
    SetupData.Recalc_EndDate = D;
    SetupData.Recalc_EndTime = T;
    SaveSettings(CurrentUser.User_id);
}

void TMasterLayout::LoadVehicles()
{
    QString branches;
    GetAllowedBranchesList(branches);
    if (branches.isEmpty())
        branches = QStringLiteral("0");
    ClientDataSet ds;
    OpenQuery(ds, QStringLiteral("CalcVehicles"),
              "select * from Vehicles Where Branch_ID in (" + branches + ") " + "Order by Plate_id, VehicleCategory_id");
    const int count = ds.active() ? ds.recordCount() : 0;
    m_tiles.reserve(std::size_t(count));
    if (count > 0) {
        const QString text = Fx->GetStr(2);
        TProgressBarForm progress(0, count, text, text);
        // The whole board's rows in a few queries; the tiles' writes go together at the end.
        TBoardReads reads(branches);
        try {
            for (ds.first(); !ds.eof(); ds.next()) {
                TVehicle* tile = CreateTile(ds.fieldByName(QStringLiteral("Item_id"))->asInteger(), true);
                tile->Reload(reads);
                progress.StepByStatus(1, ApplicationIsRightToLeft() ? tile->StaticInfoRec.Title_a
                                                                     : tile->StaticInfoRec.Title_e);
            }
        } catch (...) {
            // What the tiles before the failure wrote is written, as when each wrote its own.
            try {
                reads.SendWrites();
            } catch (...) {
            }
            throw;
        }
        reads.SendWrites();
        progress.Finish();
    }
    ds.close();
}

TVehicle* TMasterLayout::CreateTile(int VehicleId, bool Append)
{
    TVehicle* tile = m_spareTiles.take(VehicleId);
    if (tile) {
        // As a new tile: nothing read yet, above the tiles made before it.
        tile->Clear();
        tile->Item_id = VehicleId;
        tile->raise();
        tile->Label()->raise();
    } else {
        tile = new TVehicle(this, VehicleId);
        tile->setMouseTracking(true);
        tile->setContextMenuPolicy(Qt::DefaultContextMenu);
        tile->installEventFilter(this);
        tile->Label()->installEventFilter(this);
    }
    tile->show();
    tile->Label()->show();
    // Frames and the hover panel stay above the tiles.
    Box->raise();
    Box1->raise();
    HinTx11Panel->raise();
    if (Append)
        m_tiles.push_back(tile);
    return tile;
}

void TMasterLayout::freeSpareTiles()
{
    for (TVehicle* t : std::as_const(m_spareTiles)) {
        t->hide();
        t->Label()->hide();
        delete t;  // frees its label
    }
    m_spareTiles.clear();
}

void TMasterLayout::FreeTiles()
{
    freeSpareTiles();
    for (TVehicle* t : m_tiles) {
        t->hide();
        t->Label()->hide();
        t->move(-1000, t->y());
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
    if (Tile)
        m_selected = Tile;
    if (m_selected) {
        Box1->move(m_selected->x() - 4, m_selected->y() - 4);
        Box->move(m_selected->x() - 4, m_selected->y() - 4);
    }
}

void TMasterLayout::ReloadVehicle(int VehicleId)
{
    HideVehicleHint();
    TVehicle* tile = FindVehicle(VehicleId);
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
    return StrToIntOrZero(ServerDMax(QStringLiteral("UserVehicleLocation"), QStringLiteral("Gy"),
                                     QStringLiteral("User_id=") + QString::number(CurrentUser.User_id))
                              .toString());
}

void TMasterLayout::ResizeLayout()
{
    if (!m_built)
        return;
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
        if (QMdiArea* area = sub->mdiArea())
            top = -std::clamp(-sub->y(), 0, std::max(0, h - area->viewport()->height()));
        sub->setGeometry(0, top, w, h);
    }
    resize(w, h);
}

void TMasterLayout::NewVehiclePosition(int& X, int& Y)
{
    X = Master_Layout::RoundHalf(width());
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
    if (T == 0)
        m_midnightDue = true;
    if (m_midnightDue && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        m_midnightDue = false;
        RefreshLayout();
    }
}

// ---------------------------------------------------------------------------
// The hover panel

void TMasterLayout::InitHint()
{
    ClearHint();
    HinTx11Panel->hide();
}

void TMasterLayout::ClearHint()
{
    for (Tx11Label* l : {lblOwner, lblVehicleTitle, lblDailyRate, lblMonthlyRate, lblYearlyRate, lblStatusText1,
                         lblStatusText2, lblStatusText3, lblStatusText4, lblRent, lblDamages, lblDisc, lblTotal,
                         lblCredits, lblDues})
        l->set_Captions(QString(), QString());
}

void TMasterLayout::FillHint()
{
    const TVehicle& v = *m_hintTile;
    const auto& s = v.StaticInfoRec;
    const auto& r = v.StatusInfoRec;
    const TContract& c = v.Contract;
    lblOwner->set_Captions(s.Owner_Name_A, s.Owner_Name_E);
    lblVehicleTitle->set_Captions(s.Title_a, s.Title_e);
    using Amounts::AmountText;
    lblDailyRate->set_Captions(AmountText(s.DayRate), AmountText(s.DayRate));
    lblMonthlyRate->set_Captions(AmountText(s.MonthRate), AmountText(s.MonthRate));
    lblYearlyRate->set_Captions(AmountText(s.YearRate), AmountText(s.YearRate));
    lblStatusText1->set_Captions(r.Status_Hint_1_a, r.Status_Hint_1_e);
    lblStatusText2->set_Captions(r.Status_Hint_2_a, r.Status_Hint_2_e);
    lblStatusText3->set_Captions(r.Status_Hint_3_a, r.Status_Hint_3_e);
    lblStatusText4->set_Captions(r.Status_Hint_4_a, r.Status_Hint_4_e);
    const std::pair<Tx11Label*, Currency> amounts[] = {{lblRent, c.RentCost},   {lblDamages, c.DamagesCost},
                                                       {lblDisc, c.DiscountAmount}, {lblTotal, c.TotalCost},
                                                       {lblCredits, c.Credits}, {lblDues, c.Dues}};
    for (const auto& [label, amount] : amounts)
        label->set_Captions(AmountText(amount), AmountText(amount));

    int h = 480;
    const QString owner = BiText(s.Owner_Name_A, s.Owner_Name_E);
    lblOwner->setVisible(!owner.isEmpty());
    if (owner.isEmpty())
        h -= 24;
    const bool rented = r.ActualStatus_ID == 3 || r.ActualStatus_ID == 4;
    RenTx11Panel->setVisible(rented);
    UniTx11Panel->setVisible(!rented);
    h -= rented ? 162 : 110;
    const std::pair<Tx11Label*, QString> lines[] = {{lblStatusText1, r.Status_Hint_1_a},
                                                    {lblStatusText2, r.Status_Hint_2_a},
                                                    {lblStatusText3, r.Status_Hint_3_a},
                                                    {lblStatusText4, r.Status_Hint_4_a}};
    for (const auto& [label, textA] : lines) {
        label->setVisible(!textA.isEmpty());
        if (textA.isEmpty())
            h -= 24;
    }
    HinTx11Panel->setFixedHeight(h);
}

void TMasterLayout::PositionHint()
{
    using namespace Master_Layout;
    const TBoardFrame* frame = (Box->x() == -100 || Box->y() == -100) ? Box1 : Box;
    const int left = frame->x() < RoundHalf(width()) ? frame->x() + frame->width() : frame->x() - HinTx11Panel->width();
    const int top = frame->y() < RoundHalf(boardArea().ClientHeight) ? frame->y() + frame->height()
                                                                      : frame->y() - HinTx11Panel->height();
    HinTx11Panel->move(left, top);
    HinTx11Panel->raise();
}

void TMasterLayout::ShowVehicleHint(TVehicle* Tile, bool Force)
{
    // While a menu is open (the tile menu hides the panel as it opens) the mouse events that still
    // reach the tile under the pointer must not bring the panel back over the menu.
    if (!Tile || QApplication::activePopupWidget())
        return;
    bool deleted = false;
    Tile->ReloadUnlessDeleted(deleted);
    if (deleted) {
        HinTx11Panel->hide();
        ShowMsg(Fx->GetStr(1));
        DeleteVehicle(Tile->Item_id, false, false);
        HideVehicleHint();
        return;
    }
    if (m_hintTile->Item_id != Tile->Item_id || Force) {
        m_hintTile->Assign(Tile);
        PositionHint();
        HinTx11Panel->show();
        FillHint();
        m_hintTile->Redraw();
    }
    PositionHint();
}

void TMasterLayout::HideVehicleHint()
{
    Box->move(-100, -100);
    if (HinTx11Panel->isVisible()) {
        m_hintTile->Assign(nullptr);
        ClearHint();
        m_hintTile->Redraw();
        HinTx11Panel->hide();
    }
}

// ---------------------------------------------------------------------------
// The tile menu

void TMasterLayout::UpdateMenuItems()
{
    if (!m_selected)
        return;
    m_selected->Reload();
    const int s = m_selected->StatusInfoRec.ActualStatus_ID;
    const bool rented = s == 3 || s == 4;
    opRent->setEnabled(s == 0);
    opTour->setEnabled(s == 0);
    opEditRent->setEnabled(rented);
    opCheckIn->setEnabled(rented);
    opPayments->setEnabled(rented && !m_selected->Contract.Dues.isZero());
    opFailures->setEnabled(rented);
    opInvoice->setEnabled(rented);
    opChangeToFree->setEnabled(s == 1 || s == 2);
    opChangeToNA->setEnabled(s == 0 || s == 1);
    opChangeToPreparing->setEnabled(s == 0 || s == 2);
    opEdit->setEnabled(true);
    opDelete->setEnabled(s == 0 || s == 1 || s == 2);
    opContractsList->setEnabled(true);
    opDamagesHistory->setEnabled(true);
}

void TMasterLayout::Menu_Click(QAction* Item)
{
    UpdateMenuItems();
    TVehicle* tile = m_selected;
    if (!tile || !Item || !Item->isEnabled())
        return;
    const int id = tile->Item_id;
    const TContract& c = tile->Contract;
    TFleetEntryArgs args;
    args.Tile = tile;
    args.VehicleId = id;
    args.ContractId = c.Contract_id;
    args.Plate = tile->StaticInfoRec.Plate_id;
    const auto setStatus = [&](int status) {
        ServerExec("Update Vehicles Set Status_id =" + QString::number(status) + " Where Item_ID = " + QString::number(id));
        RefreshVehicle(id);
    };
    if (Item == opRent)
        RunFleetEntry(QStringLiteral("OpenRentContract"), args);
    else if (Item == opTour)
        RunFleetEntry(QStringLiteral("OpenTourContract"), args);
    else if (Item == opEditRent) {
        if (c.Contract_Type == 0)
            RunFleetEntry(QStringLiteral("OpenRentContract"), args);
        else if (c.Contract_Type == 1)
            RunFleetEntry(QStringLiteral("OpenTourContract"), args);
    } else if (Item == opCheckIn)
        RunFleetEntry(QStringLiteral("OpenCheckIn"), args);
    else if (Item == opPayments) {
        args.VoucherId = -1;
        if (c.Dues > Currency())
            RunFleetEntry(QStringLiteral("OpenVoucherCollect"), args);
        else if (c.Dues < Currency())
            RunFleetEntry(QStringLiteral("OpenVoucherOutlay"), args);
    } else if (Item == opFailures)
        RunFleetEntry(QStringLiteral("OpenVehicleFailures"), args);
    else if (Item == opInvoice) {
        if (c.Contract_Type == 0)
            RunFleetEntry(QStringLiteral("PrintRep401"), args);
        else if (c.Contract_Type == 1)
            RunFleetEntry(QStringLiteral("PrintRep402"), args);
    } else if (Item == opChangeToFree)
        setStatus(0);
    else if (Item == opChangeToNA)
        setStatus(2);
    else if (Item == opChangeToPreparing)
        setStatus(1);
    else if (Item == opEdit)
        RunFleetEntry(QStringLiteral("EditVehicle"), args);
    else if (Item == opDelete)
        DeleteVehicle(id, true, true);
    else if (Item == opContractsList)
        RunFleetEntry(QStringLiteral("OpenContractsList"), args);
    else if (Item == opDamagesHistory)
        RunFleetEntry(QStringLiteral("OpenMaintainanceHistory"), args);
}

bool TMasterLayout::HandleKey(QKeyEvent* event)
{
    const TShortCut sc = ShortCutFromKeyEvent(event);
    if (sc == 0)
        return false;
    if (MainWindowReady && m_selected) {
        if (QAction* item = FindBoardMenuItemByShortCut(sc)) {
            guarded([&] { Menu_Click(item); });
            return true;
        }
    }
    if (QAction* item = FindMainMenuItemByShortCut(sc)) {
        if (TClientMainForm* main = ClientMainForm())
            guarded([&] { main->MenueClick(item); });
        return true;
    }
    return false;
}

void TMasterLayout::DeleteVehicle(int VehicleId, bool Ask, bool FromDatabase)
{
    HideVehicleHint();
    if (FromDatabase && !HasPrivilege(QStringLiteral("ApplyDesktopSettings"), QStringLiteral("Delete")))
        throw Exception(BiText(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                               QStringLiteral("You do not have permission to do this task")));
    TVehicle* tile = FindVehicle(VehicleId);
    if (FromDatabase) {
        if (const QString uses = Master_Layout::VehicleUsesText(VehicleId); !uses.isEmpty())
            throw Exception(Fx->GetStr(3) + uses);
        if (Ask && !Sure(Fx->GetStr(4) + " " + (tile ? tile->StaticInfoRec.Plate_id : QString()), false))
            return;
        const QString id = QString::number(VehicleId);
        ServerExec("Delete From Vehicles Where Item_ID = " + id);
        ServerExec("Delete From CurrentVehiclesInfo Where Vehicle_ID = " + id);
        ServerExec("Delete From UserVehicleLocation Where Vehicle_ID = " + id);
    }
    if (tile)
        removeTile(tile);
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
    m_tiles.erase(std::remove(m_tiles.begin(), m_tiles.end(), tile), m_tiles.end());
    // The tile may be the one whose mouse event is being handled: freed once that is over.
    tile->removeEventFilter(this);
    tile->deleteLater();
}

// ---------------------------------------------------------------------------
// Mouse

bool TMasterLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == HinTx11Panel) {
        if (event->type() == QEvent::MouseMove)
            guarded([&] { HideVehicleHint(); });
        return false;
    }
    auto* tile = qobject_cast<TVehicle*>(watched);
    if (tile && std::find(m_tiles.begin(), m_tiles.end(), tile) != m_tiles.end()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            guarded([&] { tileMouseDown(tile, static_cast<QMouseEvent*>(event)); });
            return true;
        case QEvent::MouseMove:
            guarded([&] { tileMouseMove(tile, static_cast<QMouseEvent*>(event)); });
            return true;
        case QEvent::MouseButtonRelease:
            guarded([&] { boardMouseUp(); });
            return true;
        case QEvent::MouseButtonDblClick:
            guarded([&] { tileDoubleClick(tile); });
            return true;
        case QEvent::ContextMenu:
            guarded([&] { tileContextMenu(tile, static_cast<QContextMenuEvent*>(event)->globalPos()); });
            return true;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease && qobject_cast<Tx11Label*>(watched)) {
        guarded([&] { boardMouseUp(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMasterLayout::mouseMoveEvent(QMouseEvent*)
{
    if (!m_dragging)
        guarded([&] { HideVehicleHint(); });
}

void TMasterLayout::mouseReleaseEvent(QMouseEvent*)
{
    guarded([&] { boardMouseUp(); });
}

void TMasterLayout::tileMouseDown(TVehicle* tile, QMouseEvent* event)
{
    if (m_skipMouseDown) {
        m_skipMouseDown = false;
        return;
    }
    m_selected = tile;
    m_dragStart = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        m_dragging = true;
    Box1->move(tile->x() - 4, tile->y() - 4);
    ShowVehicleHint(tile, false);
}

void TMasterLayout::tileMouseMove(TVehicle* tile, QMouseEvent* event)
{
    using Master_Layout::Grid;
    if (m_dragging) {
        if (SetupData.LockDesktop || tile != m_selected)
            return;
        const QPoint p = event->position().toPoint();
        // Truncating division: a move of 23 pixels stays, 24 to 47 moves one step.
        const int left = (p.x() + tile->x() - m_dragStart.x()) / Grid * Grid;
        const int top = (p.y() + tile->y() - m_dragStart.y()) / Grid * Grid;
        tile->move(left, top);
        tile->Label()->move(Master_Layout::RoundHalf(tile->width()) + left - Master_Layout::RoundHalf(tile->Label()->width()),
                            top + tile->height() + 2);
        Box1->move(left - 4, top - 4);
        HideVehicleHint();
        return;
    }
    if (m_hintTile->Item_id != tile->Item_id) {
        Box->move(tile->x() - 4, tile->y() - 4);
        ShowVehicleHint(tile, false);
    }
}

void TMasterLayout::sendToBack()
{
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!sub)
        return;
    if (QMdiArea* area = sub->mdiArea()) {
        if (area->subWindowList().size() > 1)
            area->activateNextSubWindow();
    }
    sub->lower();
}

void TMasterLayout::boardMouseUp()
{
    sendToBack();
    if (m_skipMouseDown) {
        // The release that ends a double click; the click has been served.
        m_skipMouseDown = false;
    }
    if (!m_dragging)
        return;
    m_dragging = false;
    TVehicle* tile = m_selected;
    if (!tile)
        return;
    int left = tile->x(), top = tile->y();
    left = std::max(left, 5);
    top = std::max(top, 5);
    left = std::min(left, width() - Master_Layout::FrameWidth);
    top = std::min(top, height() - Master_Layout::FrameHeight);
    tile->IconInfoRec.Gx = left;
    tile->IconInfoRec.Gy = top;
    tile->PlaceTile();
    tile->SavePosition();
    SelectVehicle(tile);
    if (HinTx11Panel->isVisible())
        PositionHint();
}

void TMasterLayout::tileDoubleClick(TVehicle* tile)
{
    HideVehicleHint();
    m_dragging = false;
    m_skipMouseDown = true;
    TFleetEntryArgs args;
    args.Tile = tile;
    args.VehicleId = tile->Item_id;
    args.ContractId = tile->Contract.Contract_id;
    args.Plate = tile->StaticInfoRec.Plate_id;
    switch (tile->StatusInfoRec.ActualStatus_ID) {
    case 0:
    case 1:
    case 2:
        RunFleetEntry(QStringLiteral("EditVehicle"), args);
        break;
    case 3:
        if (tile->Contract.Contract_Type == 0)
            RunFleetEntry(QStringLiteral("OpenRentContract"), args);
        else if (tile->Contract.Contract_Type == 1)
            RunFleetEntry(QStringLiteral("OpenTourContract"), args);
        break;
    case 4:
        RunFleetEntry(QStringLiteral("OpenCheckIn"), args);
        break;
    default:
        break;
    }
}

void TMasterLayout::tileContextMenu(TVehicle* tile, const QPoint& globalPos)
{
    if (!m_selected)
        m_selected = tile;
    UpdateMenuItems();
    opMenu->popup(globalPos);
}
