// The form component: the language switch, the window's place in the ini file, BeforeOpen, the refusal to
// close with unsaved data, BeforeClose, the first activation, the numbered messages.
#include "T11_Controls_Choice.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Controls_Pages.h"
#include "T11_Gui.h"
#include "TestSupport.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace Form_test {

// A data set of the window as the data layer's probe reports it.
struct FakeDataSet : QObject {
    // Tests set these two flags directly; either one alone is enough to make a window with
    // FoCheckModified refuse to close.
    bool modified = false;
    bool editing = false;
    // Counts the calls of the refresh function that the probe hands out.
    int refreshes = 0;
    FakeDataSet(QObject* owner, const QString& name)
        : QObject(owner)
    {
        setObjectName(name);
    }
};

// Teaches the form component to recognise FakeDataSet. The registration is static and outlives a
// test, so the flag keeps a second test from adding the same probe again.
void registerFakeProbe()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Tx11Form::RegisterDataSetProbe([](QObject* o) -> std::optional<TxFormDataSet> {
        // FakeDataSet has no Q_OBJECT macro, so qobject_cast can't tell it from a plain QObject;
        // dynamic_cast can.
        auto* ds = dynamic_cast<FakeDataSet*>(o);
        if (!ds)
            return std::nullopt;
        // The flags are copied at the moment of the call, so a later change shows only when the
        // probe is asked again. The refresh function keeps the bare pointer and is valid only as
        // long as the data set lives.
        return TxFormDataSet{ds->objectName(), ds->modified, ds->editing, [ds] { ++ds->refreshes; }};
    });
}

// Holds one control of several kinds, each with an Arabic and an English text, so that one
// language switch can be checked on all of them.
struct BilingualWindow : QWidget {
    Tx11Form* Fx;
    Tx11Label* label;
    Tx11SpeedButton* save;
    Tx11SpeedButton* close;
    Tx11CheckBox* check;
    Tx11PageControl* pages;
    Tx11TabSheet* sheet1;
    Tx11TabSheet* sheet2;
    Tx11LookupCombo* colour;

    BilingualWindow()
    {
        setObjectName(QStringLiteral("BilingualWindow"));
        Fx = new Tx11Form(this);
        Fx->set_Captions(QStringLiteral("نافذة"), QStringLiteral("Window"));
        auto* l = new QVBoxLayout(this);
        label = new Tx11Label(QStringLiteral("الاسم"), QStringLiteral("Name"), this);
        auto* row = new QHBoxLayout;
        save = new Tx11SpeedButton(QStringLiteral("حفظ"), QStringLiteral("Save"), this);
        save->set_Hints(QStringLiteral("حفظ البيانات"), QStringLiteral("Save the data"));
        close = new Tx11SpeedButton(QStringLiteral("إغلاق"), QStringLiteral("Close"), this);
        row->addWidget(save);
        row->addWidget(close);
        check = new Tx11CheckBox(QStringLiteral("نشط"), QStringLiteral("Active"), this);
        colour = new Tx11LookupCombo(this);
        // The lists run in parallel: Arabic texts, English texts, keys. Key "2" therefore stands
        // for Blue and its Arabic counterpart, and a language switch changes the text but not the
        // key.
        colour->set_Lists({QStringLiteral("أحمر"), QStringLiteral("أزرق")}, {QStringLiteral("Red"), QStringLiteral("Blue")},
                          {QStringLiteral("1"), QStringLiteral("2")});
        pages = new Tx11PageControl(this);
        sheet1 = new Tx11TabSheet(QStringLiteral("عام"), QStringLiteral("General"), pages);
        // Deliberately without an Arabic caption, to check the fallback to the English one.
        sheet2 = new Tx11TabSheet(QString(), QStringLiteral("Notes"), pages);
        l->addWidget(label);
        l->addLayout(row);
        l->addWidget(check);
        l->addWidget(colour);
        l->addWidget(pages);
        // Called when the children exist. One test reads the captions without ever showing the
        // window, so they must be in place when this constructor ends.
        Fx->Loaded();
    }
};

