/*
 * Holds a table as rows of values and serves fetches and updates on it, passing parameters,
 * packets, deltas and results through their JSON text and back. A fetch keeps the rows that match
 * the parameters and writes them with PacketWriter. An update decodes the delta and takes its
 * changes in order through applyOne, which finds its row with matchRow and answers with an error
 * message, empty on success. Too many errors bring back the rows saved before the first change.
 */
#include "Provider.h"

#include "Errors.h"

MemoryProvider::MemoryProvider(const QString& table, const QList<FieldDef>& fields)
    : m_table(table)
    , m_fields(fields)
{
}

// Names compare without regard to case, and the first match wins. Callers treat -1 differently:
// value and setValue throw, findRow reports no row, and getRecords ignores the parameter.
int MemoryProvider::columnOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

void MemoryProvider::addRow(const QVariantList& values)
{
    if (values.size() != m_fields.size()) {
        throw EDatabaseError(QStringLiteral("MemoryProvider: a row of %1 values for %2 fields.")
                                 .arg(values.size())
                                 .arg(m_fields.size()));
    }
    // Built apart from the table, so a value that fails to convert throws before m_rows changes.
    // Keys and required fields are not checked here, only in applyOne.
    QVariantList row;
    for (qsizetype i = 0; i < values.size(); ++i) {
        row.append(dataset::convertValue(values[i], m_fields[i].type, m_fields[i].name));
    }
    m_rows.append(row);
}

QVariant MemoryProvider::value(int row, const QString& field) const
{
    const int c = columnOf(field);
    if (c < 0) {
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field));
    }
    // Only the field name is checked; row must lie between 0 and rowCount() - 1.
    return m_rows.at(row).at(c);
}

void MemoryProvider::setValue(int row, const QString& field, const QVariant& value)
{
    const int c = columnOf(field);
    if (c < 0) {
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field));
    }
    m_rows[row][c] = dataset::convertValue(value, m_fields[c].type, m_fields[c].name);
}

int MemoryProvider::findRow(const QString& field, const QVariant& value) const
{
    const int c = columnOf(field);
    if (c < 0) {
        return -1;
    }
    // Converted once before the search, so that sameValue compares two values of the field's type.
    const QVariant v = dataset::convertValue(value, m_fields[c].type, m_fields[c].name);
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        if (dataset::sameValue(m_rows[r][c], v, m_fields[c].type)) {
            return int(r);
        }
    }
    return -1;
}

DataPacket MemoryProvider::getRecords(const Params& params)
{
    ++fetchCount;
    // Through the wire form, as a remote provider's parameters would travel.
    lastParams = dataset::paramsFromJson(dataset::paramsToJson(params));
    PacketWriter writer(m_table, m_fields);
    for (const QVariantList& row : m_rows) {
        bool match = true;
        for (const auto& p : lastParams.items()) {
            // A column set by setParamColumn goes before the parameter's own name. Several
            // parameters narrow the result together, since a row has to satisfy each one that
            // names a column.
            const int c = columnOf(m_paramColumns.contains(p.name) ? m_paramColumns.value(p.name).toString() : p.name);
            if (c < 0) {
                continue;
            }
            // A null parameter stays an invalid QVariant, which the test below turns into a
            // mismatch for every row.
            const QVariant v = p.value.isValid() ? dataset::convertValue(p.value, m_fields[c].type, m_fields[c].name) : QVariant();
            // SQL equality: a null parameter matches nothing.
            if (!v.isValid() || !dataset::sameValue(row[c], v, m_fields[c].type)) {
                match = false;
                break;
            }
        }
        if (!match) {
            continue;
        }
        writer.beginRow();
        for (const QVariant& v : row) {
            writer.addValue(v);
        }
        writer.endRow();
    }
    return DataPacket::fromJson(writer.finish());
}

