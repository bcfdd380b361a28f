#pragma once
// Typing as a keyboard of either script does: each character a key press carrying its text (the test
// library's own typing knows only Latin keys).
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace TypingTestSupport {

// The key a US keyboard types a character with, and whether it needs Shift; other scripts' characters
// come as their own key code without Shift (an Arabic layout's digits and letters).
struct TKeyStroke {
    int key;
    bool shift;
};

inline TKeyStroke KeyOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z')
        return {Qt::Key_A + (u - u'a'), false};
    if (u >= u'A' && u <= u'Z')
        return {Qt::Key_A + (u - u'A'), true};
    if (u >= u'0' && u <= u'9')
        return {Qt::Key_0 + (u - u'0'), false};
    static const struct {
        char16_t c;
        int key;
        bool shift;
    } punctuation[] = {
        {u':', Qt::Key_Colon, true},    {u';', Qt::Key_Semicolon, false}, {u' ', Qt::Key_Space, false},
        {u'.', Qt::Key_Period, false},  {u',', Qt::Key_Comma, false},     {u'-', Qt::Key_Minus, false},
        {u'/', Qt::Key_Slash, false},   {u'\\', Qt::Key_Backslash, false}, {u'+', Qt::Key_Plus, true},
    };
    for (const auto& p : punctuation)
        if (p.c == u)
            return {p.key, p.shift};
    return {int(u), false};
}

inline void SendKey(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent event(type, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

// Typing as a keyboard of either script does: each character a key press and release carrying its text,
// a character that needs Shift between a press and a release of Shift itself (the Shift press arrives as
// a key of its own, as on a real keyboard).
inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const TKeyStroke k = KeyOf(c);
        const Qt::KeyboardModifiers mods = k.shift ? Qt::ShiftModifier : Qt::NoModifier;
        if (k.shift)
            SendKey(widget, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString());
        SendKey(widget, QEvent::KeyPress, k.key, mods, QString(c));
        SendKey(widget, QEvent::KeyRelease, k.key, mods, QString(c));
        if (k.shift)
            SendKey(widget, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, QString());
    }
}

} // namespace TypingTestSupport

#include "T11_Controls_Edits.h"

#include <QClipboard>
#include <QLineEdit>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