// Goes from English to Arabic and back on a visible window. It has to be shown first, because the
// button positions compared here come from a layout that has been carried out.
TEST(Tx11Form, LanguageSwitchMirrorsTheWindowAndShowsEachPair)
{
    BilingualWindow w;
    ASSERT_TRUE(showActive(&w));
    w.colour->set_Data(QStringLiteral("2"));
    EXPECT_FALSE(w.isRightToLeft());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Window"));
    EXPECT_LT(w.save->x(), w.close->x());

    int langChanges = 0;
    // Counts real changes: one after the switch to Arabic, and still one after asking for Arabic a
    // second time.
    w.Fx->OnLangChange = [&](Tx11Form*) { ++langChanges; };
    w.Fx->set_Language(bdRightToLeft);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isRightToLeft());
    EXPECT_EQ(w.Fx->Language(), bdRightToLeft);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("نافذة"));
    EXPECT_EQ(w.label->text(), QStringLiteral("الاسم"));
    EXPECT_EQ(w.save->text(), QStringLiteral("حفظ"));
    EXPECT_EQ(w.save->toolTip(), QStringLiteral("حفظ البيانات"));
    EXPECT_EQ(w.check->text(), QStringLiteral("نشط"));
    EXPECT_EQ(w.pages->tabText(0), QStringLiteral("عام"));
    EXPECT_EQ(w.pages->tabText(1), QStringLiteral("Notes")) << "a blank Arabic caption keeps the English tab";
    EXPECT_EQ(w.colour->currentText(), QStringLiteral("أزرق"));
    EXPECT_EQ(w.colour->Data(), QStringLiteral("2"));
    EXPECT_GT(w.save->x(), w.close->x()) << "the layout is mirrored";
    EXPECT_EQ(langChanges, 1);
    EXPECT_TRUE(w.isVisible());

    w.Fx->set_Language(bdRightToLeft);  // the current language: nothing happens
    EXPECT_EQ(langChanges, 1);

    w.Fx->set_Language(bdLeftToRight);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isRightToLeft());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Window"));
    EXPECT_EQ(w.label->text(), QStringLiteral("Name"));
    EXPECT_EQ(w.save->toolTip(), QStringLiteral("Save the data"));
    EXPECT_EQ(w.pages->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(w.colour->currentText(), QStringLiteral("Blue"));
    EXPECT_LT(w.save->x(), w.close->x());

    // With the lock on, the request is ignored and the window stays left to right.
    w.Fx->LangLocked = true;
    w.Fx->set_Language(bdRightToLeft);
    EXPECT_FALSE(w.isRightToLeft());
}

TEST(Tx11Form, WindowBuiltInArabicApplicationStartsRightToLeft)
{
    SetApplicationLanguage(true);
    BilingualWindow w;
    // Set back before the checks: the window keeps the direction it was built with, even though
    // the application is in English again. It also keeps the Arabic setting from reaching later
    // tests.
    SetApplicationLanguage(false);
    EXPECT_TRUE(w.isRightToLeft());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("نافذة"));
    EXPECT_EQ(w.label->text(), QStringLiteral("الاسم"));
    EXPECT_EQ(w.pages->tabText(0), QStringLiteral("عام"));
}

// The smallest window with a form component. Its name matters: together with the component's name
// it forms the ini section, as in "Child.Fx", so two windows of the same name share their stored
// place.
struct PlainWindow : QWidget {
    Tx11Form* Fx;
    explicit PlainWindow(const QString& name, Tx11Form::FormStyle style = Tx11Form::Detect, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // Named before the component is made, since the ini section is built from this name.
        setObjectName(name);
        Fx = new Tx11Form(this, QStringLiteral("Fx"), style);
        setMinimumSize(200, 120);
        auto* l = new QVBoxLayout(this);
        l->addWidget(new QLineEdit(this));
    }
};

