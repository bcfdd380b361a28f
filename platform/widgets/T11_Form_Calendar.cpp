/*
 * Lets the user pick a date from a month grid in the Gregorian or the Hijri calendar. SelectDate
 * hands the request to an installed handler or else runs the dialog, whose Run seeds CurDate,
 * waits for OK and converts the result to the calendar asked for. CurDate is the state that day
 * clicks, month steps and calendar changes alter; after such a change the date text and the grid
 * are redrawn from it. BuildMonthGrid works out the cells without touching a widget, and
 * RedrawMonth copies them onto the day buttons.
 */
#include "T11_Form_Calendar.h"

#include "T11.h"
#include "T11_Controls_Choice.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace T11_Form_Calendar_detail {

constexpr int border = 4;
constexpr int buttonSize = 25;
constexpr int monthTitleHeight = 20;

// A function-local static is built on first use, so a handler can be installed even during static
// initialisation. The reference lets SetSelectDateHandler replace it in place.
TxDatePickHandler& selectDateHandler()
{
    static TxDatePickHandler h;
    return h;
}

// The weekday rows, Saturday first.
const char16_t* const weekdaysA[7] = {u"السبت", u"الأحد", u"الإثنين", u"الثلاثاء", u"الأربعاء", u"الخميس", u"الجمعة"};
// The order must match the row formula in BuildMonthGrid: entry r - 1 names grid row r.
const char* const weekdaysE[7] = {"Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};

// The Gregorian month a date's month starts in: its first day, converted when the date is Hijri.
QDate firstDayOfMonth(int date)
{
    int y = 0, m = 0, d = 0;
    DecodeIntDate(date, y, m, d);
    // Day 1 is taken in the date's own calendar and converted afterwards. Converting first would
    // give the start of a Gregorian month, which is not where the Hijri month begins.
    int first = EncodeIntDate(y, m, 1);
    if (IsHijriDate(first))
        first = ConvertCalendar(first);
    int gy = 0, gm = 0, gd = 0;
    DecodeIntDate(first, gy, gm, gd);
    return QDate(gy, gm, gd);
}

int daysInMonth(int date)
{
    int y = 0, m = 0, d = 0;
    DecodeIntDate(date, y, m, d);
    if (IsHijriDate(date))
        return DaysInIntMonth(EncodeIntDate(y, m, 1));
    const QDate first(y, m, 1);
    // An impossible year or month gives 0 days, which BuildMonthGrid answers with an empty grid.
    return first.isValid() ? first.daysInMonth() : 0;
}

}  // namespace T11_Form_Calendar_detail

// ---------------------------------------------------------------------------------------------------

TxMonthGrid BuildMonthGrid(int CurDate)
{
    using namespace T11_Form_Calendar_detail;
    TxMonthGrid grid;
    const QDate first = firstDayOfMonth(CurDate);
    const int days = daysInMonth(CurDate);
    // The untouched grid has 0 in each cell and Selected at -1, so RedrawMonth disables the
    // buttons and leaves the frame alone.
    if (!first.isValid() || days <= 0)
        return grid;
    // Platform weekday (Sunday = 1 .. Saturday = 7) plus one, 8 becoming 1: Saturday is the first row.
    const int platformDay = first.dayOfWeek() % 7 + 1;
    // A month starting on Saturday has platformDay 7, and 8 wraps to row 1, so First is 0. One
    // starting on Friday has platformDay 6, giving row 7 and First 6.
    const int row = platformDay + 1 > 7 ? 1 : platformDay + 1;
    grid.First = row - 1;
    grid.DaysInMonth = days;
    // The latest start is cell 6, so a 31-day month ends at cell 36; the bound keeps any larger
    // count inside the array.
    for (int d = 1; d <= days && grid.First + d - 1 < 42; ++d)
        grid.Days[size_t(grid.First + d - 1)] = d;
    const int day = IntDateDay(CurDate);
    for (int i = 0; i < 42; ++i) {
        // A day beyond the month's end, such as 31 in a 30-day month, matches no cell and Selected
        // stays -1.
        if (grid.Days[size_t(i)] == day) {
            grid.Selected = i;
            break;
        }
    }
    return grid;
}

bool IsRealIntDate(int Date)
{
    if (!IsValidIntDate(Date))
        return false;
    return IntDateDay(Date) <= T11_Form_Calendar_detail::daysInMonth(Date);
}

int TodayIntDate(bool Hijri)
{
    // DateToInt yields a Gregorian date here. ConvertCalendar is used in both directions in this
    // code, so it must be called only when the calendar really has to change.
    const int today = DateToInt(QDate::currentDate());
    return Hijri ? ConvertCalendar(today) : today;
}

