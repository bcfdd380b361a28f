#pragma once
// Typing as a keyboard of either script does: each character a key press carrying its text (the test
// library's own typing knows only Latin keys).
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace TypingTestSupport {

inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const int key = c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace TypingTestSupport

#include "T11_Controls_Edits.h"

#include <QClipboard>
#include <QLineEdit>
#include <functional>
#include <gtest/gtest.h>

namespace TypingTestSupport {

// An amount box given what a clerk types or pastes: it ends in the amount meant or a visible refusal,
// never in another amount. `write` writes the box into its field (leaving it), `stored` reads the field.
inline void CheckAmountBox(QLineEdit* box, const std::function<void()>& write, const std::function<QString()>& stored)
{
    const struct {
        const char16_t* typed;
        bool paste;
        const char* meant;  // what the field holds afterwards
        bool refused;       // a refusal was shown on the way
    } cases[] = {
        {u"1000.50", false, "1000.5", false},
        {u"1,000", false, "1000", false},
        {u"١٠٠٠٫٥", false, "1000.5", false},
        {u"١٬٢٥٠", false, "1250", false},
        {u"12..5", false, "12.5", true},
        {u"abc", true, "12.5", true},  // pasted over the last amount: it stays
        {u"99999999999999999", false, "999999999999", true},  // the largest amount the server takes
    };
    auto* guard = box->findChild<TxNumberGuard*>();
    ASSERT_NE(guard, nullptr) << "the box has no number check";
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        SCOPED_TRACE(typed.toStdString() + (c.paste ? " (pasted)" : ""));
        box->setFocus();
        const int refusals = guard->refusals();
        if (c.paste) {
            QApplication::clipboard()->setText(typed);
            box->selectAll();
            box->paste();
        } else {
            box->selectAll();
            TypeText(box, typed);
        }
        EXPECT_EQ(guard->refusals() > refusals, c.refused) << guard->refusal().toStdString();
        write();
        EXPECT_EQ(stored(), QString::fromLatin1(c.meant));
    }
}

} // namespace TypingTestSupport
