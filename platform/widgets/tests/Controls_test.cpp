// The bilingual controls: the edits' filters and focus moves, the lookup combo's values in both languages,
// the linked controls of check boxes and radio buttons, labels, panels and their gradients, the page
// control and the older colour button.
#include "T11_Controls_Choice.h"
#include "T11_Controls_Form.h"
#include "T11_Form_Msg.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Labels.h"
#include "T11_Controls_Pages.h"
#include "T60_Ctrls.h"
#include "TestSupport.h"

#include <QDialog>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace Controls_test {

// Three boxes in one column, the middle one taking whole numbers only. Qt makes the focus order
// from the order in which the children are created, so first, number, last is also the order in
// which the keys walk through them; creating them in another order would change what the focus
// tests expect.
struct EditWindow : QWidget {
    Tx11Edit* first;
    Tx11Edit* number;
    Tx11Edit* last;
    EditWindow()
    {
        auto* l = new QVBoxLayout(this);
        first = new Tx11Edit(this);
        number = new Tx11Edit(this);
        last = new Tx11Edit(this);
        number->set_DataEntry(DeInteger);
        for (Tx11Edit* e : {first, number, last})
            l->addWidget(e);
    }
};

TEST(Tx11Edit, EnterAndDownMoveToTheNextControlUpToThePrevious)
{
    EditWindow w;
    // hasFocus() is true only in the active window, so the test stops here if the window cannot be
    // activated, rather than failing at every focus check below.
    ASSERT_TRUE(showActive(&w));
    w.first->setFocus();
    QTest::keyClick(w.first, Qt::Key_Return);
    EXPECT_TRUE(w.number->hasFocus());
    QTest::keyClick(w.number, Qt::Key_Down);
    EXPECT_TRUE(w.last->hasFocus());
    QTest::keyClick(w.last, Qt::Key_Up);
    EXPECT_TRUE(w.number->hasFocus());
    // Qt tells the keypad's Enter (Key_Enter) from the main Return (Key_Return). Both have to move
    // on, so each is pressed at least once.
    QTest::keyClick(w.number, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(w.last->hasFocus());
    QTest::keyClick(w.last, Qt::Key_Return);
    EXPECT_TRUE(w.first->hasFocus()) << "the focus order wraps";
    EXPECT_TRUE(w.first->text().isEmpty());
}

// A key the box's kind refuses is not dropped to make another number of what was typed ("1a2.3" is not
// 123): the box says why and goes back to what it held before the typing, and the keys after the refusal
// go nowhere until the clerk starts again.
TEST(Tx11Edit, DataEntryFilters)
{
    struct Case {
        TxDataEntry entry;
        const char* typed;
        const char* expected;
        bool refused;
    };
    const Case cases[] = {
        {DeInteger, "-12", "-12", false}, {DeInteger, "5-", "", true},      {DeInteger, "1a2.3", "", true},
        {DeFloat, "3.5", "3.5", false},   {DeFloat, "3.5.1", "", true},     {DeFloat, "-.5-", "", true},
        {DeFloat, "1,5", "", true},       {DeAnything, "a-.b", "a-.b", false},
    };
    // A new box for each row, so a refusal in one cannot swallow the keys of the next. keyClicks
    // sends the keys singly: in "1a2.3" the 1 is taken, the a is refused and the box goes back to
    // empty, then 2, the point and 3 are ignored, which leaves "" and not "123".
    for (const Case& c : cases) {
        Tx11Edit e;
        e.set_DataEntry(c.entry);
        QTest::keyClicks(&e, QString::fromLatin1(c.typed));
        EXPECT_EQ(e.text(), QString::fromLatin1(c.expected)) << c.typed;
        // The reason for the refusal doubles as its flag: an empty Refusal() means that nothing
        // typed has been refused.
        EXPECT_EQ(!e.Refusal().isEmpty(), c.refused) << c.typed;
    }
    // Taking back a key starts the typing anew.
    Tx11Edit e;
    e.set_DataEntry(DeInteger);
    // The 7 is set in code, so it is what the box held before the typing. The x is refused and the
    // 9 after it ignored, which leaves 7. Backspace then ends the refusal and takes the 7 away, so
    // the next keys make 42 and not 742.
    e.setText(QStringLiteral("7"));
    QTest::keyClicks(&e, QStringLiteral("x9"));
    EXPECT_EQ(e.text(), QStringLiteral("7"));
    QTest::keyClick(&e, Qt::Key_Backspace);
    QTest::keyClicks(&e, QStringLiteral("42"));
    EXPECT_EQ(e.text(), QStringLiteral("42"));
    EXPECT_TRUE(e.Refusal().isEmpty());
    // The check of a whole text is a function of its own, apart from the keys. It passes spaces
    // around the number, a number beyond 32 bits (the limit there is 2147483647) and an empty
    // text; a comma is refused even for a decimal number.
    EXPECT_TRUE(DataEntryTextValid(DeInteger, QStringLiteral(" 9999999999 ")));
    EXPECT_FALSE(DataEntryTextValid(DeInteger, QStringLiteral("12a")));
    EXPECT_FALSE(DataEntryTextValid(DeFloat, QStringLiteral("1,5")));
    EXPECT_TRUE(DataEntryTextValid(DeFloat, QStringLiteral("")));
}

// One rule for every number box: what may stand in it while typed, and what may be written.
TEST(NumberRule, WhatABoxTakesAndWhatItRefuses)
{
    // A rule is the kind, the number of decimals and the largest whole part. With 4 decimals
    // "1.23456" is refused, and with a limit of 32767 the text "32768" is refused while "0032767"
    // passes, as the value counts and not the number of digits.
    const TxNumberRule amount{TxNumberRule::Amount, 4, 922337203685477};
    const TxNumberRule whole{TxNumberRule::Whole, 0, 32767};
    const struct {
        const char* name;
        TxNumberRule rule;
        const char16_t* text;
        // partialOk is the answer while the text is still being typed, wholeOk the answer for the
        // finished text. The first is the looser one: in this table no text passes as finished
        // that would be refused while typed.
        bool partialOk, wholeOk;
    } cases[] = {
        {"decimals", amount, u"1000.50", true, true},
        {"a trailing point while typing", amount, u"12.", true, true},
        {"a lone sign while typing", amount, u"-", true, false},
        {"thousands", amount, u"1,000,000.25", true, true},
        {"a short group while typing", amount, u"1,00", true, false},
        {"a group that is no thousands", amount, u"1,5", true, false},
        {"a long group", amount, u"1,0000", false, false},
        {"Arabic-Indic digits and separators", amount, u"١٬٠٠٠٫٥", true, true},
        {"two points", amount, u"12..5", false, false},
        {"letters", amount, u"abc", false, false},
        {"a sign inside", amount, u"12-5", false, false},
        {"five decimals", amount, u"1.23456", false, false},
        {"the largest whole part", amount, u"922337203685477", true, true},
        {"beyond it", amount, u"922337203685478", false, false},
        {"a point in a whole number", whole, u"12.5", false, false},
        {"a whole number at its limit", whole, u"32767", true, true},
        {"beyond the column", whole, u"32768", false, false},
        {"leading zeros do not count", whole, u"0032767", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf16(c.text);
        // The last argument asks about a text still being typed. "1,00" passes here because one
        // more digit makes it 1,000, but is refused as a finished text. "1,0000" is refused both
        // ways, since no further key can mend a group of four.
        EXPECT_EQ(NumberTextRefusal(c.rule, text, true).isEmpty(), c.partialOk);
        EXPECT_EQ(NumberTextRefusal(c.rule, text, false).isEmpty(), c.wholeOk);
    }
}

TEST(Tx11TimeEdit, TypedDigitsMakeTheTimeMeant)
{
    // The time the 12-hour rows are read against. With it "745" becomes 19:45, while "12" stays
    // noon and "1945" is kept, being past twelve already. The 24-hour rows get it too and are not
    // moved by it: "945" stays 09:45.
    const QTime afternoon(15, 0);
    const struct {
        const char16_t* typed;
        bool twelveHour;
        const char* time;  // "" when the keys make no time
    } cases[] = {
        {u"1945", false, "19:45"}, {u"19:45", false, "19:45"}, {u"945", false, "09:45"}, {u"7:5", false, "07:05"},
        {u"19", false, "19:00"},   {u"194", false, "19:04"},   {u"1975", false, ""},      {u"2460", false, ""},
        {u"١٩٤٥", false, "19:45"}, {u"19:", false, "19:00"},   {u"12345", false, ""},     {u":45", false, ""},
        {u"745", true, "19:45"},   {u"12", true, "12:00"},     {u"1945", true, "19:45"},
    };
    // Without a colon the digits have to be split into hour and minutes. "945" can only be 9:45
    // and "194" only 19:04, since 94 is neither an hour nor a minute. Missing minutes count as
    // zero ("19:" is 19:00), but a missing hour (":45") or a fifth digit makes no time.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        const auto t = Tx11TimeEdit::TypedTime(QString::fromUtf16(c.typed), c.twelveHour, afternoon);
        // When there is no time the optional is empty and is turned into "", the table's mark for
        // a refused text, so one comparison serves both outcomes.
        EXPECT_EQ(t ? t->toString(QStringLiteral("HH:mm")).toStdString() : std::string(), c.time);
    }
}

TEST(Tx11Edit, AnInvalidNumberIsReportedOnLeavingAndTakesTheFocusBack)
{
    // The recorder has to exist before the focus moves: it collects the messages asked for, so the
    // test can count and read them.
    ScopedRecorder rec;
    EditWindow w;
    ASSERT_TRUE(showActive(&w));
    w.number->setFocus();
    w.number->setText(QStringLiteral("12a"));  // pasted: the filter never saw it
    w.last->setFocus();
    // The message is waited for and not expected inside setFocus(), so the test holds whether it
    // comes at once or from the event loop.
    ASSERT_TRUE(waitUntil([&] { return rec.presenter.count() == 1; }));
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("Incorrect number."));
    EXPECT_TRUE(w.number->hasFocus());

    // An empty box leaves without a word and reads 0.
    w.number->clear();
    w.last->setFocus();
    // Nothing should happen here, so pending events are run first; a late message would otherwise
    // arrive after the count was checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(w.number->AsInteger(), 0);
}

