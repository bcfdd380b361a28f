#pragma once
// Data-entry controls: Tx11Edit (input filters, fixed widths, Enter/Up/Down focus moves, number check on
// leaving), Tx11EditButton (the same with a "..." button that also answers a hot key) and
// Tx11CustomLookupCombo (bilingual items with hidden values, read and selected through Data).

#include "T11_Controls_Buttons.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QStringList>
#include <functional>
#include <optional>

enum TxDataEntry { DeAnything, DeInteger, DeFloat };

// Whether a typed printable character is accepted into an edit holding currentText. The tests look at the
// whole text, not at the caret; the decimal separator typed is always ".".
bool DataEntryAccepts(TxDataEntry entry, const QString& currentText, QChar ch);
// Whether the text may leave the edit: empty (after trimming) always; else a 64-bit integer (DeInteger) or
// a number with "." as separator (DeFloat).
bool DataEntryTextValid(TxDataEntry entry, const QString& text);

// How a box takes numbers. One rule serves every number box of the program: a whole number refuses a point;
// an amount takes its decimals up to the column's scale (Money: 4) and is read exactly (never through a
// double); both take Arabic-Indic digits, the Arabic decimal separator and thousands separators; a value
// beyond the column's range is refused, never wrapped.
struct TxNumberRule {
    enum Kind { None, Whole, Amount, Decimal };
    Kind kind = None;
    int decimals = 0;     // Amount, Decimal: the most digits after the point
    qint64 largest = 0;   // the largest whole part, either sign (0: no limit)
};
TxNumberRule NumberRuleOf(TxDataEntry entry);
// Why a text cannot stand in a box of the rule, in the interface language; empty when it can. While the
// text is being typed (partial) an empty text, a lone sign and a trailing point are fine.
QString NumberTextRefusal(const TxNumberRule& rule, const QString& text, bool partial);
// Why a key typed after `current` is refused (the text it would make, else the key itself); empty if none.
QString NumberKeyRefusal(const TxNumberRule& rule, const QString& current, const QString& typed);

// Watches a line edit that takes numbers: a change by the user (typing, paste, drop) that would make its
// text no number of the rule is refused at once, and the box shows why (a red frame and the reason beside
// it, with a beep) until the next accepted change. A refused value leaves nothing of itself behind: the box
// goes back to what it held when this typing began (when it got the focus, or its value was last set by the
// program), and the keys typed after the refusal are refused as well until the clerk takes back, deletes,
// pastes or comes back into the box. Keystrokes refused elsewhere report through refuse().
class TxNumberGuard : public QObject {
    Q_OBJECT
public:
    TxNumberGuard(QLineEdit* edit, std::function<TxNumberRule()> rule);
    void refuse(const QString& reason);
    // Where the box's value is kept elsewhere (a data-aware box: its field), what a refusal brings back;
    // otherwise the text the box held when the typing began.
    void setPreviousValue(std::function<QString()> previous) { m_previous = std::move(previous); }
    // The reason shown now (empty when the box shows none). While it shows, the box's value is not the
    // one typed: a save must not take it.
    QString refusal() const { return m_refusal; }
    // How many refusals the box has shown.
    int refusals() const { return m_refusals; }
    // True right after a change was refused: handlers of the same change leave it alone.
    bool refusedLastChange() const { return m_refusedLast; }
    // Why the text cannot be written as it stands (a whole text, not one being typed); empty when it can.
    QString refusalOf(const QString& text) const { return NumberTextRefusal(m_rule(), text, false); }
    void clear();
    // The box's text is its value now (read from its field): no refusal, and a refusal brings this back.
    void reset();

signals:
    void refused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edited();
    void changed();
    void restoreBefore();

    QLineEdit* m_edit;
    std::function<TxNumberRule()> m_rule;
    std::function<QString()> m_previous;
    QString m_before;
    QString m_shown;
    QString m_refusal;
    QString m_savedToolTip;
    bool m_restoring = false;
    bool m_refusedLast = false;
    bool m_refusedRun = false;
    int m_refusals = 0;
};

