#pragma once
// TdbMemo: a multi-line edit bound to a text field of the current record (an
// address, remarks). Typing puts the data set into edit state (refused, with
// the data set's own message, when its before-edit handler refuses); the text
// is written into the field when the memo is left and before every post.
//
//     auto* xRemarks = new TdbMemo(this);
//     xRemarks->set_DataSource(ds);
//     xRemarks->set_DataField("Remarks");

#include "T11_dbControls_Link.h"

#include <QPlainTextEdit>

class TdbMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TdbMemo(QWidget* parent = nullptr);

    void set_DataSource(DataSource* source) { m_link.setDataSource(source); }
    DataSource* dataSource() const { return m_link.dataSource(); }
    void set_DataField(const QString& name) { m_link.setFieldName(name); }
    QString DataField() const { return m_link.fieldName(); }
    Field* field() const { return m_link.field(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void readField();
    // Starts a change by the user: false when the field may not change now.
    bool beginChange();

    TxFieldDataLink m_link{this};
    bool m_reading = false;
};
