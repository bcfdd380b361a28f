/*
 * Runs a calendar dialog whose date can be typed into three number edits or stepped with arrow
 * buttons. CurDate is the shared date: ShowEdits splits it into the year, month and day fields and
 * texts, while the year arrows and a full year entry write it back. The event filter drops
 * unwanted keys before an edit sees them and, on key release, moves the focus from year to month
 * to day and back to year. OK closes the dialog only when ConfirmEdits finds a real date.
 */
#include "Form_Calendar.h"

#include "T11.h"
#include "T11_Controls_Choice.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Guard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace Form_Calendar_detail {

TxDatePickHandler& pickDateHandler()
{
    static TxDatePickHandler h;
    return h;
}

// The edits take digits only; Backspace is refused like any other character, as designed.
bool digitsOnlyKey(const QKeyEvent* e)
{
    // Delete is let through by its key code, ahead of the text test. Keys that carry no text, such
    // as the arrows, pass as well.
    if (e->key() == Qt::Key_Delete)
        return true;
    const QString t = e->text();
    return t.isEmpty() || (t.size() == 1 && t.at(0) >= QLatin1Char('0') && t.at(0) <= QLatin1Char('9'));
}

int editValue(const QLineEdit* e, bool* ok)
{
    return e->text().trimmed().toInt(ok);
}

}  // namespace Form_Calendar_detail

TxUpDown::TxUpDown(QWidget* parent)
    : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    Up = new QToolButton(this);
    Down = new QToolButton(this);
    Up->setArrowType(Qt::UpArrow);
    Down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {Up, Down}) {
        b->setFixedSize(17, 14);
        b->setFocusPolicy(Qt::NoFocus);
        l->addWidget(b);
    }
    setFixedSize(17, 28);
    connect(Up, &QToolButton::clicked, this, [this] { emit stepped(1); });
    connect(Down, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

TTFormCalendar::TTFormCalendar(QWidget* parent)
    : TxCalendarDialog(parent, QSize(232, 272))
{
    setObjectName(QStringLiteral("TFormCalendar"));
    ToolBar->set_ShowCaption(false);
    auto* outerBar = new QHBoxLayout(ToolBar);
    outerBar->setContentsMargins(2, 2, 2, 2);
    ToolBar2 = new QWidget(ToolBar);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    // Fixed left to right, so year, month and day keep this order in a right-to-left interface
    // too.
    ToolBar2->setLayoutDirection(Qt::LeftToRight);
    outerBar->addWidget(ToolBar2);
    auto* bar = new QHBoxLayout(ToolBar2);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(1);
    buildToolbarButtons(ToolBar2);
    bar->addWidget(btnOk);
    bar->addWidget(btnCancel);
    bar->addStretch(1);
    udYear = new TxUpDown(ToolBar2);
    edtYear = new QLineEdit(ToolBar2);
    udMonth = new TxUpDown(ToolBar2);
    edtMonth = new QLineEdit(ToolBar2);
    edtDay = new QLineEdit(ToolBar2);
    edtYear->setObjectName(QStringLiteral("edtYear"));
    edtMonth->setObjectName(QStringLiteral("edtMonth"));
    edtDay->setObjectName(QStringLiteral("edtDay"));
    edtYear->setFixedWidth(41);
    edtMonth->setFixedWidth(35);
    edtDay->setFixedWidth(32);
    edtDay->setMaxLength(2);
    for (QWidget* w : std::initializer_list<QWidget*>{udYear, edtYear, udMonth, edtMonth, edtDay})
        bar->addWidget(w);
    for (QLineEdit* e : {edtYear, edtMonth, edtDay})
        e->installEventFilter(this);
    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] {
        if (ConfirmEdits())
            done(mrOk);
    }));
    connect(udYear, &TxUpDown::stepped, this, guardedSlot([this](int d) { udYearChangingEx(d); }));
    connect(udMonth, &TxUpDown::stepped, this, guardedSlot([this](int d) { udMonthClick(d); }));
    Fx->Loaded();
}

void TTFormCalendar::ShowEdits()
{
    // The fields are refreshed along with the texts, which gives edtMonthKeyUp and edtYearKeyUp a
    // value to put back after a bad entry.
    DecodeIntDate(CurDate, CurYear, CurMonth, CurDay);
    edtYear->setText(QString::number(CurYear));
    edtMonth->setText(QString::number(CurMonth));
    edtDay->setText(QString::number(CurDay));
}

void TTFormCalendar::udMonthClick(int direction)
{
    StepMonths(direction > 0 ? 1 : -1);
}