// The width of the fixed sizes 1..6 (101 + 104 × (n − 1)); 0 for any other value (width left free).
int FixedSizeWidth(int fixedSize);

class Tx11Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Tx11Edit(QWidget* parent = nullptr);

    void set_FixedSize(int n);
    int FixedSize() const { return m_fixedSize; }
    void set_ColorEnabled(const QColor& color);
    void set_ColorDisabled(const QColor& color);
    void set_DataEntry(TxDataEntry entry) { m_dataEntry = entry; }
    TxDataEntry DataEntry() const { return m_dataEntry; }
    void set_Readonly(bool on) { setReadOnly(on); }
    bool Readonly() const { return isReadOnly(); }

    // The text as a whole number: 0 when blank or not one. 64 bits wide, so that every number the
    // integer filter lets through reads back as typed.
    qint64 AsInteger() const;
    void set_AsInteger(qint64 value);
    // The text as a number with "." as separator: 0 when blank or invalid; written with up to 15
    // significant digits.
    double AsFloat() const;
    void set_AsFloat(double value);
    // The text as a date "dd/MM/yyyy" (and time "hh:mm:ss"); an invalid date when blank or not a date.
    // Writing an invalid date empties the text.
    QDate AsDate() const;
    void set_AsDate(const QDate& value);
    QDateTime AsDateTime() const;
    void set_AsDateTime(const QDateTime& value);
    bool IsEmpty() const { return text().trimmed().isEmpty(); }
    // The refusal the box shows now (a keystroke or paste that was no number of its kind); empty if none.
    QString Refusal() const { return m_numbers->refusal(); }
    int Refusals() const { return m_numbers->refusals(); }
    // How the box takes numbers: by its DataEntry here, by its field in a data-aware edit.
    virtual TxNumberRule NumberRule() const { return NumberRuleOf(m_dataEntry); }
    // A box that takes a whole value at once (a date): the click that brings the focus selects its text,
    // so that what is typed then replaces it; a further click places the caret. A data-aware edit does
    // so for a date field by itself.
    void set_SelectAllOnClick(bool on) { m_selectAllOnClick = on; }
    virtual bool SelectsAllOnClick() const { return m_selectAllOnClick; }

protected:
    TxNumberGuard* NumberGuard() const { return m_numbers; }
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyColors();

    bool m_selectAllOnClick = false;
    int m_fixedSize = 0;
    QColor m_colorEnabled;
    QColor m_colorDisabled;
    TxDataEntry m_dataEntry = DeAnything;
    TxNumberGuard* m_numbers;
};

// A time box typed as a clerk expects: digits fill the hours, then the minutes ("1945", "19:45", "945",
// "7:5"); Backspace takes the last typed digit back (on a time not being typed, the last digit shown);
// typing over a selection, or after a click or the focus came to the box, starts a new time; Shift and the
// other modifier keys belong to the typing; A and P (ص and م) pick the half of the day where the box shows
// one ("9:45 PM" types as it reads), and hours up to 12 keep the half shown. Up and Down still step
// the section under the caret. A key that makes no time ("250.75": the point after three digits, a
// letter, a 60th minute) refuses the whole typing: the box goes back to the time it held before it
// began, frames itself red and says why, and the keys after it are refused too until Backspace, Delete
// or Esc takes it back or the box is left, so that a part of what was typed never stands for a time. Tab
// leaves the box at once, as from every other box (it does not step from the hours to the minutes).
class Tx11TimeEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit Tx11TimeEdit(QWidget* parent = nullptr);
    // The time the typed keys make ("" digits: none), on a box whose hours go to 23 or, with twelveHour,
    // to 12 within the half of `shown`; nullopt when they make no time.
    static std::optional<QTime> TypedTime(const QString& typed, bool twelveHour, const QTime& shown);
    // Shift, Ctrl, Alt, AltGr, Caps Lock and the like: keys that type nothing themselves.
    static bool ModifierKey(int key);
    // The workstation's time setting: "hh:mm AM" (12-hour, the half of the day typed or picked) or "HH:mm".
    void set_TwelveHour(bool on) { setDisplayFormat(on ? QStringLiteral("hh:mm AP") : QStringLiteral("HH:mm")); }
    // The refusal the box shows now (a typing that made no time); empty if none.
    QString Refusal() const { return m_refusal; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool twelveHour() const;
    void typed(const QString& candidate);
    void refuse();
    void clearRefusal();
    QString m_typed;
    QTime m_before;      // the time the typing began from
    QString m_refusal;   // shown while the typing is refused
    QString m_savedToolTip;
};

