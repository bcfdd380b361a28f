// Moving about the grid by keys and keeping its current cell and the data set's current record
// in step: the selection, Enter/Tab/arrows, inserting and deleting records, refused edits.

#include "T11_dbGrid.h"

#include "DataSetModel.h"
#include "T11.h"
#include "T11_Guard.h"
#include "T11_dbGrid_Internal.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

namespace T11_dbGrid_Keys_detail {

// Keeps only Shift, Ctrl, Alt and Meta. Qt also marks keypad keys with a keypad modifier, so
// without the mask Enter on the keypad would not compare equal to NoModifier in InternalKeyDown.
Qt::KeyboardModifiers keyModifiers(const QKeyEvent* e)
{
    return e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace T11_dbGrid_Keys_detail

// ---------------------------------------------------------------------------------------------------
// Current cell and data set

int TxCustomDBGrid::SelectedIndex() const
{
    // Tells -1 (no columns) from 0, which is also the answer when there are columns but no current
    // cell. A result of 0 therefore does not prove that currentIndex() is valid.
    if (m_columns.Count() == 0)
        return -1;
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : 0;
}

void TxCustomDBGrid::set_SelectedIndex(int index)
{
    if (index < 0 || index >= m_columns.Count())
        return;
    // An invalid index has row -1. The data set's current record then supplies the row, and
    // without one there either the call does nothing.
    int row = currentIndex().row();
    if (row < 0 && m_dataModel)
        row = m_dataModel->currentRow();
    if (row < 0)
        return;
    // The typed value goes to the model before the current cell moves. NoHint closes the editor
    // without moving to another cell, so the move below is the only one.
    if (QWidget* editor = CurrentEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    setCurrentIndex(m_model->index(row, index));
}

Field* TxCustomDBGrid::SelectedField() const
{
    const int i = SelectedIndex();
    return i >= 0 ? m_columns[i]->field() : nullptr;
}

// Rows of the model in ascending order, counted from 0. The selection model promises no order, and
// deleteRecords needs one to walk from the last row back. Without multi-select or an active link
// the list is empty.
QList<int> TxCustomDBGrid::SelectedRows() const
{
    QList<int> result;
    if (!(m_options & dgMultiSelect) || !LinkActive() || !selectionModel())
        return result;
    for (const QModelIndex& r : selectionModel()->selectedRows())
        result << r.row();
    std::sort(result.begin(), result.end());
    return result;
}

// Brings the current cell to the data set's record, the opposite direction to moveDataSetTo. The
// column is kept; when there is no current cell yet, the first visible column is taken. Nothing
// happens if the row is already right, so a selection made there is left alone.
void TxCustomDBGrid::syncCurrentFromDataSet()
{
    if (m_syncing || !m_dataModel || !m_model->active())
        return;
    const int row = m_dataModel->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && cur.row() == row)
        return;
    int col = cur.isValid() ? cur.column() : -1;
    if (col < 0) {
        for (int i = 0; i < m_columns.Count(); ++i) {
            if (m_columns[i]->Visible()) {
                col = i;
                break;
            }
        }
    }
    if (col < 0)
        return;
    // setCurrentIndex comes back through currentChanged. The flag keeps that call from asking the
    // data set to move to the record it is already on.
    m_syncing = true;
    const auto flags = (m_options & dgRowSelect) ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                 : QItemSelectionModel::ClearAndSelect;
    selectionModel()->setCurrentIndex(m_model->index(row, col), flags);
    m_syncing = false;
    updateRowHeader();
}

void TxCustomDBGrid::moveDataSetTo(int row)
{
    ClientDataSet* ds = dataSet();
    if (!ds || !LinkActive() || !m_dataModel || row == m_dataModel->currentRow())
        return;
    // The view moving its current cell off a row that is going away (a cancelled new record, a deleted
    // one) is no move of the user's: the data set places its own cursor, and nothing may be posted.
    if (ds->cancelling() || m_dataModel->changingRows())
        return;
    // A persistent index follows its row when rows are removed. If an untouched new record at row
    // 2 is dropped, a target at row 5 becomes row 4, and the data set is sent to record 5, as
    // records count from 1 and rows from 0.
    QPersistentModelIndex target(m_model->index(row, 0));
    QString error;
    bool ok = true;
    // While this is on, syncCurrentFromDataSet returns at once and currentChanged starts no second
    // move, so the view does not follow the data set's intermediate positions.
    m_syncing = true;
    try {
        // A pending edit is posted first (an untouched new record is dropped, which may move the rows).
        ds->checkBrowseMode();
        if (target.isValid())
            ds->setRecNo(target.row() + 1);
    } catch (const EAbort&) {
        // An abort leaves the error text empty, so the grid goes back to its record without a
        // message.
        ok = false;
    } catch (const Exception& e) {
        ok = false;
        error = e.message();
    } catch (const std::exception& e) {
        ok = false;
        error = QString::fromUtf8(e.what());
    }
    // Cleared before either call of syncCurrentFromDataSet below, which would otherwise do
    // nothing.
    m_syncing = false;
    if (!ok) {
        // The record could not be left: the grid goes back to it, and the error waits for the event loop
        // (no modal box inside a change of the current cell).
        syncCurrentFromDataSet();
        if (!error.isEmpty())
            QTimer::singleShot(0, this, [error] { guarded([&] { ShowError(error); }); });
        return;
    }
    syncCurrentFromDataSet();
}

// Order matters to handlers: colExit is sent before the record changes, colEnter after the data
// set has moved and the base class has run. A change of row alone sends neither.
void TxCustomDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    const bool columnMoved = current.column() != previous.column();
    if (columnMoved && previous.isValid())
        emit colExit();
    if (!m_syncing && current.isValid() && current.row() != previous.row())
        moveDataSetTo(current.row());
    QTableView::currentChanged(current, previous);
    if (columnMoved && current.isValid())
        emit colEnter();
    viewport()->update();
    updateRowHeader();
}

// ---------------------------------------------------------------------------------------------------
// Keys

bool TxCustomDBGrid::InternalKeyDown(QKeyEvent* event)
{
    using namespace T11_dbGrid_Keys_detail;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = keyModifiers(event);
    bool consumed = false;
    if (isEnterKey(key) && mods == Qt::NoModifier && !(m_options & dgRowSelect)) {
        // Enter counts as consumed even when there is no column to go to. With three columns it
        // goes 0, 1, 2, and from 2 it turns into a Tab.
        consumed = true;
        const int sel = SelectedIndex();
        if (sel >= 0 && sel + 1 < m_columns.Count()) {
            set_SelectedIndex(sel + 1);
        } else if (sel >= 0) {
            // On the last column a Tab goes to the grid: through this hook, the window's handler, then
            // the grid's own move to the next record.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            // This comes back into InternalKeyDown with Tab as the key, which is not an Enter key,
            // so the nesting ends after one level.
            keyPressEvent(&tab);
        }
    }
    if (!consumed && m_generation == TxGridGeneration::Tx60 && key == Qt::Key_Space && mods == Qt::NoModifier) {
        const int sel = SelectedIndex();
        const TxDBGridColumn* c = sel >= 0 ? m_columns[sel] : nullptr;
        if (c && c->field() && c->field()->isLookup() && !c->ReadOnly() && ColumnEditable(sel)) {
            consumed = true;
            // Opened from the event loop, after this key press has been dealt with. openLookupList
            // looks at the current cell afresh, since it may have changed by then.
            QTimer::singleShot(0, this, [this] { openLookupList(); });
        }
    }
    if (OnKeyDown) {
        // The handler sees 0 for a key the grid has already taken. Zero after the call means
        // consumed, but a handler cannot give a consumed key back, as the flag is never reset.
        int k = consumed ? 0 : key;
        guarded([&] { OnKeyDown(this, k, mods); });
        if (k == 0)
            consumed = true;
    }
    return consumed;
}

void TxCustomDBGrid::openLookupList()
{
    if (!CurrentEditor() && currentIndex().isValid() && ColumnEditable(currentIndex().column()))
        edit(currentIndex());
    if (auto* combo = qobject_cast<QComboBox*>(CurrentEditor()))
        combo->showPopup();
}

void TxCustomDBGrid::keyPressEvent(QKeyEvent* event)
{
    if (InternalKeyDown(event)) {
        event->accept();
        return;
    }
    gridKey(event);
}

void TxCustomDBGrid::gridKey(QKeyEvent* event)
{
    using namespace T11_dbGrid_Keys_detail;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = keyModifiers(event);
    // Null for an inactive link, which sends the record keys below on to the table view. Each case
    // either accepts the event and returns or breaks to the base class.
    ClientDataSet* ds = LinkActive() ? dataSet() : nullptr;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(m_options & dgTabs) || (mods & (Qt::ControlModifier | Qt::AltModifier)))
            break;
        // Shift+Tab may arrive as Backtab or as Tab with Shift held; both go backward.
        guarded([&] { tabMove(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier)); });
        event->accept();
        return;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier && ds && EditingAllowed()) {
            guarded([ds] { ds->insert(); });
            event->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier && ds) {
            guarded([this] { deleteRecords(); });
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (ds && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)) {
            guarded([ds] { ds->cancel(); });
            event->accept();
            return;
        }
        break;
    // On an empty grid the current row is -1 and so is rowCount() - 1, so Down appends the first
    // record there too.
    case Qt::Key_Down:
        // Down on the last record of an editable grid appends one (not a second untouched one).
        if (mods == Qt::NoModifier && ds && EditingAllowed() && currentIndex().row() == m_model->rowCount() - 1
            && !(ds->state() == DataSetState::Insert && !ds->modified())) {
            guarded([this] { appendRecord(); });
            event->accept();
            return;
        }
        break;
    case Qt::Key_F2:
        if (mods == Qt::NoModifier && ColumnEditable(currentIndex().column())) {
            edit(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void TxCustomDBGrid::tabMove(bool forward)
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return;
    if (QWidget* editor = CurrentEditor()) {
        // Emptied first, so that a text found after the commit can only come from this commit. A
        // refused value keeps the editor open and the cell where it is.
        m_refusal.clear();
        commitData(editor);
        if (!m_refusal.isEmpty())
            return;
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // Read again rather than taken from cur, since committing the editor may have moved the
    // current cell.
    const int row = currentIndex().row();
    const int col = currentIndex().column();
    // Filled in ascending column order, which both binary searches below depend on.
    std::vector<int> editable;
    for (int i = 0; i < m_columns.Count(); ++i) {
        if (ColumnEditable(i))
            editable.push_back(i);
    }
    const int rows = m_model->rowCount();
    if (editable.empty()) {
        // Nothing to edit: the record moves, the column stays.
        const int r = row + (forward ? 1 : -1);
        if (r >= 0 && r < rows)
            setCurrentIndex(m_model->index(r, col));
        return;
    }
    if (forward) {
        // First editable column after this one. With columns 1, 3 and 4 editable, column 3 leads
        // to 4, and 4 leads to column 1 of the next row. Changing the row goes through
        // currentChanged, which posts a pending edit.
        const auto next = std::upper_bound(editable.begin(), editable.end(), col);
        if (next != editable.end()) {
            setCurrentIndex(m_model->index(row, *next));
        } else if (row + 1 < rows) {
            setCurrentIndex(m_model->index(row + 1, editable.front()));
        } else {
            ClientDataSet* ds = dataSet();
            if (ds && !(ds->state() == DataSetState::Insert && !ds->modified())) {
                appendRecord();
                // The row is asked for again because the append changes the current record.
                setCurrentIndex(m_model->index(currentIndex().row(), editable.front()));
            }
        }
    } else {
        // The entry before the first one not less than col. With 1, 3 and 4 editable, columns 2
        // and 3 both lead to 1, and column 1 leads to column 4 of the row above.
        auto prev = std::lower_bound(editable.begin(), editable.end(), col);
        if (prev != editable.begin()) {
            setCurrentIndex(m_model->index(row, *std::prev(prev)));
        } else if (row > 0) {
            setCurrentIndex(m_model->index(row - 1, editable.back()));
        }
    }
}

void TxCustomDBGrid::appendRecord()
{
    // Tab reaches this without having tested EditingAllowed, so the test has to stay here.
    ClientDataSet* ds = dataSet();
    if (!ds || !EditingAllowed())
        return;
    ds->append();
}

void TxCustomDBGrid::deleteRecords()
{
    ClientDataSet* ds = dataSet();
    if (!ds || m_readOnly || ds->readOnly() || ds->isEmpty())
        return;
    // Taken before the selection is cleared below. Empty means that just the current record is
    // deleted.
    const QList<int> selected = SelectedRows();
    if (m_options & dgConfirmDelete) {
        const QString question = selected.size() > 1 ? QStringLiteral("Delete all selected records?")
                                                     : QStringLiteral("Delete record?");
        if (!SelectYes(question, true))
            return;
    }
    if (selected.isEmpty()) {
        ds->remove();
        return;
    }
    // Last to first (the rows before stay where they are), with the controls quiet; they come back
    // whatever happens.
    ds->checkBrowseMode();
    selectionModel()->clearSelection();
    TxControlsDisabled walk(ds);
    // For rows 2, 5 and 7 this removes records 8, 6 and 3. The count is checked because
    // checkBrowseMode may have dropped an untouched new record, leaving a listed row past the end.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        if (*it < ds->recordCount()) {
            ds->setRecNo(*it + 1);
            ds->remove();
        }
    }
}

