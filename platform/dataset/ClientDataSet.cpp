#include "ClientDataSet.h"

#include "DataSource.h"
#include "Errors.h"

#include <algorithm>

// --- helpers ---

namespace clientdataset_impl {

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
    QString n = dataset::dataTypeName(t);
    if (!n.isEmpty()) {
        n[0] = n[0].toUpper();
    }
    return n;
}

// Canonical text of converted values, for the lookup index.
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

// Follows the master's current record.
class ClientDataSet::MasterLink : public DataLink {
public:
    explicit MasterLink(ClientDataSet* detail) : m_detail(detail) {}

protected:
    void activeChanged() override { m_detail->masterChanged(true); }
    void dataSetChanged() override { m_detail->masterChanged(false); }
    void dataSetScrolled() override { m_detail->masterChanged(false); }
    void stateChanged() override { m_detail->masterChanged(false); }
    void recordChanged(Field* field) override
    {
        if (!field) {
            m_detail->masterChanged(false);
            return;
        }
        for (const QString& name : clientdataset_impl::splitNames(m_detail->m_masterFieldNames)) {
            if (name.compare(field->fieldName(), Qt::CaseInsensitive) == 0) {
                m_detail->masterChanged(false);
                return;
            }
        }
    }

private:
    ClientDataSet* m_detail;
};

ClientDataSet::ClientDataSet(QObject* parent)
    : QObject(parent)
{
}

ClientDataSet::~ClientDataSet()
{
    m_masterLink.reset();
    m_state = State::Inactive;
    m_view.clear();
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewReset();
    }
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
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

void ClientDataSet::setProvider(std::shared_ptr<DataSetProvider> provider) { m_provider = std::move(provider); }

// --- fields ---

void ClientDataSet::declareField(std::unique_ptr<Field> field)
{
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
        m_owned.erase(std::find_if(m_owned.begin(), m_owned.end(), [&](const auto& p) { return p.get() == existing; }));
    }
    field->m_dataSet = this;
    field->m_declared = true;
    m_fields.push_back(field.get());
    m_owned.push_back(std::move(field));
    m_calcSlots = 0;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        Field* f = m_fields[i];
        f->m_index = int(i);
        f->m_slot = f->isCalculated() ? m_calcSlots++ : -1;
    }
    indexFieldNames();
}

Field* ClientDataSet::addCalculatedField(const QString& name, DataType type, int size)
{
    auto f = std::make_unique<Field>(name, type, size);
    f->setFieldKind(Field::Kind::Calculated);
    return addField(std::move(f));
}

Field* ClientDataSet::addLookupField(const QString& name, DataType type, int size, const QString& keyFields,
                                     ClientDataSet* lookupDataSet, const QString& lookupKeyFields,
                                     const QString& lookupResultField)
{
    auto f = std::make_unique<Field>(name, type, size);
    f->setLookup(keyFields, lookupDataSet, lookupKeyFields, lookupResultField);
    return addField(std::move(f));
}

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

std::vector<Field*> ClientDataSet::fieldList(const QString& names) const
{
    std::vector<Field*> out;
    for (const QString& n : clientdataset_impl::splitNames(names)) {
        out.push_back(fieldByName(n));
    }
    return out;
}

