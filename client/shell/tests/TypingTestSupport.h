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