// A parentless window with the style left to detection counts as a dialog: it is centred and
// stores nothing. An MDI child stores position and size instead.
TEST(Tx11Form, OptionDefaultsByKindOfWindow)
{
    PlainWindow dialog(QStringLiteral("Dlg"));
    EXPECT_EQ(dialog.Fx->Options, TxFormOptions(FoAutoCenter));
    PlainWindow child(QStringLiteral("Child"), Tx11Form::MDIChild);
    EXPECT_EQ(child.Fx->Options, TxFormOptions(FoSavePosition | FoSaveSize));
    EXPECT_EQ(child.Fx->SectionName(), QStringLiteral("Child.Fx"));
}

TEST(Tx11Form, GeometrySurvivesCloseAndReopenThroughTheIniFile)
{
    // Declared before the windows so that it is destroyed after those on the stack; a window
    // closed at the end of the test still finds the temporary home.
    TempHome home;
    {
        auto* w = new PlainWindow(QStringLiteral("ContractEdit"), Tx11Form::MDIChild);
        ASSERT_TRUE(showActive(w));
        w->move(37, 41);
        w->resize(333, 222);
        QCoreApplication::processEvents();
        // Closing writes the place to the ini file; the window is then deleted, so the second one
        // can know it only from there.
        w->close();
        delete w;
    }
    // The fallback 0 differs from the expected text, so a value that was never written fails here.
    EXPECT_EQ(ReadIniValue(QStringLiteral("ContractEdit.Fx"), QStringLiteral("Width"), 0).toString(), QStringLiteral("333"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("ContractEdit.Fx"), QStringLiteral("Maximized"), 0).toString(), QStringLiteral("False"));
    PlainWindow again(QStringLiteral("ContractEdit"), Tx11Form::MDIChild);
    ASSERT_TRUE(showActive(&again));
    EXPECT_EQ(again.pos(), QPoint(37, 41));
    EXPECT_EQ(again.size(), QSize(333, 222));

    // A window whose size was saved maximized opens maximized.
    WriteIniValue(QStringLiteral("Board.Fx"), QStringLiteral("Maximized"), true);
    PlainWindow board(QStringLiteral("Board"), Tx11Form::MDIChild);
    ASSERT_TRUE(showActive(&board));
    EXPECT_TRUE(board.isMaximized());
}

TEST(Tx11Form, WithoutAStoredPlaceTheWindowIsCentredAtAThirdOfTheHeight)
{
    TempHome home;
    // A stored value that can't be read as a number counts as no stored place, and the window is
    // centred as if the key were absent.
    WriteIniValue(QStringLiteral("Fresh.Fx"), QStringLiteral("Left"), QStringLiteral("not a number"));
    PlainWindow w(QStringLiteral("Fresh"), Tx11Form::MDIChild);
    w.resize(300, 200);
    ASSERT_TRUE(showActive(&w));
    const QRect screen = w.screen()->availableGeometry();
    EXPECT_EQ(w.x(), screen.left() + (screen.width() - w.width()) / 2);
    // Only a third of the free height goes above the window. On a screen of 800 x 600, a window of
    // 300 x 200 would stand at x = 250 and y = 133.
    EXPECT_EQ(w.y(), screen.top() + (screen.height() - w.height()) / 3);
    // A dialog is centred and keeps nothing.
    auto* dlg = new PlainWindow(QStringLiteral("Dlg"));
    ASSERT_TRUE(showActive(dlg));
    dlg->close();
    delete dlg;
    // The fallback "none" comes back, which shows that closing the dialog wrote no Left key.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Dlg.Fx"), QStringLiteral("Left"), QStringLiteral("none")).toString(), QStringLiteral("none"));
}

// A page of the window whose layout asks for a given size, far above what it needs at least.
struct DesignedPage : QWidget {
    QSize hint;
    // Keeps the minimum far below the hint, so a window opened at its minimum can be told from one
    // opened at the size its layout asks for.
    explicit DesignedPage(QSize hint, QWidget* parent) : QWidget(parent), hint(hint) { setMinimumSize(50, 40); }
    QSize sizeHint() const override { return hint; }
};

