#pragma once
// Tx11dbMemo: a multi-line box bound to a text field of the current record (remarks, an address).
// Typing puts the data set into edit state (refused, with the data set's own message, when its before-edit
// handler refuses); the text is written into the field when the box is left and before every post.
//
//     auto* xRemarks = new Tx11dbMemo(this);
//     xRemarks->set_DataSource(ds);
//     xRemarks->set_DataField("Remarks");
//
// The edit state is taken before a key, a paste, a drop or an input method's text changes the box: taking
// it re-reads the record into its controls, and a box that took it after its text had changed lost what
// had just been typed (the first key of a record in browse state). A change that arrives by another road
// (undo from the context menu) takes the edit state with the box's text held and put back.

#include "T11_dbControls_Link.h"

#include <QPlainTextEdit>

class Tx11dbMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Tx11dbMemo(QWidget* parent = nullptr);

    void set_DataSource(DataSource* source) { m_link.setDataSource(source); }
    DataSource* dataSource() const { return m_link.dataSource(); }
    void set_DataField(const QString& name) { m_link.setFieldName(name); }
    QString DataField() const { return m_link.fieldName(); }
    Field* field() const { return m_link.field(); }
    // The box's own read-only state (the field cannot be typed into).
    void set_Readonly(bool on);
    bool Readonly() const { return m_link.readOnly(); }
    // A null field shows empty and an empty box writes "" (false: the field's text as it reads).
    bool NullShowsEmpty = true;
    // The text written into the field through its text conversion (Field::setText) rather than as a
    // plain string (Field::setAsString).
    bool WritesText = false;

    // Writes the typed text into the field now (what leaving the box does). Nothing when nothing was typed.
    void UpdateRecord() { m_link.updateRecord(); }
    bool Modified() const { return m_link.isModified(); }
    TxFieldDataLink& Link() { return m_link; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void readField();
    void textEdited();
    // Starts a change by the user: false when the field may not change now.
    bool beginChange();

    TxFieldDataLink m_link{this};
    bool m_reading = false;
};
