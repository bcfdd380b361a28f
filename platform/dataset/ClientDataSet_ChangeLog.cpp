// The change log: what changed since loading, as a delta, applied or undone.

#include "ClientDataSet_Internal.h"
#include "Errors.h"

#include <algorithm>

// Turns the edits recorded per physical row into a delta, sends it to the provider, and settles or
// reverts the log. A row's history sits in three places that must agree: its status byte, its
// position in m_changeOrder, and its loaded values in m_originals. buildChange() reads them to
// describe one row, and both delta() and applyUpdates() call it in log order. clearChange()
// settles a row by accepting its current values, whereas cancelUpdates() writes the loaded values
// back. Rows are never taken out of the store here; a vanished one is marked Dead, so physical
// numbers stay valid.
bool ClientDataSet::resolvable(const Field* f) const
{
    if (f->fieldKind() != Field::Kind::Data) {
        return false;
    }
    if (m_table.isEmpty()) {
        return true;
    }
    // The last dot splits table from column: with m_table "Orders", the origin "orders.id"
    // matches, while "id" (dot is -1) and ".id" (dot is 0) do not.
    const qsizetype dot = f->origin().lastIndexOf(u'.');
    return dot > 0 && f->origin().left(dot).compare(m_table, Qt::CaseInsensitive) == 0;
}

// The Logged bit mirrors membership in m_changeOrder, so a row is listed once however often it
// changes, at the place of its first change.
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
        // The bit guarantees that the search finds the row; erasing at end() would be undefined
        // behaviour.
        m_changeOrder.erase(std::find(m_changeOrder.begin(), m_changeOrder.end(), phys));
    }
}

// Makes the current state the new baseline: an inserted or modified row becomes an unchanged one,
// and a deleted row becomes Dead. The unmarking comes first because it needs the Logged bit, which
// the last assignment wipes.
void ClientDataSet::clearChange(int phys)
{
    unmarkChanged(phys);
    m_originals.erase(phys);
    quint8& st = m_status[size_t(phys)];
    st = (st & Deleted) ? quint8(Dead) : quint8(0);
}

// Returns false when the row has nothing to send. Values come from the store, so edits still in
// the buffer are not part of the change.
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
            // Columns without a value are left out of the insert.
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
    // Tested before Modified, so a row that was edited and then deleted yields one Delete that
    // carries its loaded key.
    if (st & Deleted) {
        change->op = DeltaChange::Op::Delete;
        addKeys();
        return true;
    }
    if (st & Modified) {
        change->op = DeltaChange::Op::Update;
        addKeys();
        // Each changed column adds its old and its new value. With key ID 7 and Name going from A
        // to B, the old values are ID 7 and Name A, the new values just Name B.
        for (Field* f : columns) {
            const QVariant now = current(f);
            const QVariant& was = original[f->m_column];
            if (!dataset::sameValue(now, was, m_store.column(f->m_column).type())) {
                change->oldValues.setValue(f->fieldName(), was);
                change->newValues.setValue(f->fieldName(), now);
            }
        }
        // Empty when the differences lie in columns that resolvable() refuses.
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
    // While editing, the row being edited counts, not the one at the cursor.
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

// Posts or cancels the open record first, so the delta includes it. Returns the provider's error
// count, or throws the first error when no handler is set.
int ClientDataSet::applyUpdates(int maxErrors)
{
    checkActive();
    checkBrowseMode();
    if (!m_provider) {
        fail(QStringLiteral("Missing data provider or data packet"));
    }
    Delta d;
    // Runs parallel to d.changes, because error indexes count changes, not rows. If rows 4, 9 and
    // 2 are logged and 9 has nothing to send, sent is 4, 2 and error index 1 means row 2.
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
    // This equality also guarantees that errors.first() below has an element whenever errorCount
    // is above zero.
    if (result.errorCount != result.errors.size()) {
        fail(QStringLiteral("The provider's answer counts %1 errors but lists %2")
                 .arg(result.errorCount)
                 .arg(result.errors.size()));
    }
    // After a rollback the whole log stays as it was. Otherwise the accepted rows are settled, and
    // a failed row stays logged for the next attempt.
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
    // Errors are reported after the log is settled, so a handler sees just the changes that
    // remain, and a throw does not undo what was cleared.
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

// Reverts the rows by log entry: inserted rows become Dead, others get their loaded values back,
// and deleted rows lose their Deleted bit.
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
    // The cached calculated values may stem from data that was just undone.
    m_calcCache.clear();
    resetView(keep);
    notifyData();
}

void ClientDataSet::mergeChangeLog()
{
    // A copy is needed, since clearChange() erases from m_changeOrder during the loop.
    const std::vector<int> rows = m_changeOrder;
    for (int phys : rows) {
        clearChange(phys);
    }
    ++m_version;
}