void TTFormCalendar::udYearChangingEx(int direction)
{
    // CurDate has to change before ShowEdits, which decodes it. A month or day typed but not yet
    // confirmed is overwritten.
    CurDate = IncIntYear(CurDate, direction > 0 ? 1 : -1);
    ShowEdits();
    ShowDateText();
    RedrawMonth();
}

// One digit may be the start of two, so nothing happens until the second arrives: 45 or 00 becomes
// 1, while 07 or 31 moves on to the year. Whether the month has a day 31 is left to ConfirmEdits.
void TTFormCalendar::edtDayKeyUp()
{
    if (edtDay->text().size() <= 1)
        return;
    const int v = edtDay->text().toInt();
    if (v >= 32 || v <= 0)
        edtDay->setText(QStringLiteral("1"));
    else
        edtYear->setFocus(Qt::OtherFocusReason);
}

void TTFormCalendar::edtMonthKeyUp()
{
    if (edtMonth->text().size() <= 1)
        return;
    const int v = edtMonth->text().toInt();
    // 13 or 00 puts the stored month back; an accepted month is not stored here.
    if (v > 12 || v <= 0)
        edtMonth->setText(QString::number(CurMonth));
    else
        edtDay->setFocus(Qt::OtherFocusReason);
}

void TTFormCalendar::edtYearKeyUp()
{
    if (edtYear->text().size() <= 3)
        return;
    const int v = edtYear->text().toInt();
    const bool hijri = GHijri->isChecked();
    // The accepted years are 1334 to 1482 for Hijri and 1911 to 2049 otherwise, so 2050 is
    // refused.
    const bool outOfRange = hijri ? (v > 1482 || v < 1334) : (v >= 2050 || v <= 1910);
    if (outOfRange)
        edtYear->setText(QString::number(CurYear));
    else
        edtMonth->setFocus(Qt::OtherFocusReason);
    // Read back from the edit, so this is either the accepted year or the one just restored. The
    // date takes the stored month and day, not the texts now in their edits.
    CurYear = edtYear->text().toInt();
    CurDate = EncodeIntDate(CurYear, CurMonth, CurDay);
}

bool TTFormCalendar::ConfirmEdits()
{
    using Form_Calendar_detail::editValue;
    bool okY = false, okM = false, okD = false;
    const int y = editValue(edtYear, &okY);
    const int m = editValue(edtMonth, &okM);
    const int d = editValue(edtDay, &okD);
    // An unreadable edit counts as 0 here, but its flag then refuses the date, so the result is
    // not kept.
    const int date = EncodeIntDate(y, m, d);
    if (!okY || !okM || !okD || !IsRealIntDate(date)) {
        QApplication::beep();
        // The year is tried with month 1 and day 1, so a bad month or day is not blamed on it.
        // With 31 entered for April, year and month pass and the focus lands on the day.
        QLineEdit* wrong = !okY || !IsValidIntDate(EncodeIntDate(y, 1, 1)) ? edtYear
                           : (!okM || m < 1 || m > 12)                     ? edtMonth
                                                                           : edtDay;
        wrong->setFocus(Qt::OtherFocusReason);
        wrong->selectAll();
        return false;
    }
    CurYear = y;
    CurMonth = m;
    CurDay = d;
    CurDate = date;
    return true;
}

bool TTFormCalendar::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || (edit != edtYear && edit != edtMonth && edit != edtDay))
        return TxCalendarDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        // Only digits may be typed (Backspace included among the refused keys, as designed).
        if (!Form_Calendar_detail::digitsOnlyKey(static_cast<QKeyEvent*>(event)))
            return true;
    } else if (event->type() == QEvent::KeyRelease) {
        // The release of Tab or Shift can reach an edit that has only just gained the focus.
        // Acting on it would, with a day of 15, send the focus straight on to the year.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat() || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab
            || key->key() == Qt::Key_Shift)
            return false;
        guarded([&] {
            if (edit == edtDay)
                edtDayKeyUp();
            else if (edit == edtMonth)
                edtMonthKeyUp();
            else
                edtYearKeyUp();
        });
    }
    return false;
}

bool TTFormCalendar::Pick(int& Date, bool Hijri)
{
    if (const auto& handler = Form_Calendar_detail::pickDateHandler())
        return handler(Date, Hijri);
    TTFormCalendar dialog(QApplication::activeWindow());
    return dialog.Run(Date, Hijri);
}

TxDatePickHandler SetPickDateHandler(TxDatePickHandler handler)
{
    return std::exchange(Form_Calendar_detail::pickDateHandler(), std::move(handler));
}
