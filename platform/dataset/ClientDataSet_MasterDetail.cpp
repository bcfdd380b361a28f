// A detail data set following the current record of its master.

#include "ClientDataSet_Internal.h"

// Keeps a detail data set on the rows that belong to its master's current record. The link reports
// the master's changes to masterChanged, which reads the master's key values, compares them with
// m_lastMasterValues and, if they differ, may fetch new records before it rebuilds the view. The
// fetch parameters and the range test are both made from m_lastMasterValues and not from the
// master, so the new values must be stored before either is used.
QVariantList ClientDataSet::masterValues() const
{
    if (!m_masterLink || !m_masterLink->active()) {
        return {};
    }
    ClientDataSet* master = m_masterLink->dataSet();
    QVariantList values;
    for (const QString& n : clientdataset_impl::splitNames(m_masterFieldNames)) {
        values.append(master->fieldByName(n)->value());
    }
    return values;
}

Params ClientDataSet::fetchParams() const
{
    Params p = m_params;
    // The master's values are laid over a copy, under the master's field names; m_params itself
    // stays as it was. Before any values have been taken m_lastMasterValues is empty and the loop
    // sets nothing.
    if (m_masterLink && m_masterLink->active()) {
        const QStringList names = clientdataset_impl::splitNames(m_masterFieldNames);
        for (qsizetype i = 0; i < names.size() && i < m_lastMasterValues.size(); ++i) {
            p.setValue(names[i], m_lastMasterValues[i]);
        }
    }
    return p;
}

ClientDataSet::RangeTest ClientDataSet::rangeTest() const
{
    RangeTest range;
    if (!m_masterLink || !m_masterLink->active()) {
        return range;
    }
    range.active = true;
    const QStringList detail = clientdataset_impl::splitNames(m_detailFieldNames);
    // Until there is one master value for each detail field, the detail shows no rows rather than
    // all of them.
    if (detail.size() != m_lastMasterValues.size()) {
        range.empty = true;
        return range;
    }
    for (qsizetype i = 0; i < detail.size(); ++i) {
        Field* f = fieldByName(detail[i]);
        const QVariant& mv = m_lastMasterValues[i];
        if (!mv.isValid()) {
            range.empty = true;   // a master record without its key has no details
            return range;
        }
        range.fields.push_back(f);
        // Brought to the detail field's type, so that acceptsRow compares like with like even if
        // the two fields are declared differently.
        range.values.append(dataset::convertValue(mv, f->dataType(), f->fieldName()));
    }
    return range;
}

// --- master-detail ---

void ClientDataSet::setMasterSource(DataSource* master, const QString& masterFields, const QString& detailFields)
{
    // The lists pair up by position: "A;B" with "X;Y" ties A to X and B to Y.
    if (clientdataset_impl::splitNames(masterFields).size() != clientdataset_impl::splitNames(detailFields).size()) {
        fail(QStringLiteral("The master and detail field lists differ in length"));
    }
    if (master && master->dataSet() == this) {
        fail(QStringLiteral("A dataset cannot be its own master"));
    }
    // The old link goes before the names change, so it cannot report to this data set with names
    // meant for the new master.
    m_masterLink.reset();
    m_masterFieldNames = masterFields;
    m_detailFieldNames = detailFields;
    m_lastMasterValues.clear();
    if (master) {
        m_masterLink = std::make_unique<MasterLink>(this);
        m_masterLink->setDataSource(master);
    } else if (active()) {
        // With no master the range is lifted; the view is rebuilt around the current record, which
        // stays current if it is still shown.
        resetView(currentPhys());
        notifyData();
    }
}

DataSource* ClientDataSet::masterSource() const { return m_masterLink ? m_masterLink->dataSource() : nullptr; }

void ClientDataSet::masterChanged(bool force)
{
    if (!active()) {
        return;
    }
    const QVariantList values = masterValues();
    // Moving between master records with equal keys, say from [7] to [7], costs neither a fetch
    // nor the detail's cursor. A change of the link's active state comes with force and skips this
    // test.
    if (!force && values.size() == m_lastMasterValues.size()) {
        bool same = true;
        for (qsizetype i = 0; i < values.size() && same; ++i) {
            same = values[i].isValid() == m_lastMasterValues[i].isValid()
                   && (!values[i].isValid() || values[i] == m_lastMasterValues[i]);
        }
        if (same) {
            return;
        }
    }
    // Asked for only once the key is known to differ, so that other notices from the master leave
    // an edit in the detail alone.
    checkBrowseMode();
    m_lastMasterValues = values;
    if (m_provider && m_fetchOnMasterChange && m_masterLink && m_masterLink->active()) {
        // An empty list counts as null; otherwise the loop would find no gap in it and a fetch
        // would follow.
        bool anyNull = values.isEmpty();
        for (const QVariant& v : values) {
            anyNull = anyNull || !v.isValid();
        }
        if (anyNull) {
            // No master record (or a new one without its key yet): nothing to fetch.
            QList<FieldDef> defs;
            for (int c = 0; c < m_store.columnCount(); ++c) {
                FieldDef d;
                d.type = m_store.column(c).type();
                defs.append(d);
            }
            adopt(DataPacket(m_table, defs), true);
        } else {
            adopt(m_provider->getRecords(fetchParams()), true);
        }
    }
    // The old current row belonged to the previous master record, so the cursor starts at the
    // first row. Unlike in refilter, afterScroll fires even if the view is empty.
    resetView(-1);
    notifyData();
    fire(afterScroll);
}
