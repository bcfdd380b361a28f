// Reading and writing the values of records: stored, calculated and lookup fields.

#include "ClientDataSet_Internal.h"
#include "Errors.h"

// Reads and writes field values, whether they lie in stored rows, in the edit buffer or are worked
// out on demand. A read picks its record by m_context first and by m_state after that, then goes
// to the store, the buffer, the cache of calculated values or another data set's lookup index.
// While onCalcFields runs, m_inCalc, m_calcTarget and m_calcRow direct reads and writes to the
// results being made; they are saved and put back around each run, also when the handler throws.
// An invalid QVariant stands for null.
QVariant ClientDataSet::valueAt(int phys, const Field* f) const
{
    switch (f->fieldKind()) {
    case Field::Kind::Data: {
        QVariant v = m_store.value(phys, f->m_column);
        // A field may be declared with another type than its column; the value is converted at
        // each read and the store keeps its own type.
        if (v.isValid() && m_store.column(f->m_column).type() != f->dataType()) {
            v = dataset::convertValue(v, f->dataType(), f->fieldName());
        }
        return v;
    }
    case Field::Kind::Calculated: return calcValues(phys)[f->m_slot];
    case Field::Kind::Lookup: {
        // lookupValue reads its key fields through readValue. The scope makes those reads hit this
        // row instead of the current record.
        ContextScope scope(this, Context::Row, phys);
        return lookupValue(f);
    }
    }
    return QVariant();
}

QVariant ClientDataSet::bufferValue(const Field* f) const
{
    // A looked-up value is not kept in the buffer but found anew from the buffer's key fields, so
    // it follows a key as soon as that is edited.
    if (f->isLookup()) {
        ContextScope scope(this, Context::Buffer, -1);
        return lookupValue(f);
    }
    return m_buffer.value(f->m_index);
}

QVariant ClientDataSet::readValue(const Field* f) const
{
    if (m_state == State::Inactive || f->m_dataSet != this) {
        return QVariant();
    }
    switch (m_context) {
    case Context::Row:
        // The handler is asking for a calculated field of the very row it is computing. The row is
        // not in the cache yet, so going through valueAt would call the handler again, without
        // end; the unfinished results are read instead.
        if (f->isCalculated() && m_inCalc && m_calcTarget && m_calcRow == m_contextRow) {
            return (*m_calcTarget)[f->m_slot];
        }
        return valueAt(m_contextRow, f);
    case Context::Buffer: return bufferValue(f);
    case Context::Current: break;
    }
    // With no context set, an open edit or insert hides the stored row behind the buffer.
    if (m_state == State::Edit || m_state == State::Insert) {
        return bufferValue(f);
    }
    const int phys = currentPhys();
    return phys < 0 ? QVariant() : valueAt(phys, f);
}

const dataset::RowColumn* ClientDataSet::ownColumn(const Field* f, int* phys) const
{
    // A stored row's own column in its own type. Anything else (an edit
    // buffer, a calculated or looked-up field, a column converted to the
    // field's type) is read as readValue reads it.
    int row = -1;
    if (m_state != State::Inactive && f->m_dataSet == this && f->fieldKind() == Field::Kind::Data) {
        if (m_context == Context::Row)
            row = m_contextRow;
        else if (m_context == Context::Current && m_state != State::Edit && m_state != State::Insert)
            row = currentPhys();
    }
    // The row is tested first: it is set for data fields only, and so m_column is used only for a
    // field that has a column.
    if (row < 0 || m_store.column(f->m_column).type() != f->dataType())
        return nullptr;
    *phys = row;
    return &m_store.column(f->m_column);
}

bool ClientDataSet::readsNull(const Field* f) const
{
    int phys = -1;
    // The column can answer without a QVariant being made for the value.
    if (const dataset::RowColumn* column = ownColumn(f, &phys))
        return column->isNull(phys);
    return !readValue(f).isValid();
}

QVariant ClientDataSet::lookupValue(const Field* f) const
{
    ClientDataSet* lds = f->lookupDataSet();
    if (!lds || !lds->active()) {
        return QVariant();
    }
    QVariantList keys;
    for (Field* k : fieldList(f->keyFields())) {
        const QVariant v = readValue(k);
        // One null key part ends the search with null, even if the other data set has a record
        // whose key is null. locate, by contrast, matches null with null.
        if (!v.isValid()) {
            return QVariant();
        }
        keys.append(v);
    }
    const int row = lds->lookupRow(f->lookupKeyFields(), keys);
    if (row < 0) {
        return QVariant();
    }
    const QVariant v = lds->valueAt(row, lds->fieldByName(f->lookupResultField()));
    return v.isValid() ? dataset::convertValue(v, f->dataType(), f->fieldName()) : v;
}

