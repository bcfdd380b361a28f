// The hot-key chain: among enabled controls with the same key the one created last takes it, a hidden but
// enabled control still answers, the window's own handler runs last, and nothing else sees a taken key.
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "TestSupport.h"

#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace HotKeys_test {

// A window with one edit that logs keys at two points: formKeys in the window's own handler and
// editKeys on arrival at the edit. Comparing the two lists with a button's click count shows which
// link of the chain took a key.
struct Window : QWidget {
    Tx11Form* Fx;
    QLineEdit* edit;
    QList<int> formKeys;  // keys the window's own handler saw
    QList<int> editKeys;  // keys that reached the focused edit

    Window()
    {
        setObjectName(QStringLiteral("HotKeyWindow"));
        Fx = new Tx11Form(this);
        auto* l = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        l->addWidget(edit);
        edit->installEventFilter(this);
        // Returning true consumes the key. Only F5 is consumed; other keys are logged and go on to
        // the focused control.
        Fx->set_OnKeyDown([this](QKeyEvent* e) {
            formKeys << e->key();
            return e->key() == Qt::Key_F5;
        });
    }
    // Buttons join the chain in the order of these calls, which is what decides between two with
    // the same key.
    Tx11SpeedButton* button(TShortCut key)
    {
        auto* b = new Tx11SpeedButton(QStringLiteral("زر"), QStringLiteral("Button"), this);
        b->set_HotKey(key);
        layout()->addWidget(b);
        return b;
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == edit && e->type() == QEvent::KeyPress)
            editKeys << static_cast<QKeyEvent*>(e)->key();
        // Only records; the edit still handles the key itself.
        return false;
    }
};

TEST(HotKeyChain, ButtonsTakeTheirKeysAndTheWindowHandlerRunsLast)
{
    Window w;
    Tx11SpeedButton* esc = w.button(VK::Escape);
    // 113 is the key code of F2, as the table in TextAndKeyMapping shows.
    Tx11SpeedButton* f2 = w.button(113);
    QSignalSpy escClicks(esc, &QAbstractButton::clicked);
    QSignalSpy f2Clicks(f2, &QAbstractButton::clicked);
    ASSERT_TRUE(showActive(&w));
    w.edit->setFocus();

    QTest::keyClick(w.edit, Qt::Key_F2);
    EXPECT_EQ(f2Clicks.count(), 1);
    EXPECT_EQ(escClicks.count(), 0);
    // The button took F2, so the handler that runs last was not asked.
    EXPECT_TRUE(w.formKeys.isEmpty());

    EXPECT_TRUE(w.hasFocus()) << "the click took the focus off the edit, to the window";
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(w.formKeys, QList<int>{Qt::Key_F5});
    // Focus is set again before a key is sent to the edit, because a button's click moves it to
    // the window.
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_F5);
    // Two entries for two F5 presses, one sent to the window and one to the edit: the handler runs
    // wherever the focus is.
    EXPECT_EQ(w.formKeys.size(), 2);
    EXPECT_FALSE(w.editKeys.contains(Qt::Key_F5)) << "the window's handler consumed F5";

    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_Escape);
    EXPECT_EQ(escClicks.count(), 1);
    EXPECT_FALSE(w.formKeys.contains(Qt::Key_Escape));
    EXPECT_FALSE(w.editKeys.contains(Qt::Key_Escape));

    // A key no one takes reaches the focused control after the window's handler saw it.
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_A);
    EXPECT_TRUE(w.formKeys.contains(Qt::Key_A));
    EXPECT_TRUE(w.editKeys.contains(Qt::Key_A));
    EXPECT_EQ(w.edit->text(), QStringLiteral("a"));
}

TEST(HotKeyChain, SameKeyGoesToTheLastEnabledButtonEvenWhenHidden)
{
    struct Case {
        const char* name;
        bool secondEnabled;
        bool secondVisible;
        int expectFirst;
        int expectSecond;
    };
    const Case cases[] = {
        {"last created wins", true, true, 0, 1},
        {"disabled last passes to the earlier", false, true, 1, 0},
        {"hidden but enabled still answers", true, false, 0, 1},
    };
    for (const Case& c : cases) {
        // A new window for each case, so the chain and the logged keys start empty.
        Window w;
        Tx11SpeedButton* first = w.button(VK::Escape);
        Tx11SpeedButton* second = w.button(VK::Escape);
        second->setEnabled(c.secondEnabled);
        QSignalSpy firstClicks(first, &QAbstractButton::clicked);
        QSignalSpy secondClicks(second, &QAbstractButton::clicked);
        ASSERT_TRUE(showActive(&w));
        second->setVisible(c.secondVisible);
        w.edit->setFocus();
        // With the second button disabled the key passes it by and the first gets the click (1,
        // 0); in the other two cases the second takes it (0, 1).
        QTest::keyClick(w.edit, Qt::Key_Escape);
        EXPECT_EQ(firstClicks.count(), c.expectFirst) << c.name;
        EXPECT_EQ(secondClicks.count(), c.expectSecond) << c.name;
        EXPECT_TRUE(w.formKeys.isEmpty()) << c.name;
    }
}

TEST(HotKeyChain, DestroyedButtonDropsOutOfTheChain)
{
    Window w;
    Tx11SpeedButton* first = w.button(113);
    QSignalSpy firstClicks(first, &QAbstractButton::clicked);
    // This button would have been the last created and so the first choice for F2. Once it is
    // deleted the key must fall to the earlier one, not to a stale entry.
    delete w.button(113);
    ASSERT_TRUE(showActive(&w));
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_F2);
    EXPECT_EQ(firstClicks.count(), 1);
}