// ---------------------------------------------------------------------------------------------------

void TxDayButton::setSelected(bool on)
{
    // RedrawMonth calls this for the whole grid, so unchanged cells skip the repaint.
    if (on == m_selected)
        return;
    m_selected = on;
    update();
}

void TxDayButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!m_selected)
        return;
    QPainter p(this);
    QPen pen(Qt::red);
    pen.setWidth(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on the outline. Drawn one pixel in, it covers pixels 0 to 24 of a
    // 25-pixel button and is not clipped.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

void TxDayButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    QToolButton::mouseDoubleClickEvent(event);
    if (isEnabled())
        emit doubleClicked();
}

// ---------------------------------------------------------------------------------------------------

TxCalendarDialog::TxCalendarDialog(QWidget* parent, QSize clientSize)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    using namespace T11_Form_Calendar_detail;
    const bool rtl = ApplicationIsRightToLeft();
    setObjectName(QStringLiteral("T11FormCalendar"));
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FromTColor(0xEBFAFF));
    setPalette(pal);
    setAutoFillBackground(true);
    // A client size of 225 by 270 becomes 233 by 298: 4 pixels of border on each side and 20 for
    // the month title.
    setFixedSize(clientSize + QSize(2 * border, 2 * border + monthTitleHeight));

    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = {};
    Fx->set_Captions(QStringLiteral(" التقويم"), QStringLiteral("Calendar"));
    Fx->BeforeOpen = [this](QObject*, bool&) { FxBeforeOpen(); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(border, border, border, border);
    outer->setSpacing(3);

    MonthTitle = new QLabel(this);
    MonthTitle->setObjectName(QStringLiteral("MonthTitle"));
    MonthTitle->setAlignment(Qt::AlignCenter);
    MonthTitle->setFixedHeight(monthTitleHeight);
    QFont titleFont = MonthTitle->font();
    titleFont.setBold(true);
    MonthTitle->setFont(titleFont);
    outer->addWidget(MonthTitle);

    // The grid keeps its designed places in both languages (weekday names at the left, weeks from left to
    // right); only its texts are Arabic.
    m_grid = new QFrame(this);
    m_grid->setObjectName(QStringLiteral("Bevel1"));
    static_cast<QFrame*>(m_grid)->setFrameShape(QFrame::StyledPanel);
    m_grid->setLayoutDirection(Qt::LeftToRight);
    // The width is 76 + 120 + 25 + 4 = 225, the client width TT11FormCalendar asks for. The height
    // is 4 + 24 * 6 + 25 + 4 = 177.
    m_grid->setFixedSize(76 + 24 * 5 + buttonSize + 4, 177);
    for (int r = 1; r <= 7; ++r) {
        auto* l = new Tx11Label(m_grid);
        l->setObjectName(QStringLiteral("LD%1").arg(r));
        // The grid's forced left-to-right direction would pass down to the labels and make them
        // show the English names, so in Arabic they get a direction of their own.
        if (rtl)
            l->setLayoutDirection(Qt::RightToLeft);
        l->set_Captions(QString::fromUtf16(weekdaysA[r - 1]), QString::fromLatin1(weekdaysE[r - 1]));
        l->set_Transparent(true);
        // AlignAbsolute is Qt's flag against mirroring AlignRight in right-to-left widgets; the
        // names belong beside the day cells in both languages.
        l->set_Alignment(Qt::AlignRight | Qt::AlignAbsolute);
        l->setGeometry(4, 5 + 24 * (r - 1), 69, 22);
        LD[size_t(r - 1)] = l;
    }
    for (int c = 1; c <= 6; ++c) {
        for (int r = 1; r <= 7; ++r) {
            auto* b = new TxDayButton(m_grid);
            b->setObjectName(QStringLiteral("W%1%2").arg(c).arg(r));
            // Cells are 25 pixels wide on a 24-pixel pitch, so neighbours overlap by one pixel and
            // their borders fall together.
            b->setGeometry(76 + 24 * (c - 1), 4 + 24 * (r - 1), buttonSize, buttonSize);
            b->setCursor(Qt::PointingHandCursor);
            b->setFocusPolicy(Qt::NoFocus);
            // The day is read from the button at the moment of the click, because the same cell
            // shows another day after each month change.
            connect(b, &QToolButton::clicked, this, guardedSlot([this, b] { Calendar_Button_Click(b->text().toInt()); }));
            // A double-click confirms the day it was made on.
            connect(b, &TxDayButton::doubleClicked, this, guardedSlot([this, b] {
                Calendar_Button_Click(b->text().toInt());
                // Must follow the day change: clicking OK ends the dialog, and Run then returns
                // whatever CurDate holds.
                Calendar_Double_Click();
            }));
            W[size_t(TxMonthGrid::Index(c, r))] = b;
        }
    }
    outer->addWidget(m_grid, 0, Qt::AlignHCenter);

    G = new Tx11GroupBox(QStringLiteral(" نوع التقويم "), QStringLiteral(" Calendar type "), this);
    G->setObjectName(QStringLiteral("G"));
    G->setFixedHeight(45);
    auto* gl = new QHBoxLayout(G);
    gl->setContentsMargins(6, 2, 6, 2);
    GGregorian = new Tx11RadioButton(QStringLiteral("ميلادي"), QStringLiteral("Gregorian"), G);
    GHijri = new Tx11RadioButton(QStringLiteral("هجري"), QStringLiteral("Hijri"), G);
    gl->addWidget(GGregorian);
    gl->addWidget(GHijri);
    connect(GGregorian, &QAbstractButton::clicked, this, guardedSlot([this] { GClick(); }));
    connect(GHijri, &QAbstractButton::clicked, this, guardedSlot([this] { GClick(); }));
    outer->addWidget(G);

    ToolBar = new Tx11Panel(QString(), QString(), this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->set_Color(FromTColor(0xD8E9EC));
    ToolBar->setFixedHeight(38);
    ToolBar->setFocusPolicy(Qt::StrongFocus);
    outer->addWidget(ToolBar);
}

// Creates both buttons but wires only Cancel and adds neither to a layout. The derived constructor
// places them and connects btnOk, and must call this before using either pointer.
void TxCalendarDialog::buildToolbarButtons(QWidget* host)
{
    btnOk = new Tx11SpeedButton(host);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btnOk->set_Hints(QStringLiteral("[Enter]"), QStringLiteral("[Enter]"));
    btnOk->set_HotKey(VK::Return);
    btnOk->setFixedSize(32, 34);
    btnOk->setAutoRaise(true);
    btnCancel = new Tx11SpeedButton(host);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btnCancel->set_Hints(QStringLiteral("[Esc]"), QStringLiteral("[Esc]"));
    btnCancel->set_HotKey(VK::Escape);
    btnCancel->setFixedSize(32, 34);
    btnCancel->setAutoRaise(true);
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { done(mrCancel); });
}

