// The data set itself: its fields, and opening, closing and refreshing it from its provider.

#include "ClientDataSet.h"

#include "ClientDataSet_Internal.h"
#include "Errors.h"

#include <algorithm>

// --- helpers ---

namespace clientdataset_impl {

// Each part is trimmed and blank parts are dropped, so " A; ;B" gives A and B, and an empty string
// gives an empty list rather than one empty name.
QStringList splitNames(const QString& names)
{
    QStringList out;
    for (const QString& part : names.split(u';')) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) {
            out.append(t);
        }
    }
    return out;
}

// A declared field may differ from its column only within one family, integer with integer or text
// with text; every other pair must be the same type.
bool compatibleTypes(DataType declared, DataType column)
{
    if (declared == column) {
        return true;
    }
    if (dataset::isIntegerType(declared) && dataset::isIntegerType(column)) {
        return true;
    }
    return dataset::isTextType(declared) && dataset::isTextType(column);
}

QString typeTitle(DataType t)
{
    // The name may come back empty, and n[0] must not be touched then.
    QString n = dataset::dataTypeName(t);
    if (!n.isEmpty()) {
        n[0] = n[0].toUpper();
    }
    return n;
}

// Builds one string that stands for a record's key, so that keys can be compared and hashed.
// Values and fields run in parallel, and values needs at least as many entries as fields. The
// character 0x1F keeps neighbours apart, so ("1", "23") and ("12", "3") differ, and 0x1E stands
// for null, so null differs from an empty text.
QString lookupKey(const QVariantList& values, const std::vector<Field*>& fields)
{
    QString key;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            key += QChar(0x1F);
        }
        const QVariant& v = values[qsizetype(i)];
        key += v.isValid() ? dataset::valueToText(v, fields[i]->dataType()) : QString(QChar(0x1E));
    }
    return key;
}

} // namespace clientdataset_impl

ClientDataSet::ClientDataSet(QObject* parent)
    : QObject(parent)
{
}

ClientDataSet::~ClientDataSet()
{
    m_masterLink.reset();
    // The state and view are cleared before anyone is told, so an observer that asks during
    // viewReset() finds a closed data set without rows. The close events do not fire here.
    m_state = State::Inactive;
    m_view.clear();
    // The loops run over copies, because a callback may remove its observer or source from the
    // member list.
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewReset();
    }
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
            // The pointer is cut before the notice, so that whoever reacts to it no longer reaches
            // this object through the source.
            s->m_dataSet = nullptr;
            s->notify(DataSource::Notice::Active);
        }
    }
}

void ClientDataSet::fail(const QString& message) const
{
    if (objectName().isEmpty()) {
        throw EDatabaseError(message);
    }
    // Both values go into one arg() call, which replaces them in a single pass; a "%1" inside the
    // object name or the message is then left as it is.
    throw EDatabaseError(QStringLiteral("%1: %2").arg(objectName(), message));
}

void ClientDataSet::checkActive() const
{
    if (m_state == State::Inactive) {
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
}

void ClientDataSet::checkCanModify() const
{
    if (m_readOnly) {
        fail(QStringLiteral("Cannot modify a read-only dataset"));
    }
}

// Only replaces the provider; rows already loaded stay until the next open or refresh.
void ClientDataSet::setProvider(std::shared_ptr<DataSetProvider> provider) { m_provider = std::move(provider); }

// --- fields ---

void ClientDataSet::declareField(std::unique_ptr<Field> field)
{
    // All checks come before the first change, so a refused field leaves the list as it was. An
    // open data set is refused because its fields are already bound to columns and numbered.
    if (active()) {
        fail(QStringLiteral("Cannot add field '%1' to an open dataset").arg(field->fieldName()));
    }
    if (field->fieldName().trimmed().isEmpty()) {
        fail(QStringLiteral("A field needs a name"));
    }
    if (Field* existing = findField(field->fieldName())) {
        if (existing->m_declared) {
            fail(QStringLiteral("Duplicate field name '%1'").arg(field->fieldName()));
        }
        // A field made from an earlier packet gives way to the declared one.
        m_fields.erase(std::find(m_fields.begin(), m_fields.end(), existing));
        // This destroys the old field, so its raw pointer had to leave m_fields first.
        m_owned.erase(std::find_if(m_owned.begin(), m_owned.end(), [&](const auto& p) { return p.get() == existing; }));
    }
    field->m_dataSet = this;
    field->m_declared = true;
    m_fields.push_back(field.get());
    m_owned.push_back(std::move(field));
    // Everything is renumbered from the start: m_index is the position in m_fields, and m_slot
    // counts the calculated fields alone, from 0. For data, calculated, data, calculated the slots
    // are -1, 0, -1, 1.
    m_calcSlots = 0;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        Field* f = m_fields[i];
        f->m_index = int(i);
        f->m_slot = f->isCalculated() ? m_calcSlots++ : -1;
    }
    // Until this call the name tables may still point at the field erased above.
    indexFieldNames();
}