TEST(Tx11Edit, AccessorsAndFixedSizes)
{
    Tx11Edit e;
    e.setText(QStringLiteral("9876543210"));
    EXPECT_EQ(e.AsInteger(), 9876543210LL) << "beyond 32 bits the number still reads as typed";
    // Numbers written in code come out plain: no thousands separators, and a zero float as "0". In
    // the other direction a text that is no number reads as 0.0, and an invalid date empties the
    // box.
    e.set_AsInteger(-42);
    EXPECT_EQ(e.text(), QStringLiteral("-42"));
    e.set_AsFloat(0);
    EXPECT_EQ(e.text(), QStringLiteral("0"));
    e.set_AsFloat(1234.5);
    EXPECT_EQ(e.text(), QStringLiteral("1234.5"));
    EXPECT_DOUBLE_EQ(e.AsFloat(), 1234.5);
    e.setText(QStringLiteral("x"));
    EXPECT_EQ(e.AsFloat(), 0.0);
    e.set_AsDate(QDate(2024, 6, 15));
    EXPECT_EQ(e.AsDate(), QDate(2024, 6, 15));
    e.set_AsDate(QDate());
    EXPECT_TRUE(e.text().isEmpty());
    EXPECT_TRUE(e.IsEmpty());

    // Each fixed size is 104 pixels wider than the one before, starting at 101: size 3 gives 101 +
    // 2 * 104 = 309 and size 6 gives 101 + 5 * 104 = 621. Size 0 leaves the width free, so the
    // resize to 150 holds, and 7 is past the last size and gives 0.
    EXPECT_EQ(e.width(), 101);
    e.set_FixedSize(3);
    EXPECT_EQ(e.width(), 309);
    e.set_FixedSize(0);
    e.resize(150, e.height());
    EXPECT_EQ(e.width(), 150);
    EXPECT_EQ(FixedSizeWidth(6), 621);
    EXPECT_EQ(FixedSizeWidth(7), 0);

    // Only the disabled group of the palette takes this colour; the background of the enabled box
    // must stay white.
    e.set_ColorDisabled(QColor(1, 2, 3));
    EXPECT_EQ(e.palette().color(QPalette::Disabled, QPalette::Base), QColor(1, 2, 3));
    EXPECT_EQ(e.palette().color(QPalette::Active, QPalette::Base), QColor(255, 255, 255));
}