void ClientDataSet::bindFields(const QList<FieldDef>& defs)
{
    using namespace clientdataset_impl;
    QStringList names;
    for (const FieldDef& d : defs) {
        names.append(d.name);
    }
    names = dataset::uniqueFieldNames(names);

    bool anyDeclaredData = false;
    for (Field* f : m_fields) {
        if (f->m_declared && f->fieldKind() == Field::Kind::Data) {
            anyDeclaredData = true;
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
            if (f->size() == 0) {
                f->setSize(d.size);
            }
            f->setRequired(f->required() || d.required);
            f->setReadOnly(f->readOnly() || d.readOnly);
        } else {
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
    m_fields = order;
    m_calcSlots = 0;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        Field* f = m_fields[i];
        f->m_index = int(i);
        f->m_slot = f->isCalculated() ? m_calcSlots++ : -1;
    }
    indexFieldNames();
    m_indexFields.clear();
    for (const QString& n : splitNames(m_indexFieldNames)) {
        m_indexFields.push_back(fieldByName(n));
    }
}

// --- opening ---

void ClientDataSet::adopt(DataPacket&& packet, bool keepChanges)
{
    if (!keepChanges) {
        bindFields(packet.fields());
        m_table = packet.table();
        m_store = std::move(packet.rows());
        m_status.assign(size_t(m_store.rowCount()), 0);
        m_originals.clear();
        m_changeOrder.clear();
        m_calcCache.clear();
        ++m_generation;
        ++m_version;
        return;
    }

    // A detail fetched for another master record: the rows with pending changes stay (they
    // are hidden by the master range when they belong elsewhere), the rest are replaced.
    const QList<FieldDef>& defs = packet.fields();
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
    if (!keys.empty()) {
        for (int r = 0; r < fresh.rowCount(); ++r) {
            QVariantList kv;
            for (Field* k : keys) {
                kv.append(fresh.value(r, k->m_column));
            }
            byKey.insert(clientdataset_impl::lookupKey(kv, keys), r);
        }
    }
    std::unordered_map<int, QVariantList> originals;
    std::vector<int> order;
    for (int phys : m_changeOrder) {
        const quint8 st = m_status[size_t(phys)];
        if (st & Dead) {
            continue;
        }
        const int moved = fresh.appendRow(dataValuesOf(phys));
        status.push_back(st);
        auto o = m_originals.find(phys);
        if (o != m_originals.end()) {
            if (!keys.empty()) {
                QVariantList kv;
                for (Field* k : keys) {
                    kv.append(o->second[k->m_column]);
                }
                const auto hit = byKey.find(clientdataset_impl::lookupKey(kv, keys));
                if (hit != byKey.end()) {
                    status[size_t(hit.value())] = Dead;
                }
            }
            originals.emplace(moved, o->second);
        }
        order.push_back(moved);
    }
    m_store = std::move(fresh);
    m_status = std::move(status);
    m_originals = std::move(originals);
    m_changeOrder = std::move(order);
    m_calcCache.clear();
    ++m_generation;
    ++m_version;
}

void ClientDataSet::loadPacket(DataPacket packet)
{
    const bool wasActive = active();
    if (wasActive) {
        m_state = State::Browse;
        m_buffer.clear();
        m_modified = false;
    }
    adopt(std::move(packet), false);
    m_state = State::Browse;
    m_lastMasterValues = masterValues();
    resetView(-1);
    if (!wasActive) {
        notifyActive();
    }
    notifyState();
    notifyData();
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
    fire(beforeClose);
    m_state = State::Inactive;
    m_buffer.clear();
    m_modified = false;
    m_editRow = -1;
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
            keyValues.append(valueAt(phys, k));
        }
    }
    const int oldIndex = m_cur;
    DataPacket packet = m_provider->getRecords(fetchParams());
    adopt(std::move(packet), false);
    m_view = buildView();
    int index = -1;
    if (phys >= 0 && !keys.empty()) {
        for (size_t i = 0; i < m_view.size(); ++i) {
            if (rowMatches(m_view[i], keys, keyValues, {})) {
                index = int(i);
                break;
            }
        }
    }
    if (index < 0 && !m_view.empty()) {
        index = std::clamp(oldIndex, 0, int(m_view.size()) - 1);
    }
    m_cur = index;
    m_bof = m_eof = m_view.empty();
    ++m_version;
    observersReset();
    notifyData();
    fire(afterRefresh);
}

// --- the view ---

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
        range.values.append(dataset::convertValue(mv, f->dataType(), f->fieldName()));
    }
    return range;
}

bool ClientDataSet::acceptsRow(int phys, const RangeTest& range)
{
    if (range.active) {
        if (range.empty) {
            return false;
        }
        for (size_t i = 0; i < range.fields.size(); ++i) {
            Field* f = range.fields[i];
            if (!dataset::sameValue(valueAt(phys, f), range.values[qsizetype(i)], f->dataType())) {
                return false;
            }
        }
    }
    if (m_filtered && onFilterRecord) {
        ContextScope scope(this, Context::Row, phys);
        return onFilterRecord(*this);
    }
    return true;
}

bool ClientDataSet::acceptsRow(int phys) { return acceptsRow(phys, rangeTest()); }

bool ClientDataSet::lessRow(int a, int b)
{
    for (Field* f : m_indexFields) {
        const int c = dataset::compareValues(valueAt(a, f), valueAt(b, f), f->dataType(), true);
        if (c != 0) {
            return c < 0;
        }
    }
    return false;
}

std::vector<int> ClientDataSet::buildView()
{
    std::vector<int> view;
    view.reserve(size_t(m_store.rowCount()));
    const RangeTest range = rangeTest();
    const bool everyRow = !range.active && !(m_filtered && onFilterRecord);
    for (int phys = 0; phys < m_store.rowCount(); ++phys) {
        if (m_status[size_t(phys)] & (Deleted | Dead)) {
            continue;
        }
        if (everyRow || acceptsRow(phys, range)) {
            view.push_back(phys);
        }
    }
    if (!m_indexFields.empty() && view.size() > 1) {
        // Each key is read once, not at every comparison.
        std::vector<std::vector<QVariant>> keys(m_indexFields.size(), std::vector<QVariant>(size_t(m_store.rowCount())));
        for (size_t k = 0; k < m_indexFields.size(); ++k) {
            for (int phys : view) {
                keys[k][size_t(phys)] = valueAt(phys, m_indexFields[k]);
            }
        }
        std::stable_sort(view.begin(), view.end(), [&](int a, int b) {
            for (size_t k = 0; k < m_indexFields.size(); ++k) {
                const int c = dataset::compareValues(keys[k][size_t(a)], keys[k][size_t(b)], m_indexFields[k]->dataType(), true);
                if (c != 0) {
                    return c < 0;
                }
            }
            return false;
        });
    }
    return view;
}

void ClientDataSet::resetView(int keepRow)
{
    m_view = buildView();
    ++m_version;
    int index = keepRow >= 0 ? viewIndexOf(keepRow) : -1;
    if (index < 0) {
        index = m_view.empty() ? -1 : 0;
        m_bof = true;
        m_eof = m_view.empty();
    } else {
        m_bof = m_eof = false;
    }
    m_cur = index;
    observersReset();
}