// Returns a reference into m_calcCache. It lasts until the row's entry is erased, as moveTo, first
// and last do, so a caller that needs the values longer has to copy them.
const QVariantList& ClientDataSet::calcValues(int phys) const
{
    auto it = m_calcCache.find(phys);
    if (it != m_calcCache.end()) {
        return it->second;
    }
    QVariantList values;
    // One null for each slot: a field the handler does not set, or any field when there is no
    // handler, reads as null.
    values.resize(m_calcSlots);
    if (onCalcFields && m_calcSlots > 0) {
        ContextScope scope(this, Context::Row, phys);
        // Saved rather than simply cleared afterwards, because a handler can cause another row to
        // be computed while it runs, and the outer run must then go on with its own target.
        const bool savedIn = m_inCalc;
        QVariantList* savedTarget = m_calcTarget;
        const int savedRow = m_calcRow;
        m_inCalc = true;
        m_calcTarget = &values;
        m_calcRow = phys;
        try {
            onCalcFields(const_cast<ClientDataSet&>(*this));
        } catch (...) {
            m_inCalc = savedIn;
            m_calcTarget = savedTarget;
            m_calcRow = savedRow;
            // What was computed before the exception is cached, so later reads of this row return
            // it instead of running into the same failure each time. The handler gets another try
            // once the entry is erased.
            m_calcCache[phys] = values;
            throw;
        }
        m_inCalc = savedIn;
        m_calcTarget = savedTarget;
        m_calcRow = savedRow;
    }
    return m_calcCache[phys] = values;
}

void ClientDataSet::calculateBuffer()
{
    if (m_calcSlots == 0) {
        return;
    }
    // Cleared first, so that a field the handler skips this time does not keep the result of the
    // last run.
    for (Field* f : m_fields) {
        if (f->isCalculated()) {
            m_buffer[f->m_index] = QVariant();
        }
    }
    if (!onCalcFields) {
        return;
    }
    ContextScope scope(this, Context::Buffer, -1);
    const bool savedIn = m_inCalc;
    QVariantList* savedTarget = m_calcTarget;
    const int savedRow = m_calcRow;
    m_inCalc = true;
    // With no target, writeValue puts the handler's results into m_buffer, and readValue takes
    // them from there.
    m_calcTarget = nullptr;
    m_calcRow = -1;
    try {
        onCalcFields(*this);
    } catch (...) {
        m_inCalc = savedIn;
        m_calcTarget = savedTarget;
        m_calcRow = savedRow;
        throw;
    }
    m_inCalc = savedIn;
    m_calcTarget = savedTarget;
    m_calcRow = savedRow;
}

void ClientDataSet::writeValue(Field* f, const QVariant& converted)
{
    checkActive();
    const bool editing = m_state == State::Edit || m_state == State::Insert;
    // Tested before everything else: results of the handler are stored without notices and without
    // marking the record modified, and they do not start calculateBuffer again from inside itself.
    if (m_inCalc) {
        if (!f->isCalculated()) {
            fail(QStringLiteral("Field '%1' cannot be modified while calculated fields are computed").arg(f->displayName()));
        }
        // Two numberings are in play: m_slot counts within a row's calculated values, m_index
        // within the buffer.
        if (m_context == Context::Row && m_calcTarget) {
            (*m_calcTarget)[f->m_slot] = converted;
        } else {
            m_buffer[f->m_index] = converted;
        }
        return;
    }
    if (f->isLookup()) {
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f->displayName()));
    }
    if (f->isCalculated()) {
        // Outside OnCalcFields a window may still set a calculated value of the record it shows.
        if (editing) {
            m_buffer[f->m_index] = converted;
        } else {
            const int phys = currentPhys();
            if (phys < 0) {
                fail(QStringLiteral("Dataset not in edit or insert mode"));
            }
            // Starting from the computed values keeps the row's other calculated fields. The value
            // set here lasts until the row's cache entry is erased, for instance when the record
            // becomes current again.
            QVariantList values = calcValues(phys);
            values[f->m_slot] = converted;
            m_calcCache[phys] = values;
            observersRowChanged(m_cur);
        }
        notifyRecord(f);
        return;
    }
    if (f->readOnly()) {
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f->displayName()));
    }
    if (!editing) {
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    }
    m_buffer[f->m_index] = converted;
    m_modified = true;
    // The order matters: the calculated fields must be up to date with the new value before models
    // and sources read the record. onChange comes last, when the record and its displays agree.
    calculateBuffer();
    observersRowChanged(modelCurrentRow());
    notifyRecord(f);
    if (f->onChange) {
        f->onChange(*f);
    }
}

QVariant ClientDataSet::oldValueOf(const Field* f) const
{
    if (!active() || f->fieldKind() != Field::Kind::Data) {
        return QVariant();
    }
    int phys = -1;
    // An insert outside a row context matches none of these cases; the row stays -1 and the old
    // value is null.
    if (m_context == Context::Row) {
        phys = m_contextRow;
    } else if (m_state == State::Edit) {
        phys = m_editRow;
    } else if (m_state == State::Browse) {
        phys = currentPhys();
    }
    // A row flagged Inserted has no earlier state to report, even though it is stored.
    if (phys < 0 || (m_status[size_t(phys)] & Inserted)) {
        return QVariant();
    }
    // A row with an entry in m_originals reports the value kept there; for any other row the
    // stored value is still the old one.
    const auto it = m_originals.find(phys);
    QVariant v = it != m_originals.end() ? it->second[f->m_column] : m_store.value(phys, f->m_column);
    if (v.isValid() && m_store.column(f->m_column).type() != f->dataType()) {
        v = dataset::convertValue(v, f->dataType(), f->fieldName());
    }
    return v;
}

QVariantList ClientDataSet::dataValuesOf(int phys) const { return m_store.rowValues(phys); }
