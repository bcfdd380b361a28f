// Editing: insert, edit, post, cancel and delete of the current record.

#include "ClientDataSet_Internal.h"
#include "Errors.h"

#include <algorithm>

namespace ClientDataSet_Edit {

// Innermost write in progress on this thread. Each Writing object links to the one it was opened
// inside, so the chain follows the nesting of calls.
thread_local ClientDataSet::Writing* writing = nullptr;

} // namespace ClientDataSet_Edit

// Inherits the abandoned flag, so a write begun inside an abandoned one is refused at its first
// check.
ClientDataSet::Writing::Writing(ClientDataSet* dataSet)
    : m_dataSet(dataSet)
    , m_outer(ClientDataSet_Edit::writing)
    , m_abandoned(m_outer && m_outer->m_abandoned)
{
    ClientDataSet_Edit::writing = this;
}

// Restores the outer entry, also when an exception unwinds. This works because the objects end in
// reverse order of their creation.
ClientDataSet::Writing::~Writing()
{
    ClientDataSet_Edit::writing = m_outer;
}

// Gives the dataset of the innermost write that still has one; entries with a null dataset are
// skipped.
ClientDataSet* ClientDataSet::writingNow()
{
    for (const Writing* w = ClientDataSet_Edit::writing; w; w = w->m_outer)
        if (w->m_dataSet)
            return w->m_dataSet;
    return nullptr;
}

// Sets a flag on every level of the nesting and interrupts nothing itself. post() turns it into
// EAbort on entry and again after beforePost, before anything reaches the store.
void ClientDataSet::abandonWriting()
{
    for (Writing* w = ClientDataSet_Edit::writing; w; w = w->m_outer)
        w->m_abandoned = true;
}

void ClientDataSet::checkBrowseMode()
{
    // During a cancel the state can still say Insert, so this returns early to keep a view's
    // callback from posting the vanishing record.
    if ((m_state != State::Edit && m_state != State::Insert) || m_cancelling) {
        return;
    }
    // Must precede the test of m_modified, so that a value handed in during this notification
    // decides between post and cancel.
    notifyUpdateData();
    if (m_modified) {
        post();
    } else {
        cancel();
    }
}

void ClientDataSet::append() { beginInsert(true); }

void ClientDataSet::insert() { beginInsert(false); }

// Opens a new record in the buffer only; the store and m_view get no row until post(). Observers,
// however, count it from here on, which post() and cancel() have to take into account.
void ClientDataSet::beginInsert(bool atEnd)
{
    checkActive();
    checkBrowseMode();
    checkCanModify();
    fire(beforeInsert);
    fire(beforeScroll);
    // With 5 rows, append gives 5 and insert at cursor 2 gives 2. In an empty view m_cur is -1,
    // which becomes 0.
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
            // Detail fields and master values pair up by position, and the shorter list ends the
            // loop.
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
        // Handlers ran since the insert began, so the cursor is checked against the view's present
        // size.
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

// Copies the current row into the buffer, so the store keeps the old values until post(). An
// already open record is left alone, and an empty view starts an insert instead.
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
        // Lookup fields keep an invalid slot in the buffer.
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

// Writes the buffer to the store, updates the change log, then moves the row to its place in the
// view. It does not look at m_modified, so an untouched insert posted directly still becomes a
// row.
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
    const Writing writing(this);
    if (writing.abandoned())
        throw EAbort();
    notifyUpdateData();
    fire(beforePost);
    if (writing.abandoned())
        throw EAbort();
    // Checked before the first write, so a missing value leaves the record open with its buffer
    // intact.
    for (Field* f : m_fields) {
        if (f->fieldKind() == Field::Kind::Data && f->required() && !m_buffer[f->m_index].isValid()) {
            f->focusControl();
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->displayName()));
        }
    }
    // Three numberings meet here: the buffer goes by field index, values by store column, calc by
    // calculated slot.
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
        // m_status is indexed by physical row and must grow together with the store.
        m_status.push_back(Inserted);
        markChanged(phys);
    } else {
        phys = m_editRow;
        bool changed = false;
        for (int c = 0; c < m_store.columnCount() && !changed; ++c) {
            changed = !dataset::sameValue(values[c], m_store.value(phys, c), m_store.column(c).type());
        }
        // A post without a difference leaves the store and the log untouched.
        if (changed) {
            quint8& st = m_status[size_t(phys)];
            // Saved once, before the first overwrite, so later posts still compare with the loaded
            // values. Inserted rows have no loaded values to keep.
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
                // Loaded 5 and posted 8, the row is logged as Modified; posted 5 again, it leaves
                // the log. The call erases the entry that original refers to, so original must not
                // be used afterwards.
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
    // The row is taken out while its position is sought, then put back because observers have not
    // yet been told of a move. With keys 10, 20, 30 and the first changed to 25, the search sees
    // 20, 30 and gives 1, the index it has after removal.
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
    // The place is unchanged. For an insert the observers have counted the row since
    // beginInsert(), so a row change is enough.
    if (accepted && at == oldIndex) {
        leaveEditing();
        if (inserting) {
            m_view.insert(m_view.begin() + at, phys);
        }
        observersRowChanged(at);
    } else {
        // A move is announced as a removal followed by an insertion. Editing ends between the two
        // removal calls, since an unposted insert is counted through the state, not through
        // m_view.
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
    // If the row at index 4 of 5 leaves the view, 4 remain and the cursor goes to 3; an empty view
    // gives -1.
    m_cur = accepted ? at : (m_view.empty() ? -1 : std::min(oldIndex, int(m_view.size()) - 1));
    m_bof = m_eof = m_view.empty();
    notifyState();
    notifyData();
    observersCurrent();
    fire(afterPost);
}

// Drops the buffer without touching the store, so an edited row shows its stored values again and
// an insert disappears.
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
        // A flag left set would make later calls of post(), cancel() and checkBrowseMode() return
        // without doing anything.
        m_cancelling = false;
        throw;
    }
    // Cleared before the event, so a handler can open and post another record.
    m_cancelling = false;
    fire(afterCancel);
}

