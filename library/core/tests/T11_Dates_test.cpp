#include "T11.h"

#include <gtest/gtest.h>

#include <QCalendar>

namespace T11_Dates_test {

struct LanguageGuard {
    TBiDiMode saved = ApplicationBiDiMode();
    explicit LanguageGuard(TBiDiMode mode) { SetApplicationBiDiMode(mode); }
    ~LanguageGuard() { SetApplicationBiDiMode(saved); }
};

TEST(IntDates, CalendarConversionExamples)
{
    const struct { int from, to; } cases[] = {
        {20000101, 14200925}, {14200925, 20000101},
        {20240311, 14450902}, {14450902, 20240311},
        {14450901, 20240310},
        {18821111, 13000101}, {13000101, 18821111},
        {20761126, 14991230}, {14991230, 20761126},
        {20761127, 15000101},  // beyond the Hijri range: no longer recognised as Hijri
        {14450230, 20230915}, {14450301, 20230915},  // day 30 of a 29-day month counts on
        {20230915, 14450301},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertCalendar(c.from), c.to) << c.from;
    // ... and converting that result again treats it as Gregorian.
    EXPECT_EQ(IntDateYear(ConvertCalendar(15000101)), 905);
}

TEST(IntDates, ConversionMatchesTheTabularCalendarOverTheWholeHijriRange)
{
    // Qt's civil Islamic calendar is the same tabular calendar with its epoch
    // one day later (Friday 16 July 622), so our Hijri date of a day is Qt's
    // Hijri date of the next day.
    const QCalendar civil(QCalendar::System::IslamicCivil);
    ASSERT_TRUE(civil.isValid());
    const QDate first(1882, 11, 11), last(2076, 11, 26);
    int days = 0;
    for (QDate g = first; g <= last; g = g.addDays(1), ++days) {
        const int gi = EncodeIntDate(g.year(), g.month(), g.day());
        const int h = ConvertCalendar(gi);
        const QCalendar::YearMonthDay q = civil.partsFromDate(g.addDays(1));
        ASSERT_EQ(h, EncodeIntDate(q.year, q.month, q.day)) << gi;
        ASSERT_TRUE(IsHijriDate(h)) << gi;
        ASSERT_EQ(ConvertCalendar(h), gi) << gi;
        ASSERT_EQ(DaysInIntMonth(h), civil.daysInMonth(q.month, q.year)) << h;
    }
    EXPECT_EQ(days, 70874);  // 200 Hijri years
}

TEST(IntDates, DaysInMonth)
{
    const struct { int date, days; } cases[] = {
        {14300101, 30}, {14300201, 29}, {14301201, 29}, {14311201, 30},
        {20240201, 29}, {20230201, 28}, {19000201, 28}, {20000215, 29}, {20240431, 30}, {20241301, 0},
    };
    // 1431 is year 21 of its 30-year cycle: a leap year, so Dhu al-Hijjah has 30 days.
    for (const auto& c : cases)
        EXPECT_EQ(DaysInIntMonth(c.date), c.days) << c.date;
}

TEST(IntDates, Validation)
{
    const struct { int date; bool valid; } cases[] = {
        {20240231, true}, {14451231, true}, {19000101, true}, {20991231, true}, {13000101, true},
        {21000101, false}, {12991231, false}, {0, false}, {-20240101, false}, {18991231, false},
        {20241301, false}, {20240001, false}, {20240100, false}, {20240132, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidIntDate(c.date), c.valid) << c.date;
    EXPECT_TRUE(IsHijriDate(14450101));
    EXPECT_FALSE(IsHijriDate(15000101));
    EXPECT_FALSE(IsHijriDate(12991231));
}

TEST(IntDates, TextForms)
{
    EXPECT_EQ(IntDateToStr(20240305), QStringLiteral("05-03-2024"));
    EXPECT_EQ(IntDateToStr(0), QStringLiteral("00-00-0000"));
    EXPECT_EQ(IntDateToStr(14450901), QStringLiteral("01-09-1445"));
    const struct { const char* text; int date; } parsed[] = {
        {"5/3/2024", 20240305}, {"05-03-2024", 20240305}, {"1.9.1445", 14450901}, {"5:3:2024", 20240305},
        {"5\\3\\2024", 20240305}, {"", 0}, {"31/2/2024", 20240231}, {"x/3/2024", 20240300}, {"5/3", 305},
    };
    for (const auto& p : parsed)
        EXPECT_EQ(StrToIntDate(QString::fromLatin1(p.text)), p.date) << p.text;
}

TEST(IntDates, LongTextInBothLanguages)
{
    {
        LanguageGuard english(bdLeftToRight);
        EXPECT_EQ(IntDateToLongStr(20240315), QStringLiteral("Fri. 15 March, 2024"));
        EXPECT_EQ(IntDateToLongStr(14450901), QStringLiteral("Sun. 1 Ramadan, 1445"));
        EXPECT_EQ(IntDateToLongStr(20240311), QStringLiteral("Mon. 11 March, 2024"));
        EXPECT_EQ(IntDateToLongStr(20240316), QStringLiteral("Sat. 16 March, 2024"));
        EXPECT_EQ(IntDateToLongStr(14451201), QStringLiteral("Fri. 1 Dul-Hija, 1445"));
    }
    LanguageGuard arabic(bdRightToLeft);
    EXPECT_EQ(IntDateToLongStr(20240315), QStringLiteral("الجمعة 15 مارس، 2024"));  // the Arabic comma
    EXPECT_EQ(IntDateToLongStr(14450901), QStringLiteral("الأحد 1 رمضان، 1445"));
}

TEST(IntDates, MovingDates)
{
    const struct { int (*move)(int, int); int date, by, result; } cases[] = {
        {IncIntMonth, 20240131, 1, 20240229},
        {IncIntMonth, 20240331, -1, 20240229},
        {IncIntMonth, 14450101, -1, 14441130},  // one Gregorian month back, past the whole of month 12
        {IncIntYear, 14450101, 1, 14460112},
        {IncIntYear, 20240229, 1, 20250228},
        {IncIntDay, 20241231, 1, 20250101},
        {IncIntDay, 20240301, -1, 20240229},
        {IncIntDay, 14450229, 1, 14450301},
        {IncIntDay, 14451230, 1, 14460101},
        // No date and dates that name no day stay "no date" instead of
        // becoming a day of 1899.
        {IncIntDay, 0, 1, 0},
        {IncIntMonth, 0, 1, 0},
        {IncIntYear, 0, 1, 0},
        {IncIntDay, 20240231, 1, 0},
        {IncIntMonth, 20241301, 1, 0},
        {IncIntYear, 14451301, 1, 0},
        {IncIntDay, 14450100, 1, 0},
        {IncIntDay, 13000101, -1, 12991229},  // the first Hijri day moves like any other (1299 is no leap year)
        {IncIntYear, 19000101, -1, 18990101},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.move(c.date, c.by), c.result) << c.date << " by " << c.by;
}

TEST(IntDates, PartsAndEncoding)
{
    int y = 0, m = 0, d = 0;
    DecodeIntDate(20240305, y, m, d);
    EXPECT_EQ((std::array{y, m, d}), (std::array{2024, 3, 5}));
    EXPECT_EQ(EncodeIntDate(2024, 13, 40), 20241340);  // no check
    EXPECT_EQ(IntDateYear(14450901), 1445);
    EXPECT_EQ(IntDateMonth(14450901), 9);
    EXPECT_EQ(IntDateDay(14450901), 1);
    int date = 20240305;
    SetIntDateDay(date, 31);
    EXPECT_EQ(date, 20240331);
}

TEST(IntDates, PlatformDatesAndTimes)
{
    EXPECT_EQ(DateToInt(QDate(2024, 3, 5)), 20240305);
    EXPECT_EQ(DateToInt(QDate()), 0);
    // On or before day 0 (30 December 1899) is no date; its time decides for day 0 itself.
    EXPECT_EQ(DateToInt(QDate(1882, 11, 11)), 0);
    EXPECT_EQ(DateToInt(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(DateToInt(QDate(1899, 12, 31)), 18991231);
    EXPECT_EQ(DateToInt(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0);
    EXPECT_EQ(DateToInt(QDateTime(QDate(1899, 12, 30), QTime(6, 0))), 18991230);
    EXPECT_EQ(DateToInt(QDateTime(QDate(1899, 12, 29), QTime(23, 0))), 0);
    // Arithmetic on a Hijri date of a year before 1900 still moves it.
    EXPECT_EQ(IncIntDay(ConvertCalendar(18830101), 1), ConvertCalendar(18830102));
    EXPECT_EQ(DateToInt(QDate(-5, 1, 1)), 0);
    EXPECT_EQ(DateToInt(QDateTime(QDate(2024, 3, 5), QTime(23, 59))), 20240305);
    EXPECT_EQ(IntToDate(20240305), QDate(2024, 3, 5));
    EXPECT_EQ(IntToDate(14450901), QDate(1445, 9, 1));  // no calendar check
    EXPECT_FALSE(IntToDate(20240231).isValid());
    EXPECT_FALSE(IntToDate(0).isValid());
    EXPECT_EQ(TimeToInt(QTime(14, 35, 59)), 1435);
    EXPECT_EQ(TimeToInt(QTime()), 0);
    EXPECT_EQ(TimeToInt(QDateTime(QDate(2024, 1, 1), QTime(0, 7))), 7);
    const struct { int hhmm; QTime time; } times[] = {
        {1435, QTime(14, 35)}, {0, QTime(0, 0)}, {2359, QTime(23, 59)},
        {2460, QTime(0, 0)}, {1260, QTime(0, 0)}, {-5, QTime(0, 0)},
    };
    for (const auto& t : times)
        EXPECT_EQ(IntToTime(t.hhmm), t.time) << t.hhmm;
}

TEST(IntDates, NameTables)
{
    EXPECT_EQ(WeekDayName(1, bdLeftToRight), QStringLiteral("Sat."));
    EXPECT_EQ(WeekDayName(7, bdRightToLeft), QStringLiteral("الجمعة"));
    EXPECT_EQ(HijriMonthName(11, bdLeftToRight), QStringLiteral("Dul-Quida"));
    EXPECT_EQ(HijriMonthName(12, bdRightToLeft), QStringLiteral("ذوالحجة"));
    EXPECT_EQ(GregorianMonthName(4, bdRightToLeft), QStringLiteral("أبريل"));
    EXPECT_EQ(GregorianMonthName(13, bdLeftToRight), QString());
    EXPECT_EQ(WeekDayNumber(QDate(2024, 3, 16)), 1);  // a Saturday
    EXPECT_EQ(WeekDayNumber(QDate(2024, 3, 15)), 7);  // a Friday
}

} // namespace T11_Dates_test