// A window whose layout gives it the size it was designed at.
struct DesignedWindow : QWidget {
    Tx11Form* Fx;
    DesignedWindow(const QString& name, Tx11Form::FormStyle style, QSize pageHint) : QWidget(nullptr)
    {
        setObjectName(name);
        Fx = new Tx11Form(this, QStringLiteral("Fx"), style);
        setMinimumSize(200, 120);
        auto* form = new QFormLayout(this);
        for (int i = 0; i < 6; ++i)
            form->addRow(QStringLiteral("A field with a rather long caption %1").arg(i), new QLineEdit(this));
        form->addRow(new DesignedPage(pageHint, this));
    }
};

// With nothing stored a window opens at the size its layout asks for, never below its minimum and
// within the screen, centred as usual; a stored size still wins.
TEST(Tx11Form, WithNothingStoredTheWindowOpensAtItsDesignedSize)
{
    TempHome home;
    // Only the size is stored, not the place, so StoredEdit opens at 345 x 234 and is still
    // expected in the centre like the others.
    WriteIniValue(QStringLiteral("StoredEdit.Fx"), QStringLiteral("Width"), 345);
    WriteIniValue(QStringLiteral("StoredEdit.Fx"), QStringLiteral("Height"), 234);
    struct Case {
        const char* name;
        Tx11Form::FormStyle style;
        bool saveSize;    // FoSaveSize on a dialog
        QSize pageHint;
        QSize stored;     // invalid: nothing stored
    } cases[] = {
        {"ContractEdit", Tx11Form::MDIChild, false, QSize(100, 60), {}},
        {"PaymentDialog", Tx11Form::Detect, true, QSize(100, 60), {}},
        {"PlainDialog", Tx11Form::Detect, false, QSize(100, 60), {}},
        // Larger than two thirds of the screen, and smaller than all of it.
        {"LargeDialog", Tx11Form::Detect, true, QSize(620, 300), {}},
        {"LargeChild", Tx11Form::MDIChild, false, QSize(100, 380), {}},
        {"StoredEdit", Tx11Form::MDIChild, false, QSize(100, 60), QSize(345, 234)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesignedWindow w(QString::fromLatin1(c.name), c.style, c.pageHint);
        // Has to be set before the window is shown, as the opening size is settled then.
        if (c.saveSize)
            w.Fx->Options |= FoSaveSize;
        ASSERT_TRUE(showActive(&w));
        const QRect screen = w.screen()->availableGeometry();
        const QSize hint = w.sizeHint();
        // A default QSize is -1 x -1 and thus invalid, which marks the cases with nothing stored.
        if (c.stored.isValid()) {
            EXPECT_EQ(w.size(), c.stored);
        } else {
            // A condition of the test rather than of the component: on a smaller screen the window
            // would be limited to it, and the size check below would fail for that reason alone.
            ASSERT_LE(hint.width(), screen.width());
            ASSERT_LE(hint.height(), screen.height());
            // Qt's own adjustSize limits a window to about two thirds of the screen, so the two
            // large cases tell the full hint from that smaller size.
            EXPECT_EQ(w.size(), hint.expandedTo(w.minimumSize()));
            EXPECT_GT(w.height(), w.minimumHeight());
        }
        EXPECT_EQ(w.x(), screen.left() + (screen.width() - w.width()) / 2);
        EXPECT_EQ(w.y(), screen.top() + (screen.height() - w.height()) / 3);
    }
    // Nothing stored and a size set by the window's code: that size stays.
    DesignedWindow sized(QStringLiteral("SizedEdit"), Tx11Form::MDIChild, QSize(100, 60));
    // An explicit resize before the first show takes precedence over the layout's hint.
    sized.resize(640, 420);
    ASSERT_TRUE(showActive(&sized));
    EXPECT_EQ(sized.size(), QSize(640, 420));
}

TEST(Tx11Form, MdiChildKeepsItsPlaceInTheArea)
{
    TempHome home;
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(900, 700);
    ASSERT_TRUE(showActive(&main));
    {
        auto* child = new PlainWindow(QStringLiteral("VehicleList"), Tx11Form::MDIChild);
        QMdiSubWindow* sub = area->addSubWindow(child);
        child->Fx->Options |= FoAutoFree;
        sub->show();
        // Placed after show, so that opening the window can't move it again. The stored place is
        // that of the subwindow within the area, not of the widget inside it.
        sub->setGeometry(20, 30, 400, 250);
        QPointer<QMdiSubWindow> guard(sub);
        child->Fx->Close();
        // The subwindow goes away only once events are processed, so the test waits for the
        // guarded pointer to become null.
        EXPECT_TRUE(waitUntil([&] { return guard.isNull(); })) << "FoAutoFree frees the MDI child";
    }
    EXPECT_EQ(ReadIniValue(QStringLiteral("VehicleList.Fx"), QStringLiteral("Left"), 0).toString(), QStringLiteral("20"));
    auto* child = new PlainWindow(QStringLiteral("VehicleList"), Tx11Form::MDIChild);
    QMdiSubWindow* sub = area->addSubWindow(child);
    sub->show();
    // A new child of the same name reads the same section and gets the old geometry without any
    // call to set it.
    EXPECT_EQ(sub->geometry(), QRect(20, 30, 400, 250));
}

TEST(Tx11Form, ModifiedDataRefusesToClose)
{
    registerFakeProbe();
    ScopedRecorder rec;
    for (bool arabic : {false, true}) {
        // One recorder serves both languages; without clearing it, the counts and requests[0] in
        // the Arabic pass would still include the English messages.
        rec.presenter.requests.clear();
        PlainWindow w(QStringLiteral("CustomerEdit"), Tx11Form::MDIChild);
        w.Fx->Options |= FoCheckModified;
        auto* ds = new FakeDataSet(&w, QStringLiteral("dbCustomer"));
        // Stays unmodified throughout, so the message must name dbCustomer alone.
        new FakeDataSet(&w, QStringLiteral("dbOther"));
        w.Fx->Loaded();
        if (arabic)
            w.Fx->set_Language(bdRightToLeft);
        int beforeClose = 0;
        w.Fx->BeforeClose = [&](QObject*, bool&) { ++beforeClose; };
        ASSERT_TRUE(showActive(&w));

        // Flipped after Loaded, which means the state has to be read at the time of closing and
        // not remembered from loading.
        ds->editing = true;
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        ASSERT_EQ(rec.presenter.count(), 1);
        EXPECT_EQ(rec.presenter.requests[0].kind, MessageKind::Error);
        EXPECT_EQ(rec.presenter.requests[0].text,
                  arabic ? QStringLiteral("dbCustomer\r\nمن فضلك قم بحفظ أو إهمال التعديلات أولاً.")
                         : QStringLiteral("dbCustomer\r\nPlease save or cancel changes first."));
        // The check for unsaved data comes before BeforeClose, so a refused close never reaches
        // the handler. It runs once, at the final close that succeeds.
        EXPECT_EQ(beforeClose, 0);

        ds->editing = false;
        ds->modified = true;
        EXPECT_FALSE(w.close());
        EXPECT_EQ(rec.presenter.count(), 2);

        ds->modified = false;
        EXPECT_TRUE(w.close());
        EXPECT_EQ(beforeClose, 1);
    }
}

TEST(Tx11Form, BeforeCloseCancelKeepsTheWindowOpen)
{
    PlainWindow w(QStringLiteral("Main"));
    bool cancel = true;
    // The handler reads the local flag by reference, so changing it below changes the answer to
    // the next close. The sender it gets is the window, not the form component.
    w.Fx->BeforeClose = [&](QObject* sender, bool& Cancel) {
        EXPECT_EQ(sender, &w);
        Cancel = cancel;
    };
    ASSERT_TRUE(showActive(&w));
    EXPECT_FALSE(w.close());
    cancel = false;
    EXPECT_TRUE(w.close());
}

TEST(Tx11Form, BeforeOpenCancelClosesTheWindowWithoutAMessage)
{
    ScopedRecorder rec;
    auto* w = new PlainWindow(QStringLiteral("LockedEdit"), Tx11Form::MDIChild);
    w->Fx->Options |= FoAutoFree;
    int opens = 0;
    w->Fx->BeforeOpen = [&](QObject*, bool& Cancel) {
        ++opens;
        Cancel = true;
    };
    // The window is on the heap because FoAutoFree deletes it. After that w dangles, so only the
    // guard may be asked.
    QPointer<PlainWindow> guard(w);
    w->show();
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); })) << "closed again and freed";
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(Tx11Form, BeforeOpenRunsAtEveryShowUntilTheFirstActivation)
{
    // Without FoAutoCenter the first-show mark is never cleared (MDI children).
    PlainWindow child(QStringLiteral("Child"), Tx11Form::MDIChild);
    int opens = 0;
    child.Fx->BeforeOpen = [&](QObject*, bool&) { ++opens; };
    ASSERT_TRUE(showActive(&child));
    // Hiding and showing runs BeforeOpen a second time, as this child still counts as not yet
    // started.
    child.hide();
    child.show();
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(child.Fx->Opened());

    // With FoAutoCenter the first activation ends it, and the window's activation handler runs once.
    PlainWindow dialog(QStringLiteral("Dialog"));
    int dialogOpens = 0, activations = 0;
    dialog.Fx->BeforeOpen = [&](QObject*, bool&) { ++dialogOpens; };
    dialog.Fx->OnActivate = [&] { ++activations; };
    ASSERT_TRUE(showActive(&dialog));
    // The mark is gone after the first activation, so the second show below calls neither
    // BeforeOpen nor OnActivate; both counters stay at 1.
    EXPECT_FALSE(dialog.Fx->FirstStart());
    dialog.hide();
    ASSERT_TRUE(showActive(&dialog));
    EXPECT_EQ(dialogOpens, 1);
    EXPECT_EQ(activations, 1);
}