// Takes back the current row's logged change and reopens it with the posted values in the buffer.
// Returns false, with nothing altered, unless the dataset is browsing a row that was inserted or
// modified.
bool ClientDataSet::unpost()
{
    if (!active() || m_state != State::Browse || m_cur < 0)
        return false;
    const int phys = currentPhys();
    const quint8 st = m_status[size_t(phys)];
    if ((st & (Deleted | Dead)) || !(st & (Inserted | Modified)))
        return false;
    // Filled first, because the store row is about to be reverted or marked Dead.
    QVariantList buffer;
    buffer.resize(qsizetype(m_fields.size()));
    for (Field* f : m_fields) {
        if (!f->isLookup()) {
            buffer[f->m_index] = valueAt(phys, f);
        }
    }
    const int index = m_cur;
    if (st & Inserted) {
        // Never taken by the provider: the row goes, and the insert it came
        // from is open again at its place.
        unmarkChanged(phys);
        m_originals.erase(phys);
        // The old physical row is given up; the next post() appends a fresh one.
        m_status[size_t(phys)] = Dead;
        m_calcCache.erase(phys);
        observersAboutToRemove(index);
        m_view.erase(m_view.begin() + index);
        observersRemoved();
        m_cur = m_view.empty() ? -1 : std::min(index, int(m_view.size()) - 1);
        m_insertPos = index;
        observersAboutToInsert(index);
        m_buffer = buffer;
        m_state = State::Insert;
        m_editRow = -1;
        observersInserted();
    } else {
        const auto o = m_originals.find(phys);
        // With the loaded values back in the store, the next post() compares against them and
        // saves the originals anew. A cancel() instead leaves the row as it was loaded.
        if (o != m_originals.end()) {
            for (int c = 0; c < m_store.columnCount(); ++c) {
                m_store.setValue(phys, c, o->second[c]);
            }
        }
        // Follows the copy, because it erases the entry that o points to.
        clearChange(phys);
        m_calcCache.erase(phys);
        m_editRow = phys;
        m_buffer = buffer;
        m_state = State::Edit;
        observersRowChanged(index);
    }
    ++m_version;
    // The buffer holds values that are no longer in the store, so checkBrowseMode() must post
    // them, not cancel.
    m_modified = true;
    m_bof = m_eof = false;
    notifyState();
    notifyData();
    observersCurrent();
    return true;
}

// On an unposted insert this is just a cancel. Otherwise the row leaves the view and stays in the
// store, marked Deleted or Dead.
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
    const Writing writing(this);
    if (writing.abandoned())
        throw EAbort();
    fire(beforeDelete);
    fire(beforeScroll);
    // An open edit is discarded here directly, without the cancel events.
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_buffer.clear();
        m_modified = false;
        m_editRow = -1;
    }
    // Read after the events, since a handler may have moved the cursor.
    const int index = m_cur;
    const int phys = currentPhys();
    quint8& st = m_status[size_t(phys)];
    if (st & Inserted) {
        // Never sent: it simply goes.
        unmarkChanged(phys);
        m_originals.erase(phys);
        m_status[size_t(phys)] = Dead;
    } else {
        // The Delete in the delta finds its row by these values. A row modified earlier already
        // has its loaded values saved, and they must not be replaced by the edited ones.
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
    // The next row moves up into the same index. Deleting index 2 of 3 leaves 2 rows, so the
    // cursor steps back to 1.
    m_cur = m_view.empty() ? -1 : std::min(index, int(m_view.size()) - 1);
    m_bof = m_eof = m_view.empty();
    notifyState();
    notifyData();
    observersCurrent();
    fire(afterDelete);
    fire(afterScroll);
}
