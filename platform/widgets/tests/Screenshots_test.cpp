// Renders representative windows in both languages to PNG files under the build folder
// (screenshots/*.png), for a person to look at, and checks that no caption is cut off.
#include "Form_Calendar.h"
#include "T11_Controls_Choice.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Controls_Pages.h"
#include "T11_Form_Msg.h"
#include "Progress_Bar.h"
#include "Small_Dialogs.h"
#include "T11_Gui.h"
#include "TestSupport.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace Screenshots_test {

// A small edit window as the client builds them: a gradient tool bar with hot-key buttons, a title, labelled
// edits, a lookup list, a date with its "..." button, linked options and a page control.
struct SampleWindow : QWidget {
    // Created before the controls, and told through Loaded once they are all in place.
    Tx11Form* Fx;
    SampleWindow()
    {
        setObjectName(QStringLiteral("SampleEdit"));
        Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
        // Texts come in pairs throughout this window, Arabic first and English second.
        Fx->set_Captions(QStringLiteral("عقد إيجار"), QStringLiteral("Rental contract"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 6);

        auto* toolbar = new Tx11Panel(QString(), QString(), this);
        toolbar->set_ShowCaption(false);
        toolbar->set_GradFill(true);
        toolbar->set_ColorFrom(FromTColor(0xFFFFFF));
        toolbar->set_ColorTo(FromTColor(15790320));
        auto* bar = new QHBoxLayout(toolbar);
        bar->setContentsMargins(4, 3, 4, 3);
        // One row per tool button: Arabic caption, English caption, hot key. The Arabic is a
        // UTF-16 literal and the English plain Latin-1, hence the two different conversions in the
        // loop.
        struct B {
            const char16_t* a;
            const char* e;
            TShortCut key;
        };
        for (const B& b : {B{u"حفظ", "Save", 113}, B{u"إهمال", "Cancel", 27}, B{u"طباعة", "Print", 114}}) {
            auto* sb = new Tx11SpeedButton(QString::fromUtf16(b.a), QString::fromLatin1(b.e), toolbar);
            sb->set_HotKey(b.key);
            sb->setAutoRaise(true);
            bar->addWidget(sb);
        }
        // The stretch after the last button takes the spare width, so the buttons stay together at
        // the leading edge: left in English, right in Arabic.
        bar->addStretch(1);
        outer->addWidget(toolbar);

        auto* title = new Tx11Panel(QStringLiteral("بيانات العقد"), QStringLiteral("Contract data"), this);
        title->set_BevelOuter(bvLowered);
        title->setFixedHeight(30);
        // Works on a copy of the panel's font and gives it to the caption label alone; the panel's
        // own font stays as it was.
        QFont bold = title->font();
        bold.setBold(true);
        title->CaptionLabel()->setFont(bold);
        outer->addWidget(title);

        auto* grid = new QGridLayout;
        grid->setContentsMargins(10, 6, 10, 6);
        // Makes the label a child of the window and leaves its place to the caller, which puts it
        // in column 0 of the grid.
        auto label = [this](const char16_t* a, const char* e) {
            auto* l = new Tx11Label(QString::fromUtf16(a), QString::fromLatin1(e), this);
            l->set_Transparent(true);
            return l;
        };
        auto* customer = new Tx11Edit(this);
        customer->set_FixedSize(3);
        customer->setText(QStringLiteral("محمد عبد الله الشهري"));
        auto* amount = new Tx11Edit(this);
        amount->set_DataEntry(DeFloat);
        amount->setText(QStringLiteral("1250.50"));
        auto* date = new Tx11EditButton(this);
        date->set_Readonly(true);
        date->set_HotKey(scCtrl | 'D');
        date->setText(QStringLiteral("15-06-2024"));
        auto* colour = new Tx11LookupCombo(this);
        colour->set_FixedSize(2);
        // Three parallel lists: Arabic names, English names and the keys behind them. They must
        // keep the same length and order, since a key finds its names by position.
        colour->set_Lists({QStringLiteral("أبيض"), QStringLiteral("أحمر")}, {QStringLiteral("White"), QStringLiteral("Red")},
                          {QStringLiteral("1"), QStringLiteral("2")});
        // Chooses by key, not by index: "2" is the second key, so the combo shows أحمر or Red.
        colour->set_Data(QStringLiteral("2"));
        grid->addWidget(label(u"العميل", "Customer"), 0, 0);
        // Customer and colour span columns 1 and 2, while amount and date stay in column 1. As
        // column 2 alone stretches, the spare width goes to the two wide fields and the short ones
        // keep their size.
        grid->addWidget(customer, 0, 1, 1, 2);
        grid->addWidget(label(u"المبلغ", "Amount"), 1, 0);
        grid->addWidget(amount, 1, 1);
        grid->addWidget(label(u"تاريخ العقد", "Contract date"), 2, 0);
        grid->addWidget(date, 2, 1);
        grid->addWidget(label(u"اللون", "Colour"), 3, 0);
        grid->addWidget(colour, 3, 1, 1, 2);
        grid->setColumnStretch(2, 1);
        outer->addLayout(grid);

        auto* options = new Tx11GroupBox(QStringLiteral(" نوع العقد "), QStringLiteral(" Contract type "), this);
        auto* ol = new QHBoxLayout(options);
        auto* rental = new Tx11RadioButton(QStringLiteral("إيجار"), QStringLiteral("Rental"), options);
        auto* tour = new Tx11RadioButton(QStringLiteral("رحلة"), QStringLiteral("Tour"), options);
        auto* discount = new Tx11CheckBox(QStringLiteral("خصم"), QStringLiteral("Discount"), options);
        // One radio button and the check box are ticked and the other radio button is not, so the
        // picture shows both states.
        rental->set_Checked(true);
        discount->set_Checked(true);
        ol->addWidget(rental);
        ol->addWidget(tour);
        ol->addWidget(discount);
        ol->addStretch(1);
        outer->addWidget(options);

        auto* pages = new Tx11PageControl(this);
        auto* general = new Tx11TabSheet(QStringLiteral("عام"), QStringLiteral("General"), pages);
        // No variable is needed, because the sheet gets pages as its parent. It stays empty and is
        // there to give the control a second tab.
        new Tx11TabSheet(QStringLiteral("ملاحظات"), QStringLiteral("Notes"), pages);
        auto* gl = new QVBoxLayout(general);
        auto* note = new Tx11Label(QStringLiteral("يُسلَّم المركبة مع خزان وقود ممتلئ."),
                                   QStringLiteral("The vehicle is handed over with a full tank."), general);
        note->set_Transparent(true);
        note->set_Rectangle(true);
        gl->addWidget(note);
        // The only item here with a stretch factor, so the page control takes the height left over
        // by the rows above.
        outer->addWidget(pages, 1);
        resize(520, 420);
        // Comes last, when the captions are set and the whole tree of controls exists.
        Fx->Loaded();
    }
};

// Turns a bare name into a full path and makes the folder on the way, so "sample_ar" becomes
// screenshots/sample_ar.png under the build folder. An existing folder is fine for mkpath; if it
// cannot be made, save() returns false and the caller's check fails.
QString shotPath(const QString& name)
{
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Every caption has the room its text needs.
void expectNothingClipped(QWidget* root, const char* what)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Widgets on a page that is not in front may not have been laid out yet, so their width
        // says nothing.
        if (!w->isVisible())
            continue;
        QString text;
        // A wrapping label may be narrower than its text, because it continues on the next line;
        // its text stays empty here and the loop moves on.
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap())
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        if (text.isEmpty())
            continue;
        // The & marks a shortcut letter and is not drawn as such, so it must not count towards the
        // width: "&Yes" is measured as "Yes".
        const int needed = QFontMetrics(w->font()).horizontalAdvance(QString(text).remove(QLatin1Char('&')));
        // contentsRect leaves out the widget's margins, so the text is compared with the inner
        // width, not the outer one.
        EXPECT_GE(w->contentsRect().width(), needed) << what << ": " << w->metaObject()->className() << " \""
                                                     << text.toStdString() << "\"";
    }
}

