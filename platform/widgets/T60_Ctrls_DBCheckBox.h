#pragma once
// Tx60DBCheckBox (unit T60_Ctrls): the older bilingual check box bound to a field, on the list windows of
// branches, customers, drivers and owners. It is Tx60CheckBox (the pair, the linked control, Enter moving
// on) with the field binding of Tx11dbCheckBox: ValueChecked and ValueUnchecked ("True" and "False" by
// default; a Boolean field ignores them), the click refused while the data set cannot be edited, the
// field written when the box is left and before every post.
//
//     auto* xActive = new Tx60DBCheckBox(QStringLiteral("فعال"), QStringLiteral("Active"), this);
//     xActive->set_DataSource(ds);
//     xActive->set_DataField(QStringLiteral("Is_active"));

#include "T11_dbControls_Choice.h"
#include "T60_Ctrls.h"

class Tx60DBCheckBox : public Tx60CheckBox {
    Q_OBJECT
public:
    explicit Tx60DBCheckBox(QWidget* parent = nullptr);
    Tx60DBCheckBox(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    void set_DataSource(DataSource* source) { m_binding.link.setDataSource(source); }
    DataSource* dataSource() const { return m_binding.link.dataSource(); }
    void set_DataField(const QString& name) { m_binding.link.setFieldName(name); }
    QString DataField() const { return m_binding.link.fieldName(); }
    Field* field() const { return m_binding.link.field(); }
    void set_ReadOnly(bool on) { m_binding.link.setReadOnly(on); }
    bool ReadOnly() const { return m_binding.link.readOnly(); }
    void set_ValueChecked(const QString& values);
    void set_ValueUnchecked(const QString& values);
    QString ValueChecked() const { return m_binding.valueChecked; }
    QString ValueUnchecked() const { return m_binding.valueUnchecked; }

protected:
    void nextCheckState() override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TxCheckBoxBinding m_binding{this};
};