int ClientDataSet::sortedPosition(int phys, int skipViewIndex)
{
    if (m_indexFields.empty()) {
        return skipViewIndex < 0 ? int(m_view.size()) : skipViewIndex;
    }
    // After equal keys, as a stable sort would place a record added last.
    int lo = 0;
    int hi = int(m_view.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (lessRow(phys, m_view[size_t(mid)])) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

int ClientDataSet::currentPhys() const
{
    if (m_cur < 0 || m_cur >= int(m_view.size())) {
        return -1;
    }
    return m_view[size_t(m_cur)];
}

int ClientDataSet::viewIndexOf(int phys) const
{
    const auto it = std::find(m_view.begin(), m_view.end(), phys);
    return it == m_view.end() ? -1 : int(it - m_view.begin());
}

void ClientDataSet::moveTo(int viewIndex, bool events)
{
    if (events) {
        fire(beforeScroll);
    }
    m_cur = viewIndex;
    m_bof = m_eof = false;
    // The current record's calculated fields are computed afresh each time it becomes current.
    if (const int phys = currentPhys(); phys >= 0) {
        m_calcCache.erase(phys);
    }
    notifyScrolled();
    observersCurrent();
    if (events) {
        fire(afterScroll);
    }
}

// --- cursor ---

int ClientDataSet::recordCount() const { return int(m_view.size()); }

bool ClientDataSet::isEmpty() const { return m_view.empty() && m_state != State::Insert; }

int ClientDataSet::recNo() const
{
    if (m_state == State::Insert) {
        return m_insertPos + 1;
    }
    return m_cur + 1;
}

void ClientDataSet::setRecNo(int recNo)
{
    checkActive();
    checkBrowseMode();
    if (recNo < 1 || recNo > int(m_view.size()) || recNo - 1 == m_cur) {
        return;
    }
    moveTo(recNo - 1, true);
}

void ClientDataSet::first()
{
    checkActive();
    checkBrowseMode();
    fire(beforeScroll);
    m_cur = m_view.empty() ? -1 : 0;
    if (const int phys = currentPhys(); phys >= 0) {
        m_calcCache.erase(phys);
    }
    m_bof = true;
    m_eof = m_view.empty();
    notifyScrolled();
    observersCurrent();
    fire(afterScroll);
}

void ClientDataSet::last()
{
    checkActive();
    checkBrowseMode();
    fire(beforeScroll);
    m_cur = int(m_view.size()) - 1;
    if (const int phys = currentPhys(); phys >= 0) {
        m_calcCache.erase(phys);
    }
    m_eof = true;
    m_bof = m_view.empty();
    notifyScrolled();
    observersCurrent();
    fire(afterScroll);
}

void ClientDataSet::next()
{
    checkActive();
    checkBrowseMode();
    if (m_eof) {
        return;
    }
    if (m_cur + 1 < int(m_view.size())) {
        moveTo(m_cur + 1, true);
    } else {
        m_eof = true;
    }
}

void ClientDataSet::prior()
{
    checkActive();
    checkBrowseMode();
    if (m_bof) {
        return;
    }
    if (m_cur > 0) {
        moveTo(m_cur - 1, true);
    } else {
        m_bof = true;
    }
}

int ClientDataSet::moveBy(int distance)
{
    checkActive();
    checkBrowseMode();
    if (distance == 0 || m_view.empty() || (distance > 0 && m_eof) || (distance < 0 && m_bof)) {
        return 0;
    }
    const int target = std::clamp(m_cur + distance, 0, int(m_view.size()) - 1);
    const int moved = target - m_cur;
    if (moved != 0) {
        moveTo(target, true);
    }
    if (moved != distance) {
        if (distance > 0) {
            m_eof = true;
        } else {
            m_bof = true;
        }
    }
    return moved;
}

Bookmark ClientDataSet::bookmark() const
{
    if (m_state == State::Insert) {
        return Bookmark();
    }
    const int phys = currentPhys();
    return phys < 0 ? Bookmark() : Bookmark{phys, m_generation};
}

bool ClientDataSet::bookmarkValid(const Bookmark& b) const
{
    if (!active() || !b.isValid() || b.generation != m_generation || b.row >= m_store.rowCount()) {
        return false;
    }
    return viewIndexOf(b.row) >= 0;
}

void ClientDataSet::gotoBookmark(const Bookmark& b)
{
    checkActive();
    checkBrowseMode();
    if (!bookmarkValid(b)) {
        fail(QStringLiteral("Record not found"));
    }
    moveTo(viewIndexOf(b.row), true);
}

// --- values ---

QVariant ClientDataSet::valueAt(int phys, const Field* f) const
{
    switch (f->fieldKind()) {
    case Field::Kind::Data: {
        QVariant v = m_store.value(phys, f->m_column);
        if (v.isValid() && m_store.column(f->m_column).type() != f->dataType()) {
            v = dataset::convertValue(v, f->dataType(), f->fieldName());
        }
        return v;
    }
    case Field::Kind::Calculated: return calcValues(phys)[f->m_slot];
    case Field::Kind::Lookup: {
        ContextScope scope(this, Context::Row, phys);
        return lookupValue(f);
    }
    }
    return QVariant();
}

QVariant ClientDataSet::bufferValue(const Field* f) const
{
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
        if (f->isCalculated() && m_inCalc && m_calcTarget && m_calcRow == m_contextRow) {
            return (*m_calcTarget)[f->m_slot];
        }
        return valueAt(m_contextRow, f);
    case Context::Buffer: return bufferValue(f);
    case Context::Current: break;
    }
    if (m_state == State::Edit || m_state == State::Insert) {
        return bufferValue(f);
    }
    const int phys = currentPhys();
    return phys < 0 ? QVariant() : valueAt(phys, f);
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

const QVariantList& ClientDataSet::calcValues(int phys) const
{
    auto it = m_calcCache.find(phys);
    if (it != m_calcCache.end()) {
        return it->second;
    }
    QVariantList values;
    values.resize(m_calcSlots);
    if (onCalcFields && m_calcSlots > 0) {
        ContextScope scope(this, Context::Row, phys);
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
    if (m_inCalc) {
        if (!f->isCalculated()) {
            fail(QStringLiteral("Field '%1' cannot be modified while calculated fields are computed").arg(f->displayName()));
        }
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
    if (m_context == Context::Row) {
        phys = m_contextRow;
    } else if (m_state == State::Edit) {
        phys = m_editRow;
    } else if (m_state == State::Browse) {
        phys = currentPhys();
    }
    if (phys < 0 || (m_status[size_t(phys)] & Inserted)) {
        return QVariant();
    }
    const auto it = m_originals.find(phys);
    QVariant v = it != m_originals.end() ? it->second[f->m_column] : m_store.value(phys, f->m_column);
    if (v.isValid() && m_store.column(f->m_column).type() != f->dataType()) {
        v = dataset::convertValue(v, f->dataType(), f->fieldName());
    }
    return v;
}

QVariantList ClientDataSet::dataValuesOf(int phys) const { return m_store.rowValues(phys); }

// --- editing ---

void ClientDataSet::checkBrowseMode()
{
    if ((m_state != State::Edit && m_state != State::Insert) || m_cancelling) {
        return;
    }
    notifyUpdateData();
    if (m_modified) {
        post();
    } else {
        cancel();
    }
}

void ClientDataSet::append() { beginInsert(true); }

void ClientDataSet::insert() { beginInsert(false); }

void ClientDataSet::beginInsert(bool atEnd)
{
    checkActive();
    checkBrowseMode();
    checkCanModify();
    fire(beforeInsert);
    fire(beforeScroll);
    m_insertPos = atEnd ? int(m_view.size()) : std::max(m_cur, 0);
    observersAboutToInsert(m_insertPos);
    m_buffer = QVariantList();
    m_buffer.resize(qsizetype(m_fields.size()));
    m_state = State::Insert;
    m_modified = false;
    m_editRow = -1;
    m_bof = m_eof = false;
    observersInserted();
    try {
        // A new detail record belongs to the master's current record.
        if (m_masterLink && m_masterLink->active()) {
            const QStringList detail = clientdataset_impl::splitNames(m_detailFieldNames);
            for (qsizetype i = 0; i < detail.size() && i < m_lastMasterValues.size(); ++i) {
                Field* f = fieldByName(detail[i]);
                m_buffer[f->m_index] = dataset::convertValue(m_lastMasterValues[i], f->dataType(), f->fieldName());
            }
        }
        notifyState();
        calculateBuffer();
        fire(onNewRecord);
    } catch (...) {
        // The new record is abandoned; the cursor stays where it was.
        observersAboutToRemove(m_insertPos);
        m_state = State::Browse;
        m_buffer.clear();
        m_modified = false;
        observersRemoved();
        if (m_cur >= int(m_view.size())) {
            m_cur = int(m_view.size()) - 1;
        }
        m_bof = m_eof = m_view.empty();
        notifyState();
        notifyData();
        throw;
    }
    // What OnNewRecord set are defaults: a record nobody touched afterwards is not posted.
    m_modified = false;
    notifyData();
    observersCurrent();
    fire(afterInsert);
    fire(afterScroll);
}

void ClientDataSet::edit()
{
    checkActive();
    if (m_state == State::Edit || m_state == State::Insert) {
        return;
    }
    if (m_view.empty()) {
        insert();
        return;
    }
    checkCanModify();
    fire(beforeEdit);
    m_editRow = currentPhys();
    m_calcCache.erase(m_editRow);
    m_buffer = QVariantList();
    m_buffer.resize(qsizetype(m_fields.size()));
    for (Field* f : m_fields) {
        if (!f->isLookup()) {
            m_buffer[f->m_index] = valueAt(m_editRow, f);
        }
    }
    m_state = State::Edit;
    m_modified = false;
    notifyState();
    notifyRecord(nullptr);
    fire(afterEdit);
}

void ClientDataSet::post()
{
    checkActive();
    if (m_state != State::Edit && m_state != State::Insert) {
        return;
    }
    if (m_cancelling) {
        // The record is being cancelled: nothing of it may be written, whoever asks.
        return;
    }
    notifyUpdateData();
    fire(beforePost);
    for (Field* f : m_fields) {
        if (f->fieldKind() == Field::Kind::Data && f->required() && !m_buffer[f->m_index].isValid()) {
            f->focusControl();
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->displayName()));
        }
    }
    QVariantList values;
    values.resize(m_store.columnCount());
    QVariantList calc;
    calc.resize(m_calcSlots);
    for (Field* f : m_fields) {
        if (f->fieldKind() == Field::Kind::Data) {
            values[f->m_column] = m_buffer[f->m_index];
        } else if (f->isCalculated()) {
            calc[f->m_slot] = m_buffer[f->m_index];
        }
    }
    int phys = -1;
    const int oldIndex = m_state == State::Insert ? m_insertPos : m_cur;
    const bool inserting = m_state == State::Insert;
    if (inserting) {
        phys = m_store.appendRow(values);
        m_status.push_back(Inserted);
        markChanged(phys);
    } else {
        phys = m_editRow;
        bool changed = false;
        for (int c = 0; c < m_store.columnCount() && !changed; ++c) {
            changed = !dataset::sameValue(values[c], m_store.value(phys, c), m_store.column(c).type());
        }
        if (changed) {
            quint8& st = m_status[size_t(phys)];
            if (!(st & Inserted) && m_originals.find(phys) == m_originals.end()) {
                m_originals.emplace(phys, dataValuesOf(phys));
            }
            for (int c = 0; c < m_store.columnCount(); ++c) {
                m_store.setValue(phys, c, values[c]);
            }
            if (!(st & Inserted)) {
                // Changed back to what the provider sent: nothing is pending any more.
                const QVariantList& original = m_originals.at(phys);
                bool same = true;
                for (int c = 0; c < m_store.columnCount() && same; ++c) {
                    same = dataset::sameValue(original[c], values[c], m_store.column(c).type());
                }
                if (same) {
                    clearChange(phys);
                } else {
                    st |= Modified;
                    markChanged(phys);
                }
            }
        }
    }
    m_calcCache[phys] = calc;
    ++m_version;

    // The record takes its place by the index, or leaves the view when a filter or the master
    // range no longer takes it.
    const bool accepted = acceptsRow(phys);
    int at = oldIndex;
    if (accepted && !m_indexFields.empty()) {
        if (!inserting) {
            m_view.erase(m_view.begin() + oldIndex);
        }
        at = sortedPosition(phys, -1);
        if (!inserting) {
            m_view.insert(m_view.begin() + oldIndex, phys);
        }
    }
    auto leaveEditing = [&] {
        m_state = State::Browse;
        m_buffer.clear();
        m_modified = false;
        m_editRow = -1;
    };
    if (accepted && at == oldIndex) {
        leaveEditing();
        if (inserting) {
            m_view.insert(m_view.begin() + at, phys);
        }
        observersRowChanged(at);
    } else {
        observersAboutToRemove(oldIndex);
        leaveEditing();
        if (!inserting) {
            m_view.erase(m_view.begin() + oldIndex);
        }
        observersRemoved();
        if (accepted) {
            observersAboutToInsert(at);
            m_view.insert(m_view.begin() + at, phys);
            observersInserted();
        }
    }
    m_cur = accepted ? at : (m_view.empty() ? -1 : std::min(oldIndex, int(m_view.size()) - 1));
    m_bof = m_eof = m_view.empty();
    notifyState();
    notifyData();
    observersCurrent();
    fire(afterPost);
}

void ClientDataSet::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert) {
        return;
    }
    if (m_cancelling) {
        return;
    }
    fire(beforeCancel);
    // Views hear of the vanishing record while the state still says Insert (their rows still count it);
    // whatever they do meanwhile (a grid leaving the row calls checkBrowseMode) must not post it.
    m_cancelling = true;
    try {
        if (m_state == State::Insert) {
            const int pos = m_insertPos;
            observersAboutToRemove(pos);
            m_state = State::Browse;
            m_buffer.clear();
            observersRemoved();
            m_cur = m_view.empty() ? -1 : std::min(pos, int(m_view.size()) - 1);
        } else {
            m_state = State::Browse;
            m_buffer.clear();
            m_calcCache.erase(m_editRow);
            observersRowChanged(m_cur);
        }
        m_buffer.clear();
        m_modified = false;
        m_editRow = -1;
        m_bof = m_eof = m_view.empty();
        notifyState();
        notifyData();
        observersCurrent();
    } catch (...) {
        m_cancelling = false;
        throw;
    }
    m_cancelling = false;
    fire(afterCancel);
}