TEST(LookupCombo, ValuesFollowTheShownTextInBothLanguages)
{
    // Three lists run side by side, Arabic texts, English texts and values, and the same index in
    // each makes one item. The search ignores case ("red" finds "Red") and gives an empty string
    // for a text that is not there; the search by value gives -1.
    TxLookupList list{{QStringLiteral("أحمر")}, {QStringLiteral("Red")}, {QStringLiteral("1")}};
    EXPECT_EQ(list.dataFor(list.itemsE, QStringLiteral("red")), QStringLiteral("1"));
    EXPECT_EQ(list.dataFor(list.itemsA, QStringLiteral("أحمر")), QStringLiteral("1"));
    EXPECT_EQ(list.dataFor(list.itemsE, QStringLiteral("Green")), QString());
    EXPECT_EQ(list.indexOfValue(QStringLiteral("9")), -1);

    QWidget w;
    auto* l = new QVBoxLayout(&w);
    auto* combo = new Tx11LookupCombo(&w);
    l->addWidget(combo);
    combo->set_Lists({QStringLiteral("أحمر"), QStringLiteral("أزرق")}, {QStringLiteral("Red"), QStringLiteral("Blue")},
                     {QStringLiteral("1"), QStringLiteral("2")});
    combo->setEditText(QStringLiteral("red"));
    EXPECT_EQ(combo->Data(), QStringLiteral("1"));
    // The value chooses the item, and the text shown follows the direction: after the switch to
    // right-to-left the same item shows its Arabic text and Data() is still "1". A value that is
    // in no item, such as "9" below, empties the text instead of keeping the old one.
    combo->set_Data(QStringLiteral("1"));
    w.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(combo->currentText(), QStringLiteral("أحمر"));
    EXPECT_EQ(combo->Data(), QStringLiteral("1"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("أزرق"));
    combo->set_Data(QStringLiteral("9"));
    EXPECT_TRUE(combo->currentText().isEmpty());
    EXPECT_TRUE(combo->IsEmpty());
    // After Clear() the lists no longer have the same length: the texts of both languages remain
    // while the values are gone. Code that walks the texts must not use the same index on the
    // values unchecked.
    combo->Clear();
    EXPECT_EQ(combo->count(), 0);
    EXPECT_TRUE(combo->Lists().values.isEmpty());
    EXPECT_EQ(combo->Lists().itemsA.size(), 2) << "the language lists stay";
}

TEST(LookupCombo, LimitToListKeepsTheFocusAndEscapeRestoresTheText)
{
    QWidget w;
    auto* l = new QVBoxLayout(&w);
    auto* combo = new Tx11LookupCombo(&w);
    auto* next = new Tx11Edit(&w);
    l->addWidget(combo);
    l->addWidget(next);
    combo->set_Lists({QStringLiteral("أحمر")}, {QStringLiteral("Red")}, {QStringLiteral("1")});
    combo->set_LimitToList(true);
    // The value is set before the box gets the focus, because the text held on entry, here "Red",
    // is what Esc brings back.
    combo->set_Data(QStringLiteral("1"));
    ASSERT_TRUE(showActive(&w));

    combo->setFocus();
    combo->setEditText(QStringLiteral("Purple"));
    QTest::keyClick(combo, Qt::Key_Escape);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Red")) << "Esc gives back the text the box had on entry";

    combo->setEditText(QStringLiteral("Purple"));
    next->setFocus();
    EXPECT_TRUE(waitUntil([&] { return combo->hasFocus(); })) << "a text that is no item keeps the focus";

    combo->setEditText(QString());
    next->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(next->hasFocus()) << "an empty text may leave";

    // The text is still empty, so the limit to the list does not hold the focus. Down then goes to
    // the next control, as in the edits, and does not step through the items.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_TRUE(next->hasFocus());
}

TEST(Tx11CheckBox, LinkedControlFollowsTheCheckStateAndOnClickOnlyTheUser)
{
    QWidget w;
    auto* l = new QVBoxLayout(&w);
    auto* box = new Tx11CheckBox(QStringLiteral("نسخ احتياطي"), QStringLiteral("Backup"), &w);
    auto* panel = new Tx11Panel(&w);
    auto* after = new Tx11Edit(&w);
    l->addWidget(box);
    l->addWidget(panel);
    l->addWidget(after);
    // Linking applies the present state at once: the box is unchecked, so the panel is disabled
    // before anyone has clicked.
    box->set_Control(panel);
    EXPECT_FALSE(panel->isEnabled());
    QSignalSpy clicks(box, &QAbstractButton::clicked);
    ASSERT_TRUE(showActive(&w));

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->Checked());
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(clicks.count(), 1);

    // Qt emits clicked for the user's click or a call of click(), not for a state set in code. The
    // panel must follow both, so the link cannot hang on clicked alone.
    box->set_Checked(false);
    EXPECT_FALSE(panel->isEnabled());
    box->set_Checked(false);
    EXPECT_EQ(clicks.count(), 1) << "a change in code fires no OnClick";

    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->Checked());
    // Return goes on to the next edit and passes over the panel between them, though the panel is
    // enabled at this point.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->Checked()) << "Enter does not toggle";
    EXPECT_TRUE(after->hasFocus());

    // The box shows the member of its direction even when it is blank.
    box->set_Captions(QStringLiteral("نشط"), QString());
    w.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(box->text(), QStringLiteral("نشط"));
    w.setLayoutDirection(Qt::LeftToRight);
    EXPECT_TRUE(box->text().isEmpty());
}