void TxCalendarDialog::setCalendarChoice(bool hijri)
{
    // Keeps the toggled signals of a change made by code from reaching listeners. GClick is not
    // affected either way, as it hangs on clicked, which setChecked does not emit.
    const QSignalBlocker b1(GGregorian), b2(GHijri);
    GHijri->setChecked(hijri);
    GGregorian->setChecked(!hijri);
}

void TxCalendarDialog::ShowDateText()
{
    // Both halves of the pair get the same text, so the date shows whatever the panel's direction.
    const QString text = IntDateToStr(CurDate);
    ToolBar->set_Captions(text, text);
}

void TxCalendarDialog::RedrawMonth()
{
    int year = 0, month = 0, day = 0;
    DecodeIntDate(CurDate, year, month, day);
    // The calendar of the title comes from CurDate itself, not from CalendarHijri, so the month
    // name fits the date being drawn.
    MonthTitle->setText((IsHijriDate(CurDate) ? HijriMonthName(month) : GregorianMonthName(month)) + u' '
                        + QString::number(year));
    const TxMonthGrid grid = BuildMonthGrid(CurDate);
    for (int i = 0; i < 42; ++i) {
        TxDayButton* b = W[size_t(i)];
        const int day = grid.Days[size_t(i)];
        b->setEnabled(day > 0);
        b->setAutoRaise(day == 0);
        b->setText(day > 0 ? QString::number(day) : QString());
        // Without a matching day the frame stays where it was.
        if (grid.Selected >= 0)
            b->setSelected(i == grid.Selected);
    }
}

// The constructor leaves the grid blank; this fills it from CurDate and CalendarHijri, which Run
// sets before exec().
void TxCalendarDialog::FxBeforeOpen()
{
    setCalendarChoice(CalendarHijri);
    ShowDateParts();
    ShowDateText();
    RedrawMonth();
}

void TxCalendarDialog::GClick()
{
    const bool hijri = GHijri->isChecked();
    // Clicking the type already chosen must stop here, or ConvertCalendar would turn the date into
    // the other calendar while the choice stayed the same.
    if (hijri == CalendarHijri)
        return;
    CurDate = ConvertCalendar(CurDate);
    ShowDateParts();
    CalendarHijri = hijri;
    ShowDateText();
    RedrawMonth();
}