TEST(Screenshots, RepresentativeWindowInBothLanguages)
{
    for (bool arabic : {false, true}) {
        // Set before the windows are built, since they take their texts and direction from it;
        // only the message box gets its language as an argument.
        SetApplicationLanguage(arabic);
        {
            SampleWindow w;
            w.show();
            // Lets the pending layout and paint events run; before that, widths and picture may
            // not be final.
            QCoreApplication::processEvents();
            EXPECT_EQ(w.isRightToLeft(), arabic);
            expectNothingClipped(&w, arabic ? "Arabic" : "English");
            EXPECT_TRUE(w.grab().save(shotPath(arabic ? QStringLiteral("sample_ar") : QStringLiteral("sample_en"))));
        }
        {
            TT11FormMsg box(nullptr, TT11FormMsg::IconQuestion,
                            arabic ? QStringLiteral("سيتم حذف العقد رقم 1024. هل أنت متأكد؟")
                                   : QStringLiteral("Contract 1024 will be deleted. Are you sure?"),
                            arabic);
            // The constructor takes an icon, a text and the language but no title, so the test
            // supplies one.
            box.setWindowTitle(arabic ? QStringLiteral("تنبيه") : QStringLiteral("Alert"));
            box.ShowButtons({box.btnYes, box.btnNo}, box.btnNo);
            box.show();
            QCoreApplication::processEvents();
            expectNothingClipped(&box, "message box");
            EXPECT_TRUE(box.grab().save(shotPath(arabic ? QStringLiteral("message_ar") : QStringLiteral("message_en"))));
        }
        {
            TT11FormCalendar cal;
            // Dates are plain integers in yyyymmdd form: 20240615 is 15 June 2024. It is set
            // before show() so the calendar opens on it, and a fixed date keeps the picture the
            // same from run to run.
            cal.CurDate = 20240615;
            cal.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(cal.grab().save(shotPath(arabic ? QStringLiteral("calendar_ar") : QStringLiteral("calendar_en"))));
            TTFormCalendar old;
            // The same integer form in the Hijri calendar: day 9 of month 12 of 1445, which the
            // Umm al-Qura calendar puts on 15 June 2024, the day used above.
            old.CurDate = 14451209;
            old.CalendarHijri = true;
            old.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(old.grab().save(shotPath(arabic ? QStringLiteral("oldcalendar_ar") : QStringLiteral("oldcalendar_en"))));
        }
        {
            const QString suffix = arabic ? QStringLiteral("_ar") : QStringLiteral("_en");
            auto* range = new TAskForRangeF;
            // Opened with show() rather than exec(), so no modal loop starts and the test goes on
            // to take the picture and delete the dialog.
            range->show();
            QCoreApplication::processEvents();
            expectNothingClipped(range, "date range");
            EXPECT_TRUE(range->grab().save(shotPath(QStringLiteral("range") + suffix)));
            delete range;
            auto* about = new TAppAbout(QStringLiteral("4.0.2"));
            about->show();
            QCoreApplication::processEvents();
            expectNothingClipped(about, "about");
            EXPECT_TRUE(about->grab().save(shotPath(QStringLiteral("about") + suffix)));
            delete about;
            TProgressBarForm progress(0, 40, QStringLiteral("جاري بناء لوحة المركبات "), QStringLiteral("Building the fleet board "));
            // Moves the bar by 13 of 40, which is 32.5%; halves round to the even number, so the
            // caption reads 32%.
            progress.StepByStatus(13, arabic ? QStringLiteral("المركبة 13") : QStringLiteral("Vehicle 13"));
            // The progress object is not used as a widget itself; its window is found by object
            // name among the top-level widgets. The list also holds hidden windows, hence the
            // visibility test.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("ProgressBarForm") && w->isVisible()) {
                    EXPECT_TRUE(w->grab().save(shotPath(QStringLiteral("progress") + suffix)));
                }
            }
        }
    }
    // The language belongs to the whole application, so it goes back to English for the tests that
    // run after this one.
    SetApplicationLanguage(false);
}

}  // namespace Screenshots_test