void ClientDataSet::remove()
{
    checkActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_view.empty()) {
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    }
    checkCanModify();
    fire(beforeDelete);
    fire(beforeScroll);
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_buffer.clear();
        m_modified = false;
        m_editRow = -1;
    }
    const int index = m_cur;
    const int phys = currentPhys();
    quint8& st = m_status[size_t(phys)];
    if (st & Inserted) {
        // Never sent: it simply goes.
        unmarkChanged(phys);
        m_originals.erase(phys);
        m_status[size_t(phys)] = Dead;
    } else {
        if (m_originals.find(phys) == m_originals.end()) {
            m_originals.emplace(phys, dataValuesOf(phys));
        }
        st |= Deleted;
        markChanged(phys);
    }
    m_calcCache.erase(phys);
    observersAboutToRemove(index);
    m_view.erase(m_view.begin() + index);
    observersRemoved();
    ++m_version;
    m_cur = m_view.empty() ? -1 : std::min(index, int(m_view.size()) - 1);
    m_bof = m_eof = m_view.empty();
    notifyState();
    notifyData();
    observersCurrent();
    fire(afterDelete);
    fire(afterScroll);
}

// --- finding ---

bool ClientDataSet::rowMatches(int phys, const std::vector<Field*>& fields, const QVariantList& values,
                               LocateOptions options) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        Field* f = fields[i];
        const QVariant v = valueAt(phys, f);
        const QVariant& target = values[qsizetype(i)];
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
        const QVariantList list = keyValues.metaType().id() == QMetaType::QVariantList ? keyValues.toList() : QVariantList();
        values.append(list.size() == 1 ? list.first() : keyValues);
    } else {
        values = keyValues.toList();
        if (values.size() != qsizetype(fields.size())) {
            fail(QStringLiteral("Locate: %1 fields but %2 values").arg(fields.size()).arg(values.size()));
        }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        values[qsizetype(i)] = dataset::convertValue(values[qsizetype(i)], fields[i]->dataType(), fields[i]->fieldName());
    }
    for (size_t i = 0; i < m_view.size(); ++i) {
        if (rowMatches(m_view[i], fields, values, options)) {
            moveTo(int(i), true);
            return true;
        }
    }
    return false;
}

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
    if (m_lookupIndexVersion != m_version) {
        m_lookupIndex.clear();
        m_lookupIndexVersion = m_version;
    }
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

