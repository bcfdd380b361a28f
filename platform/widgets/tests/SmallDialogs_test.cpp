// The small dialogs: the progress window (and its log variant), AskFor, AskForRange and the about box.
#include "Form_Calendar.h"
#include "Progress_Bar.h"
#include "Small_Dialogs.h"
#include "T11_Dates.h"
#include "TestSupport.h"

#include <QDate>
#include <QFile>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace SmallDialogs_test {

// Drives the progress window and the small dialogs as a user would and checks what their callers
// get back. The progress tests step a TProgressBarForm and compare its captions with the real
// window, found by name among the top-level widgets, or with the log when it runs on another
// thread. For the modal dialogs a ModalAnswerer must exist before the blocking call; its callback
// fills in fields and presses keys, and the return value and the variables passed by reference are
// checked afterwards. Tests that read the log create a TempHome first.
TEST(Progress, CaptionsShowTheRoundedPercentage)
{
    // Arabic caption first, English second; both end in a space because the percentage in brackets
    // is joined straight on.
    TProgressBarForm p(0, 300000, QStringLiteral("جاري الحساب "), QStringLiteral("Computing "));
    EXPECT_EQ(p.Caption_e(), QStringLiteral("Computing [0%]"));
    EXPECT_EQ(p.Caption_a(), QStringLiteral("جاري الحساب [0%]"));
    for (int i = 0; i < 150000; ++i)
        p.StepBy(1);
    EXPECT_EQ(p.Caption_e(), QStringLiteral("Computing [50%]"));
    // The position is 150000, and 400000 more would make 550000, so it stops at the maximum of
    // 300000.
    p.StepByStatus(400000, QStringLiteral("Vehicle 12"));
    EXPECT_EQ(p.Position(), 300000) << "the bar stays within its range";
    EXPECT_EQ(p.StatusText(), QStringLiteral("Vehicle 12"));
    p.Finish();
    EXPECT_TRUE(p.Finished());
    // A late step after Finish must be harmless, as a caller may still have one to report.
    p.StepBy(1);

    // 1 of 8 is 12.5 and goes down to 12, while 3 of 8 is 37.5 and goes up to 38; rounding halves
    // upwards would give 13 for the first.
    EXPECT_EQ(ProgressPercent(1, 8), 12) << "12.5 rounds to even";
    EXPECT_EQ(ProgressPercent(3, 8), 38) << "37.5 rounds to even";
    // An empty range counts as 0 percent instead of dividing by zero.
    EXPECT_EQ(ProgressPercent(5, 0), 0);
}

TEST(Progress, TheWindowShowsTheCaptionAndTheServerNamesWork)
{
    {
        TProgressBarForm p(0, 10, QStringLiteral("بناء اللوحة "), QStringLiteral("Building the board "));
        p.StepBy(5);
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("ProgressBarForm") && w->isVisible())
                window = w;
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Building the board [50%]"));
    }
    // This factory takes the English caption before the Arabic one, the reverse of the
    // constructor, and the maximum last. The caller owns the result, hence the unique_ptr.
    std::unique_ptr<TProgressBarForm> old(TProgressBarForm::CreateProgress(0, QStringLiteral("Backup "), QStringLiteral("نسخ "), 4));
    old->IncreaseProgressBar(1);
    EXPECT_EQ(old->Caption_e(), QStringLiteral("Backup [25%]"));
    old->CloseProgressBar();
}