TEST(Tx11RadioButton, OnlyTheCheckedButtonsControlIsEnabled)
{
    QWidget w;
    auto* l = new QVBoxLayout(&w);
    QList<Tx11RadioButton*> radios;
    QList<QWidget*> panels;
    for (int i = 0; i < 3; ++i) {
        radios << new Tx11RadioButton(QStringLiteral("خيار"), QStringLiteral("Option"), &w);
        panels << new QWidget(&w);
        l->addWidget(radios.last());
        l->addWidget(panels.last());
    }
    // The first button is checked before the controls are linked, so set_Control has to read the
    // present state; it cannot wait for the next change.
    radios[0]->set_Checked(true);
    for (int i = 0; i < 3; ++i)
        radios[i]->set_Control(panels[i]);
    EXPECT_TRUE(panels[0]->isEnabled());
    EXPECT_FALSE(panels[1]->isEnabled());
    EXPECT_FALSE(panels[2]->isEnabled());
    // The click also unchecks the first button, as radio buttons of one parent exclude each other.
    // That button gets no click of its own, yet its panel has to be disabled too.
    radios[2]->click();
    EXPECT_FALSE(panels[0]->isEnabled());
    EXPECT_TRUE(panels[2]->isEnabled());
}

TEST(Tx11Label, CreatedInCodeAndThePairRule)
{
    Tx11Label label;
    EXPECT_EQ(label.size(), QSize(101, 21));
    EXPECT_FALSE(label.Transparent());
    EXPECT_EQ(label.Color(), QColor(0xFA, 0xF0, 0xC8));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
    EXPECT_EQ(label.Layout(), tlCenter);

    QWidget w;
    auto* l = new Tx11Label(&w);
    l->set_Caption_a(QStringLiteral("العنوان"));
    QFont arabicFont = l->font();
    arabicFont.setBold(true);
    l->set_Font_a(arabicFont);
    w.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(l->text(), QStringLiteral("العنوان"));
    EXPECT_TRUE(l->font().bold());
    // The label differs from the check box here: a blank English caption falls back to the Arabic
    // one together with its font, where the check box shows the blank.
    w.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(l->text(), QStringLiteral("العنوان")) << "a blank English caption keeps the Arabic text and font";
    EXPECT_TRUE(l->font().bold());

    l->set_Rectangle(true);
    l->resize(101, 21);
    // The rectangle takes 2 pixels at the left and right and 1 at the top and bottom: 101 - 4 = 97
    // wide and 21 - 2 = 19 high.
    EXPECT_EQ(l->TextRect(), QRect(2, 1, 97, 19));
}