// The "..." button inside an edit (Tx11EditButton, Tx11dbEditButton): the one mechanism both are built
// on. It answers the edit's hot key in the window's chain (Ctrl+D opens the calendar of a date edit), stays
// usable while the edit is read-only, sits at the edit's trailing edge (the right in English, the left in
// Arabic) with the edit's text kept clear of it; a click (or the hot key) calls OnClick, which is the
// edit's DoButtonClick and goes through Run.
class TxEditInnerButton : public Tx11BitBtn {
    Q_OBJECT
public:
    // The button of Edit (which owns it).
    TxEditInnerButton(QLineEdit* Edit, std::function<void()> OnClick);
    void HotKeyDown() override { click(); }
    // What a press of the button does: Action while the edit is enabled (also when it is read-only),
    // then the edit takes the focus.
    void Run(const std::function<void()>& Action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    QLineEdit* m_edit;
    std::function<void()> m_onClick;
};

class Tx11EditButton : public Tx11Edit {
    Q_OBJECT
public:
    explicit Tx11EditButton(QWidget* parent = nullptr);

    // _OnButtonClick: runs (Sender = the edit) on a click of the button or its hot key, while the edit is
    // enabled; the edit then takes the focus.
    std::function<void(Tx11EditButton* Sender)> OnButtonClick;
    void set_HotKey(TShortCut key) { m_button->set_HotKey(key); }
    TShortCut HotKey() const { return m_button->HotKey(); }
    Tx11BitBtn* Button() const { return m_button; }

    virtual void DoButtonClick();

signals:
    void buttonClicked();

private:
    TxEditInnerButton* m_button;
};

// The item lists of a lookup combo, kept apart from the widget.
struct TxLookupList {
    QStringList itemsA;
    QStringList itemsE;
    QStringList values;

    const QStringList& items(bool rightToLeft) const { return rightToLeft ? itemsA : itemsE; }
    // The value of the first item of shownItems whose text equals text (ignoring case); empty when none.
    QString dataFor(const QStringList& shownItems, const QString& text) const;
    // The position of value among the values (ignoring case), −1 when none.
    int indexOfValue(const QString& value) const;
};

class Tx11CustomLookupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit Tx11CustomLookupCombo(QWidget* parent = nullptr);

    // The value of the item whose text is shown; empty when the text is no item.
    QString Data() const;
    // Selects the item with that value; a value that is no item clears the text.
    void set_Data(const QString& value);
    bool IsEmpty() const { return Data().trimmed().isEmpty(); }

    void set_Items_a(const QStringList& items);
    void set_Items_e(const QStringList& items);
    void set_Values(const QStringList& values);
    // All three at once, aligned by position.
    void set_Lists(const QStringList& itemsA, const QStringList& itemsE, const QStringList& values);
    const TxLookupList& Lists() const { return m_lists; }
    void set_LimitToList(bool on) { m_limitToList = on; }
    bool LimitToList() const { return m_limitToList; }
    void set_FixedSize(int n);

    // Items and text cleared, the values emptied; the two language lists stay.
    void Clear();
    // Back to the text the box had when it took the focus.
    void Undo();
    QString OldText() const { return m_oldText; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showItems(const QStringList& items);
    bool textIsItem() const;

    TxLookupList m_lists;
    bool m_limitToList = false;
    int m_fixedSize = 0;
    QString m_oldText;
};

class Tx11LookupCombo : public Tx11CustomLookupCombo {
    Q_OBJECT
public:
    using Tx11CustomLookupCombo::Tx11CustomLookupCombo;
};
