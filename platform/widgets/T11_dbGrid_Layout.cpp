// What the grid shows beside its cells and how its columns are laid out: proportional widths,
// record numbers, the title height, colours, the stored layout, the footer and dropped files.

#include "T11_dbGrid.h"

#include "DataSetModel.h"
#include "T11.h"
#include "T11_Guard.h"
#include "T11_dbGrid_Internal.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// Pure helpers

std::vector<int> ProportionalColumnWidths(const std::vector<TxColumnWidthInput>& columns, int clientWidth, bool colLines,
                                          int indicatorWidth, int recordNumberWidth)
{
    std::vector<int> widths;
    widths.reserve(columns.size());
    // Visible automatic columns share the free width by their display widths; other visible
    // columns take their own width off it. Hidden columns count for neither and keep the width
    // they came with.
    int units = 0;
    int fixed = 0;
    int visible = 0;
    for (const TxColumnWidthInput& c : columns) {
        widths.push_back(c.width);
        if (!c.visible)
            continue;
        ++visible;
        if (c.autoSize && c.displayWidth > 0)
            units += c.displayWidth;
        else
            fixed += c.width;
    }
    // Without automatic columns there is nothing to share out, and the division below would be by
    // zero.
    if (units == 0)
        return widths;
    int free = clientWidth - fixed - indicatorWidth - recordNumberWidth;
    if (colLines)
        free -= visible + 4;
    // With a client width of 500, fixed columns of 100, an indicator of 12 and no lines, 388 is
    // free. Display widths 6 and 10 then give 6 * 388 / 16 = 145 and 10 * 388 / 16 = 242. Rounding
    // down can leave a few pixels unused but never overruns the free width.
    for (size_t i = 0; i < columns.size(); ++i) {
        const TxColumnWidthInput& c = columns[i];
        if (!c.visible || !c.autoSize || c.displayWidth <= 0)
            continue;
        // No free width left (or less than none): the column keeps a sliver rather than nothing.
        widths[i] = std::max(TxMinAutoColumnWidth, free > 0 ? c.displayWidth * free / units : 0);
    }
    return widths;
}

// A weight for sharing the width out, not pixels. A string without a size counts as 20; no field
// gives 0, which leaves the column out of the sharing.
int FieldDisplayWidth(const Field* field)
{
    if (!field)
        return 0;
    switch (field->dataType()) {
    case DataType::SmallInt: return 6;
    case DataType::Integer: return 11;
    case DataType::LargeInt: return 15;
    case DataType::Boolean: return 5;
    case DataType::Currency: return 12;
    case DataType::Float: return 10;
    case DataType::String: return field->size() > 0 ? field->size() : 20;
    case DataType::Memo:
    case DataType::Blob: return 10;
    }
    return 10;
}

QStringList GridCellLines(const QString& text)
{
    QStringList lines;
    QString rest = text;
    const QString delims = QStringLiteral("\n;|");
    // An empty text still yields one empty line, so callers can rely on at least one entry.
    if (rest.isEmpty())
        return {QString()};
    // The loop relies on NextToken shortening rest at each call.
    while (!rest.isEmpty())
        lines << NextToken(rest, delims);
    return lines;
}

int GridRecordNumber(int modelRow, int currentRow, DataSetState state, int recordCount)
{
    // A record being inserted shows the number after the last, and the rows below it keep the
    // numbers they had. With 10 records and the new one at row 3, rows 2, 3 and 4 show 3, 11 and
    // 4.
    if (state == DataSetState::Insert && currentRow >= 0) {
        if (modelRow == currentRow)
            return recordCount + 1;
        if (modelRow > currentRow)
            return modelRow;
    }
    return modelRow + 1;
}

// ---------------------------------------------------------------------------------------------------
// Newer grid: record numbers, colours, widths, layout, footer, dropped files

void TxCustomDBGrid::set_TitleHeight(int height)
{
    m_titleHeight = std::max(4, height);
    applyOptions();
}

void TxCustomDBGrid::set_RowBiColor(bool on)
{
    m_rowBiColor = on;
    viewport()->update();
}

void TxCustomDBGrid::set_ViewRecordNo(bool on)
{
    m_viewRecordNo = on;
    // The numbers are drawn in the same row header as the indicator, so they need it on. Switching
    // them off leaves the indicator option set.
    if (on)
        m_options |= dgIndicator;
    updateRowHeader();
    SetupColumnsWidths();
}

void TxCustomDBGrid::set_ViewRecNoWidth(int width)
{
    m_viewRecNoWidth = std::clamp(width, 20, 200);
    updateRowHeader();
    SetupColumnsWidths();
}