namespace TypingTestSupport {

// What a clerk types (or pastes) into a number box, and what its field holds afterwards: `meant`, or null
// for a value the box refuses, after which the value stored before stays.
struct TTypedNumber {
    const char16_t* typed;
    bool paste;
    const char* meant;
};

// Each case typed over what the box holds (Ctrl+A as a clerk selects it), then the box written (`write`:
// what leaving it and a save do; a refusal throws) and the field read (`stored`): the number meant, or a
// visible refusal that leaves the value stored before in the box and refuses the write while it shows;
// never a prefix or a piece of what was typed.
template <size_t N>
void CheckTypedNumbers(QLineEdit* box, const std::function<void()>& write, const std::function<QString()>& stored,
                       const TTypedNumber (&cases)[N])
{
    auto* guard = box->findChild<TxNumberGuard*>();
    ASSERT_NE(guard, nullptr) << "the box has no number check";
    box->setFocus();
    for (const TTypedNumber& c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        SCOPED_TRACE(typed.toStdString() + (c.paste ? " (pasted)" : ""));
        const QString before = stored();
        const QString shownBefore = box->text();
        const int refusals = guard->refusals();
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        QApplication::sendEvent(box, &selectAll);
        if (c.paste) {
            QApplication::clipboard()->setText(typed);
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
            QApplication::sendEvent(box, &paste);
        } else {
            TypeText(box, typed);
        }
        QString refusedWith;
        try {
            write();
        } catch (const std::exception& e) {
            refusedWith = QString::fromUtf8(e.what());
        }
        if (c.meant) {
            EXPECT_EQ(guard->refusals(), refusals) << guard->refusal().toStdString();
            EXPECT_TRUE(refusedWith.isEmpty()) << refusedWith.toStdString();
            EXPECT_EQ(stored(), QString::fromLatin1(c.meant));
        } else {
            EXPECT_GT(guard->refusals(), refusals);
            EXPECT_FALSE(guard->refusal().isEmpty());
            EXPECT_FALSE(refusedWith.isEmpty()) << "the box's write went through while it showed a refusal";
            EXPECT_EQ(stored(), before);
            // The box may show its value grouped while it is left and plain while it is edited.
            const auto ungrouped = [](QString t) { return t.remove(QLatin1Char(',')).remove(QChar(0x066C)); };
            EXPECT_EQ(ungrouped(box->text()), ungrouped(shownBefore)) << "the box keeps the value it held";
        }
    }
}

// An amount box: decimals, thousands, either keyboard; a doubled point, too many decimals, an over-long
// amount typed or pasted and a pasted text are refused.
inline void CheckAmountBox(QLineEdit* box, const std::function<void()>& write, const std::function<QString()>& stored)
{
    const TTypedNumber cases[] = {
        {u"1000.50", false, "1000.5"},
        {u"1,000", false, "1000"},
        {u"١٠٠٠٫٥", false, "1000.5"},
        {u"١٬٢٥٠", false, "1250"},
        {u"12..5", false, nullptr},
        {u"1.23456", false, nullptr},
        {u"123456789012345", false, nullptr},  // over-long: not cut to what fits
        {u"abc", true, nullptr},
        {u"99999999999999999", true, nullptr},
        {u"999999999999", false, "999999999999"},  // the largest amount the server takes
        {u"12.5", false, "12.5"},
    };
    CheckTypedNumbers(box, write, stored, cases);
}

// A whole-number box (a count, kilometres, a fuel counter): a point is refused, never dropped ("1.5" is not
// 15, nor 1).
inline void CheckWholeNumberBox(QLineEdit* box, const std::function<void()>& write, const std::function<QString()>& stored)
{
    const TTypedNumber cases[] = {
        {u"15", false, "15"},     {u"1.5", false, nullptr}, {u"١٢", false, "12"},    {u"3.0", true, nullptr},
        {u"12a", false, nullptr}, {u"1,000", false, "1000"}, {u"99999999999", false, nullptr},
    };
    CheckTypedNumbers(box, write, stored, cases);
}

// Every number box a window lets the clerk type into, checked as above. The sums a window makes of the
// largest amount may not fit ("The amount is too large": the box took it, the sums refuse it and so does
// the save, so nothing wraps). Returns how many amount and whole-number boxes were checked.
template <class DbEdit>
std::pair<int, int> CheckEveryNumberBox(QWidget* window)
{
    int amounts = 0, wholes = 0;
    for (DbEdit* box : window->template findChildren<DbEdit*>()) {
        if (!box->field() || box->isReadOnly() || !box->isEnabled() || !box->isVisible())
            continue;
        const TxNumberRule rule = box->NumberRule();
        if (rule.kind == TxNumberRule::None)
            continue;
        SCOPED_TRACE(box->objectName().toStdString());
        const auto write = [box] {
            try {
                box->UpdateRecord();
            } catch (const std::exception& e) {
                if (QString::fromUtf8(e.what()) != QLatin1String("The amount is too large"))
                    throw;
            }
        };
        const auto stored = [box] { return box->field()->asString(); };
        if (rule.kind == TxNumberRule::Whole) {
            ++wholes;
            CheckWholeNumberBox(box, write, stored);
        } else {
            ++amounts;
            CheckAmountBox(box, write, stored);
        }
    }
    return {amounts, wholes};
}

// A date box given what a clerk types: the date meant, with or without separators, in either keyboard's
// digits, Gregorian or Hijri; an impossible date is refused when the box is written (leaving it, a save)
// and the date stored before stays. `write` writes the box, `stored` reads the integer date.
inline void CheckDateBox(QLineEdit* box, const std::function<void()>& write, const std::function<int()>& stored)
{
    const struct {
        const char16_t* typed;
        int meant;  // 0: refused, the date before stays
    } cases[] = {
        {u"05-03-2024", 20240305}, {u"06032024", 20240306}, {u"7/3/2024", 20240307}, {u"٠٤-٠٣-٢٠٢٤", 20240304},
        {u"٠٣٠٣٢٠٢٤", 20240303},  {u"23-08-1445", 14450823}, {u"31-02-2024", 0},     {u"1-1-1500", 0},
        {u"1512024", 0},
    };
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        SCOPED_TRACE(typed.toStdString());
        const int before = stored();
        box->setFocus();
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        QApplication::sendEvent(box, &selectAll);
        TypeText(box, typed);
        QString refusedWith;
        try {
            write();
        } catch (const std::exception& e) {
            refusedWith = QString::fromUtf8(e.what());
        }
        if (c.meant) {
            EXPECT_TRUE(refusedWith.isEmpty()) << refusedWith.toStdString();
            EXPECT_EQ(stored(), c.meant);
        } else {
            EXPECT_FALSE(refusedWith.isEmpty()) << "an impossible date was taken";
            EXPECT_EQ(stored(), before);
        }
    }
}

} // namespace TypingTestSupport
