#pragma once
// Bilingual buttons with bilingual hints and a window-wide hot key (`_HotKey`, see T11_Controls_HotKeys.h):
// Tx11SpeedButton (tool-bar button), Tx11BitBtn (push button with a modal result), Tx11IconButton (a tool
// button showing an enabled and a disabled icon, optionally in an exclusive group).
// A button with a popup menu shows the menu under itself instead of acting (clicked() does not fire).

#include "T11_Controls_HotKeys.h"
#include "T11_Controls_Pair.h"

#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

// Modal results as the windows use them (QDialog::exec returns them as they stand).
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Where PopupUnderControl opens a menu: under the control, one pixel above its bottom, its left edge at
// the control's left edge (right-to-left: its right edge at the control's right edge).
QPoint PopupUnderControlPos(const QRect& controlOnScreen, const QSize& menuSize, bool rightToLeft);
void PopupUnderControl(QWidget* Control, QMenu* Menu);

// Takes the focus off the focused control of w's window, so that its focus-out handling (posting a
// pending edit) runs before a button acts.
void MoveFocusOff(QWidget* w);

// The pair, the hint pair and the hot key of a bilingual button.
template <class Button>
class TxBiButton : public Button, public TxHotKeyControl {
public:
    using Button::Button;

    void set_Caption_a(const QString& s)
    {
        m_pair.captionA = s;
        if (this->isRightToLeft())
            this->setText(s);
    }
    void set_Caption_e(const QString& s)
    {
        m_pair.captionE = s;
        if (!this->isRightToLeft())
            this->setText(s);
    }
    void set_Captions(const QString& captionA, const QString& captionE)
    {
        m_pair.captionA = captionA;
        m_pair.captionE = captionE;
        this->setText(this->isRightToLeft() ? captionA : captionE);
    }
    QString Caption_a() const { return m_pair.captionA; }
    QString Caption_e() const { return m_pair.captionE; }
    void set_Font_a(const QFont& f)
    {
        m_pair.fontA = f;
        if (this->isRightToLeft())
            this->setFont(f);
    }
    void set_Font_e(const QFont& f)
    {
        m_pair.fontE = f;
        if (!this->isRightToLeft())
            this->setFont(f);
    }
    void set_Hint_a(const QString& s)
    {
        m_hintA = s;
        if (this->isRightToLeft())
            this->setToolTip(s);
    }
    void set_Hint_e(const QString& s)
    {
        m_hintE = s;
        if (!this->isRightToLeft())
            this->setToolTip(s);
    }
    void set_Hints(const QString& hintA, const QString& hintE)
    {
        m_hintA = hintA;
        m_hintE = hintE;
        this->setToolTip(this->isRightToLeft() ? hintA : hintE);
    }
    QString Hint_a() const { return m_hintA; }
    QString Hint_e() const { return m_hintE; }

    // The hot key; a button without a hint shows the key's text ("F2", "Ctrl+Del") as its hint.
    void set_HotKey(TShortCut key)
    {
        StoreHotKey(key);
        if (this->toolTip().trimmed().isEmpty())
            this->setToolTip(ShortCutToText(key));
    }

    // A popup menu shown under the button in place of its click.
    void set_PopupMenu(QMenu* menu) { m_popup = menu; }
    QMenu* PopupMenu() const { return m_popup; }

    QWidget* HotKeyWidget() override { return this; }

protected:
    void changeEvent(QEvent* event) override
    {
        Button::changeEvent(event);
        if (event->type() != QEvent::LayoutDirectionChange)
            return;
        const bool rtl = this->isRightToLeft();
        if (auto caption = m_pair.captionFor(rtl, TxPairPolicy::KeepOnBlank)) {
            this->setText(*caption);
            if (const auto& f = m_pair.fontFor(rtl))
                this->setFont(*f);
        }
        // The hint follows the language even when the caption of the language is blank.
        this->setToolTip(rtl ? m_hintA : m_hintE);
    }

    bool TryPopup()
    {
        if (!m_popup)
            return false;
        PopupUnderControl(this, m_popup);
        return true;
    }

    TxBiPair m_pair;
    QString m_hintA;
    QString m_hintE;
    QPointer<QMenu> m_popup;
};

class Tx11SpeedButton : public TxBiButton<QToolButton> {
    Q_OBJECT
public:
    explicit Tx11SpeedButton(QWidget* parent = nullptr);
    Tx11SpeedButton(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    void set_Flat(bool on) { setAutoRaise(on); }
    // The button's click: takes the focus off the focused control, then opens the popup menu or fires
    // clicked(). The hot key and the mouse come here.
    void Click();
    void HotKeyDown() override { Click(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class Tx11BitBtn : public TxBiButton<QPushButton> {
    Q_OBJECT
public:
    explicit Tx11BitBtn(QWidget* parent = nullptr);
    Tx11BitBtn(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    // A button with a modal result closes its dialog with it when clicked.
    void set_ModalResult(int result) { m_modalResult = result; }
    int ModalResult() const { return m_modalResult; }
    void Click();
    // The hot key of a button with a modal result closes the dialog without clicked(); else it clicks.
    void HotKeyDown() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void closeWithResult();
    int m_modalResult = mrNone;
};

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class Tx11IconButton : public TxBiButton<QToolButton> {
    Q_OBJECT
public:
    explicit Tx11IconButton(QWidget* parent = nullptr);

    void set_IconEnabled(const QIcon& icon);
    void set_IconDisabled(const QIcon& icon);
    // Buttons of one parent with the same group index > 0 are exclusive: one down at a time.
    void set_GroupIndex(int index);
    int GroupIndex() const { return m_groupIndex; }
    void set_AllowAllUp(bool on) { m_allowAllUp = on; }
    bool AllowAllUp() const { return m_allowAllUp; }
    void set_Down(bool on);
    bool Down() const { return isChecked(); }
    void set_Flat(bool on) { setAutoRaise(on); }
    void set_Layout(TButtonLayout layout);
    void set_Margin(int margin) { if (margin >= -1) m_margin = margin; }
    void set_Spacing(int spacing) { m_spacing = spacing; }
    void set_Transparent(bool on) { m_transparent = on; }

    void Click();
    void HotKeyDown() override { Click(); }

protected:
    void nextCheckState() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuildIcon();
    void releaseOthers();

    QPixmap m_iconEnabled;
    QPixmap m_iconDisabled;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    int m_margin = -1;
    int m_spacing = 4;
    bool m_transparent = true;
};