// --- filter, index, aggregates ---

void ClientDataSet::setFiltered(bool filtered)
{
    if (m_filtered == filtered) {
        return;
    }
    if (active()) {
        checkBrowseMode();
    }
    m_filtered = filtered;
    refilter();
}

void ClientDataSet::refilter()
{
    if (!active()) {
        return;
    }
    checkBrowseMode();
    resetView(-1);
    notifyData();
    if (!m_view.empty()) {
        fire(afterScroll);
    }
}

void ClientDataSet::setIndexFieldNames(const QString& fieldNames)
{
    std::vector<Field*> fields;
    if (active()) {
        fields = fieldList(fieldNames);
        checkBrowseMode();
    }
    m_indexFieldNames = fieldNames;
    m_indexFields = fields;
    if (active()) {
        resetView(currentPhys());
        notifyData();
    }
}

QVariant ClientDataSet::aggregate(const QString& fieldName, Aggregate kind) const
{
    checkActive();
    Field* f = fieldByName(fieldName);
    const DataType type = f->dataType();
    if ((kind == Aggregate::Sum || kind == Aggregate::Avg) && !dataset::isNumericType(type)) {
        fail(QStringLiteral("Cannot sum field '%1' of type %2").arg(f->fieldName(), dataset::dataTypeName(type)));
    }
    int count = 0;
    Currency sumCurrency;
    qint64 sumInteger = 0;
    double sumFloat = 0;
    QVariant best;
    for (int phys : m_view) {
        const QVariant v = valueAt(phys, f);
        if (!v.isValid()) {
            continue;
        }
        ++count;
        switch (kind) {
        case Aggregate::Sum:
        case Aggregate::Avg:
            if (type == DataType::Currency) {
                sumCurrency += v.value<Currency>();
            } else if (type == DataType::Float) {
                sumFloat += v.toDouble();
            } else {
                sumInteger += v.toLongLong();
            }
            break;
        case Aggregate::Min:
            if (!best.isValid() || dataset::compareValues(v, best, type) < 0) {
                best = v;
            }
            break;
        case Aggregate::Max:
            if (!best.isValid() || dataset::compareValues(v, best, type) > 0) {
                best = v;
            }
            break;
        case Aggregate::Count: break;
        }
    }
    switch (kind) {
    case Aggregate::Count: return QVariant(count);
    case Aggregate::Min:
    case Aggregate::Max: return best;
    case Aggregate::Sum:
        if (count == 0) {
            return QVariant();
        }
        if (type == DataType::Currency) {
            return QVariant::fromValue(sumCurrency);
        }
        return type == DataType::Float ? QVariant(sumFloat) : QVariant(qlonglong(sumInteger));
    case Aggregate::Avg:
        if (count == 0) {
            return QVariant();
        }
        if (type == DataType::Currency) {
            return QVariant::fromValue(sumCurrency.dividedBy(count));
        }
        return QVariant((type == DataType::Float ? sumFloat : double(sumInteger)) / count);
    }
    return QVariant();
}