TEST(Tx11Form, FirstActivationRefreshesOnlyUnmodifiedDataSets)
{
    registerFakeProbe();
    PlainWindow w(QStringLiteral("Lists"));
    w.Fx->Options |= FoRefreshData;
    auto* clean = new FakeDataSet(&w, QStringLiteral("dbClean"));
    auto* dirty = new FakeDataSet(&w, QStringLiteral("dbDirty"));
    // Set before the window is shown, since the refresh happens at the first activation.
    // Refreshing a modified data set could lose its unsaved changes, so it is skipped.
    dirty->modified = true;
    ASSERT_TRUE(showActive(&w));
    EXPECT_EQ(clean->refreshes, 1);
    EXPECT_EQ(dirty->refreshes, 0);
}

TEST(Tx11Form, NumberedMessagesAndConstructionErrors)
{
    ScopedRecorder rec;
    PlainWindow w(QStringLiteral("Msgs"));
    w.Fx->BiStrings.Add(1, QStringLiteral("العميل"), QStringLiteral("Customer"), RaAbort);
    EXPECT_EQ(w.Fx->GetStr(1), QStringLiteral("Customer"));
    // The window itself stays in English here, yet GetStr answers in Arabic.
    SetApplicationLanguage(true);
    EXPECT_EQ(w.Fx->GetStr(1), QStringLiteral("العميل")) << "the application's language decides";
    SetApplicationLanguage(false);
    // An unknown number shows a message and then throws EAbort, so the caller never gets an empty
    // text back.
    EXPECT_THROW(w.Fx->GetStr(7), EAbort);
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("The item (7) does not exist."));

    // A second component on the same window is refused from within the constructor; the throw
    // makes new release the memory. The message count goes from 1 to 2 because the recorder still
    // holds the one for item 7.
    EXPECT_THROW(new Tx11Form(&w, QStringLiteral("Fx2")), EAbort);
    ASSERT_EQ(rec.presenter.count(), 2);
    EXPECT_EQ(rec.presenter.requests[1].text, QStringLiteral("Fx2.Create\r\nOnly one TxForm class is allowed for each form."));
    // The refused component must not have replaced the first one as the window's form component.
    EXPECT_EQ(Tx11Form::Of(&w), w.Fx);
}

}  // namespace Form_test