// Gives the index of the single row that has all these values, -1 for none and -2 for more than
// one, stopping at the second match. An empty set matches every row, so an insert into a table
// without key fields must not ask.
int MemoryProvider::matchRow(const NamedValues& values) const
{
    int found = -1;
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        bool match = true;
        for (const auto& item : values.items()) {
            const int c = columnOf(item.name);
            if (!dataset::sameValue(m_rows[r][c], item.value, m_fields[c].type)) {
                match = false;
                break;
            }
        }
        if (match) {
            if (found >= 0) {
                return -2;
            }
            found = int(r);
        }
    }
    return found;
}

// Tries one change and returns an empty string on success or the reason for refusal. Each case
// finishes its checks before it touches m_rows, so a refused change leaves no trace.
QString MemoryProvider::applyOne(const DeltaChange& change)
{
    if (failWhen) {
        const QString message = failWhen(change);
        if (!message.isEmpty()) {
            return message;
        }
    }
    static const QString changed = dataset::RecordChangedText();
    switch (change.op) {
    case DeltaChange::Op::Insert: {
        QVariantList row;
        for (qsizetype c = 0; c < m_fields.size(); ++c) {
            row.append(change.newValues.value(m_fields[c].name));
        }
        NamedValues key;
        for (qsizetype c = 0; c < m_fields.size(); ++c) {
            if (m_fields[c].required && !row[c].isValid()) {
                return QStringLiteral("Field '%1' must have a value.").arg(m_fields[c].name);
            }
            if (m_fields[c].key) {
                key.setValue(m_fields[c].name, row[c]);
            }
        }
        // Anything but -1 means the key is taken, including -2 for several rows.
        if (!key.isEmpty() && matchRow(key) != -1) {
            return QStringLiteral("Key violation.");
        }
        m_rows.append(row);
        return QString();
    }
    case DeltaChange::Op::Update: {
        const int r = matchRow(change.oldValues);
        if (r == -2) {
            return QStringLiteral("The change matches more than one record.");
        }
        if (r < 0) {
            return changed;
        }
        // Works on a copy, because a required column found null halfway through must leave the
        // stored row whole. Columns not named in newValues keep their values.
        QVariantList row = m_rows[r];
        for (const auto& item : change.newValues.items()) {
            const int c = columnOf(item.name);
            if (m_fields[c].required && !item.value.isValid()) {
                return QStringLiteral("Field '%1' must have a value.").arg(m_fields[c].name);
            }
            row[c] = item.value;
        }
        m_rows[r] = row;
        return QString();
    }
    case DeltaChange::Op::Delete: {
        const int r = matchRow(change.oldValues);
        if (r == -2) {
            return QStringLiteral("The change matches more than one record.");
        }
        if (r < 0) {
            return changed;
        }
        // Later rows move down by one index, which does no harm since each change looks its row up
        // afresh.
        m_rows.removeAt(r);
        return QString();
    }
    }
    return QString();
}

ApplyResult MemoryProvider::applyUpdates(const Delta& delta, int maxErrors)
{
    ++applyCount;
    lastDeltaJson = delta.toJson();
    const Delta received = Delta::fromJson(lastDeltaJson, m_fields);
    // Lists in Qt share their data until one is changed, so this costs little when every change is
    // refused.
    const QList<QVariantList> before = m_rows;
    ApplyResult result;
    for (qsizetype i = 0; i < received.changes.size(); ++i) {
        // Later changes see the effect of earlier ones: a row inserted by the first change can be
        // updated by the second.
        const QString message = applyOne(received.changes[i]);
        if (message.isEmpty()) {
            continue;
        }
        ++result.errorCount;
        // The error carries the change's position in the delta, so the caller can tell which one
        // was refused.
        result.errors.append(ApplyError{int(i), message, QStringLiteral("EDatabaseError"), 0});
        // Short of this limit the accepted changes stay and the loop goes on. Once it is passed,
        // the remaining changes are not tried, so errorCount covers only those reached.
        if (ApplyResult::rolledBack(result.errorCount, maxErrors)) {
            m_rows = before; // one transaction: nothing of the delta stays
            break;
        }
    }
    return ApplyResult::fromJson(result.toJson());
}