// The first column of the image (from the left) whose pixel on row y is close to c.
int findColumn(const QImage& img, int y, const QColor& c)
{
    for (int x = 0; x < img.width(); ++x) {
        const QColor p = img.pixelColor(x, y);
        // The channels are compared one by one with a tolerance under 40, which keeps white, black
        // and the middle grey apart: they lie at least 127 from each other.
        if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 && std::abs(p.blue() - c.blue()) < 40)
            return x;
    }
    return -1;
}

TEST(Tx11Label, RaisedTextHasAWhiteEdgeAboveLeftAndAShadeBelowRight)
{
    Tx11Label label;
    label.set_Captions(QStringLiteral("|"), QStringLiteral("|"));
    QFont f = label.font();
    f.setPixelSize(30);
    f.setBold(true);
    f.setStyleStrategy(QFont::NoAntialias);  // whole pixels: each copy keeps its own colour
    label.setFont(f);
    label.resize(40, 40);
    // A green background matches none of the three colours looked for, so any column found belongs
    // to the text.
    label.set_Color(QColor(0, 160, 0));
    label.set_FontColor(QColor(0, 0, 0));
    label.set_TextStyle(Tx3D);
    const QImage img = label.grab().toImage();
    const int y = 20;
    const int white = findColumn(img, y, QColor(255, 255, 255));
    const int black = findColumn(img, y, QColor(0, 0, 0));
    const int grey = findColumn(img, y, QColor(0x80, 0x80, 0x80));
    ASSERT_GE(white, 0);
    ASSERT_GE(black, 0);
    ASSERT_GE(grey, 0);
    EXPECT_LT(white, black) << "the white copy is one pixel to the left";
    EXPECT_GT(grey, black) << "the shade copy is one pixel to the right";
}

