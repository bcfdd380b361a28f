/*
 * Gives hot keys to controls: a matching key runs the control instead of reaching the focus
 * widget. One event filter on the application picks a single receiver for a key event, and
 * ForWidget walks up from there to the chain of the surrounding window. The chain is asked twice
 * for a key: Match claims it at ShortcutOverride, then Dispatch acts on it at KeyPress. Both
 * compare shortcut values made by ShortCutFromKeyEvent, a virtual key in the low byte plus
 * modifier flags. A chain is a child object of its window, and creating one through Of also
 * installs the filter.
 */
#include "T11_Controls_HotKeys.h"

#include "T11_Guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <atomic>

namespace T11_Controls_HotKeys_detail {

// Each control takes the next number when it is constructed, so a control built later has a higher
// one.
std::atomic<quint64> nextOrder{1};

// Shifted digits on a US keyboard arrive as their symbols; the virtual key is the digit's.
int shiftedDigitKey(int key)
{
    // Shift+1 arrives as Key_Exclam and gives '1'; the Shift flag is added by
    // ShortCutFromKeyEvent. 0 means the key has no virtual key.
    switch (key) {
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
    }
}

// Depth first through the widgets below w. Containers that are no hot-key controls are still
// searched, while separate windows such as dialogs are left out with everything in them.
void collect(QWidget* root, QWidget* w, QList<TxHotKeyControl*>& out)
{
    for (QObject* child : w->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        if (!cw || cw->isWindow())
            continue;
        // A window nested in this one (an MDI child's content) keeps its own chain.
        if (cw != root && TxHotKeyChain::Find(cw))
            continue;
        if (auto* hk = dynamic_cast<TxHotKeyControl*>(cw))
            out.append(hk);
        collect(root, cw, out);
    }
}

class ApplicationFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return false;
        auto* w = qobject_cast<QWidget*>(receiver);
        if (!w)
            return false;
        // A key press travels up the parents when a widget ignores it; the chain runs once, at the
        // first receiver: the focus widget, or (nothing focused, the window inactive) the widget the
        // event was sent to, recognised by not being a parent of the previous receiver of this event.
        QWidget* focus = QApplication::focusWidget();
        if (focus) {
            if (w != focus)
                return false;
        } else {
            // When a child ignores the key, Qt hands the same event object to its parent, which is
            // then an ancestor of the last receiver. The receiver is stored before returning, so
            // the grandparent is compared with the parent in turn.
            const bool propagated = event == m_lastEvent && m_lastReceiver && w->isAncestorOf(m_lastReceiver);
            m_lastEvent = event;
            m_lastReceiver = w;
            if (propagated)
                return false;
        }
        TxHotKeyChain* chain = TxHotKeyChain::ForWidget(w);
        if (!chain)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Nothing runs at this stage. Accepting makes Qt deliver the key as an ordinary KeyPress,
        // which comes back through this filter to Dispatch. Match knows only the controls, so a
        // key that just the window's own handler wants is not claimed here.
        if (type == QEvent::ShortcutOverride) {
            // Claim chained keys so that menu shortcuts and line edits do not take them first.
            if (chain->Match(ShortCutFromKeyEvent(key))) {
                event->accept();
                return true;
            }
            return false;
        }
        return chain->Dispatch(key);
    }

private:
    // Kept for comparing addresses only; the event may be gone by the next call, so it must not be
    // dereferenced.
    const QEvent* m_lastEvent = nullptr;
    QPointer<QWidget> m_lastReceiver;
};

}  // namespace T11_Controls_HotKeys_detail

// The order of the tests matters: keypad operators come before the general switch, so keypad minus
// gives 0x6D and the main one 0xBD. Keypad keys without a case of their own, such as Enter, fall
// through to the general switch.
int VirtualKeyFromQtKey(int key, bool keypad)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    // Keypad 7 gives 0x67, the 7 of the main row gives '7' (0x37).
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? 0x60 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK::F1 + (key - Qt::Key_F1);
    if (keypad) {
        switch (key) {
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Period: return 0x6E;
        case Qt::Key_Slash: return 0x6F;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Backspace: return VK::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK::Return;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Escape: return VK::Escape;
    case Qt::Key_Space: return VK::Space;
    case Qt::Key_PageUp: return VK::Prior;
    case Qt::Key_PageDown: return VK::Next;
    case Qt::Key_End: return VK::End;
    case Qt::Key_Home: return VK::Home;
    case Qt::Key_Left: return VK::Left;
    case Qt::Key_Up: return VK::Up;
    case Qt::Key_Right: return VK::Right;
    case Qt::Key_Down: return VK::Down;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return VK::Insert;
    case Qt::Key_Delete: return VK::Delete;
    // From here both symbols of a US key share one code, so a semicolon and a colon differ only in
    // the Shift flag.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    default: break;
    }
    // Must stay last: a keypad asterisk has already returned 0x6A, so one that gets here is
    // Shift+8.
    return T11_Controls_HotKeys_detail::shiftedDigitKey(key);
}

TShortCut ShortCutFromKeyEvent(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int vk = VirtualKeyFromQtKey(event->key(), mods.testFlag(Qt::KeypadModifier));
    if (vk == 0)
        return 0;
    TShortCut sc = vk;
    // Qt reports Shift+Tab as Key_Backtab, which maps to plain Tab; the flag is set here even if
    // the event lacks the modifier.
    if (mods.testFlag(Qt::ShiftModifier) || event->key() == Qt::Key_Backtab)
        sc |= scShift;
    if (mods.testFlag(Qt::ControlModifier))
        sc |= scCtrl;
    if (mods.testFlag(Qt::AltModifier))
        sc |= scAlt;
    return sc;
}

