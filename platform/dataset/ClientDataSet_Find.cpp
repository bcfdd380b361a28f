// Finding records by key values: locate and lookup.

#include "ClientDataSet_Internal.h"

// Finds records by key values, limited to the rows of m_view, so a filter or a master range hides
// records here too. One path walks the view in order, comparing field by field, and moves the
// cursor to the first match. The other leaves the cursor where it is and answers from a hash of
// key texts, built on first use for a field list and dropped once m_version has changed. Both
// convert the wanted values to the fields' types before they compare.
bool ClientDataSet::rowMatches(int phys, const std::vector<Field*>& fields, const QVariantList& values,
                               LocateOptions options) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        Field* f = fields[i];
        const QVariant v = valueAt(phys, f);
        const QVariant& target = values[qsizetype(i)];
        // An invalid variant is a null. Null matches null and nothing else, and it is settled here
        // so that toString below cannot turn it into an empty text.
        if (!target.isValid() || !v.isValid()) {
            if (target.isValid() != v.isValid()) {
                return false;
            }
            continue;
        }
        if (dataset::isTextType(f->dataType())) {
            const Qt::CaseSensitivity cs =
                options.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            const QString a = v.toString();
            const QString b = target.toString();
            // The options bear on text fields alone. With PartialKey a target "Sm" accepts
            // "Smith"; without it the whole text has to be equal.
            if (options.testFlag(LocateOption::PartialKey) ? !a.startsWith(b, cs) : a.compare(b, cs) != 0) {
                return false;
            }
        } else if (!dataset::sameValue(v, target, f->dataType())) {
            return false;
        }
    }
    return true;
}

bool ClientDataSet::locate(const QString& keyFields, const QVariant& keyValues, LocateOptions options)
{
    checkActive();
    checkBrowseMode();
    const std::vector<Field*> fields = fieldList(keyFields);
    if (fields.empty()) {
        fail(QStringLiteral("Locate needs at least one field"));
    }
    QVariantList values;
    if (fields.size() == 1) {
        // A single field takes a bare value or a list of one: 7 and [7] both search for 7. A list
        // of another length goes on whole to convertValue.
        const QVariantList list = keyValues.metaType().id() == QMetaType::QVariantList ? keyValues.toList() : QVariantList();
        values.append(list.size() == 1 ? list.first() : keyValues);
    } else {
        values = keyValues.toList();
        if (values.size() != qsizetype(fields.size())) {
            fail(QStringLiteral("Locate: %1 fields but %2 values").arg(fields.size()).arg(values.size()));
        }
    }
    // Converted once, ahead of the scan, so that rowMatches compares values of the field's own
    // type for each row.
    for (size_t i = 0; i < fields.size(); ++i) {
        values[qsizetype(i)] = dataset::convertValue(values[qsizetype(i)], fields[i]->dataType(), fields[i]->fieldName());
    }
    for (size_t i = 0; i < m_view.size(); ++i) {
        if (rowMatches(m_view[i], fields, values, options)) {
            moveTo(int(i), true);
            return true;
        }
    }
    // Without a match neither the cursor nor the scroll events have been touched.
    return false;
}

// Returns a physical row number, not a view position, or -1 when no row of the view has the key.
int ClientDataSet::lookupRow(const QString& keyFields, const QVariantList& values) const
{
    const std::vector<Field*> fields = fieldList(keyFields);
    if (fields.empty() || qsizetype(fields.size()) != values.size()) {
        fail(QStringLiteral("Lookup: %1 fields but %2 values").arg(fields.size()).arg(values.size()));
    }
    QVariantList converted;
    for (size_t i = 0; i < fields.size(); ++i) {
        converted.append(dataset::convertValue(values[qsizetype(i)], fields[i]->dataType(), fields[i]->fieldName()));
    }
    // The cached hashes hold rows of one state of the view. Code that changes the view or its
    // values has to raise m_version, as resetView does, or old answers come back.
    if (m_lookupIndexVersion != m_version) {
        m_lookupIndex.clear();
        m_lookupIndexVersion = m_version;
    }
    // "ID" and "id" share one index. Other differences in spelling count: "A;B" and "A; B" get an
    // index each.
    const QString indexName = keyFields.toLower();
    auto it = m_lookupIndex.find(indexName);
    if (it == m_lookupIndex.end()) {
        // Lookup fields of a large list ask for many keys: index the view once per change.
        QHash<QString, int> index;
        index.reserve(qsizetype(m_view.size()));
        for (int phys : m_view) {
            QVariantList rowValues;
            for (Field* f : fields) {
                rowValues.append(valueAt(phys, f));
            }
            const QString key = clientdataset_impl::lookupKey(rowValues, fields);
            // With duplicate keys the first row in view order wins, the same one locate would stop
            // at.
            if (!index.contains(key)) {
                index.insert(key, phys);
            }
        }
        it = m_lookupIndex.insert(indexName, index);
    }
    return it.value().value(clientdataset_impl::lookupKey(converted, fields), -1);
}

QVariant ClientDataSet::lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields)
{
    checkActive();
    const std::vector<Field*> keys = fieldList(keyFields);
    QVariantList values;
    if (keys.size() == 1) {
        const QVariantList list = keyValues.metaType().id() == QMetaType::QVariantList ? keyValues.toList() : QVariantList();
        values.append(list.size() == 1 ? list.first() : keyValues);
    } else {
        values = keyValues.toList();
    }
    const std::vector<Field*> results = fieldList(resultFields);
    const int row = lookupRow(keyFields, values);
    // No record gives an invalid variant, and so does a single result field that is null; a caller
    // cannot tell the two apart. Several result fields come back as a list in the order of
    // resultFields.
    if (row < 0) {
        return QVariant();
    }
    if (results.size() == 1) {
        return valueAt(row, results.front());
    }
    QVariantList out;
    for (Field* f : results) {
        out.append(valueAt(row, f));
    }
    return out;
}