TEST(Progress, TheWindowKeepsUpWithEveryStep)
{
    // Each step's status shows at once, the captions follow the percentage, and the bar is
    // never a whole percent behind the position, and stands at the position on every new
    // percentage and at the ends of its range.
    struct Case {
        const char* name;
        int max;
        std::vector<int> deltas;
    };
    // Builds a list of equal steps and appends then, so nested calls read from left to right as
    // consecutive phases.
    const auto repeat = [](int delta, int times, std::vector<int> then = {}) {
        std::vector<int> d(size_t(times), delta);
        d.insert(d.end(), then.begin(), then.end());
        return d;
    };
    // Some cases run past the end on purpose. "Seven" goes 3, 6, then stays at 7 for both 400 and
    // 1. "Back and forth" climbs to 600, falls to 585, and 60 steps of 7 would reach 1005, so it
    // stops at 1000. The large range would reach 371100 and stops at 300000.
    const Case cases[] = {
        {"ten", 10, repeat(1, 10)},
        {"a board of 1000", 1000, repeat(1, 1000)},
        {"seven, past the end", 7, repeat(3, 2, {400, 1})},
        {"back and forth", 1000, repeat(1, 600, repeat(-1, 15, repeat(7, 60)))},
        {"large range, large steps", 300000, repeat(1237, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProgressBarForm p(0, c.max, QStringLiteral("بناء اللوحة "), QStringLiteral("Building the board "));
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("ProgressBarForm") && w->isVisible())
                window = w;
        ASSERT_NE(window, nullptr);
        auto* bar = window->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        auto* status = window->findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
        ASSERT_TRUE(bar && status);
        int lastPercent = p.Percent();
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            const QString message = QStringLiteral("Vehicle %1").arg(i);
            p.StepByStatus(c.deltas[i], message);
            ASSERT_EQ(status->currentMessage(), message) << "step " << i;
            ASSERT_EQ(window->windowTitle(), p.Caption_e()) << "step " << i;
            // Between two percentages the bar may lag behind the position; on a new percentage,
            // and at either end of the range, it must match exactly.
            if (p.Percent() != lastPercent || p.Position() == 0 || p.Position() == c.max) {
                ASSERT_EQ(bar->value(), p.Position()) << "step " << i;
            }
            // Compares without dividing, so nothing is lost to rounding: with a maximum of 1000 a
            // gap of 10 still passes, while with 10 a gap of 1 already fails.
            ASSERT_LE(qAbs(bar->value() - p.Position()) * 100, c.max) << "step " << i;
            lastPercent = p.Percent();
        }
    }
}

TEST(Progress, OffTheGuiThreadTheProgressGoesToTheLog)
{
    TempHome home;
    // The object is built, stepped and destroyed entirely on the second thread. Four steps of four
    // give 25, 50, 75 and 100 percent, and the first and last are looked up in the log.
    std::thread t([] {
        TProgressBarForm p(0, 4, QStringLiteral("نسخ "), QStringLiteral("Backup "));
        for (int i = 0; i < 4; ++i)
            p.StepBy(1);
        p.Finish();
    });
    t.join();
    QFile log(LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Backup [25%]")));
    EXPECT_TRUE(text.contains(QStringLiteral("Backup [100%]")));
}

TEST(AskFor, BlankValueWithoutAllowEmptyShowsMessageOneAndStays)
{
    TempHome home;
    // Records message requests instead of opening a box, which would otherwise come up on top of
    // the dialog being answered.
    ScopedRecorder rec;
    QString value = QStringLiteral("old");
    ModalAnswerer answer([&](QWidget* w) {
        auto* d = qobject_cast<TFormAskFor*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Find"));
        // Spaces alone count as blank, so OK is refused and the dialog stays open for a second
        // try.
        d->F1->setText(QStringLiteral("   "));
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
        d->F1->setText(QStringLiteral("Riyadh"));
        QTest::keyClick(d->F1, Qt::Key_Return);
    });
    EXPECT_TRUE(AskFor(QStringLiteral("Find"), QStringLiteral("City:"), value, false));
    EXPECT_EQ(value, QStringLiteral("Riyadh"));
    // One message for two attempts: the blank one was refused, and Return with a real value passed
    // silently.
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("Please enter specified data or press [Cancel] button."));
}