void TxCalendarDialog::Calendar_Button_Click(int day)
{
    if (day <= 0)
        return;
    int y = 0, m = 0, d = 0;
    DecodeIntDate(CurDate, y, m, d);
    // Only the day is replaced; year and month stay those of the grid, in CurDate's own calendar.
    CurDate = EncodeIntDate(y, m, day);
    ShowDateText();
    ShowDateParts();
    ToolBar->setFocus(Qt::OtherFocusReason);
    RedrawMonth();
}

void TxCalendarDialog::StepMonths(int months)
{
    // If the resulting day has no cell in the new grid, RedrawMonth finds Selected at -1 and the
    // red frame keeps its old place.
    CurDate = IncIntMonth(CurDate, months);
    ShowDateText();
    ShowDateParts();
    RedrawMonth();
}

// Goes through the button instead of calling done(), so the derived dialog's own OK connection
// decides how the dialog closes.
void TxCalendarDialog::Calendar_Double_Click()
{
    btnOk->click();
}

// ---------------------------------------------------------------------------------------------------

TT11FormCalendar::TT11FormCalendar(QWidget* parent)
    : TxCalendarDialog(parent, QSize(225, 270))
{
    auto* bar = new QHBoxLayout(ToolBar);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(0);
    buildToolbarButtons(ToolBar);
    // The date text of the panel stays in the middle; the buttons keep their designed sides.
    bar->addWidget(btnOk);
    bar->addWidget(btnCancel);
    // The stretch pushes the two month buttons added below to the right edge and leaves the middle
    // free for the date caption.
    bar->addStretch(1);
    btnPrevMonth = new Tx11SpeedButton(ToolBar);
    btnPrevMonth->setObjectName(QStringLiteral("btnPrevMonth"));
    btnPrevMonth->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    btnPrevMonth->set_Hints(QStringLiteral("الشهر السابق [PgUp]"), QStringLiteral("Previous month [PgUp]"));
    btnPrevMonth->set_HotKey(VK::Prior);
    btnNextMonth = new Tx11SpeedButton(ToolBar);
    btnNextMonth->setObjectName(QStringLiteral("btnNextMonth"));
    btnNextMonth->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    btnNextMonth->set_Hints(QStringLiteral("الشهر التالي [PgDn]"), QStringLiteral("Next month [PgDn]"));
    btnNextMonth->set_HotKey(VK::Next);
    for (Tx11SpeedButton* b : {btnPrevMonth, btnNextMonth}) {
        b->setFixedSize(32, 34);
        b->setAutoRaise(true);
        bar->addWidget(b);
    }
    ToolBar->setLayoutDirection(Qt::LeftToRight);
    // The panel is fixed left to right to hold the button sides, so the caption needs the
    // interface's direction set on it separately.
    ToolBar->CaptionLabel()->setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    connect(btnOk, &QAbstractButton::clicked, this, [this] { done(mrOk); });
    connect(btnPrevMonth, &QAbstractButton::clicked, this, guardedSlot([this] { PrevMonth(); }));
    connect(btnNextMonth, &QAbstractButton::clicked, this, guardedSlot([this] { NextMonth(); }));
    Fx->Loaded();
}

void TT11FormCalendar::PrevMonth()
{
    StepMonths(-1);
}

void TT11FormCalendar::NextMonth()
{
    StepMonths(1);
}

// ---------------------------------------------------------------------------------------------------

bool TxCalendarDialog::Run(int& Date, bool Hijri)
{
    // Both fields must be set before exec(), since the dialog draws itself from them.
    CalendarHijri = Hijri;
    CurDate = Date != 0 ? Date : TodayIntDate(Hijri);
    if (exec() != mrOk)
        return false;
    int chosen = CurDate;
    // The user may have switched the calendar before pressing OK. If Hijri was asked for and
    // CurDate is now Gregorian, it is converted back; a date already in the asked calendar is left
    // as it is.
    if (IsHijriDate(chosen) != Hijri)
        chosen = ConvertCalendar(chosen);
    Date = chosen;
    return true;
}

bool SelectDate(int& Date, bool Hijri)
{
    // An empty std::function tests false and falls through to the dialog. A handler's result is
    // returned as it stands, so it must itself deliver Date in the asked calendar.
    if (const auto& handler = T11_Form_Calendar_detail::selectDateHandler())
        return handler(Date, Hijri);
    TT11FormCalendar dialog(QApplication::activeWindow());
    return dialog.Run(Date, Hijri);
}

TxDatePickHandler SetSelectDateHandler(TxDatePickHandler handler)
{
    // Returning the old handler lets a test put it back when it has finished.
    return std::exchange(T11_Form_Calendar_detail::selectDateHandler(), std::move(handler));
}

