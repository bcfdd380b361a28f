#pragma once
// A field of a client data set: one column of its rows (a data field), a value its
// OnCalcFields handler computes (calculated), or a value taken from another data set
// (lookup). Its accessors read and write the data set's active record: the record being
// edited or inserted, else the current one (or, inside OnCalcFields, OnFilterRecord and the
// item model, the record being looked at).
//
// A window declares the fields it needs special behaviour of before the data set opens
// (ClientDataSet::addField); the others are made from the data packet.

#include "Currency.h"
#include "DataTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class ClientDataSet;

// A QObject so that ShowError(message, field) can hand it to the message box, which focuses
// the field's control through FocusControl().
class Field : public QObject {
    Q_OBJECT
public:
    enum class Kind { Data, Calculated, Lookup };

    Field(const QString& name, DataType type, int size = 0);
    ~Field() override;

    const QString& fieldName() const { return m_name; }
    DataType dataType() const { return m_type; }
    // String: the largest number of characters a value keeps (0: no limit).
    int size() const { return m_size; }
    void setSize(int size) { m_size = size; }
    Kind fieldKind() const { return m_kind; }
    void setFieldKind(Kind kind) { m_kind = kind; }
    bool isCalculated() const { return m_kind == Kind::Calculated; }
    bool isLookup() const { return m_kind == Kind::Lookup; }
    ClientDataSet* dataSet() const { return m_dataSet; }
    // Position among the data set's fields.
    int index() const { return m_index; }

    QString displayLabel() const { return m_displayLabel; }
    void setDisplayLabel(const QString& label) { m_displayLabel = label; }
    // The label, or the name when there is none.
    QString displayName() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    bool required() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    // Part of the key of the packet's table (the provider says so).
    bool isKey() const { return m_key; }
    void setKey(bool key) { m_key = key; }
    // "Table.Column" of the base column; empty for expressions and local fields.
    const QString& origin() const { return m_origin; }
    void setOrigin(const QString& origin) { m_origin = origin; }
    // Qt::Alignment for controls and grids (0: their default).
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment) { m_alignment = alignment; }
    // Number picture for displayText of numeric fields (see DisplayFormat.h).
    const QString& displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString& format) { m_displayFormat = format; }

    // Lookup fields: keyFields of this data set ("A;B") are matched with lookupKeyFields of
    // lookupDataSet; the value is that record's lookupResultField.
    void setLookup(const QString& keyFields, ClientDataSet* lookupDataSet, const QString& lookupKeyFields,
                   const QString& lookupResultField);
    const QString& keyFields() const { return m_keyFields; }
    ClientDataSet* lookupDataSet() const;
    const QString& lookupKeyFields() const { return m_lookupKeyFields; }
    const QString& lookupResultField() const { return m_lookupResultField; }

    // --- values of the active record ---
    bool isNull() const;
    // The value in its type's form (see DataType); null is an invalid QVariant.
    QVariant value() const;
    // Converts to the field's type (EConvertError when it cannot); a String longer than the
    // field's size is cut to it, so the column's limit is never exceeded. Needs edit or insert state for a
    // data field (EDatabaseError otherwise); read-only fields refuse (EDatabaseError).
    void setValue(const QVariant& value);
    void clear() { setValue(QVariant()); }
    // The value before the pending changes of this record: the value the provider sent (or
    // that was last applied); null for a record inserted since.
    QVariant oldValue() const;

    // Typed access; a null reads as 0, false, "" or an empty array.
    virtual int asInteger() const;
    virtual void setAsInteger(int value);
    qint64 asLargeInt() const;
    void setAsLargeInt(qint64 value);
    bool asBoolean() const;
    void setAsBoolean(bool value);
    Currency asCurrency() const;
    void setAsCurrency(Currency value);
    double asFloat() const;
    void setAsFloat(double value);
    // The value as text (C-locale numbers, "True"/"False"); writing parses it, and an empty
    // text makes a non-text field null.
    virtual QString asString() const;
    virtual void setAsString(const QString& text);
    QByteArray asBytes() const;
    void setAsBytes(const QByteArray& value);

    // What a control shows while not editing (displayFormat applied) …
    virtual QString displayText() const;
    // … what it shows for editing …
    virtual QString text() const;
    // … and what it writes back.
    virtual void setText(const QString& text);
    // Whether a control may accept this character while the field is edited.
    virtual bool isValidChar(QChar c) const;
    // Whether controls take its text as a plain number (a whole number, an amount or a float, checked as
    // it is typed); false for the date and time fields, which read their own forms.
    virtual bool takesNumberText() const;
    // The most digits a control takes after the decimal point of an amount: the type's scale (-1, the
    // default) or fewer where the amount is counted in whole units (0: a quantity kept in a Money column).
    int decimals() const { return m_decimals; }
    void setDecimals(int decimals) { m_decimals = decimals; }

    // Asks the controls showing this field to take the focus (after a refused post).
    void focusControl();
    Q_INVOKABLE void FocusControl() { focusControl(); }

    // Called after the field's value changed in edit or insert state.
    std::function<void(Field&)> onChange;

protected:
    // For subclasses that parse text their own way: writes without a second conversion.
    void storeValue(const QVariant& converted);

private:
    int m_decimals = -1;
    friend class ClientDataSet;

    QString m_name;
    DataType m_type;
    int m_size;
    Kind m_kind = Kind::Data;
    QString m_displayLabel;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    bool m_key = false;
    QString m_origin;
    int m_alignment = 0;
    QString m_displayFormat;
    QString m_keyFields;
    QPointer<ClientDataSet> m_lookupDataSet;
    QString m_lookupKeyFields;
    QString m_lookupResultField;

    // Set by the data set.
    ClientDataSet* m_dataSet = nullptr;
    int m_index = -1;
    int m_column = -1;     // data fields: column of the row store
    int m_slot = -1;       // calculated fields: slot of the computed values
    bool m_declared = false;
};