// --- master-detail ---

void ClientDataSet::setMasterSource(DataSource* master, const QString& masterFields, const QString& detailFields)
{
    if (clientdataset_impl::splitNames(masterFields).size() != clientdataset_impl::splitNames(detailFields).size()) {
        fail(QStringLiteral("The master and detail field lists differ in length"));
    }
    if (master && master->dataSet() == this) {
        fail(QStringLiteral("A dataset cannot be its own master"));
    }
    m_masterLink.reset();
    m_masterFieldNames = masterFields;
    m_detailFieldNames = detailFields;
    m_lastMasterValues.clear();
    if (master) {
        m_masterLink = std::make_unique<MasterLink>(this);
        m_masterLink->setDataSource(master);
    } else if (active()) {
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
    checkBrowseMode();
    m_lastMasterValues = values;
    if (m_provider && m_fetchOnMasterChange && m_masterLink && m_masterLink->active()) {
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
    resetView(-1);
    notifyData();
    fire(afterScroll);
}

// --- change log ---

bool ClientDataSet::resolvable(const Field* f) const
{
    if (f->fieldKind() != Field::Kind::Data) {
        return false;
    }
    if (m_table.isEmpty()) {
        return true;
    }
    const qsizetype dot = f->origin().lastIndexOf(u'.');
    return dot > 0 && f->origin().left(dot).compare(m_table, Qt::CaseInsensitive) == 0;
}

void ClientDataSet::markChanged(int phys)
{
    quint8& st = m_status[size_t(phys)];
    if (!(st & Logged)) {
        st |= Logged;
        m_changeOrder.push_back(phys);
    }
}

void ClientDataSet::unmarkChanged(int phys)
{
    quint8& st = m_status[size_t(phys)];
    if (st & Logged) {
        st &= quint8(~Logged);
        m_changeOrder.erase(std::find(m_changeOrder.begin(), m_changeOrder.end(), phys));
    }
}

void ClientDataSet::clearChange(int phys)
{
    unmarkChanged(phys);
    m_originals.erase(phys);
    quint8& st = m_status[size_t(phys)];
    st = (st & Deleted) ? quint8(Dead) : quint8(0);
}

bool ClientDataSet::buildChange(int phys, DeltaChange* change) const
{
    const quint8 st = m_status[size_t(phys)];
    if (st & Dead) {
        return false;
    }
    std::vector<Field*> columns;
    std::vector<Field*> keys;
    for (Field* f : m_fields) {
        if (resolvable(f)) {
            columns.push_back(f);
            if (f->isKey()) {
                keys.push_back(f);
            }
        }
    }
    auto current = [&](Field* f) { return m_store.value(phys, f->m_column); };
    if (st & Inserted) {
        if (st & Deleted) {
            return false;
        }
        change->op = DeltaChange::Op::Insert;
        for (Field* f : columns) {
            const QVariant v = current(f);
            if (v.isValid()) {
                change->newValues.setValue(f->fieldName(), v);
            }
        }
        return true;
    }
    const auto o = m_originals.find(phys);
    if (o == m_originals.end()) {
        return false;
    }
    const QVariantList& original = o->second;
    // The row is found by its key; without a key, by every column that can be compared.
    auto addKeys = [&] {
        if (!keys.empty()) {
            for (Field* f : keys) {
                change->oldValues.setValue(f->fieldName(), original[f->m_column]);
            }
        } else {
            for (Field* f : columns) {
                if (f->dataType() != DataType::Blob) {
                    change->oldValues.setValue(f->fieldName(), original[f->m_column]);
                }
            }
        }
    };
    if (st & Deleted) {
        change->op = DeltaChange::Op::Delete;
        addKeys();
        return true;
    }
    if (st & Modified) {
        change->op = DeltaChange::Op::Update;
        addKeys();
        for (Field* f : columns) {
            const QVariant now = current(f);
            const QVariant& was = original[f->m_column];
            if (!dataset::sameValue(now, was, m_store.column(f->m_column).type())) {
                change->oldValues.setValue(f->fieldName(), was);
                change->newValues.setValue(f->fieldName(), now);
            }
        }
        return !change->newValues.isEmpty();
    }
    return false;
}

int ClientDataSet::changeCount() const { return int(m_changeOrder.size()); }

ClientDataSet::UpdateStatus ClientDataSet::updateStatus() const
{
    if (m_state == State::Insert) {
        return UpdateStatus::Inserted;
    }
    const int phys = m_state == State::Edit ? m_editRow : currentPhys();
    if (phys < 0) {
        return UpdateStatus::Unmodified;
    }
    const quint8 st = m_status[size_t(phys)];
    if (st & Inserted) {
        return UpdateStatus::Inserted;
    }
    return (st & Modified) ? UpdateStatus::Modified : UpdateStatus::Unmodified;
}

Delta ClientDataSet::delta() const
{
    Delta d;
    if (!active()) {
        return d;
    }
    for (int phys : m_changeOrder) {
        DeltaChange c;
        if (buildChange(phys, &c)) {
            d.changes.append(c);
        }
    }
    return d;
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    checkActive();
    checkBrowseMode();
    if (!m_provider) {
        fail(QStringLiteral("Missing data provider or data packet"));
    }
    Delta d;
    std::vector<int> sent;
    std::vector<int> nothingToSend;
    for (int phys : m_changeOrder) {
        DeltaChange c;
        if (buildChange(phys, &c)) {
            d.changes.append(c);
            sent.push_back(phys);
        } else {
            nothingToSend.push_back(phys);
        }
    }
    ApplyResult result;
    if (!d.isEmpty()) {
        result = m_provider->applyUpdates(d, maxErrors);
    }
    std::vector<bool> failed(sent.size(), false);
    for (const ApplyError& e : result.errors) {
        if (e.index < 0 || e.index >= int(sent.size())) {
            fail(QStringLiteral("The provider answered with an error for change %1 of %2").arg(e.index).arg(sent.size()));
        }
        failed[size_t(e.index)] = true;
    }
    if (result.errorCount != result.errors.size()) {
        fail(QStringLiteral("The provider's answer counts %1 errors but lists %2")
                 .arg(result.errorCount)
                 .arg(result.errors.size()));
    }
    if (!ApplyResult::rolledBack(result.errorCount, maxErrors)) {
        for (size_t i = 0; i < sent.size(); ++i) {
            if (!failed[i]) {
                clearChange(sent[i]);
            }
        }
        for (int phys : nothingToSend) {
            clearChange(phys);
        }
    }
    ++m_version;
    notifyData();
    if (result.errorCount > 0) {
        if (onReconcileError) {
            for (const ApplyError& e : result.errors) {
                onReconcileError(*this, e);
            }
        } else {
            const ApplyError& first = result.errors.first();
            throw EDatabaseError(first.message, first.className.isEmpty() ? QStringLiteral("EDatabaseError") : first.className);
        }
    }
    return result.errorCount;
}

void ClientDataSet::cancelUpdates()
{
    checkActive();
    cancel();
    const int keep = currentPhys();
    const std::vector<int> rows = m_changeOrder;
    for (int phys : rows) {
        quint8& st = m_status[size_t(phys)];
        if (st & Inserted) {
            st = Dead;
        } else {
            const auto o = m_originals.find(phys);
            if (o != m_originals.end()) {
                for (int c = 0; c < m_store.columnCount(); ++c) {
                    m_store.setValue(phys, c, o->second[c]);
                }
            }
            st = 0;
        }
        m_originals.erase(phys);
    }
    m_changeOrder.clear();
    m_calcCache.clear();
    resetView(keep);
    notifyData();
}

void ClientDataSet::mergeChangeLog()
{
    const std::vector<int> rows = m_changeOrder;
    for (int phys : rows) {
        clearChange(phys);
    }
    ++m_version;
}

// --- controls ---

void ClientDataSet::disableControls() { ++m_disableCount; }

void ClientDataSet::enableControls()
{
    if (m_disableCount == 0) {
        return;
    }
    if (--m_disableCount > 0) {
        return;
    }
    if (m_pendingReset) {
        m_pendingReset = false;
        observersReset();
    }
    if (m_pendingData) {
        m_pendingData = false;
        notifyData();
    }
}

void ClientDataSet::attachSource(DataSource* s)
{
    if (!m_sources.contains(s)) {
        m_sources.append(s);
    }
}

void ClientDataSet::detachSource(DataSource* s) { m_sources.removeAll(s); }

void ClientDataSet::notifyActive()
{
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
            s->notify(DataSource::Notice::Active);
        }
    }
}

