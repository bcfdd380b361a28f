// The rows a data set shows (range, filter, index order), the cursor over them, and aggregates.

#include "ClientDataSet_Internal.h"

#include <algorithm>

// --- the view ---

bool ClientDataSet::acceptsRow(int phys, const RangeTest& range)
{
    // All range fields must match. The range goes before the filter, so the handler is not called
    // for rows of other master records.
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
    // The handler gets the data set itself and reads fields as if this row were current; the scope
    // brings that about while the cursor stays put.
    if (m_filtered && onFilterRecord) {
        ContextScope scope(this, Context::Row, phys);
        return onFilterRecord(*this);
    }
    return true;
}

// Works out the range anew at each call. A loop over many rows should make it once and pass it in,
// as buildView does.
bool ClientDataSet::acceptsRow(int phys) { return acceptsRow(phys, rangeTest()); }

// The first field that differs decides, and equal rows are not less than each other. The order
// must agree with the sort in buildView, because sortedPosition does a binary search in a view
// sorted there.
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
    // With neither range nor filter the test for each row is skipped.
    const bool everyRow = !range.active && !(m_filtered && onFilterRecord);
    for (int phys = 0; phys < m_store.rowCount(); ++phys) {
        // Dropped before the filter is asked, so the handler does not see deleted rows.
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
                // Stored under the physical row number and not the view position: the sort moves
                // the entries of the view around, while a row's number stays the same.
                keys[k][size_t(phys)] = valueAt(phys, m_indexFields[k]);
            }
        }
        // Stable, so rows with equal keys keep their physical order.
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
    // Makes lookupRow throw away the hashes built over the former view.
    ++m_version;
    // The cursor follows the record, not the position: if the kept row moves from place 3 to place
    // 7, m_cur becomes 7.
    int index = keepRow >= 0 ? viewIndexOf(keepRow) : -1;
    // The row is no longer shown, or none was to be kept: the cursor goes to the first row with
    // m_bof set. An empty view gives -1 with both flags set.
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
    // Without an index a new record goes to the end, and one already in the view keeps its place.
    if (m_indexFields.empty()) {
        return skipViewIndex < 0 ? int(m_view.size()) : skipViewIndex;
    }
    // After equal keys, as a stable sort would place a record added last.
    int lo = 0;
    int hi = int(m_view.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // Equal keys move the lower bound on. For key 20 in 10, 20, 20, 30 the middle 2 is not
        // greater, so lo is 3; then 30 is greater, hi is 3, and the place is 3, behind both
        // twenties.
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
    // A linear search through the view, so its cost grows with the number of rows shown.
    const auto it = std::find(m_view.begin(), m_view.end(), phys);
    return it == m_view.end() ? -1 : int(it - m_view.begin());
}

void ClientDataSet::moveTo(int viewIndex, bool events)
{
    // The flag silences beforeScroll and afterScroll only; sources and models are told either way.
    // The index is not checked here, so the caller has to pass one that exists.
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
    // Counted from 1. An empty view has m_cur -1 and so gives 0.
    if (m_state == State::Insert) {
        return m_insertPos + 1;
    }
    return m_cur + 1;
}

void ClientDataSet::setRecNo(int recNo)
{
    checkActive();
    checkBrowseMode();
    // A number out of range, or that of the current record, is ignored without any event.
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
    // Not done through moveTo, which clears m_bof and sends its notices at once; here the
    // receivers have to find the flag already set.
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
    // An empty view gives -1, as in first().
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
    // Reaching the last record does not set m_eof; only a further step does, and it leaves the
    // cursor in place and sends no notice. A loop that runs until m_eof therefore still handles
    // the last record.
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
    // The mirror of next(): a step back from the first record sets m_bof and moves nothing.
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
    // With 10 rows, m_cur 7 and distance 5, the target is cut to 9 and moved is 2. That falls
    // short of 5, so m_eof is set and 2 is returned.
    const int target = std::clamp(m_cur + distance, 0, int(m_view.size()) - 1);
    const int moved = target - m_cur;
    if (moved != 0) {
        moveTo(target, true);
    }
    // Has to follow moveTo, which clears both flags.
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
    // A record being inserted has no physical row yet that a bookmark could name.
    if (m_state == State::Insert) {
        return Bookmark();
    }
    const int phys = currentPhys();
    // Holds the physical row, so it still finds its record after the view has been sorted or
    // filtered anew.
    return phys < 0 ? Bookmark() : Bookmark{phys, m_generation};
}

bool ClientDataSet::bookmarkValid(const Bookmark& b) const
{
    if (!active() || !b.isValid() || b.generation != m_generation || b.row >= m_store.rowCount()) {
        return false;
    }
    // The row must also be in the view; a record the filter or the range hides cannot be gone to.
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

// --- filter, index, aggregates ---

void ClientDataSet::setFiltered(bool filtered)
{
    if (m_filtered == filtered) {
        return;
    }
    // Done before the flag changes, so that m_filtered keeps its value if this throws. On an
    // inactive data set only the flag is stored.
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
    // The cursor is back on the first row; with no row left there is no record to announce.
    if (!m_view.empty()) {
        fire(afterScroll);
    }
}

void ClientDataSet::setIndexFieldNames(const QString& fieldNames)
{
    std::vector<Field*> fields;
    if (active()) {
        // Names are resolved before anything is stored, so an exception here leaves the old order
        // in force.
        fields = fieldList(fieldNames);
        checkBrowseMode();
    }
    m_indexFieldNames = fieldNames;
    m_indexFields = fields;
    if (active()) {
        // The current record stays current at its new place in the order.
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
    // Covers the rows shown, so range and filter count, and reads them from the store: values
    // still in an edit buffer are left out.
    for (int phys : m_view) {
        const QVariant v = valueAt(phys, f);
        // Nulls are left out of every kind, Count included. The values 4, null and 6 give a count
        // of 2, a sum of 10 and an average of 5.
        if (!v.isValid()) {
            continue;
        }
        ++count;
        switch (kind) {
        case Aggregate::Sum:
        case Aggregate::Avg:
            // Each kind of number has its own sum, so that currency and whole numbers are not
            // added up as floating point.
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
        // A sum over no values is null, not 0.
        if (count == 0) {
            return QVariant();
        }
        if (type == DataType::Currency) {
            return QVariant::fromValue(sumCurrency);
        }
        return type == DataType::Float ? QVariant(sumFloat) : QVariant(qlonglong(sumInteger));
    case Aggregate::Avg:
        // Also keeps the divisions below from dividing by zero.
        if (count == 0) {
            return QVariant();
        }
        if (type == DataType::Currency) {
            return QVariant::fromValue(sumCurrency.dividedBy(count));
        }
        // Whole numbers are averaged as double, so 1 and 2 give 1.5.
        return QVariant((type == DataType::Float ? sumFloat : double(sumInteger)) / count);
    }
    return QVariant();
}