TEST(Gradient, StepsOfTheVerticalDirections)
{
    const QColor from(0, 0, 0), to(254, 254, 254);
    const auto down = GradientSteps(100, 256, from, to, TxTopToBottom);
    ASSERT_EQ(down.size(), 256u);
    // Step i is a band two pixels high that starts at row i - 1, so each band overlaps its
    // neighbour by one row and the first starts above the area. The colour reaches its end at step
    // 254, and the last step repeats it.
    for (int i : {0, 1, 100, 254}) {
        EXPECT_EQ(down[size_t(i)].rect, QRect(0, i - 1, 100, 2)) << i;
        EXPECT_EQ(down[size_t(i)].color, QColor(i, i, i)) << i;
    }
    EXPECT_EQ(down.back().rect, QRect(0, 254, 100, 2));
    EXPECT_EQ(down.back().color, to);

    const auto up = GradientSteps(100, 256, from, to, TxBottomToTop);
    EXPECT_EQ(up[0].rect, down[0].rect);
    EXPECT_EQ(up[0].color, to) << "the colours swap, ColorTo at the top";
    EXPECT_EQ(up.back().color, from);

    const auto ellipse = GradientSteps(100, 50, from, to, TxEllipticIn);
    // The first step of an ellipse is the full rectangle, which covers the corners the ellipses
    // leave open. A direction the function does not know, 16 below, gives no steps at all.
    EXPECT_EQ(ellipse[0].rect, QRect(0, 0, 100, 50));
    EXPECT_FALSE(ellipse[0].ellipse);
    EXPECT_TRUE(ellipse[1].ellipse);
    EXPECT_TRUE(GradientSteps(100, 50, from, to, 16).empty());
    // Colour steps round to the nearest.
    const auto half = GradientSteps(10, 256, QColor(0, 0, 0), QColor(1, 3, 255), TxTopToBottom);
    // Step 127 is half of the 254 that the colour takes to reach its end: 0.5, 1.5 and 127.5 round
    // up to 1, 2 and 128. Cutting the fractions off would give 0, 1 and 127.
    EXPECT_EQ(half[127].color, QColor(1, 2, 128));
}

TEST(Tx11Panel, DefaultCaptionsGradientAndParentBackground)
{
    Tx11Panel panel;
    EXPECT_EQ(panel.CaptionLabel()->text(), QStringLiteral("Type the caption"));
    EXPECT_EQ(panel.Caption_a(), QStringLiteral("أكتب العنوان"));
    EXPECT_EQ(panel.size(), QSize(185, 41));
    panel.set_ParentBackground(true);
    EXPECT_TRUE(panel.ParentBackground());
    // The two settings exclude each other and the gradient wins in either order: switching it on
    // clears the parent's background, and asking for that background afterwards has no effect.
    panel.set_GradFill(true);
    EXPECT_FALSE(panel.ParentBackground());
    panel.set_ParentBackground(true);
    EXPECT_FALSE(panel.ParentBackground()) << "a gradient panel refuses its parent's background";

    // Caption and bevel are switched off so that the pixels read below belong to the gradient
    // alone.
    panel.set_ShowCaption(false);
    panel.set_BevelOuter(bvNone);
    panel.set_ColorFrom(QColor(255, 0, 0));
    panel.set_ColorTo(QColor(0, 0, 255));
    panel.resize(50, 256);
    const QImage img = panel.grab().toImage();
    EXPECT_GT(img.pixelColor(25, 2).red(), 200);
    EXPECT_GT(img.pixelColor(25, 253).blue(), 200);
}

