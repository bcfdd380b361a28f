#pragma once
// Work that a box leaves for later when the focus leaves it (a refusal to say, the focus to take back)
// must not come between the press and the release of a click. A button that takes no focus (the
// toolbars' speed buttons) acts on the release, but the press already moves the focus to a parent that
// takes it (an MDI child window): a message box opened between the two swallows the release, and the
// button does not act (Cancel does not cancel), or acts after the message and says its own (Save says
// the refusal a second time).
//
//     RunAfterClick(this, [self] { ... self->setFocus(); ShowError(...); });
//
// The work then runs after the click's release has been handled, so it sees what the button did (the
// record cancelled or saved, the save's refusal shown); without a mouse button down, at the next turn
// of the event loop. Nothing runs once Context is gone.

#include <QObject>

#include <functional>

void RunAfterClick(QObject* Context, std::function<void()> Work);
