// The application-wide routines: the font that shapes Arabic, the language switch, colours and the window
// helpers.
#include "T11_Controls_Form.h"
#include "T11_Gui.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGlyphRun>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace Gui_test {

// Shapes the text as one line in the application font and lists the family behind each glyph run,
// so a fallback font chosen for part of the text shows up as an entry of its own.
QStringList fontsUsedFor(const QString& text)
{
    QTextLayout layout(text, QApplication::font());
    // The layout has no glyph runs until a line has been laid out in it.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        families << run.rawFont().familyName();
    return families;
}

TEST(ApplicationFont, ArabicIsSetInTheUiCutOfNotoSansArabic)
{
    EXPECT_EQ(QApplication::font().families(), ApplicationFontFamilies());
    // The whole list is compared, so a second run in any other family would fail this too.
    EXPECT_EQ(fontsUsedFor(QStringLiteral("Contract")), QStringList{QStringLiteral("Noto Sans")});
    EXPECT_EQ(fontsUsedFor(QStringLiteral("إيجار")), QStringList{QStringLiteral("Noto Sans Arabic UI")});
    // Only asks that the family is among the runs, since the digits may be shaped in a run of
    // another font.
    EXPECT_TRUE(fontsUsedFor(QStringLiteral("عقد 12")).contains(QStringLiteral("Noto Sans Arabic UI")));
}

TEST(ApplicationLanguage, SetsTheLibraryLanguageAndQtsDirection)
{
    SetApplicationLanguage(true);
    EXPECT_TRUE(ApplicationIsRightToLeft());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(BiText(QStringLiteral("نعم"), QStringLiteral("Yes")), QStringLiteral("نعم"));
    // The language and the direction belong to the whole process, so the test puts English back
    // for the tests that run after it.
    SetApplicationLanguage(false);
    EXPECT_FALSE(ApplicationIsRightToLeft());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

// Qt's own dialogs follow the interface language: their standard buttons (Yes/No, Save/Discard/Cancel, OK)
// read Arabic in the Arabic interface and English again in the English one.
TEST(ApplicationLanguage, QtsOwnButtonsFollowTheInterfaceLanguage)
{
    // Each call builds a new box, so the texts come from the language in force at that moment.
    const auto texts = [] {
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Save
                             | QDialogButtonBox::Discard | QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
        QStringList t;
        for (QAbstractButton* b : box.buttons())
            t << b->text();
        return t;
    };
    const QStringList english = texts();
    SetApplicationLanguage(true);
    const QStringList arabic = texts();
    // Switched back before the first assertion, so that a failing ASSERT, which leaves the test at
    // once, cannot leave the process in Arabic.
    SetApplicationLanguage(false);
    ASSERT_EQ(arabic.size(), 6);
    static const QRegularExpression arabicLetters(QStringLiteral("[\\x{0600}-\\x{06FF}]"));
    for (const QString& t : arabic)
        EXPECT_TRUE(t.contains(arabicLetters)) << qPrintable(t) << " stays English in the Arabic interface";
    EXPECT_EQ(texts(), english);
    // Equal lists alone would also pass if the first one had not been English.
    EXPECT_TRUE(english.join(u'|').contains(QStringLiteral("Yes"))) << qPrintable(english.join(u'|'));
}

TEST(Colours, SystemColoursAndShifts)
{
    // 15790320 is 0xF0F0F0, the same in either byte order; the next value tells the order, its
    // high byte 0x80 landing in blue.
    EXPECT_EQ(FromTColor(15790320), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(FromTColor(0x800000), QColor(0, 0, 0x80)) << "$BBGGRR: navy";
    EXPECT_EQ(FromTColor(TColors::clBtnFace), QApplication::palette().color(QPalette::Button))
        << "a system colour is resolved, not read as a near-black RGB value";
    // Channels are clamped, not wrapped: 255 + 10 stays 255, and below 10 - 300 gives 0.
    EXPECT_EQ(ShiftColor(QColor(255, 255, 255), 10), QColor(255, 255, 255));
    EXPECT_EQ(ShiftColor(QColor(10, 200, 90), -300), QColor(0, 0, 0));
    // The shift is added to each channel alike: E0, E8 and EC less 16 give D0, D8 and DC.
    EXPECT_EQ(ShiftColor(FromTColor(0xE0E8EC), -16), FromTColor(0xD0D8DC));
}

TEST(Windows, BringFormToFrontAndCloseAllMdiChildren)
{
    QMainWindow main;
    main.setObjectName(QStringLiteral("MainForm"));
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    ASSERT_TRUE(showActive(&main));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("CustomersList"));
    auto* edit = new QWidget;
    edit->setObjectName(QStringLiteral("CustomerEdit"));
    area->addSubWindow(list)->show();
    area->addSubWindow(edit)->show();
    EXPECT_EQ(area->activeSubWindow()->widget(), edit);
    // The name is that of the widget inside the subwindow, yet it is the subwindow around it that
    // becomes active.
    EXPECT_TRUE(BringFormToFront(QStringLiteral("CustomersList")));
    EXPECT_EQ(area->activeSubWindow()->widget(), list);
    EXPECT_FALSE(BringFormToFront(QStringLiteral("NoSuchForm")));
    EXPECT_TRUE(BringFormToFront(QStringLiteral("MainForm")));

    // A child that refuses to close stays, and the answer says so.
    auto* locked = new QWidget;
    locked->setObjectName(QStringLiteral("Locked"));
    auto* fx = new Tx11Form(locked, QStringLiteral("Fx"), Tx11Form::MDIChild);
    bool refuse = true;
    // Captures refuse by reference, so changing the variable later changes the answer without a
    // new handler.
    fx->OnCloseQuery = [&](bool& CanClose) { CanClose = !refuse; };
    area->addSubWindow(locked)->show();
    // One refusal makes the answer false but does not keep the other two children open: only the
    // locked one is left.
    EXPECT_FALSE(CloseAllMDIChildren());
    EXPECT_EQ(area->subWindowList().size(), 1);
    refuse = false;
    EXPECT_TRUE(CloseAllMDIChildren());
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

}  // namespace Gui_test