Field* ClientDataSet::addCalculatedField(const QString& name, DataType type, int size)
{
    auto f = std::make_unique<Field>(name, type, size);
    // The kind must be set before addField(), which gives out calculated slots according to it.
    f->setFieldKind(Field::Kind::Calculated);
    return addField(std::move(f));
}

// A null lookupDataSet is not refused here but when the data set opens, in bindFields().
Field* ClientDataSet::addLookupField(const QString& name, DataType type, int size, const QString& keyFields,
                                     ClientDataSet* lookupDataSet, const QString& lookupKeyFields,
                                     const QString& lookupResultField)
{
    auto f = std::make_unique<Field>(name, type, size);
    f->setLookup(keyFields, lookupDataSet, lookupKeyFields, lookupResultField);
    return addField(std::move(f));
}

// Must run after every change to m_fields, since both tables hold raw pointers. If two names
// differ only in case, the later field wins in m_byName, and the second pass sends both spellings
// to it.
void ClientDataSet::indexFieldNames()
{
    m_byName.clear();
    m_byExactName.clear();
    for (Field* f : m_fields)
        m_byName.insert(f->fieldName().toLower(), f);
    // A name asked for as it is written finds its field without being lower-cased
    // (a board reads a dozen fields of every vehicle); the same field either way.
    for (Field* f : m_fields)
        m_byExactName.insert(f->fieldName(), m_byName.value(f->fieldName().toLower()));
}

Field* ClientDataSet::findField(const QString& name) const
{
    const auto exact = m_byExactName.constFind(name);
    if (exact != m_byExactName.cend())
        return *exact;
    return m_byName.value(name.toLower(), nullptr);
}

Field* ClientDataSet::fieldByName(const QString& name) const
{
    Field* f = findField(name);
    if (!f) {
        fail(QStringLiteral("Field '%1' not found").arg(name));
    }
    return f;
}

// Keeps the order of the names and throws at the first unknown one; an empty string gives an empty
// list.
std::vector<Field*> ClientDataSet::fieldList(const QString& names) const
{
    std::vector<Field*> out;
    for (const QString& n : clientdataset_impl::splitNames(names)) {
        out.push_back(fieldByName(n));
    }
    return out;
}

