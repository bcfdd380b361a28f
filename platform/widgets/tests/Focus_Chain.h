#pragma once
// The widgets Tab reaches in a window, in the order it reaches them, each by
// its object name (a button without one by its text, anything else by its
// class). Shown or not: a widget hidden for now keeps its place. A window
// laid out anew must keep the chain: it is the order the widgets were made
// in, whatever the layout.
#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

namespace Focus_Chain {

inline QStringList Of(QWidget* Window)
{
    QStringList names;
    int left = 500;  // a chain that does not come back is cut, not followed forever
    for (QWidget* w = Window->nextInFocusChain(); w && w != Window && left > 0; w = w->nextInFocusChain(), --left) {
        if (!Window->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!w->objectName().isEmpty())
            names << w->objectName();
        else if (button)
            names << button->text();
        else
            names << QString::fromLatin1(w->metaObject()->className());
    }
    return names;
}

} // namespace Focus_Chain