TEST(HotKeyChain, BitButtonWithModalResultClosesItsDialogWithoutClicking)
{
    // The same dialog is run twice: with mrOk the hot key ends the dialog directly, and with
    // mrNone it clicks the button and leaves the dialog open.
    for (int modalResult : {int(mrOk), int(mrNone)}) {
        QDialog d;
        new Tx11Form(&d);
        auto* l = new QVBoxLayout(&d);
        auto* edit = new QLineEdit(&d);
        auto* ok = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), &d);
        ok->set_ModalResult(modalResult);
        ok->set_HotKey(VK::Return);
        l->addWidget(edit);
        l->addWidget(ok);
        int clicks = 0;
        QObject::connect(ok, &QAbstractButton::clicked, [&] { ++clicks; });
        // Must be set up before exec, which does not return until the dialog is closed; the key is
        // pressed from inside the modal loop.
        whenModal([edit](QWidget* dialog) {
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Return);
            // Still visible means the key did not close the dialog, as with mrNone. The call is
            // queued so that it runs after this callback has returned, and 99 marks a close made
            // by the test rather than by the button.
            if (dialog->isVisible())
                QMetaObject::invokeMethod(dialog, "done", Qt::QueuedConnection, Q_ARG(int, 99));
        });
        const int result = d.exec();
        if (modalResult == mrOk) {
            EXPECT_EQ(result, mrOk);
            EXPECT_EQ(clicks, 0);
        } else {
            EXPECT_EQ(result, 99);
            EXPECT_EQ(clicks, 1);
        }
    }
}

TEST(HotKeyChain, EditButtonAnswersItsHotKey)
{
    Window w;
    auto* date = new Tx11EditButton(&w);
    // Being read-only must not stop the hot key from reaching the button.
    date->set_Readonly(true);
    w.layout()->addWidget(date);
    date->set_HotKey(scCtrl | 'D');
    int opened = 0;
    date->OnButtonClick = [&](Tx11EditButton* sender) {
        EXPECT_EQ(sender, date);
        ++opened;
    };
    ASSERT_TRUE(showActive(&w));
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(date->hasFocus()) << "the edit takes the focus after its button";
    // The key was sent to the other edit, which must not have typed anything for it.
    EXPECT_TRUE(w.edit->text().isEmpty());
}

TEST(HotKeyChain, ExceptionsOfTheHandlersStayInTheChain)
{
    // Declared before the window, so it is in place for the whole life of the window and its
    // buttons.
    ScopedRecorder rec;
    Window w;
    Tx11SpeedButton* b = w.button(113);
    // Qt does not support exceptions passing through its event handling, so the chain has to catch
    // what a click handler throws.
    QObject::connect(b, &QAbstractButton::clicked, [] { throw EConvertError(QStringLiteral("bad value")); });
    Tx11SpeedButton* silent = w.button(114);
    // EAbort ends the action silently: it is caught like the other but nothing is presented.
    QObject::connect(silent, &QAbstractButton::clicked, [] { throw EAbort(); });
    ASSERT_TRUE(showActive(&w));
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_F2);
    QTest::keyClick(w.edit, Qt::Key_F3);
    // Two handlers threw and one message was shown. ASSERT, because the next line reads the first
    // entry.
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("bad value"));
}

TEST(ShortCuts, TextAndKeyMapping)
{
    struct Case {
        TShortCut sc;
        const char* text;
    };
    // A shortcut is a key code with modifier bits added: 16452 is 16384 for Ctrl plus 68 for D,
    // and 16430 is 16384 plus 46 for Del. Shift is written before Ctrl in the text.
    const Case cases[] = {
        {113, "F2"}, {27, "Esc"}, {13, "Enter"}, {16430, "Ctrl+Del"}, {16452, "Ctrl+D"},
        {scShift | scCtrl | 'A', "Shift+Ctrl+A"}, {VK::Prior, "PgUp"}, {scAlt | VK::Down, "Alt+Down"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortCutToText(c.sc), QString::fromLatin1(c.text)) << c.sc;

    QKeyEvent ctrlD(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(ShortCutFromKeyEvent(&ctrlD), 16452);
    // The keypad's Enter counts as Return, and the keypad modifier adds no bit to the result.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(ShortCutFromKeyEvent(&enter), VK::Return);
    // Qt reports Shift+Tab as a key of its own, Backtab; it has to come back as Tab with the Shift
    // bit to match a stored shortcut.
    QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(ShortCutFromKeyEvent(&backtab), scShift | VK::Tab);
}

TEST(ShortCuts, HotKeyGivesAnEmptyHintItsText)
{
    Tx11SpeedButton empty;
    empty.set_HotKey(16430);
    EXPECT_EQ(empty.toolTip(), QStringLiteral("Ctrl+Del"));
    Tx11SpeedButton hinted;
    // The hint is set before the hot key, which then leaves the existing text alone instead of
    // replacing it with F2.
    hinted.set_Hints(QStringLiteral("حفظ"), QStringLiteral("Save"));
    hinted.set_HotKey(113);
    EXPECT_EQ(hinted.toolTip(), QStringLiteral("Save"));
}

}  // namespace HotKeys_test