void ClientDataSet::notifyState()
{
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
            s->notify(DataSource::Notice::State);
        }
    }
}

void ClientDataSet::notifyData()
{
    if (m_disableCount > 0) {
        m_pendingData = true;
        return;
    }
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
            s->notify(DataSource::Notice::Data);
        }
    }
}

void ClientDataSet::notifyRecord(Field* f)
{
    if (m_disableCount > 0) {
        m_pendingData = true;
        return;
    }
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
            s->notify(DataSource::Notice::Record, f);
        }
    }
}

void ClientDataSet::notifyScrolled()
{
    if (m_disableCount > 0) {
        m_pendingData = true;
        return;
    }
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
            s->notify(DataSource::Notice::Scrolled);
        }
    }
}

void ClientDataSet::notifyUpdateData()
{
    // While controls are disabled they may show another record: nothing is taken from them.
    if (m_disableCount > 0) {
        return;
    }
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
            s->notify(DataSource::Notice::UpdateData);
        }
    }
}

void ClientDataSet::focusControlOf(Field* f)
{
    if (m_disableCount > 0) {
        return;
    }
    const auto sources = m_sources;
    for (const QPointer<DataSource>& s : sources) {
        if (s) {
            s->notify(DataSource::Notice::FocusControl, f);
        }
    }
}