// Matches each packet column to a field by name. A declared field is kept and checked, an
// undeclared one of the same type is reused, and otherwise a new field is made. The order,
// numbering and name tables are then rebuilt.
void ClientDataSet::bindFields(const QList<FieldDef>& defs)
{
    using namespace clientdataset_impl;
    QStringList names;
    for (const FieldDef& d : defs) {
        names.append(d.name);
    }
    // The result is used by position: names[i] belongs to defs[i].
    names = dataset::uniqueFieldNames(names);

    bool anyDeclaredData = false;
    for (Field* f : m_fields) {
        if (f->m_declared && f->fieldKind() == Field::Kind::Data) {
            anyDeclaredData = true;
            // -1 means no column found yet; a declared data field that still has it after the
            // matching loop is reported as missing.
            f->m_column = -1;
        }
    }
    std::vector<Field*> columnFields(size_t(defs.size()), nullptr);
    std::vector<std::unique_ptr<Field>> created;
    std::vector<Field*> reused;
    for (qsizetype i = 0; i < defs.size(); ++i) {
        const FieldDef& d = defs[i];
        Field* f = findField(names[i]);
        if (f && f->m_declared) {
            if (f->fieldKind() != Field::Kind::Data) {
                fail(QStringLiteral("Field '%1' is calculated or a lookup field, but the data has a column of that name")
                         .arg(f->fieldName()));
            }
            if (!compatibleTypes(f->dataType(), d.type)) {
                fail(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                         .arg(f->fieldName(), typeTitle(f->dataType()), typeTitle(d.type)));
            }
            // A declared size wins over the column's; 0 means none was given.
            if (f->size() == 0) {
                f->setSize(d.size);
            }
            // The packet can add these restrictions to a declared field but cannot lift them.
            f->setRequired(f->required() || d.required);
            f->setReadOnly(f->readOnly() || d.readOnly);
        } else {
            // A changed type means a new Field object. The old one is not put in reused, so it is
            // destroyed below, and pointers to it held elsewhere must be looked up again.
            if (!f || f->dataType() != d.type) {
                auto made = std::make_unique<Field>(names[i], d.type, d.size);
                made->m_dataSet = this;
                f = made.get();
                created.push_back(std::move(made));
            } else {
                reused.push_back(f);
            }
            f->setSize(d.size);
            f->setRequired(d.required);
            f->setReadOnly(d.readOnly);
        }
        f->setKey(d.key);
        f->setOrigin(d.origin);
        f->m_column = int(i);
        columnFields[size_t(i)] = f;
    }
    for (Field* f : m_fields) {
        if (f->m_declared && f->fieldKind() == Field::Kind::Data && f->m_column < 0) {
            fail(QStringLiteral("Field '%1' not found").arg(f->fieldName()));
        }
        if (f->isLookup() && !f->lookupDataSet()) {
            fail(QStringLiteral("Lookup field '%1' has no lookup dataset").arg(f->fieldName()));
        }
    }

    // Declared fields keep their order; the columns nobody declared follow (or come first
    // when only calculated and lookup fields were declared).
    std::vector<Field*> order;
    auto appendUndeclared = [&] {
        for (Field* f : columnFields) {
            if (!f->m_declared) {
                order.push_back(f);
            }
        }
    };
    // With Name and a calculated Total declared, the columns Id, Name, Age give Name, Total, Id,
    // Age. With Total alone declared they give Id, Name, Age, Total.
    if (!anyDeclaredData) {
        appendUndeclared();
    }
    for (Field* f : m_fields) {
        if (f->m_declared) {
            order.push_back(f);
        }
    }
    if (anyDeclaredData) {
        appendUndeclared();
    }

    // Fields made from an earlier packet that this one lacks go away.
    for (auto it = m_owned.begin(); it != m_owned.end();) {
        Field* f = it->get();
        if (!f->m_declared && std::find(reused.begin(), reused.end(), f) == reused.end()) {
            it = m_owned.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& c : created) {
        m_owned.push_back(std::move(c));
    }
    // Up to here m_fields can hold pointers to fields destroyed just above, so nothing may read it
    // between that loop and this line.
    m_fields = order;
    m_calcSlots = 0;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        Field* f = m_fields[i];
        f->m_index = int(i);
        f->m_slot = f->isCalculated() ? m_calcSlots++ : -1;
    }
    indexFieldNames();
    m_indexFields.clear();
    // The sort fields are looked up again because their objects may have been replaced, and only
    // after the name tables are rebuilt. A sort field that is gone raises an error.
    for (const QString& n : splitNames(m_indexFieldNames)) {
        m_indexFields.push_back(fieldByName(n));
    }
}

// --- opening ---