TEST(Tx11PageControl, ActivePageOfAnotherControlIsIgnored)
{
    Tx11PageControl pages, other;
    auto* a = new Tx11TabSheet(QStringLiteral("أ"), QStringLiteral("A"), &pages);
    auto* b = new Tx11TabSheet(QStringLiteral("ب"), QStringLiteral("B"), &pages);
    auto* foreign = new Tx11TabSheet(QStringLiteral("ج"), QStringLiteral("C"), &other);
    pages.set_ActivePage(b);
    EXPECT_EQ(pages.ActivePage(), b);
    // A page of another control and a null pointer are both ignored without an error, and the page
    // chosen before stays active.
    pages.set_ActivePage(foreign);
    pages.set_ActivePage(nullptr);
    EXPECT_EQ(pages.ActivePage(), b);
    EXPECT_EQ(a->PageIndex(), 0);
    EXPECT_EQ(b->PageControl(), &pages);
    b->set_Caption_e(QStringLiteral("Second"));
    EXPECT_EQ(pages.tabText(1), QStringLiteral("Second"));
}

TEST(PopupUnderControl, MenuOpensUnderTheButtonAndOnClickStaysSilent)
{
    // The menu starts on the button's last row, 50 + 30 - 1 = 79. Left-to-right it lines up with
    // the left edge at 100; right-to-left the right edges meet, so it starts at 100 + 80 - 120 =
    // 60.
    EXPECT_EQ(PopupUnderControlPos(QRect(100, 50, 80, 30), QSize(120, 60), false), QPoint(100, 79));
    EXPECT_EQ(PopupUnderControlPos(QRect(100, 50, 80, 30), QSize(120, 60), true), QPoint(60, 79));

    QWidget w;
    auto* l = new QVBoxLayout(&w);
    auto* button = new Tx11SpeedButton(QStringLiteral("قائمة"), QStringLiteral("Menu"), &w);
    l->addWidget(button);
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    button->set_PopupMenu(&menu);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    ASSERT_TRUE(showActive(&w));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(clicks.count(), 0);
    // The menu is hidden before the second opening, or the next check would pass on the first one.
    // That the test gets this far shows that opening the menu does not block.
    menu.hide();
    button->Click();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(clicks.count(), 0);
    menu.hide();
}

TEST(Tx11IconButton, GroupKeepsOneButtonDown)
{
    QWidget w;
    auto* a = new Tx11IconButton(&w);
    auto* b = new Tx11IconButton(&w);
    auto* other = new Tx11IconButton(&w);
    a->set_GroupIndex(1);
    b->set_GroupIndex(1);
    other->set_GroupIndex(2);
    // A button of another group is down from the start, to show that the clicks below release only
    // buttons with the same group index.
    other->set_Down(true);
    a->click();
    EXPECT_TRUE(a->Down());
    b->click();
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    EXPECT_TRUE(other->Down()) << "another group is not touched";
    b->click();
    EXPECT_TRUE(b->Down()) << "without AllowAllUp the down button stays down";
    b->set_AllowAllUp(true);
    b->click();
    EXPECT_FALSE(b->Down());

    // Without a disabled icon the disabled button shows an empty picture.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    a->set_IconEnabled(QIcon(red));
    // QIcon makes a greyed picture for the disabled state by itself when it is given none, so the
    // button has to supply an empty one; a fully transparent pixel shows that it did.
    const QImage disabled = a->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    EXPECT_EQ(disabled.pixelColor(8, 8).alpha(), 0);
}