void ClientDataSet::observersAboutToInsert(int row)
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewAboutToInsert(row);
    }
}

void ClientDataSet::observersInserted()
{
    if (m_disableCount > 0) {
        return;
    }
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewInserted();
    }
}

void ClientDataSet::observersAboutToRemove(int row)
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewAboutToRemove(row);
    }
}

void ClientDataSet::observersRemoved()
{
    if (m_disableCount > 0) {
        return;
    }
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewRemoved();
    }
}

void ClientDataSet::observersRowChanged(int row)
{
    if (row < 0) {
        return;
    }
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewRowChanged(row);
    }
}

void ClientDataSet::observersReset()
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewReset();
    }
}

void ClientDataSet::observersCurrent()
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    const auto observers = m_observers;
    for (DataSetViewObserver* o : observers) {
        o->viewCurrentChanged();
    }
}

int ClientDataSet::modelRowCount() const
{
    if (!active()) {
        return 0;
    }
    return int(m_view.size()) + (m_state == State::Insert ? 1 : 0);
}

int ClientDataSet::modelRowPhys(int modelRow, bool* isBuffer) const
{
    *isBuffer = false;
    if (m_state == State::Insert) {
        if (modelRow == m_insertPos) {
            *isBuffer = true;
            return -1;
        }
        if (modelRow > m_insertPos) {
            --modelRow;
        }
    }
    if (modelRow < 0 || modelRow >= int(m_view.size())) {
        return -1;
    }
    if (m_state == State::Edit && modelRow == m_cur) {
        *isBuffer = true;
        return -1;
    }
    return m_view[size_t(modelRow)];
}

int ClientDataSet::modelCurrentRow() const
{
    if (m_state == State::Insert) {
        return m_insertPos;
    }
    return m_cur;
}
