#pragma once
// Data-entry controls: Tx11Edit (input filters, fixed widths, Enter/Up/Down focus moves, number check on
// leaving), Tx11EditButton (the same with a "..." button that also answers a hot key) and
// Tx11CustomLookupCombo (bilingual items with hidden values, read and selected through Data).

#include "T11_Controls_Buttons.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QStringList>
#include <functional>

enum TxDataEntry { DeAnything, DeInteger, DeFloat };

// Whether a typed printable character is accepted into an edit holding currentText. The tests look at the
// whole text, not at the caret; the decimal separator typed is always ".".
bool DataEntryAccepts(TxDataEntry entry, const QString& currentText, QChar ch);
// Whether the text may leave the edit: empty (after trimming) always; else a 64-bit integer (DeInteger) or
// a number with "." as separator (DeFloat).
bool DataEntryTextValid(TxDataEntry entry, const QString& text);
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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyColors();

    int m_fixedSize = 0;
    QColor m_colorEnabled;
    QColor m_colorDisabled;
    TxDataEntry m_dataEntry = DeAnything;
};

// The "..." button inside a Tx11EditButton. It answers the edit's hot key in the window's chain (Ctrl+D
// opens the calendar of a date edit), and stays usable while the edit is read-only.
class TxEditInnerButton : public Tx11BitBtn {
    Q_OBJECT
public:
    using Tx11BitBtn::Tx11BitBtn;
    void HotKeyDown() override { click(); }
    // The look of the button of an edit: a bold "...", 18 wide, never taking the focus.
    void SetUp();
    // Sits at the edit's trailing edge (the right in English, the left in Arabic),
    // the edit's text kept clear of it.
    void PlaceIn(QLineEdit* Edit);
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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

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
