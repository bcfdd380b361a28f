// The small shared routines of the client: the Arabic-letter test, time and
// date texts, the window helpers, and the query assembled from SQL parts.

#include "Common_Types_Routines.h"
#include "Common_Types_Widgets.h"

#include "T11_Controls_Edits.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <gtest/gtest.h>

// One letter of the set anywhere in the text is enough. The set is not the Unicode Arabic block:
// the multiplication sign counts, while the Persian peh, the Arabic digit and the Arabic question
// mark don't.
TEST(CommonTypesRoutinesTest, ArabicLettersAreThoseOfTheSystemsSet)
{
    struct Case {
        const char* text;
        bool arabic;
    } const cases[] = {
        {"ب", true},       {"Name ء", true}, {"ي", true},   {"ـ", true},  // tatweel is in the set
        {"×", true},       {"ABC", false},   {"123", false}, {"é", false},
        {"پ", false},      {"٣", false},     {"", false},    {"؟", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainsArabicLetters(QString::fromUtf8(c.text)), c.arabic) << c.text;
}

TEST(CommonTypesRoutinesTest, TimeAndDateTexts)
{
    // The digits are read in pairs: 133005 is 13, 30 and 5. A number that is no time, such as
    // minute 60 or hour 25, gives midnight, so the result can't be told from a real 0:00.
    EXPECT_EQ(IntToTimeHHMMSS(133005), QTime(13, 30, 5));
    EXPECT_EQ(IntToTimeHHMMSS(126000), QTime(0, 0));
    EXPECT_EQ(IntToTimeHHMMSS(250000), QTime(0, 0));
    // The number is year, month and day in one, and the text drops leading zeros: 20240307 gives 7
    // / 3 / 2024.
    EXPECT_EQ(DateIntToDMYText(20240307), QStringLiteral("7 / 3 / 2024"));
    EXPECT_EQ(DateIntToDMYText(14451230), QStringLiteral("30 / 12 / 1445"));

    SetApplicationBiDiMode(bdLeftToRight);
    EXPECT_EQ(DayNameOfDateInt(20240307), QStringLiteral("Thu"));
    EXPECT_EQ(DayName(QDate(2024, 3, 9)), QStringLiteral("Sat"));
    EXPECT_EQ(DayName(QDate(2024, 3, 8)), QStringLiteral("Fri"));
    SetApplicationBiDiMode(bdRightToLeft);
    EXPECT_EQ(DayNameOfDateInt(20240307), QStringLiteral("الخميس"));
    EXPECT_EQ(DayName(QDate(2024, 3, 9)), QStringLiteral("السبت"));
    // The mode is global, so it is put back for the tests that follow.
    SetApplicationBiDiMode(bdLeftToRight);

    EXPECT_EQ(FormatSettings().ShortTimeFormat, QStringLiteral("HH:mm"));
    // The afternoon mark is Arabic even with the left-to-right mode just set.
    EXPECT_EQ(FormatSettings().TimePMString, QStringLiteral("م"));
}

namespace Common_Types_Routines_test {

// Takes the messages instead of a dialog, which would wait for a click, and answers with the
// default.
class Capture : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return request.defaultYes;
    }
    QStringList texts;
};

} // namespace Common_Types_Routines_test

// One child window is allowed; a second makes the check fail and show its message.
TEST(CommonTypesWidgetsTest, NoOtherFormsOpenAllowsOnlyTheBoard)
{
    Common_Types_Routines_test::Capture capture;
    ScopedMessagePresenter scope(&capture);
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    main.show();
    // The area takes ownership of the window and the main window owns the area, so nothing is
    // deleted by hand.
    area->addSubWindow(new QWidget)->show();  // the board
    EXPECT_TRUE(NoOtherFormsOpen());
    EXPECT_TRUE(capture.texts.isEmpty());
    area->addSubWindow(new QWidget)->show();  // and a list window
    EXPECT_FALSE(NoOtherFormsOpen());
    EXPECT_EQ(capture.texts, QStringList{QStringLiteral("Please Close All Application Forms Before Continue.")});
}

// An edit is locked by read-only, focus and colour, a button by being disabled. The second call
// must undo all of it.
TEST(CommonTypesWidgetsTest, SetControlsEditableSwitchesEditsAndOtherControls)
{
    Tx11Edit edit;
    QPushButton button;
    SetControlsEditable({&edit, &button}, false);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(edit.focusPolicy(), Qt::NoFocus);
    EXPECT_NE(edit.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_FALSE(button.isEnabled());
    SetControlsEditable({&edit, &button}, true);
    EXPECT_FALSE(edit.isReadOnly());
    EXPECT_NE(edit.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_TRUE(button.isEnabled());
}