void ClientDataSet::adopt(DataPacket&& packet, bool keepChanges)
{
    if (!keepChanges) {
        // Binding comes first because it can throw, and the old rows are still in place then.
        bindFields(packet.fields());
        m_table = packet.table();
        m_store = std::move(packet.rows());
        // One flag byte for each stored row; 0 means unchanged.
        m_status.assign(size_t(m_store.rowCount()), 0);
        m_originals.clear();
        m_changeOrder.clear();
        m_calcCache.clear();
        // Row numbers start afresh, so bookmarks taken before must no longer match.
        ++m_generation;
        ++m_version;
        return;
    }

    // A detail fetched for another master record: the rows with pending changes stay (they
    // are hidden by the master range when they belong elsewhere), the rest are replaced.
    const QList<FieldDef>& defs = packet.fields();
    // The fields are not bound again on this path and keep their m_column, so the new columns must
    // agree in number and in type at each position. Names are not compared.
    bool same = defs.size() == m_store.columnCount();
    for (qsizetype i = 0; same && i < defs.size(); ++i) {
        same = defs[i].type == m_store.column(int(i)).type();
    }
    if (!same) {
        fail(QStringLiteral("The provider returned columns that differ from the open dataset's"));
    }
    std::vector<Field*> keys;
    for (Field* f : m_fields) {
        if (f->fieldKind() == Field::Kind::Data && f->isKey()) {
            keys.push_back(f);
        }
    }
    dataset::RowStore fresh = std::move(packet.rows());
    std::vector<quint8> status(size_t(fresh.rowCount()), 0);
    // Fetched rows that are the same records as pending ones (by original key) give way.
    QHash<QString, int> byKey;
    // Without key fields no match is possible, and fetched and pending rows all stay. If two
    // fetched rows share a key, the later one is found.
    if (!keys.empty()) {
        for (int r = 0; r < fresh.rowCount(); ++r) {
            QVariantList kv;
            for (Field* k : keys) {
                kv.append(fresh.value(r, k->m_column));
            }
            byKey.insert(clientdataset_impl::lookupKey(kv, keys), r);
        }
    }
    // Pending rows get new numbers in the fresh store, so the originals and the change order are
    // rebuilt under those numbers.
    std::unordered_map<int, QVariantList> originals;
    std::vector<int> order;
    for (int phys : m_changeOrder) {
        const quint8 st = m_status[size_t(phys)];
        if (st & Dead) {
            continue;
        }
        // The old store must still be in place, as phys counts in it. With three fetched rows, 0
        // to 2, the first pending row becomes row 3, and its flags land at status[3] because both
        // lists grow together.
        const int moved = fresh.appendRow(dataValuesOf(phys));
        status.push_back(st);
        auto o = m_originals.find(phys);
        if (o != m_originals.end()) {
            if (!keys.empty()) {
                QVariantList kv;
                for (Field* k : keys) {
                    // The original key is compared, not the current one, since the pending change
                    // may have altered the key itself. A row without saved originals skips this
                    // and is simply added.
                    kv.append(o->second[k->m_column]);
                }
                const auto hit = byKey.find(clientdataset_impl::lookupKey(kv, keys));
                if (hit != byKey.end()) {
                    // The fetched copy is only flagged, not removed, so the row numbers already
                    // given out stay right.
                    status[size_t(hit.value())] = Dead;
                }
            }
            originals.emplace(moved, o->second);
        }
        order.push_back(moved);
    }
    // The members are replaced only once all pending rows have been copied out of them.
    m_store = std::move(fresh);
    m_status = std::move(status);
    m_originals = std::move(originals);
    m_changeOrder = std::move(order);
    // Cached calculated values are kept by row number, and those numbers have changed.
    m_calcCache.clear();
    ++m_generation;
    ++m_version;
}

void ClientDataSet::loadPacket(DataPacket packet)
{
    const bool wasActive = active();
    if (wasActive) {
        // A pending edit is dropped without a post and without cancel events.
        m_state = State::Browse;
        m_buffer.clear();
        m_modified = false;
    }
    adopt(std::move(packet), false);
    // Set only after adopt() has succeeded, so a closed data set stays closed when the packet does
    // not fit.
    m_state = State::Browse;
    m_lastMasterValues = masterValues();
    resetView(-1);
    if (!wasActive) {
        notifyActive();
    }
    notifyState();
    notifyData();
    // Fires for each load, also into a data set that was already open; afterScroll follows only
    // when there is a record to stand on.
    fire(afterOpen);
    if (!m_view.empty()) {
        fire(afterScroll);
    }
}

