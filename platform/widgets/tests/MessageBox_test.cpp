// The message box as the presenter of the message routines: one box for ShowErrorAndAbort and silence
// afterwards, Sure's default button, the right-to-left layout, the size that follows the text.
#include "T11_Form_Msg.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <QFile>
#include <thread>

namespace MessageBox_test {

// Installs the real message box presenter for a test, so message routines open an actual box that
// the test can look at and answer. Because Sure and ShowErrorAndAbort block until the box ends, a
// ModalAnswerer is set up before the call; its callback inspects the box and presses a key, and
// the call's result is checked afterwards. Two tests build a TT11FormMsg themselves or call its
// size function, needing no presenter. The last one calls Sure from a second thread, where the
// text must reach the log instead of a window.
struct GuiPresenter {
    TxMessageBoxPresenter presenter;
    // Holds the address of presenter, so it must be declared after it: members are destroyed in
    // reverse order, and the scope ends while the presenter still exists.
    ScopedMessagePresenter scope{&presenter};
};

TEST(MessageBox, ShowErrorAndAbortShowsOneBoxAndAbortsSilently)
{
    GuiPresenter gui;
    QWidget w;
    auto* l = new QVBoxLayout(&w);
    auto* other = new QLineEdit(&w);
    auto* target = new QLineEdit(&w);
    l->addWidget(other);
    l->addWidget(target);
    ASSERT_TRUE(showActive(&w));
    // Focus starts on the other edit, so finding it on target later proves that the call moved it.
    other->setFocus();

    QStringList texts, titles;
    ModalAnswerer answer([&](QWidget* box) {
        auto* msg = qobject_cast<TT11FormMsg*>(box);
        ASSERT_NE(msg, nullptr);
        texts << msg->Info->text();
        titles << msg->windowTitle();
        EXPECT_TRUE(msg->btnOk->isVisible());
        EXPECT_FALSE(msg->btnYes->isVisible());
        // Return on OK ends the box; until then ShowErrorAndAbort does not get past it.
        QTest::keyClick(msg->btnOk, Qt::Key_Return);
    });
    // A handler rejects input; its guard and every caller above stay silent.
    const bool completed = guarded([&] {
        // The call leaves by an exception, so the next line runs only if it wrongly returns;
        // guarded then reports false for the cut-off handler.
        ShowErrorAndAbort(QStringLiteral("The amount is not valid."), target);
        ADD_FAILURE() << "ShowErrorAndAbort returned";
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(texts, QStringList{QStringLiteral("The amount is not valid.")});
    EXPECT_EQ(titles, QStringList{QStringLiteral("Error")});
    // The window's focus moved to the target; it has the keyboard once the window is active again (the
    // offscreen platform does not give the activation back by itself).
    EXPECT_EQ(w.focusWidget(), target) << "FocusOn gets the focus after the box";

    // The abort's own text, in any letter case, shows nothing.
    ShowError(QStringLiteral("operation ABORTED"));
    guarded([] { throw EAbort(); });
    // Gives a box that was merely queued the chance to open before the count is compared again.
    QCoreApplication::processEvents();
    EXPECT_EQ(answer.count, 1);
}

TEST(MessageBox, SureFocusesItsDefaultAnswer)
{
    GuiPresenter gui;
    for (bool defaultYes : {false, true}) {
        QString text;
        ModalAnswerer answer([&](QWidget* box) {
            auto* msg = qobject_cast<TT11FormMsg*>(box);
            text = msg->Info->text();
            EXPECT_FALSE(msg->btnOk->isVisible());
            // The focused button must be the default one, since Return goes to whichever has the
            // focus. With defaultYes false that is No and Sure gives false; with true it is Yes
            // and Sure gives true.
            EXPECT_EQ(msg->focusWidget(), defaultYes ? msg->btnYes : msg->btnNo);
            QTest::keyClick(msg->focusWidget(), Qt::Key_Return);
        });
        EXPECT_EQ(Sure(QStringLiteral("Delete the record?"), defaultYes), defaultYes);
        EXPECT_EQ(answer.count, 1);
        // Sure adds the closing question itself; the caller passes just "Delete the record?".
        EXPECT_EQ(text, QStringLiteral("Delete the record? Are you sure?"));
    }
}

TEST(MessageBox, ArabicBoxIsMirroredAndEscapeDoesNothing)
{
    TT11FormMsg box(nullptr, TT11FormMsg::IconQuestion, QStringLiteral("حذف السجل؟ هل أنت متأكد؟"), true);
    box.ShowButtons({box.btnYes, box.btnNo}, box.btnNo);
    ASSERT_TRUE(showActive(&box));
    EXPECT_EQ(box.btnYes->text(), QStringLiteral("نعم"));
    EXPECT_EQ(box.btnNo->text(), QStringLiteral("لا"));
    // mapTo turns each widget's top left corner into box coordinates, so the comparison holds
    // however deeply the layouts nest them.
    EXPECT_GT(box.btnYes->mapTo(&box, QPoint()).x(), box.btnNo->mapTo(&box, QPoint()).x()) << "Yes stands right of No";
    EXPECT_GT(box.IcQuestion->mapTo(&box, QPoint()).x(), box.Info->mapTo(&box, QPoint()).x()) << "the icon is at the right";
    EXPECT_TRUE(box.Info->font().bold());
    QTest::keyClick(box.btnNo, Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible());
    box.close();
    EXPECT_TRUE(box.isVisible()) << "no close box: only the buttons end it";
    box.btnYes->click();
    EXPECT_FALSE(box.isVisible());
    // Yes ends the box with 1, after Escape and close() both left it open.
    EXPECT_EQ(box.result(), 1);
}

TEST(MessageBox, SizeFollowsTheText)
{
    QFont f = QApplication::font();
    // A fixed pixel size keeps the measured widths independent of the default font's size.
    f.setPixelSize(16);
    const int screenWidth = 900;
    const QSize small = TT11FormMsg::SizeForText(QStringLiteral("Saved."), f, screenWidth);
    EXPECT_LT(small.width(), TT11FormMsg::DesignedWidth);
    EXPECT_EQ(small.height(), TT11FormMsg::DesignedHeight);

    const QString longText = QStringLiteral("The contract cannot be closed because the vehicle has not been checked in yet; ").repeated(4);
    const QSize large = TT11FormMsg::SizeForText(longText, f, screenWidth);
    // With a 900 pixel screen the width must lie above 450 and at most at 700, two thirds of the
    // screen plus 100.
    EXPECT_LE(large.width(), screenWidth * 2 / 3 + 100);
    EXPECT_GT(large.width(), screenWidth / 2);
    EXPECT_GT(large.height(), TT11FormMsg::DesignedHeight) << "wrapped lines make it taller";

    // The box itself takes that size and keeps its buttons inside.
    TT11FormMsg box(nullptr, TT11FormMsg::IconInformation, QStringLiteral("Ok"), false);
    box.ShowButtons({box.btnOk}, box.btnOk);
    EXPECT_GE(box.width(), box.btnOk->width() + 4);
}

TEST(MessageBox, OffTheGuiThreadTheMessageGoesToTheLog)
{
    TempHome home;
    GuiPresenter gui;
    // Starts as the opposite of the expected answer, so false can only come from Sure.
    bool answer = true;
    std::thread t([&] { answer = Sure(QStringLiteral("Post the journal?"), false); });
    // The join must come before answer is read. It also keeps this thread from handling events, so
    // a Sure that waited for a window here would hang.
    t.join();
    EXPECT_FALSE(answer) << "the default answer, no window";
    QFile log(LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Post the journal?")));
}

}  // namespace MessageBox_test