// Ctrl with VK::F1 + 4 becomes "Ctrl+F5". A key without a name here, such as 0xBA, gives an empty
// string, without its modifiers.
QString ShortCutToText(TShortCut shortCut)
{
    const int vk = shortCut & 0xFF;
    QString name;
    switch (vk) {
    case VK::Back: name = QStringLiteral("BkSp"); break;
    case VK::Tab: name = QStringLiteral("Tab"); break;
    case VK::Escape: name = QStringLiteral("Esc"); break;
    case VK::Return: name = QStringLiteral("Enter"); break;
    case VK::Space: name = QStringLiteral("Space"); break;
    case VK::Prior: name = QStringLiteral("PgUp"); break;
    case VK::Next: name = QStringLiteral("PgDn"); break;
    case VK::End: name = QStringLiteral("End"); break;
    case VK::Home: name = QStringLiteral("Home"); break;
    case VK::Left: name = QStringLiteral("Left"); break;
    case VK::Up: name = QStringLiteral("Up"); break;
    case VK::Right: name = QStringLiteral("Right"); break;
    case VK::Down: name = QStringLiteral("Down"); break;
    case VK::Insert: name = QStringLiteral("Ins"); break;
    case VK::Delete: name = QStringLiteral("Del"); break;
    case 0x6A: name = QStringLiteral("Num *"); break;
    case 0x6B: name = QStringLiteral("Num +"); break;
    case 0x6D: name = QStringLiteral("Num -"); break;
    case 0x6E: name = QStringLiteral("Num Del"); break;
    case 0x6F: name = QStringLiteral("Num /"); break;
    default:
        if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
            name = QChar(vk);
        else if (vk >= 0x60 && vk <= 0x69)
            name = QStringLiteral("Num %1").arg(vk - 0x60);
        else if (vk >= VK::F1 && vk <= VK::F1 + 23)
            name = QStringLiteral("F%1").arg(vk - VK::F1 + 1);
        break;
    }
    if (name.isEmpty())
        return QString();
    QString text;
    if (shortCut & scShift)
        text += QStringLiteral("Shift+");
    if (shortCut & scCtrl)
        text += QStringLiteral("Ctrl+");
    if (shortCut & scAlt)
        text += QStringLiteral("Alt+");
    return text + name;
}

TxHotKeyControl::TxHotKeyControl()
    : m_order(T11_Controls_HotKeys_detail::nextOrder++)
{
}

TxHotKeyChain::TxHotKeyChain(QWidget* window)
    : QObject(window)
{
    setObjectName(QStringLiteral("TxHotKeyChain"));
}

// Direct children only, so the chain of a window nested deeper is not taken for this window's.
TxHotKeyChain* TxHotKeyChain::Find(const QWidget* window)
{
    if (!window)
        return nullptr;
    return window->findChild<TxHotKeyChain*>(QString(), Qt::FindDirectChildrenOnly);
}

// The window must not be null: it becomes the chain's parent and owner, and Match searches its
// children.
TxHotKeyChain* TxHotKeyChain::Of(QWidget* window)
{
    if (TxHotKeyChain* chain = Find(window))
        return chain;
    InstallApplicationFilter();
    return new TxHotKeyChain(window);
}

TxHotKeyChain* TxHotKeyChain::ForWidget(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (TxHotKeyChain* chain = Find(w))
            return chain;
        // The frame of an MDI child with nothing focused inside: the child's own window answers.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return Find(sub->widget());
        // A key pressed in a dialog must not reach the chain of the window that owns the dialog.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

QWidget* TxHotKeyChain::Window() const
{
    return static_cast<QWidget*>(parent());
}

TxHotKeyControl* TxHotKeyChain::Match(TShortCut shortCut) const
{
    // 0 stands for a key without a virtual key; it must not match a control whose HotKey() is 0.
    if (shortCut == 0)
        return nullptr;
    QList<TxHotKeyControl*> controls;
    // Collected afresh on each call, so controls may be added, moved or deleted without telling
    // the chain.
    T11_Controls_HotKeys_detail::collect(Window(), Window(), controls);
    TxHotKeyControl* best = nullptr;
    for (TxHotKeyControl* c : controls) {
        if (c->HotKey() != shortCut)
            continue;
        QWidget* w = c->HotKeyWidget();
        // WA_ForceDisabled marks a widget disabled by itself; one that is disabled only through
        // its parent still passes this test.
        if (!w || w->testAttribute(Qt::WA_ForceDisabled))
            continue;
        // Of two controls with the same key, the higher order wins wherever they sit: 7 beats 3.
        if (!best || c->HotKeyOrder() > best->HotKeyOrder())
            best = c;
    }
    return best;
}

bool TxHotKeyChain::Dispatch(QKeyEvent* event)
{
    bool consumed = false;
    const bool completed = guarded([&] {
        if (TxHotKeyControl* c = Match(ShortCutFromKeyEvent(event))) {
            // A matched key counts as consumed whatever the control does with it, and the window's
            // own handler is asked only when no control matched.
            consumed = true;
            c->HotKeyDown();
            return;
        }
        if (m_formHandler)
            consumed = m_formHandler(event);
    });
    // A handler that failed has dealt with the key (its message was shown); nothing else gets it.
    return consumed || !completed;
}

void TxHotKeyChain::InstallApplicationFilter()
{
    // The application owns the filter and deletes it; the QPointer then becomes null, so a later
    // application object gets a new one. Without an application nothing is installed, and the next
    // chain created tries again.
    static QPointer<QObject> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new T11_Controls_HotKeys_detail::ApplicationFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
