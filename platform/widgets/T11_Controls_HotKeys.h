#pragma once
// Window-wide hot keys.
//
// A button with a hot key answers its key anywhere in its window, before the focused control sees it,
// in a chain with the other hot-key controls of the window and the window's own key handler:
//   - among enabled controls with the same key, the one created last takes the key;
//   - a control that is hidden but enabled still answers (a "Find on F3" whose button is not shown);
//   - a key no control takes goes to the window's own handler, and when that leaves it, to the focused
//     control as usual.
// QShortcut cannot express these rules (ambiguous duplicates fire nothing, hidden widgets never fire),
// so one application-wide event filter routes key presses to the chain of the window they arrive in.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;
class QKeyEvent;

// A hot key as the system stores it: the virtual key code plus 0x2000 for Shift, 0x4000 for Ctrl and
// 0x8000 for Alt (16452 is Ctrl+D, 113 is F2, 27 is Esc); 0 means none.
using TShortCut = int;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;

// Virtual key codes of the keys the windows use as hot keys.
namespace VK {
constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Escape = 0x1B, Space = 0x20, Prior = 0x21,
              Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
              Insert = 0x2D, Delete = 0x2E, F1 = 0x70;
}

// The virtual key of a Qt key (0 when the key has none); keypad digits and operators have their own codes.
int VirtualKeyFromQtKey(int qtKey, bool keypad);
// The shortcut value of a key press (0 when the key has no virtual key).
TShortCut ShortCutFromKeyEvent(const QKeyEvent* event);
// The text of a shortcut as hints show it: "F2", "Esc", "Enter", "Ctrl+Del", "Shift+Ctrl+A".
QString ShortCutToText(TShortCut shortCut);

// A control that takes part in its window's hot-key chain (the buttons with `_HotKey`, the button of an
// edit with a "..." button). Controls are ordered by creation: the one created last is asked first.
class TxHotKeyControl {
public:
    TxHotKeyControl();
    virtual ~TxHotKeyControl() = default;
    TxHotKeyControl(const TxHotKeyControl&) = delete;
    TxHotKeyControl& operator=(const TxHotKeyControl&) = delete;

    TShortCut HotKey() const { return m_hotKey; }
    quint64 HotKeyOrder() const { return m_order; }

    // The widget whose own enabled state decides whether the key is answered (its parents' state does not
    // count, as a button's own Enabled property did not look at its panel).
    virtual QWidget* HotKeyWidget() = 0;
    // The key matched and the control is enabled: act (click, close the dialog with a result, ...).
    virtual void HotKeyDown() = 0;

protected:
    void StoreHotKey(TShortCut key) { m_hotKey = key; }

private:
    TShortCut m_hotKey = 0;
    quint64 m_order;
};

// The chain of one window. Created on demand for a window (top-level widget, or the content widget of an
// MDI child); the window's `Tx11Form` creates it. Hot-key controls are found in the window's widget tree
// when a key arrives, so a destroyed button simply drops out.
class TxHotKeyChain : public QObject {
    Q_OBJECT
public:
    // The window's own key handler; it returns true when it consumed the key.
    using KeyHandler = std::function<bool(QKeyEvent*)>;

    static TxHotKeyChain* Of(QWidget* window);   // the chain of window, created when missing
    static TxHotKeyChain* Find(const QWidget* window);
    // The chain a key press aimed at widget belongs to: the nearest enclosing window that has one.
    static TxHotKeyChain* ForWidget(QWidget* widget);

    QWidget* Window() const;
    void SetFormKeyHandler(KeyHandler handler) { m_formHandler = std::move(handler); }

    // The control that takes shortCut now (enabled, created last among the matches), or none.
    TxHotKeyControl* Match(TShortCut shortCut) const;
    // Runs the chain for a key press; true when the key was consumed. Exceptions of the handlers are
    // shown (or swallowed for the silent abort) and never leave this function.
    bool Dispatch(QKeyEvent* event);

    // Installs the application-wide filter once (Tx11Form does this; tests and programs may call it).
    static void InstallApplicationFilter();

private:
    explicit TxHotKeyChain(QWidget* window);
    KeyHandler m_formHandler;
};
