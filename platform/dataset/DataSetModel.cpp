/*
 * Presents a client data set to Qt's views as a flat table and carries edits back into it. The
 * model observes the data set, which reports changes through the view… methods; these keep the
 * cached row and column counts in step with what the view has been told. Values are not cached:
 * data() looks up the physical row on each call and reads the field inside a context for that row.
 * Insertions and removals must arrive as pairs, the "about to" call first, with the count changing
 * in between.
 */
#include "DataSetModel.h"

#include "Errors.h"

DataSetModel::DataSetModel(ClientDataSet* dataSet, QObject* parent)
    : QAbstractTableModel(parent)
    , m_dataSet(dataSet)
{
    // The pointer is a QPointer, so it becomes null if the data set is destroyed first, and the
    // later uses, the destructor's included, test it before calling.
    if (m_dataSet) {
        m_dataSet->addObserver(this);
        m_rows = m_dataSet->modelRowCount();
        m_columns = m_dataSet->fieldCount();
    }
}

DataSetModel::~DataSetModel()
{
    if (m_dataSet) {
        m_dataSet->removeObserver(this);
    }
}

Field* DataSetModel::fieldAt(int column) const
{
    if (!m_dataSet || column < 0 || column >= m_dataSet->fieldCount()) {
        return nullptr;
    }
    return m_dataSet->field(column);
}

int DataSetModel::columnOf(const QString& fieldName) const
{
    Field* f = m_dataSet ? m_dataSet->findField(fieldName) : nullptr;
    // The field's index serves as the column number, the counterpart of fieldAt(), which passes a
    // column to field().
    return f ? f->index() : -1;
}

int DataSetModel::currentRow() const { return m_dataSet ? m_dataSet->modelCurrentRow() : -1; }

// A table has no child rows, so a valid parent gets 0. The cached count is returned because Qt
// expects the old number until the change has been announced.
int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int DataSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    // Both counts are checked because the data set's own may already differ from m_rows while a
    // row change is being announced.
    if (!m_dataSet || !index.isValid() || index.row() >= m_rows || index.row() >= m_dataSet->modelRowCount()) {
        return QVariant();
    }
    Field* f = fieldAt(index.column());
    if (!f) {
        return QVariant();
    }
    if (role == FieldNameRole) {
        return f->fieldName();
    }
    if (role == Qt::TextAlignmentRole) {
        // An alignment set on the field wins; 0 means none was set, and the data type decides.
        if (f->alignment() != 0) {
            return f->alignment();
        }
        return dataset::isNumericType(f->dataType()) ? int(Qt::AlignRight | Qt::AlignVCenter)
                                                     : int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != ValueRole) {
        return QVariant();
    }
    bool buffer = false;
    const int phys = m_dataSet->modelRowPhys(index.row(), &buffer);
    // A row held in the edit buffer is readable even without a physical row; any other row needs
    // one.
    if (!buffer && phys < 0) {
        return QVariant();
    }
    // No exception may reach the view: a calculated field whose handler fails shows empty.
    try {
        // The field getters take no row argument, so the scope selects the record they read. It
        // ends with the try block, also when a getter throws.
        ClientDataSet::ContextScope scope(m_dataSet, buffer ? ClientDataSet::Context::Buffer : ClientDataSet::Context::Row,
                                          phys);
        switch (role) {
        case Qt::DisplayRole: return f->displayText();
        case Qt::EditRole: return f->text();
        default: return f->value();
        }
    } catch (...) {
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) {
        return QVariant();
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
    Field* f = fieldAt(section);
    return f ? QVariant(f->displayName()) : QVariant();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    Field* f = index.isValid() ? fieldAt(index.column()) : nullptr;
    if (f && m_dataSet && !m_dataSet->readOnly() && f->fieldKind() == Field::Kind::Data && !f->readOnly()) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !m_dataSet || !index.isValid()) {
        return false;
    }
    Field* f = fieldAt(index.column());
    if (!f) {
        return false;
    }
    try {
        if (index.row() != currentRow()) {
            // This comes before the move: if it throws, setRecNo() is not reached and the cursor
            // stays put. Record numbers start at 1, so model row 4 is record 5.
            m_dataSet->checkBrowseMode();
            m_dataSet->setRecNo(index.row() + 1);
        }
        m_dataSet->edit();
        if (value.metaType().id() == QMetaType::QString) {
            f->setText(value.toString());
        } else {
            f->setValue(value);
        }
        // Handlers are tried in order, so the silent abort is taken first and never reaches those
        // that emit editFailed.
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const Exception& e) {
        emit editFailed(e.message(), e.className());
        return false;
    } catch (const std::exception& e) {
        emit editFailed(QString::fromUtf8(e.what()), QStringLiteral("Exception"));
        return false;
    }
}

void DataSetModel::viewReset()
{
    beginResetModel();
    // The counts change only between the begin and end calls, as Qt requires. The current row is
    // sent again afterwards because a view drops its current index on reset.
    m_rows = m_dataSet ? m_dataSet->modelRowCount() : 0;
    m_columns = m_dataSet ? m_dataSet->fieldCount() : 0;
    endResetModel();
    emit currentRowChanged(currentRow());
}

void DataSetModel::viewAboutToInsert(int row)
{
    // Raised before beginInsertRows(), whose signal may already make a view react, and lowered
    // only after endInsertRows().
    m_changingRows = true;
    beginInsertRows(QModelIndex(), row, row);
}

void DataSetModel::viewInserted()
{
    // The count must be right before endInsertRows(), since views ask for rowCount() in response:
    // appending to 5 rows announces row 5, then the count becomes 6.
    ++m_rows;
    endInsertRows();
    m_changingRows = false;
}

void DataSetModel::viewAboutToRemove(int row)
{
    m_changingRows = true;
    beginRemoveRows(QModelIndex(), row, row);
}

void DataSetModel::viewRemoved()
{
    --m_rows;
    endRemoveRows();
    m_changingRows = false;
}

void DataSetModel::viewRowChanged(int row)
{
    // Without columns the last index would be column -1, so nothing is emitted.
    if (row < 0 || row >= m_rows || m_columns == 0) {
        return;
    }
    emit dataChanged(index(row, 0), index(row, m_columns - 1));
}

void DataSetModel::viewCurrentChanged() { emit currentRowChanged(currentRow()); }