TEST(AskFor, AllowEmptyAndCancel)
{
    TempHome home;
    QString value = QStringLiteral("old");
    {
        ModalAnswerer answer([](QWidget* w) {
            auto* d = qobject_cast<TFormAskFor*>(w);
            d->F1->clear();
            d->btnOk->click();
        });
        EXPECT_TRUE(AskFor(QStringLiteral("Find"), QStringLiteral("City:"), value, true));
        EXPECT_TRUE(value.isEmpty());
    }
    // The first half emptied the variable; it needs a known value again to show that cancelling
    // leaves it alone.
    value = QStringLiteral("old");
    {
        ModalAnswerer answer([](QWidget* w) {
            auto* d = qobject_cast<TFormAskFor*>(w);
            d->F1->setText(QStringLiteral("new"));
            // Escape comes after typing, so the new text must be dropped and not copied to the
            // caller's variable.
            QTest::keyClick(d->F1, Qt::Key_Escape);
        });
        EXPECT_FALSE(AskFor(QStringLiteral("Find"), QStringLiteral("City:"), value, false));
        EXPECT_EQ(value, QStringLiteral("old"));
    }
}

TEST(AskForRange, ConfirmedUntouchedGivesTodayForBoth)
{
    // Two different values, neither of them a date, so a variable that was not written would show
    // up.
    int from = 1, to = 2;
    {
        ModalAnswerer answer([](QWidget* w) {
            auto* d = qobject_cast<TAskForRangeF*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->xDateFrom->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
            QTest::keyClick(d->xDateFrom, Qt::Key_Return);
        });
        EXPECT_TRUE(AskForRange(from, to));
    }
    const int today = DateToInt(QDate::currentDate());
    EXPECT_EQ(from, today);
    EXPECT_EQ(to, today);

    // The "..." button picks a date through the older calendar; Esc cancels and leaves the dates.
    auto previous = SetPickDateHandler([](int& d, bool hijri) {
        EXPECT_FALSE(hijri);
        // The handler delivers the date through its reference, and true says that one was picked.
        d = 20240101;
        return true;
    });
    // 7 is not a date the dialog could give, so finding it afterwards proves that the cancelled
    // call wrote nothing back.
    from = to = 7;
    ModalAnswerer cancel([](QWidget* w) {
        auto* d = qobject_cast<TAskForRangeF*>(w);
        d->xDateFrom->Button()->click();
        // The pick changes the dialog's own copy at once, both the number and the text 01/01/2024;
        // the caller's variables are still untouched.
        EXPECT_EQ(d->DateFrom, 20240101);
        EXPECT_EQ(d->xDateFrom->text(), QStringLiteral("01/01/2024"));
        QTest::keyClick(d->xDateTo, Qt::Key_Escape);
    });
    EXPECT_FALSE(AskForRange(from, to));
    EXPECT_EQ(from, 7);
    // The handler is shared by the whole process, so the earlier one is put back for later tests.
    SetPickDateHandler(previous);
    // With true as second argument the year comes first, unlike the day-first text in the fields.
    EXPECT_EQ(TAskForRangeF::DateText(20240315, true), QStringLiteral("2024/03/15"));
}

TEST(AppAbout, ShowsTheVersionInTheLanguageOfTheApplication)
{
    TAppAbout* about = TAppAbout::ShowAppAbout(QStringLiteral("4.0.2"));
    // A QPointer turns null when its object is deleted, so the test can watch the box go without
    // touching freed memory.
    QPointer<TAppAbout> guard(about);
    ModalAnswerer answer([](QWidget* w) {
        auto* d = qobject_cast<TAppAbout*>(w);
        EXPECT_EQ(d->LVer->text(), QStringLiteral("Ver: 4.0.2"));
        EXPECT_EQ(d->xappName->text(), QStringLiteral("Norvanta System"));
        // Escape on the OK button counts as OK here: exec() must return mrOk, not a cancel.
        QTest::keyClick(d->btnOk, Qt::Key_Escape);
    });
    EXPECT_EQ(about->exec(), mrOk);
    // The deletion may come only with later events, so the test waits for it instead of looking
    // once.
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); })) << "the box frees itself";
}

}  // namespace SmallDialogs_test
