#pragma once
// Field-bound choices: Tx11dbCheckBox (texts for the checked and unchecked states), Tx11dbRadioGroup
// (bilingual buttons with stored values) and Tx11dbFixedDropList (a lookup combo that writes the chosen
// item's value into its field at once), and the fill interface of the drop lists.
//
//     auto* xPay_method = new Tx11dbFixedDropList(this);
//     xPay_method->set_DataSource(ds);
//     xPay_method->set_DataField("Pay_method");
//     // the data-access layer (or a window with local data) fills it:
//     xPay_method->FillFromItems({{"0", "نقدي", "Cash"}, {"1", "شيك", "Cheque"}});
//
//     auto* rgDiscountType = new Tx11dbRadioGroup(this);
//     rgDiscountType->set_Items_a({"مبلغ", "نسبة"});
//     rgDiscountType->set_Items_e({"Amount", "Percent"});
//     rgDiscountType->set_Values({"False", "True"});
//     rgDiscountType->set_DataSource(ds);
//     rgDiscountType->set_DataField("is_Percent_Disc");

#include "T11_Controls_Choice.h"
#include "T11_Controls_Edits.h"
#include "T11_dbControls_Link.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QList>
#include <functional>

// One entry of a drop list: the value written to the field and its Arabic and English names.
struct TxDropListItem {
    QString value;
    QString textA;
    QString textE;
};

// Fills a drop list from entries: the shown texts are the names of the list's language, prefixed with
// the value and ": " when showKey (so "7: Red"); an entry whose value came before is skipped (the first
// one stays). Both languages are kept, so a language switch shows the other names with the same value
// selected. The list's text is cleared (nothing selected).
void FillDropList(Tx11CustomLookupCombo* combo, const QList<TxDropListItem>& items, bool showKey = true);

// The binding of a check box to a field, shared by Tx11dbCheckBox and Tx60DBCheckBox: the texts of the
// two states, reading and writing the field, the click refused while the data set cannot be edited.
class TxCheckBoxBinding {
public:
    explicit TxCheckBoxBinding(QAbstractButton* box);

    TxFieldDataLink link;
    // The texts of the two states; several entries separated by ";" are all recognised (without regard
    // to case), the first is the one written. A Boolean field ignores them.
    QString valueChecked = QStringLiteral("True");
    QString valueUnchecked = QStringLiteral("False");

    void readField();
    void writeField();
    // Before the box toggles: false when the click must be ignored (the data set cannot be edited).
    bool beforeToggle();
    void afterToggle();
    void focusOut(QFocusEvent* event);
    // Esc takes back what was clicked; true when the key was used.
    bool escape(QKeyEvent* event);

    // The state a field's text gives: checked on an entry of checkedValues, unchecked otherwise.
    static bool StateForText(const QString& text, const QString& checkedValues, const QString& uncheckedValues);

private:
    QAbstractButton* m_box;
};

class Tx11dbCheckBox : public Tx11CheckBox {
    Q_OBJECT
public:
    explicit Tx11dbCheckBox(QWidget* parent = nullptr);
    Tx11dbCheckBox(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);

    void set_DataSource(DataSource* source) { m_binding.link.setDataSource(source); }
    DataSource* dataSource() const { return m_binding.link.dataSource(); }
    void set_DataField(const QString& name) { m_binding.link.setFieldName(name); }
    QString DataField() const { return m_binding.link.fieldName(); }
    Field* field() const { return m_binding.link.field(); }
    void set_Readonly(bool on) { m_binding.link.setReadOnly(on); }
    bool Readonly() const { return m_binding.link.readOnly(); }
    void set_ValueChecked(const QString& values);
    void set_ValueUnchecked(const QString& values);
    QString ValueChecked() const { return m_binding.valueChecked; }
    QString ValueUnchecked() const { return m_binding.valueUnchecked; }

    static bool StateForText(const QString& text, const QString& checkedValues, const QString& uncheckedValues)
    {
        return TxCheckBoxBinding::StateForText(text, checkedValues, uncheckedValues);
    }

protected:
    void nextCheckState() override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TxCheckBoxBinding m_binding{this};
};

class Tx11dbRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit Tx11dbRadioGroup(QWidget* parent = nullptr);
    ~Tx11dbRadioGroup() override;

    void set_DataSource(DataSource* source);
    DataSource* dataSource() const { return m_link.dataSource(); }
    void set_DataField(const QString& name);
    QString DataField() const { return m_link.fieldName(); }
    Field* field() const { return m_link.field(); }
    void set_Readonly(bool on) { m_link.setReadOnly(on); }
    bool Readonly() const { return m_link.readOnly(); }

    // The value stored for button i; a missing or empty entry stands for the button's text.
    void set_Values(const QStringList& values);
    const QStringList& Values() const { return m_values; }
    // The buttons (the platform group's Items) as they are shown now.
    void set_Items(const QStringList& items);
    QStringList Items() const { return m_items; }
    void set_Columns(int columns);
    int Columns() const { return m_columns; }

    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    void set_Font_a(const QFont& f);
    void set_Font_e(const QFont& f);
    // The buttons of each language: the group shows the list of its direction (an empty one included).
    void set_Items_a(const QStringList& items);
    void set_Items_e(const QStringList& items);

    // The selected button's value ("" when none); writing selects the first button whose value equals
    // it exactly, or none, and fires OnChange when it changed.
    QString Value() const { return m_value; }
    void set_Value(const QString& value);
    int ItemIndex() const;
    void set_ItemIndex(int index);
    QAbstractButton* Button(int index) const;

    std::function<void(QObject* Sender)> OnChange;

signals:
    void changed();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString valueOf(int index) const;
    void rebuildButtons();
    void buttonClicked(int index);
    void readField();
    void writeField();

    TxFieldDataLink m_link{this};
    QButtonGroup* m_group;
    QGridLayout* m_grid;
    QStringList m_items;
    QStringList m_values;
    QStringList m_itemsA;
    QStringList m_itemsE;
    TxBiPair m_pair;
    QString m_value;
    int m_columns = 1;
    bool m_settingValue = false;
    QMetaObject::Connection m_focusWatch;
};

class Tx11dbFixedDropList : public Tx11CustomLookupCombo {
    Q_OBJECT
public:
    explicit Tx11dbFixedDropList(QWidget* parent = nullptr);

    void set_DataSource(DataSource* source);
    DataSource* dataSource() const { return m_link.dataSource(); }
    void set_DataField(const QString& name);
    QString DataField() const { return m_link.fieldName(); }
    Field* field() const { return m_link.field(); }

    // Fills the list (see FillDropList) and shows the field's value among the new items.
    void FillFromItems(const QList<TxDropListItem>& items, bool showKey = true);
    // Shows the field's value again. Items set by other means (the data-access layer's fill) are
    // followed by this on their own, once the event loop runs.
    void ReadField() { readField(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void readField();
    // What the user chose (an item picked, a text typed, the text cleared) goes into the field.
    void selectionChanged();

    TxFieldDataLink m_link{this};
    bool m_reading = false;
    bool m_writing = false;
    bool m_rereadQueued = false;
    QString m_lastData;
};
