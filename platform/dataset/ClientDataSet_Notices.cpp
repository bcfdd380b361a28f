// What a data set tells its data sources and item models.

#include "ClientDataSet_Internal.h"

// --- controls ---

void ClientDataSet::disableControls() { ++m_disableCount; }

void ClientDataSet::enableControls()
{
    // A call without a matching disableControls is ignored, which keeps the count from going below
    // zero.
    if (m_disableCount == 0) {
        return;
    }
    // The calls nest: after two disables the first enable only lowers the count from 2 to 1, and
    // the waiting notices go out with the second.
    if (--m_disableCount > 0) {
        return;
    }
    // Item models are reset before the sources hear of new data, so their rows fit the view by
    // then. Each flag is cleared before its notice goes out; if a receiver disables the controls
    // again, what it leaves pending is kept for its own enable.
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
    // A source attached twice would otherwise be told everything twice.
    if (!m_sources.contains(s)) {
        m_sources.append(s);
    }
}

void ClientDataSet::detachSource(DataSource* s) { m_sources.removeAll(s); }

namespace clientdataset_notices {

// Every notice goes to a copy of the list: a receiver may attach or detach while it is told.
template <typename Tell>
void tellSources(const QList<QPointer<DataSource>>& sources, Tell tell)
{
    const auto copy = sources;
    for (const QPointer<DataSource>& s : copy) {
        // The pointer turns null if an earlier receiver destroyed this source during the round.
        if (s) {
            tell(s.data());
        }
    }
}

template <typename Tell>
void tellObservers(const QList<DataSetViewObserver*>& observers, Tell tell)
{
    const auto copy = observers;
    for (DataSetViewObserver* o : copy) {
        tell(o);
    }
}

} // namespace clientdataset_notices

// Active and State always go out. While the controls are disabled, the other notices wait: one
// about what controls show leaves m_pendingData (sources) or m_pendingReset (item models) for
// enableControls; the ends of an insert or a removal, UpdateData and FocusControl are dropped.

void ClientDataSet::notifyActive()
{
    clientdataset_notices::tellSources(m_sources, [](DataSource* s) { s->notify(DataSource::Notice::Active); });
}

void ClientDataSet::notifyState()
{
    clientdataset_notices::tellSources(m_sources, [](DataSource* s) { s->notify(DataSource::Notice::State); });
}

void ClientDataSet::notifyData()
{
    // Any number of waiting notices melt into one: ten scrolls while disabled end as a single Data
    // notice.
    if (m_disableCount > 0) {
        m_pendingData = true;
        return;
    }
    clientdataset_notices::tellSources(m_sources, [](DataSource* s) { s->notify(DataSource::Notice::Data); });
}

void ClientDataSet::notifyRecord(Field* f)
{
    // The field is not remembered; the later Data notice stands for the record as a whole.
    if (m_disableCount > 0) {
        m_pendingData = true;
        return;
    }
    clientdataset_notices::tellSources(m_sources, [f](DataSource* s) { s->notify(DataSource::Notice::Record, f); });
}

void ClientDataSet::notifyScrolled()
{
    if (m_disableCount > 0) {
        m_pendingData = true;
        return;
    }
    clientdataset_notices::tellSources(m_sources, [](DataSource* s) { s->notify(DataSource::Notice::Scrolled); });
}

void ClientDataSet::notifyUpdateData()
{
    // While controls are disabled they may show another record: nothing is taken from them.
    if (m_disableCount > 0) {
        return;
    }
    clientdataset_notices::tellSources(m_sources, [](DataSource* s) { s->notify(DataSource::Notice::UpdateData); });
}

void ClientDataSet::focusControlOf(Field* f)
{
    if (m_disableCount > 0) {
        return;
    }
    clientdataset_notices::tellSources(m_sources, [f](DataSource* s) { s->notify(DataSource::Notice::FocusControl, f); });
}

void ClientDataSet::observersAboutToInsert(int row)
{
    // An insert is told in two steps, this one before the view changes and observersInserted after
    // it. While disabled, one reset later takes the place of both.
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    clientdataset_notices::tellObservers(m_observers, [row](DataSetViewObserver* o) { o->viewAboutToInsert(row); });
}

void ClientDataSet::observersInserted()
{
    // Nothing needs to be flagged here, as the step before the insert has already asked for the
    // reset.
    if (m_disableCount > 0) {
        return;
    }
    clientdataset_notices::tellObservers(m_observers, [](DataSetViewObserver* o) { o->viewInserted(); });
}

void ClientDataSet::observersAboutToRemove(int row)
{
    // The same pairing as for an insert: this call comes before the row leaves the view,
    // observersRemoved after.
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    clientdataset_notices::tellObservers(m_observers, [row](DataSetViewObserver* o) { o->viewAboutToRemove(row); });
}

void ClientDataSet::observersRemoved()
{
    if (m_disableCount > 0) {
        return;
    }
    clientdataset_notices::tellObservers(m_observers, [](DataSetViewObserver* o) { o->viewRemoved(); });
}

void ClientDataSet::observersRowChanged(int row)
{
    // Callers pass m_cur or modelCurrentRow() unchecked, and both can be -1 when there is no
    // current record. Tested first, so such a call does not leave a reset pending either.
    if (row < 0) {
        return;
    }
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    clientdataset_notices::tellObservers(m_observers, [row](DataSetViewObserver* o) { o->viewRowChanged(row); });
}

void ClientDataSet::observersReset()
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    clientdataset_notices::tellObservers(m_observers, [](DataSetViewObserver* o) { o->viewReset(); });
}

void ClientDataSet::observersCurrent()
{
    // A mere change of the current row has no flag of its own and ends as a full reset.
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    clientdataset_notices::tellObservers(m_observers, [](DataSetViewObserver* o) { o->viewCurrentChanged(); });
}

int ClientDataSet::modelRowCount() const
{
    if (!active()) {
        return 0;
    }
    // A record being inserted is not in m_view yet but takes up a row in the models: with 5 rows
    // in the view, the count is 6.
    return int(m_view.size()) + (m_state == State::Insert ? 1 : 0);
}

int ClientDataSet::modelRowPhys(int modelRow, bool* isBuffer) const
{
    *isBuffer = false;
    // The insert row pushes the later ones down by one. With m_insertPos 2, model rows 0 and 1 are
    // view rows 0 and 1, row 2 is the buffer, and row 3 is view row 2.
    if (m_state == State::Insert) {
        if (modelRow == m_insertPos) {
            *isBuffer = true;
            return -1;
        }
        if (modelRow > m_insertPos) {
            --modelRow;
        }
    }
    // A result of -1 has two meanings, told apart by isBuffer: false here for a row that does not
    // exist, true where the values are to be taken from the edit buffer.
    if (modelRow < 0 || modelRow >= int(m_view.size())) {
        return -1;
    }
    // The record under edit has a stored row, but the models have to show the values being typed.
    if (m_state == State::Edit && modelRow == m_cur) {
        *isBuffer = true;
        return -1;
    }
    return m_view[size_t(modelRow)];
}

// Counts in model rows, the numbering modelRowPhys expects, so during an insert it is the place of
// the buffer row and not m_cur.
int ClientDataSet::modelCurrentRow() const
{
    if (m_state == State::Insert) {
        return m_insertPos;
    }
    return m_cur;
}