void ClientDataSet::open()
{
    if (active()) {
        return;
    }
    if (!m_provider) {
        fail(QStringLiteral("Missing data provider or data packet"));
    }
    m_lastMasterValues = masterValues();
    loadPacket(m_provider->getRecords(fetchParams()));
}

void ClientDataSet::createDataSet() { createDataSet(m_fieldDefs); }

void ClientDataSet::createDataSet(const QList<FieldDef>& defs)
{
    // A copy, because the list may be m_fieldDefs itself and the declared fields are added to it
    // below.
    QList<FieldDef> columns = defs;
    if (columns.isEmpty()) {
        for (Field* f : m_fields) {
            if (f->m_declared && f->fieldKind() == Field::Kind::Data) {
                FieldDef d;
                d.name = f->fieldName();
                d.type = f->dataType();
                d.size = f->size();
                d.required = f->required();
                d.readOnly = f->readOnly();
                columns.append(d);
            }
        }
    }
    // Checked before close(), so a call without any columns leaves an open data set untouched.
    if (columns.isEmpty()) {
        fail(QStringLiteral("Field definitions are required to create a dataset"));
    }
    if (active()) {
        close();
    }
    loadPacket(DataPacket(QString(), columns));
}

void ClientDataSet::close()
{
    if (!active()) {
        return;
    }
    // Fires while the rows are still there; a handler that throws keeps the data set open.
    fire(beforeClose);
    m_state = State::Inactive;
    m_buffer.clear();
    m_modified = false;
    m_editRow = -1;
    // Pending changes go with the rows, without a question or an error. The fields stay, so
    // pointers to them remain valid after closing.
    m_store = dataset::RowStore();
    m_status.clear();
    m_originals.clear();
    m_changeOrder.clear();
    m_calcCache.clear();
    m_view.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    ++m_generation;
    ++m_version;
    notifyActive();
    observersReset();
    fire(afterClose);
}

void ClientDataSet::refresh()
{
    checkActive();
    // Must come before the count of changes, because it may post a pending edit and so add one.
    checkBrowseMode();
    if (!m_provider) {
        fail(QStringLiteral("Missing data provider or data packet"));
    }
    if (changeCount() > 0) {
        fail(QStringLiteral("Must apply updates before refreshing data."));
    }
    std::vector<Field*> keys;
    for (Field* f : m_fields) {
        if (f->fieldKind() == Field::Kind::Data && f->isKey()) {
            keys.push_back(f);
        }
    }
    QVariantList keyValues;
    const int phys = currentPhys();
    if (phys >= 0) {
        for (Field* k : keys) {
            // The key values are read now, since adopt() replaces the rows and phys then means
            // nothing.
            keyValues.append(valueAt(phys, k));
        }
    }
    const int oldIndex = m_cur;
    // A failing fetch throws here, with the old rows and cursor still in place.
    DataPacket packet = m_provider->getRecords(fetchParams());
    adopt(std::move(packet), false);
    m_view = buildView();
    int index = -1;
    // Searches the new view from the top for the saved key; without key fields, or without a
    // current record before, the position decides instead.
    if (phys >= 0 && !keys.empty()) {
        for (size_t i = 0; i < m_view.size(); ++i) {
            if (rowMatches(m_view[i], keys, keyValues, {})) {
                index = int(i);
                break;
            }
        }
    }
    if (index < 0 && !m_view.empty()) {
        // When the record is gone the cursor stays near its old place: index 5 in a view of 3 rows
        // becomes 2, and -1 becomes 0.
        index = std::clamp(oldIndex, 0, int(m_view.size()) - 1);
    }
    m_cur = index;
    m_bof = m_eof = m_view.empty();
    ++m_version;
    observersReset();
    notifyData();
    fire(afterRefresh);
}