void TxCustomDBGrid::SetupColumnsWidths()
{
    // A data source without a data set is let through; one whose data set is closed is not.
    if (m_columns.Count() == 0 || !dataSource() || (dataSet() && !dataSet()->active()))
        return;
    std::vector<TxColumnWidthInput> inputs;
    bool any = false;
    for (auto& c : m_columns.m_items) {
        TxColumnWidthInput in;
        in.visible = c->Visible();
        in.autoSize = c->AutoSize() && c->field();
        in.displayWidth = c->field() ? FieldDisplayWidth(c->field()) : 0;
        in.width = c->Width();
        any = any || in.autoSize;
        inputs.push_back(in);
    }
    if (!any)
        return;
    // Both widths are added to the client width here and taken off again in
    // ProportionalColumnWidths, so the columns share the data area alone. They must be the same
    // values in both places.
    const int indicator = m_rowHeader->isVisible() ? m_rowHeader->indicatorWidth() : 0;
    const int recNo = m_rowHeader->isVisible() ? m_rowHeader->recordNumberWidth() : 0;
    // The grid's client width: the data area and the row header beside it.
    const int client = viewport()->width() + indicator + recNo;
    const std::vector<int> widths = ProportionalColumnWidths(inputs, client, m_options & dgColLines, indicator, recNo);
    m_syncing = true;
    for (int i = 0; i < m_columns.Count(); ++i) {
        TxDBGridColumn* c = m_columns[i];
        if (!inputs[size_t(i)].autoSize || !c->Visible())
            continue;
        // m_width is optional, so from here on an automatic width counts as assigned, and a column
        // stream will carry it.
        c->m_width = widths[size_t(i)];
        horizontalHeader()->resizeSection(i, widths[size_t(i)]);
    }
    m_syncing = false;
    if (m_footer)
        m_footer->placeLabels();
}

// For example "MainForm.Grid1". Grids whose window and object names are the same share one
// section.
QString TxCustomDBGrid::LayoutSectionName() const
{
    const QWidget* window = TxHoldingWindow(const_cast<TxCustomDBGrid*>(this));
    return (window ? window->objectName() : QString()) + QLatin1Char('.') + objectName();
}

void TxCustomDBGrid::RestoreLayout()
{
    if (m_columns.Count() == 0)
        return;
    m_layoutSection = LayoutSectionName();
    for (int i = m_columns.Count() - 1; i >= 0; --i) {
        TxDBGridColumn* c = m_columns[i];
        const QString key = QStringLiteral("Column_") + QString::number(i);
        bool ok = false;
        // A missing or unreadable entry leaves ok false, and the -1 saved for a hidden column
        // fails the range test. Either way the column keeps its width. Entries go by column
        // position, so the order must match the one at saving.
        const int w = ReadIniValue(m_layoutSection, key, QString()).toString().trimmed().toInt(&ok);
        if (ok && w >= 0)
            c->m_width = w;
    }
    columnsChanged(false);
}

void TxCustomDBGrid::SaveLayoutNow()
{
    if (m_columns.Count() == 0)
        return;
    // The section is worked out here too, so a grid saved before any restore writes where it reads.
    if (m_layoutSection.isEmpty())
        m_layoutSection = LayoutSectionName();
    for (int i = 0; i < m_columns.Count(); ++i) {
        TxDBGridColumn* c = m_columns[i];
        // A hidden column is stored as -1, which RestoreLayout passes over; its visibility is not
        // restored from it.
        WriteIniValue(m_layoutSection, QStringLiteral("Column_") + QString::number(i), c->Visible() ? c->Width() : -1);
    }
}

void TxCustomDBGrid::set_Footer(Tx11dbGridFooter* footer)
{
    // The footer let go loses its grid pointer, and its methods then do nothing, as they test it
    // first.
    if (m_footer && m_footer != footer)
        m_footer->m_grid = nullptr;
    m_footer = footer;
    if (!footer)
        return;
    // The pointer must be set before BuildColumns, which builds nothing without it, and the labels
    // must exist before totals are put in them.
    footer->m_grid = this;
    footer->BuildColumns();
    calcFooter();
    footer->update();
}

void TxCustomDBGrid::set_OnDropFile(Tx11DropFileEvent handler)
{
    m_onDropFile = std::move(handler);
    // Both the grid and its viewport take drops, and only while there is a handler.
    setAcceptDrops(bool(m_onDropFile));
    viewport()->setAcceptDrops(bool(m_onDropFile));
}

void TxCustomDBGrid::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_onDropFile && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragEnterEvent(event);
}

void TxCustomDBGrid::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_onDropFile && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragMoveEvent(event);
}

void TxCustomDBGrid::dropEvent(QDropEvent* event)
{
    if (!m_onDropFile || !event->mimeData()->hasUrls()) {
        QTableView::dropEvent(event);
        return;
    }
    QStringList names;
    // Local files go as paths, other addresses as their text. Two files reach the handler as count
    // 2 and one string with a bar between the names.
    for (const QUrl& url : event->mimeData()->urls())
        names << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    event->acceptProposedAction();
    const int count = int(names.size());
    const QString joined = names.join(QLatin1Char('|'));
    guarded([&] { m_onDropFile(this, count, joined); });
}

QVariant TxCustomDBGrid::RowValue(const QString& FieldName) const
{
    if (!m_dataModel || !LinkActive())
        return QVariant();
    // During painting this is the row being painted, so a paint handler reads its own row's fields
    // without moving the data set.
    const int row = m_paintingRow >= 0 ? m_paintingRow : m_dataModel->currentRow();
    const int column = m_dataModel->columnOf(FieldName);
    if (row < 0 || column < 0)
        return QVariant();
    return m_dataModel->data(m_dataModel->index(row, column), DataSetModel::ValueRole);
}