TEST(Tx60ColorButton, HoverColourWhileTheMouseIsOverIt)
{
    QDialog d;
    auto* l = new QVBoxLayout(&d);
    auto* b = new Tx60ColorButton(QStringLiteral("موافق"), QStringLiteral("Ok"), &d);
    l->addWidget(b);
    b->resize(80, 30);
    const QColor back = FromTColor(0xE3D6C6), cream = FromTColor(TColors::clCream);
    b->set_BackColor(back);
    b->set_HoverColor(cream);
    // The point lies 4 pixels from the top, above the caption, so the background is read and not a
    // letter. It is computed after the resize, as it depends on the width.
    const QPoint centre(b->width() / 2, 4);
    EXPECT_EQ(b->grab().toImage().pixelColor(centre), back);
    // The enter and leave events are sent by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->grab().toImage().pixelColor(centre), cream);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->grab().toImage().pixelColor(centre), back);
    EXPECT_TRUE(b->font().bold()) << "the English font of the older controls starts bold";

    // With a modal result it closes its dialog once, with OnClick.
    int clicks = 0;
    QObject::connect(b, &QAbstractButton::clicked, [&] { ++clicks; });
    b->set_ModalResult(mrOk);
    // exec() does not return until the dialog closes, so the click has to be arranged beforehand;
    // the answerer makes it while the dialog is open.
    ModalAnswerer answer([b](QWidget*) { b->Click(); });
    EXPECT_EQ(d.exec(), mrOk);
    EXPECT_EQ(clicks, 1);
}

TEST(Tx60ColorButton, SwitchesOnlyWhenBothCaptionsAreGiven)
{
    QWidget w;
    auto* one = new Tx60ColorButton(&w);
    // With only one caption given the button is not bilingual, and a change of direction must
    // leave the text set in code alone. Below, both captions are given and the text follows the
    // direction.
    one->set_Caption_a(QStringLiteral("موافق"));
    one->setText(QStringLiteral("Keep"));
    w.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(one->text(), QStringLiteral("Keep"));
    auto* both = new Tx60ColorButton(QStringLiteral("إلغاء"), QStringLiteral("Cancel"), &w);
    w.setLayoutDirection(Qt::LeftToRight);
    w.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(both->text(), QStringLiteral("إلغاء"));
}

}  // namespace Controls_test

// A Latin name in an Arabic title, label or message keeps its own order on the screen ("Fresh Dairy Co.",
// not ".Fresh Dairy Co"): what is drawn isolates it, what the program holds stays as it was; English is
// drawn as it is.
TEST(RightToLeftTexts, LatinNamesKeepTheirOrderInArabicTitlesLabelsAndMessages)
{
    const QString arabic = QStringLiteral("العميل : Fresh Dairy Co.");
    // The two characters are Unicode's left-to-right isolate and its end mark, both invisible. The
    // pair encloses the final dot as well: a dot has no direction of its own and would otherwise
    // follow the Arabic line and move to the other side of the name.
    const QString isolated = QStringLiteral("العميل : ") + QChar(0x2066) + QStringLiteral("Fresh Dairy Co.") + QChar(0x2069);
    const QString english = QStringLiteral("Customer : Fresh Dairy Co.");

    QWidget window;
    auto* Fx = new Tx11Form(&window, QStringLiteral("Fx"), Tx11Form::Normal);
    auto* label = new Tx11Label(&window);
    Fx->set_Captions(arabic, english);
    label->set_Captions(arabic, english);
    Fx->Loaded();
    Fx->set_Language(bdRightToLeft);
    EXPECT_EQ(window.windowTitle(), isolated);
    // text() must stay without the marks, so that code comparing or storing the caption gets what
    // was set; only ShownText() carries them.
    EXPECT_EQ(label->text(), arabic);
    EXPECT_EQ(label->ShownText(), isolated);
    Fx->set_Language(bdLeftToRight);
    EXPECT_EQ(window.windowTitle(), english);
    EXPECT_EQ(label->ShownText(), english);

    // In the message form the marks are in the text of Info itself, unlike the label above, which
    // keeps them apart from its text().
    EXPECT_EQ(TT11FormMsg(nullptr, TT11FormMsg::IconError, arabic, true).Info->text(), isolated);
    EXPECT_EQ(TT11FormMsg(nullptr, TT11FormMsg::IconError, english, false).Info->text(), english);
}
