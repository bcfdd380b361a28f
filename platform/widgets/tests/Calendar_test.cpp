// The calendar dialogs: the month grid in both calendars, the calendar switch, the month buttons, SelectDate
// and PickDate, and the older dialog's edits refusing dates that do not exist.
#include "Form_Calendar.h"
#include "T11_Controls_Choice.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Gui.h"
#include "TestSupport.h"

#include <QDate>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace Calendar_test {

TEST(MonthGrid, FillsWeekColumnsFromTheWeekdayOfTheFirstDay)
{
    struct Case {
        int date;
        int first;  // cell of day 1
        int days;
        int selected;
    };
    const Case cases[] = {
        {20240615, 0, 30, 14},   // June 2024 begins on a Saturday: W11
        {20240301, 6, 31, 6},    // March 2024 begins on a Friday: W11..W16 empty, day 1 in W17
        {20240229, 4, 29, 32},   // leap February, begins on a Thursday
        {20230902, 6, 30, 7},    // September 2023 begins on a Friday too
    };
    for (const Case& c : cases) {
        const QDate first(c.date / 10000, c.date / 100 % 100, 1);
        const TxMonthGrid g = BuildMonthGrid(c.date);
        EXPECT_EQ(g.First, (first.dayOfWeek() + 1) % 7) << c.date;  // Saturday = 0 .. Friday = 6
        EXPECT_EQ(g.DaysInMonth, c.days) << c.date;
        for (int i = 0; i < g.First; ++i)
            EXPECT_EQ(g.Days[size_t(i)], 0) << c.date;
        EXPECT_EQ(g.Days[size_t(g.First)], 1) << c.date;
        EXPECT_EQ(g.Days[size_t(g.First + c.days - 1)], c.days) << c.date;
        EXPECT_EQ(g.Days[size_t(g.Selected)], c.date % 100) << c.date;
    }
    EXPECT_EQ(BuildMonthGrid(20240615).First, 0);
    EXPECT_EQ(BuildMonthGrid(20240301).First, 6);
    EXPECT_EQ(TxMonthGrid::Index(1, 7), 6);
}

TEST(MonthGrid, HijriMonthsShowTheirOwnLengthFromTheirGregorianWeekday)
{
    for (int date : {14450115, 14450210, 14440905}) {
        const TxMonthGrid g = BuildMonthGrid(date);
        const int days = DaysInIntMonth(date);
        EXPECT_TRUE(days == 29 || days == 30);
        EXPECT_EQ(g.DaysInMonth, days) << date;
        int shown = 0;
        for (int d : g.Days)
            shown += d > 0;
        EXPECT_EQ(shown, days) << date;
        const int gFirst = ConvertCalendar(date / 100 * 100 + 1);
        const QDate q(gFirst / 10000, gFirst / 100 % 100, gFirst % 100);
        EXPECT_EQ(g.First, (q.dayOfWeek() + 1) % 7) << date;
    }
    // One month of each length.
    EXPECT_NE(DaysInIntMonth(14450101), DaysInIntMonth(14450201));
}

TEST(MonthGrid, RealDatesOnly)
{
    EXPECT_TRUE(IsRealIntDate(20240229));
    EXPECT_FALSE(IsRealIntDate(20230229));
    EXPECT_FALSE(IsRealIntDate(20240431));
    EXPECT_FALSE(IsRealIntDate(20241301));
    EXPECT_FALSE(IsRealIntDate(0));
    EXPECT_EQ(IsRealIntDate(14450130), DaysInIntMonth(14450101) == 30);
}

