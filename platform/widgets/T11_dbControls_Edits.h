#pragma once
// The data-aware label and edits: Tx11dbText shows a field of the current record (the Arabic or the
// English column by the label's direction), Tx11dbEdit edits one field, Tx11dbEditButton is the same with
// a "..." button that answers a hot key (Ctrl+D opens the calendar of a voucher's date).
//
//     auto* xName = new Tx11dbEdit(this);
//     xName->set_DataSource(ds);
//     xName->set_DataField("Name_a");
//
//     auto* xDate = new Tx11dbEditButton(this);
//     xDate->set_DataSource(ds);
//     xDate->set_DataField("Voucher_date");
//     xDate->set_Readonly(true);                 // typed dates refused, the button still works
//     xDate->set_HotKey(scCtrl | 'D');
//     xDate->OnButtonClick = [](Tx11dbEditButton* e) { int d = e->field()->asInteger(); ... };
//
// Typing puts the data set into edit state; the text is written into the field when the edit is left
// and before every post. A field error (a wrong date) is shown and the edit keeps the focus and the text.

#include "T11_Controls_Edits.h"
#include "T11_Controls_Labels.h"
#include "T11_dbControls_Link.h"

#include <functional>

class Tx11dbText : public Tx11CustomLabel {
    Q_OBJECT
public:
    explicit Tx11dbText(QWidget* parent = nullptr);

    void set_DataSource(DataSource* source);
    DataSource* dataSource() const { return m_link.dataSource(); }
    // The field shown (the platform label's DataField).
    void set_DataField(const QString& name);
    QString DataField() const { return m_link.fieldName(); }
    // The Arabic and the English column: the label shows the one of its direction; a blank one keeps
    // the column shown before.
    void set_DataField_a(const QString& name);
    void set_DataField_e(const QString& name);
    void set_DataFields(const QString& nameA, const QString& nameE);
    QString DataField_a() const { return m_fieldA; }
    QString DataField_e() const { return m_fieldE; }
    Field* field() const { return m_link.field(); }

    // The field's display text; empty without a field.
    QString GetLabelText() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    TxFieldDataLink m_link{this};
    QString m_fieldA;
    QString m_fieldE;
};

// How a box bound to the field takes numbers (no rule for text, date and time fields).
TxNumberRule NumberRuleOfField(const Field* field);

class Tx11dbEdit : public Tx11Edit {
    Q_OBJECT
public:
    explicit Tx11dbEdit(QWidget* parent = nullptr);

    void set_DataSource(DataSource* source);
    DataSource* dataSource() const { return m_link.dataSource(); }
    void set_DataField(const QString& name);
    QString DataField() const { return m_link.fieldName(); }
    Field* field() const { return m_link.field(); }
    // The edit's read-only state: the field cannot be typed into (a button of the edit still works).
    void set_Readonly(bool on);
    bool Readonly() const { return m_link.readOnly(); }

    // Writes the typed text into the field now (what leaving the edit does); the field's error goes to
    // the caller. Nothing when nothing was typed.
    void UpdateRecord() { m_link.updateRecord(); }
    bool Modified() const { return m_link.isModified(); }
    TxFieldDataLink& Link() { return m_link; }
    // A number field's rule (whole, amount to the column's scale, range of its type); else DataEntry's.
    TxNumberRule NumberRule() const override;
    // A date or an amount field's box selects its value on the click that brings the focus (typing replaces it).
    bool SelectsAllOnClick() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void readField();
    void writeField();
    // Starts a change of the text by the user: false when the field may not change now.
    bool beginChange();

    TxFieldDataLink m_link{this};
    bool m_reading = false;
    // The error of a write on leaving, not yet shown; a post that fails with it shows it instead.
    QString m_pendingError;
};

class Tx11dbEditButton : public Tx11dbEdit {
    Q_OBJECT
public:
    explicit Tx11dbEditButton(QWidget* parent = nullptr);

    // _OnButtonClick: runs (Sender = the edit) on a click of the button or its hot key, while the edit is
    // enabled, also when it is read-only; the edit then takes the focus.
    std::function<void(Tx11dbEditButton* Sender)> OnButtonClick;
    void set_HotKey(TShortCut key) { m_button->set_HotKey(key); }
    TShortCut HotKey() const { return m_button->HotKey(); }
    Tx11BitBtn* Button() const { return m_button; }

    virtual void DoButtonClick();

signals:
    void buttonClicked();

private:
    TxEditInnerButton* m_button;
};