void TxCustomDBGrid::editRefused(const QModelIndex& index, const QString& text)
{
    // A refusal without a text is kept as one space: tabMove sees that the edit was refused, while
    // the trimmed test below shows no empty message box.
    const QString message = m_refusal.isEmpty() ? QStringLiteral(" ") : m_refusal;
    m_refusal = message;
    QPersistentModelIndex where(index);
    QPointer<TxCustomDBGrid> self(this);
    // The editor opens again with what was typed once the current close is over; then the message.
    QTimer::singleShot(0, this, [self, where, text, message] {
        if (!self || !where.isValid())
            return;
        if (!(self->CurrentEditor() && self->currentIndex() == where)) {
            self->setCurrentIndex(where);
            self->edit(where);
        }
        if (QWidget* editor = self->CurrentEditor()) {
            if (auto* le = qobject_cast<QLineEdit*>(editor)) {
                le->setText(text);
                // setText clears the line edit's modified flag, so it has to be set afterwards.
                // Both marks make the restored text count as the user's change, not as a value
                // filled in.
                le->setModified(true);
            } else if (auto* cb = qobject_cast<QComboBox*>(editor); cb && cb->isEditable()) {
                cb->setEditText(text);
            }
            TxGridDelegate::setEditorModified(editor, true);
        }
        if (!message.trimmed().isEmpty())
            guarded([&] { ShowError(message); });
        self->m_refusal.clear();
    });
}