TEST(CalendarDialog, SwitchingCalendarsAndMonthsMovesTheSelectedDay)
{
    TT11FormCalendar cal;
    cal.CalendarHijri = false;
    cal.CurDate = 20240615;
    cal.show();
    EXPECT_EQ(cal.DayButton(1, 1)->text(), QStringLiteral("1"));
    EXPECT_TRUE(cal.DayButton(3, 1)->isSelected()) << "day 15 is in the third week, Saturday row";
    EXPECT_EQ(cal.ToolBar->CaptionLabel()->text(), QStringLiteral("15-06-2024"));
    EXPECT_FALSE(cal.W[41]->isEnabled());

    cal.GHijri->click();
    EXPECT_TRUE(cal.CalendarHijri);
    EXPECT_EQ(cal.CurDate, ConvertCalendar(20240615));
    EXPECT_TRUE(IsHijriDate(cal.CurDate));
    int enabled = 0;
    for (TxDayButton* b : cal.W)
        enabled += b->isEnabled();
    EXPECT_EQ(enabled, DaysInIntMonth(cal.CurDate));

    // In the Hijri calendar the month buttons move by one Gregorian month.
    cal.CurDate = 14450101;
    cal.RedrawMonth();
    cal.btnPrevMonth->click();
    EXPECT_EQ(cal.CurDate, 14441130);
    bool found = false;
    for (TxDayButton* b : cal.W) {
        if (b->isSelected()) {
            EXPECT_EQ(b->text(), QStringLiteral("30"));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(CalendarDialog, SelectDateConvertsToTheAskedCalendarAndCancelKeepsTheDate)
{
    // Today, asked in the Hijri calendar, confirmed with OK.
    int date = 0;
    {
        ModalAnswerer answer([](QWidget* w) {
            auto* cal = qobject_cast<TT11FormCalendar*>(w);
            ASSERT_NE(cal, nullptr);
            EXPECT_TRUE(cal->CalendarHijri);
            cal->btnOk->click();
        });
        EXPECT_TRUE(SelectDate(date, true));
    }
    EXPECT_TRUE(IsHijriDate(date));
    EXPECT_EQ(ConvertCalendar(date), DateToInt(QDate::currentDate()));

    // The user switches to Gregorian and picks a day: the answer comes back in the asked calendar.
    date = 14451010;
    {
        ModalAnswerer answer([](QWidget* w) {
            auto* cal = qobject_cast<TT11FormCalendar*>(w);
            cal->GGregorian->click();
            cal->CurDate = 20240401;
            cal->RedrawMonth();
            QTest::mouseDClick(cal->DayButton(1, 4), Qt::LeftButton);  // a double-click confirms
        });
        EXPECT_TRUE(SelectDate(date, true));
    }
    EXPECT_EQ(date, ConvertCalendar(20240402)) << "April 2024 begins on a Monday (row 3): row 4 is the 2nd";

    date = 20240615;
    {
        ModalAnswerer answer([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        EXPECT_FALSE(SelectDate(date, false));
    }
    EXPECT_EQ(date, 20240615);

    // A replaced dialog answers without a window.
    auto previous = SetSelectDateHandler([](int& d, bool) {
        d = 20200101;
        return true;
    });
    EXPECT_TRUE(SelectDate(date, false));
    EXPECT_EQ(date, 20200101);
    SetSelectDateHandler(previous);
}

TEST(OlderCalendar, EditsTakeDigitsAndRefuseOutOfRangeYears)
{
    TTFormCalendar cal;
    cal.CurDate = 20240615;
    ASSERT_TRUE(showActive(&cal));
    EXPECT_EQ(cal.edtYear->text(), QStringLiteral("2024"));
    EXPECT_EQ(cal.edtDay->text(), QStringLiteral("15"));

    cal.edtYear->setFocus();
    cal.edtYear->clear();
    QTest::keyClicks(cal.edtYear, QStringLiteral("20x50"));
    EXPECT_EQ(cal.edtYear->text(), QStringLiteral("2024")) << "2050 puts the previous year back";

    cal.edtYear->setFocus();
    cal.edtYear->clear();
    QTest::keyClicks(cal.edtYear, QStringLiteral("2023"));
    EXPECT_TRUE(cal.edtMonth->hasFocus());
    EXPECT_EQ(cal.CurDate, 20230615);

    cal.udMonth->Up->click();
    EXPECT_EQ(cal.CurDate, 20230715);
    EXPECT_EQ(cal.edtMonth->text(), QStringLiteral("7"));
    cal.udYear->Down->click();
    EXPECT_EQ(cal.edtYear->text(), QStringLiteral("2022"));
}

TEST(OlderCalendar, OkRefusesADayTheMonthDoesNotHave)
{
    int date = 20240415;
    ModalAnswerer answer([](QWidget* w) {
        auto* cal = qobject_cast<TTFormCalendar*>(w);
        ASSERT_NE(cal, nullptr);
        cal->edtDay->setText(QStringLiteral("31"));
        cal->btnOk->click();
        EXPECT_TRUE(cal->isVisible()) << "April has 30 days";
        cal->edtDay->clear();
        cal->btnOk->click();
        EXPECT_TRUE(cal->isVisible()) << "an empty edit is refused without an error escaping";
        cal->edtDay->setText(QStringLiteral("30"));
        cal->btnOk->click();
    });
    EXPECT_TRUE(TTFormCalendar::Pick(date, false));
    EXPECT_EQ(date, 20240430);
}

// Both calendar dialogs head their grid with the month and year shown, in the interface's language
// and with the Hijri month names in the Hijri calendar; the heading follows the month buttons,
// the switch of calendar and the older dialog's arrows.
TEST(CalendarDialog, TheGridIsHeadedByItsMonthAndYear)
{
    struct Case {
        bool arabic;
        int date;
        const char* shown;
        const char* nextMonth;
    } cases[] = {
        {false, 20240615, "June 2024", "July 2024"},
        {true, 20240615, "يونيو 2024", "يوليو 2024"},
        {false, 20241215, "December 2024", "January 2025"},
        {false, 14450901, "Ramadan 1445", "Shawwal 1445"},
        {true, 14450901, "رمضان 1445", "شوال 1445"},
    };
    for (const Case& c : cases) {
        SetApplicationLanguage(c.arabic);
        TT11FormCalendar cal;
        cal.CalendarHijri = IsHijriDate(c.date);
        cal.CurDate = c.date;
        cal.show();
        EXPECT_EQ(cal.MonthTitle->text(), QString::fromUtf8(c.shown)) << c.date;
        cal.CurDate = EncodeIntDate(c.date / 10000, c.date / 100 % 100, 1);   // the first keeps the next month whole
        cal.btnNextMonth->click();
        EXPECT_EQ(cal.MonthTitle->text(), QString::fromUtf8(c.nextMonth)) << c.date;
    }
    SetApplicationLanguage(false);
    TT11FormCalendar cal;
    cal.CurDate = 20240315;
    cal.show();
    cal.GHijri->click();   // 15 March 2024 is in Ramadan 1445
    EXPECT_EQ(cal.MonthTitle->text(), QStringLiteral("Ramadan 1445"));

    TTFormCalendar old;
    old.CurDate = 20240615;
    old.show();
    EXPECT_EQ(old.MonthTitle->text(), QStringLiteral("June 2024"));
    old.udMonth->Up->click();
    EXPECT_EQ(old.MonthTitle->text(), QStringLiteral("July 2024"));
    old.udYear->Down->click();
    EXPECT_EQ(old.MonthTitle->text(), QStringLiteral("July 2023"));
}

}  // namespace Calendar_test
