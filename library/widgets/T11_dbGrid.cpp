/*
 * A table view that shows and edits the records of a client data set, with pure helpers for column
 * widths, record numbers and key handling. Notices from the data set come in through a private
 * data link, which rebuilds columns, widths and footer when the set opens, repaints on changes and
 * takes the editor's text before a post. The user's moves go the other way: currentChanged hands a
 * new row to moveDataSetTo, which posts pending work, moves the cursor or puts the cell back.
 * m_syncing marks moves and resizes the grid makes itself, so that the two directions don't feed
 * each other. m_busyCalc does the same for footer work, and m_refusal carries a rejected edit's
 * message from the model to the code that must stop or reopen the editor.
 */
#include "T11_dbGrid.h"

#include "DataSetModel.h"
#include "T11.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_dbGrid_Internal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace T11_dbGrid_detail {

// The application's font families at a size: the system's "Tahoma" and "MS Sans Serif" stand for it.
TxGridFont appFont(qreal pointSize, const QColor& color, bool bold = false)
{
    QFont f = QApplication::font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return TxGridFont{f, color};
}

Qt::KeyboardModifiers keyModifiers(const QKeyEvent* e)
{
    // The keypad flag is masked out, so Enter on the numeric keypad still compares equal to
    // Qt::NoModifier.
    return e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace T11_dbGrid_detail

// ---------------------------------------------------------------------------------------------------
// Pure helpers

std::vector<int> ProportionalColumnWidths(const std::vector<TxColumnWidthInput>& columns, int clientWidth, bool colLines,
                                          int indicatorWidth, int recordNumberWidth)
{
    // Shares the free width among the visible auto-size columns by display width. With a client of
    // 400, an indicator of 12, column lines, one fixed column of 100 and two automatic ones of 10
    // and 20 units, 400 - 100 - 12 leaves 288, less 3 + 4 is 281. The columns get 10 * 281 / 30 =
    // 93 and 20 * 281 / 30 = 187, if the minimum is no larger; the pixel lost to integer division
    // stays unused.
    std::vector<int> widths;
    widths.reserve(columns.size());
    int units = 0;
    int fixed = 0;
    int visible = 0;
    for (const TxColumnWidthInput& c : columns) {
        // Every column gets an entry, hidden ones too, so the result can be indexed like the
        // input.
        widths.push_back(c.width);
        if (!c.visible)
            continue;
        ++visible;
        if (c.autoSize && c.displayWidth > 0)
            units += c.displayWidth;
        else
            fixed += c.width;
    }
    // Without automatic columns the widths go back as they came; this also keeps the division
    // below away from zero.
    if (units == 0)
        return widths;
    int free = clientWidth - fixed - indicatorWidth - recordNumberWidth;
    if (colLines)
        free -= visible + 4;
    for (size_t i = 0; i < columns.size(); ++i) {
        const TxColumnWidthInput& c = columns[i];
        if (!c.visible || !c.autoSize || c.displayWidth <= 0)
            continue;
        // No free width left (or less than none): the column keeps a sliver rather than nothing.
        widths[i] = std::max(TxMinAutoColumnWidth, free > 0 ? c.displayWidth * free / units : 0);
    }
    return widths;
}

int FieldDisplayWidth(const Field* field)
{
    // The numbers are weights rather than pixels: ProportionalColumnWidths uses only their ratio
    // to the sum. A zero takes a column out of the sharing.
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
    // Empty text still gives one empty line, so a caller gets at least one entry. The loop below
    // relies on NextToken shortening rest at each call and would not end otherwise.
    if (rest.isEmpty())
        return {QString()};
    while (!rest.isEmpty())
        lines << NextToken(rest, delims);
    return lines;
}

int GridRecordNumber(int modelRow, int currentRow, DataSetState state, int recordCount)
{
    // During an insert the new row is numbered after all the others, and the rows below it keep
    // the numbers they had before it pushed them down. With recordCount 5 and the new record at
    // row 2, row 1 shows 2, row 2 shows 6 and row 3 shows 3.
    if (state == DataSetState::Insert && currentRow >= 0) {
        if (modelRow == currentRow)
            return recordCount + 1;
        if (modelRow > currentRow)
            return modelRow;
    }
    return modelRow + 1;
}

// ---------------------------------------------------------------------------------------------------
// The grid's data link

class TxCustomDBGrid::Link : public DataLink {
public:
    explicit Link(TxCustomDBGrid* grid)
        : m_grid(grid)
    {
    }

protected:
    void activeChanged() override
    {
        // The link can still be notified while the grid is being torn down, so each override that
        // calls the grid tests for that first.
        if (!TxTearingDown(m_grid))
            m_grid->linkActiveChanged();
    }
    void dataSetChanged() override
    {
        if (!TxTearingDown(m_grid))
            m_grid->linkDataChanged();
    }
    void stateChanged() override
    {
        if (!TxTearingDown(m_grid))
            m_grid->updateRowHeader();
    }
    // A scroll needs only the row header refreshed here; the current cell follows through
    // DataSetModel::currentRowChanged, connected in rebuildDataModel.
    void dataSetScrolled() override { stateChanged(); }
    void updateData() override
    {
        // Nothing is caught on this path: an exception from writing a field has to reach the data
        // set that asked for the data, as that is what stops the post.
        if (!TxTearingDown(m_grid))
            m_grid->linkUpdateData();
    }

private:
    TxCustomDBGrid* m_grid;
};

// ---------------------------------------------------------------------------------------------------

TxCustomDBGrid::TxCustomDBGrid(QWidget* parent, TxGridGeneration generation)
    : QTableView(parent)
    , m_generation(generation)
    , m_link(std::make_unique<Link>(this))
    , m_model(new TxGridModel(this))
    , m_delegate(new TxGridDelegate(this))
    , m_rowHeader(new TxGridRowHeader(this))
    , m_columns(this)
{
    using namespace T11_dbGrid_detail;
    RegisterClientDataSetProbe();
    const bool newer = generation == TxGridGeneration::Tx11;
    m_color = FromTColor(0xE0E8EC);
    m_fixedColor = FromTColor(TColors::clBtnFace);
    m_gridFont = appFont(newer ? 10 : 8, QColor(Qt::black));
    m_titleFont = appFont(8, FromTColor(0x800080));
    m_options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete
                | dgCancelOnExit;
    if (newer)
        m_options |= dgTitleClick | dgTitleHotTrack;

    setVerticalHeader(m_rowHeader);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // gridKey decides what Tab does. With the view's own navigation off, a Tab that gridKey passes
    // on to the base class doesn't move the cell.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setMinimumSectionSize(4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    m_rowHeader->setMinimumSectionSize(4);
    setFont(m_gridFont.font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, m_color);
    setPalette(pal);

    // The corner over the row header carries the record numbers' title.
    if (auto* corner = findChild<QAbstractButton*>()) {
        // The first button found among the children is taken as the table's corner. The object
        // name given here is the key by which eventFilter paints it and updateRowHeader finds it
        // again, so the three places must agree on it.
        corner->installEventFilter(this);
        corner->setObjectName(QStringLiteral("TxGridCorner"));
    }

    // Resizes made by the grid itself run under m_syncing and are skipped: their width was either
    // read from the column or is stored by SetupColumnsWidths. Without the test, such a resize
    // would be taken for the user's drag.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_syncing || logical < 0 || logical >= m_columns.Count())
            return;
        // A width dragged by the user becomes the column's own.
        if (horizontalHeader()->isSectionHidden(logical))
            return;
        m_columns[logical]->m_width = size;
        if (m_footer)
            m_footer->placeLabels();
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) { emit titleClicked(logical); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { emit cellClicked(index.column()); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_footer)
            m_footer->placeLabels();
    });
    // Leaving the grid (for a control outside it) cancels a new record nobody typed into.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const bool wasInside = old && (old == this || isAncestorOf(old));
        const bool isInside = now && (now == this || isAncestorOf(now));
        // isHighlighted depends on whether the focus is inside the grid, so the cells are
        // repainted when the focus crosses its border, but not when it moves between the grid and
        // its own editor.
        if (wasInside != isInside)
            viewport()->update();
        if (!wasInside || isInside || !(m_options & dgCancelOnExit) || !LinkActive())
            return;
        ClientDataSet* ds = dataSet();
        if (ds->state() == DataSetState::Insert && !ds->modified())
            guarded([ds] { ds->cancel(); });
    });
    applyOptions();
}

TxCustomDBGrid::~TxCustomDBGrid()
{
    // Destroying the children moves the focus: the watch must not reach a grid half destroyed.
    disconnect(m_focusWatch);
    // The layout is saved while columns, link and models are all still in place; the steps below
    // take them apart.
    if (m_saveLayout)
        guarded([this] { SaveLayoutNow(); });
    // Nothing may reach a grid half destroyed: the link and the models go first.
    m_link.reset();
    setModel(nullptr);
    m_model->setSource(nullptr);
    m_dataModel.reset();
}

// ---------------------------------------------------------------------------------------------------
// Data source and link

void TxCustomDBGrid::set_DataSource(DataSource* source) { m_link->setDataSource(source); }

DataSource* TxCustomDBGrid::dataSource() const { return m_link->dataSource(); }

ClientDataSet* TxCustomDBGrid::dataSet() const { return m_link->dataSet(); }

// The pointer test lets this be asked after the destructor has released the link. dataSource() and
// dataSet() have no such test and need a live link.
bool TxCustomDBGrid::LinkActive() const { return m_link && m_link->active(); }

void TxCustomDBGrid::rebuildDataModel()
{
    ClientDataSet* ds = dataSet();
    // For the same data set the model is kept, and its connections with it, so closing and
    // reopening a set doesn't build a new one.
    if (m_dataModel && m_dataModel->dataSet() == ds)
        return;
    // The grid model lets go of the old source before reset() destroys it; in the other order it
    // would hold a dangling pointer for a moment.
    m_model->setSource(nullptr);
    m_dataModel.reset(ds ? new DataSetModel(ds) : nullptr);
    if (m_dataModel) {
        connect(m_dataModel.get(), &DataSetModel::currentRowChanged, this, [this] { syncCurrentFromDataSet(); });
        connect(m_dataModel.get(), &DataSetModel::editFailed, this,
                [this](const QString& message, const QString&) { m_refusal = message; });
    }
    m_model->setSource(m_dataModel.get());
}

void TxCustomDBGrid::linkActiveChanged()
{
    if (!m_link)
        return;
    const bool active = LinkActive();
    // m_model still has the state from before this notice, which tells a real closing from a
    // repeated inactive one. The widths are saved now, before the columns are rebuilt or bound
    // again.
    if (!active && m_model->active() && m_saveLayout)
        guarded([this] { SaveLayoutNow(); });
    rebuildDataModel();
    // Generated columns follow the fields of whatever set is open, so they are made again at each
    // opening, before the binding below.
    if (active && m_columns.State() == csDefault)
        buildDefaultColumns();
    for (auto& c : m_columns.m_items)
        c->bind();
    // The model becomes active only once the columns have been bound, so the view doesn't ask for
    // rows through columns bound to the previous fields.
    m_model->setActive(active);
    if (!active) {
        updateRowHeader();
        return;
    }
    // The columns take the fields of the language with the data set open, then their widths.
    ApplyLanguage();
    // m_busyCalc holds back calcFooter while the footer is built and totalled, so a data change
    // notice raised on the way can't start a second calculation. The saved widths are read after
    // ApplyLanguage and therefore replace the ones it has just worked out.
    if (!m_busyCalc) {
        m_busyCalc = true;
        if (m_footer) {
            m_footer->BuildColumns();
            m_footer->CalcColumnsTotal();
        }
        if (m_saveLayout)
            guarded([this] { RestoreLayout(); });
        m_busyCalc = false;
    }
    syncCurrentFromDataSet();
}

void TxCustomDBGrid::linkDataChanged()
{
    updateRowHeader();
    viewport()->update();
    calcFooter();
}

void TxCustomDBGrid::calcFooter()
{
    if (m_busyCalc || !m_footer)
        return;
    m_busyCalc = true;
    m_footer->CalcColumnsTotal();
    m_busyCalc = false;
}

void TxCustomDBGrid::linkUpdateData()
{
    // A post takes the text still in the cell's editor; a refusal refuses the post.
    QWidget* editor = CurrentEditor();
    // An editor nobody changed writes nothing, so opening a cell and leaving it doesn't alter the
    // field.
    if (!editor || !TxGridDelegate::editorModified(editor))
        return;
    const QModelIndex index = currentIndex();
    TxDBGridColumn* col = index.isValid() && index.column() < m_columns.Count() ? m_columns[index.column()] : nullptr;
    Field* f = col ? col->field() : nullptr;
    if (!f)
        return;
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && f->isLookup()) {
        // A lookup stores its keys, not the text shown. The item's data is a list matched by
        // position with the key field names: for "Dept;Branch" and the data 3, 7, Dept is set to 3
        // and Branch to 7. The shorter of the two lists ends the loop.
        const QVariantList keys = combo->currentData().toList();
        const QStringList names = f->keyFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (int i = 0; i < names.size() && i < keys.size(); ++i)
            dataSet()->fieldByName(names[i].trimmed())->setValue(keys[i]);
    } else {
        f->setText(TxGridDelegate::editorText(editor));
    }
    // Cleared only after the write went through. If a setter throws, the editor still counts as
    // modified and the next post tries its text again.
    TxGridDelegate::setEditorModified(editor, false);
}

void TxCustomDBGrid::buildDefaultColumns()
{
    auto& items = m_columns.m_items;
    // Only generated columns are thrown away; stored ones stay in front, and one column for each
    // visible field is added behind them.
    items.erase(std::remove_if(items.begin(), items.end(), [](const auto& c) { return !c->Stored(); }), items.end());
    ClientDataSet* ds = dataSet();
    if (ds) {
        for (Field* f : ds->fields()) {
            if (!f->visible())
                continue;
            items.push_back(std::make_unique<TxDBGridColumn>(this, false));
            TxDBGridColumn* c = items.back().get();
            // Both languages get the same field name, so a later change of language leaves a
            // generated column on its field.
            c->BiDiField.m_nameA = f->fieldName();
            c->BiDiField.m_nameE = f->fieldName();
            c->m_fieldName = f->fieldName();
        }
    }
    // The item list was changed directly, behind the model's back, so the structural form is
    // needed to make the view count its columns anew.
    columnsChanged(true);
}

// ---------------------------------------------------------------------------------------------------
// Columns

TxDBGridColumn* TxCustomDBGrid::AddColumn(const QString& fieldA, const QString& fieldE, const QString& captionA,
                                          const QString& captionE, int width)
{
    TxDBGridColumn* c = m_columns.Add();
    c->Title.set_Captions(captionA, captionE);
    c->BiDiField.set_FieldNames(fieldA, fieldE);
    // A negative width means that the column keeps its default.
    if (width >= 0)
        c->set_Width(width);
    // As a declared column after its grid applied the language: field, font, alignment and title.
    c->BiDiField.SetBiDiField();
    c->Title.SetBiDiCaption();
    columnChanged(c);
    return c;
}

void TxCustomDBGrid::columnsChanged(bool structure)
{
    // The model is reset before the loop because the header has sections only for columns the
    // model reports; hiding or sizing a column it doesn't know yet would have no effect.
    if (structure)
        m_model->resetColumns();
    // resizeSection emits sectionResized, whose handler would otherwise record these sizes as
    // dragged by the user.
    m_syncing = true;
    for (int i = 0; i < m_columns.Count(); ++i) {
        TxDBGridColumn* c = m_columns[i];
        setColumnHidden(i, !c->Visible());
        if (c->Visible())
            horizontalHeader()->resizeSection(i, c->Width());
    }
    m_syncing = false;
    if (structure) {
        m_model->refreshAll();
        syncCurrentFromDataSet();
    } else {
        m_model->refreshAll();
    }
    if (m_footer)
        m_footer->placeLabels();
}

void TxCustomDBGrid::columnChanged(TxDBGridColumn* column)
{
    const int i = column->Index();
    if (i >= 0)
        m_model->refreshColumn(i);
}

void TxCustomDBGrid::ApplyLanguage()
{
    // The order matters: each column first takes the field and caption of the current language,
    // then the view is refreshed, and the widths come last because SetupColumnsWidths weighs each
    // column by the field it has now.
    for (auto& c : m_columns.m_items) {
        c->BiDiField.SetBiDiField();
        c->Title.SetBiDiCaption();
    }
    columnsChanged(false);
    applyOptions();
    SetupColumnsWidths();
}

// ---------------------------------------------------------------------------------------------------
// Options and looks

void TxCustomDBGrid::set_Options(TxDBGridOptions options)
{
    // Row selection wins over editing, and the editing bits are dropped from what is stored.
    // Taking dgRowSelect off later doesn't bring them back: the caller has to pass dgEditing
    // again.
    if (options & dgRowSelect)
        options &= ~TxDBGridOptions(dgEditing | dgAlwaysShowEditor);
    // Rows selected earlier would otherwise stay selected in the view although SelectedRows no
    // longer reports them.
    if (!(options & dgMultiSelect) && selectionModel())
        selectionModel()->clearSelection();
    m_options = options;
    applyOptions();
}

void TxCustomDBGrid::set_ReadOnly(bool on)
{
    m_readOnly = on;
    applyOptions();
    viewport()->update();
}

void TxCustomDBGrid::set_Color(const QColor& color)
{
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
    viewport()->update();
}

void TxCustomDBGrid::set_FixedColor(const QColor& color)
{
    m_fixedColor = color;
    m_model->refreshAll();
    m_rowHeader->viewport()->update();
}

void TxCustomDBGrid::set_GridFont(const TxGridFont& font)
{
    m_gridFont = font;
    setFont(font.font);
    applyRowHeight();
}

void TxCustomDBGrid::set_TitleFont(const TxGridFont& font)
{
    m_titleFont = font;
    applyOptions();
}

int TxCustomDBGrid::DefaultRowHeight() const
{
    const QFontMetrics fm(m_gridFont.font);
    // Three pixels of air, and one more for the line when rows are ruled: a font 13 pixels high
    // gives 17 with dgRowLines and 16 without.
    return fm.height() + 3 + ((m_options & dgRowLines) ? 1 : 0);
}

void TxCustomDBGrid::applyRowHeight()
{
    m_rowHeader->setDefaultSectionSize(DefaultRowHeight());
}

void TxCustomDBGrid::applyOptions()
{
    applyRowHeight();
    const bool rowSelect = m_options & dgRowSelect;
    setSelectionBehavior(rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setSelectionMode((m_options & dgMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection);
    // Starting from no triggers makes a read-only grid refuse every way into the editor. This runs
    // again whenever options or the read-only flag change, as the view doesn't look at those
    // itself.
    QAbstractItemView::EditTriggers triggers = QAbstractItemView::NoEditTriggers;
    if (EditingAllowed()) {
        triggers = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                   | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked;
        if (m_options & dgAlwaysShowEditor)
            triggers |= QAbstractItemView::CurrentChanged;
    }
    setEditTriggers(triggers);
    horizontalHeader()->setVisible(m_options & dgTitles);
    horizontalHeader()->setSectionResizeMode((m_options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    // The title row: the newer grid's fixed height; the older grid's tallest title font.
    int titleHeight = m_titleHeight;
    if (m_generation == TxGridGeneration::Tx60) {
        titleHeight = QFontMetrics(m_titleFont.font).height() + 4;
        for (auto& c : m_columns.m_items)
            titleHeight = std::max(titleHeight, QFontMetrics(c->Title.Font().font).height() + 4);
    }
    horizontalHeader()->setFixedHeight(titleHeight);
    updateRowHeader();
}

void TxCustomDBGrid::updateRowHeader()
{
    const bool show = (m_options & dgIndicator) || m_viewRecordNo;
    m_rowHeader->setVisible(show);
    // The width is asked for on each call, so a changed record number setting takes effect here
    // without further steps.
    if (show)
        m_rowHeader->setFixedWidth(m_rowHeader->totalWidth());
    m_rowHeader->viewport()->update();
    if (auto* corner = findChild<QAbstractButton*>(QStringLiteral("TxGridCorner")))
        corner->update();
}

bool TxCustomDBGrid::EditingAllowed() const
{
    if (!(m_options & dgEditing) || (m_options & dgRowSelect) || m_readOnly)
        return false;
    const ClientDataSet* ds = dataSet();
    // Without a data set the options alone decide; with one, its own read-only state counts too.
    return !ds || !ds->readOnly();
}

bool TxCustomDBGrid::ColumnEditable(int column) const
{
    if (!EditingAllowed() || column < 0 || column >= m_columns.Count())
        return false;
    const TxDBGridColumn* c = m_columns[column];
    const Field* f = c->field();
    if (!f || c->ReadOnly() || !c->Visible())
        return false;
    if (f->isLookup()) {
        // A lookup column writes its key fields.
        const QStringList keys = f->keyFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& k : keys) {
            const Field* kf = dataSet()->findField(k.trimmed());
            if (!kf || kf->readOnly())
                return false;
        }
        // Every key field has to exist and be writable, or a choice could be stored only in part.
        // A lookup with no keys or no lookup data set has nothing to write or to choose from.
        return !keys.isEmpty() && f->lookupDataSet();
    }
    // Fields of other kinds, such as calculated ones, have no stored value an edit could change.
    return f->fieldKind() == Field::Kind::Data;
}

QWidget* TxCustomDBGrid::CurrentEditor() const
{
    // The delegate's editor counts only while the view is in its editing state, so callers don't
    // commit through one that isn't in use.
    return state() == QAbstractItemView::EditingState ? m_delegate->editor() : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Current cell and data set

int TxCustomDBGrid::SelectedIndex() const
{
    if (m_columns.Count() == 0)
        return -1;
    const QModelIndex i = currentIndex();
    // With columns but no current cell this answers 0, so -1 means strictly that the grid has no
    // columns.
    return i.isValid() ? i.column() : 0;
}

void TxCustomDBGrid::set_SelectedIndex(int index)
{
    if (index < 0 || index >= m_columns.Count())
        return;
    int row = currentIndex().row();
    // Before the view has a current cell, the data set's row is used; if that is missing too, the
    // call does nothing.
    if (row < 0 && m_dataModel)
        row = m_dataModel->currentRow();
    if (row < 0)
        return;
    if (QWidget* editor = CurrentEditor()) {
        // The text typed so far is committed before the cell changes. NoHint keeps the closing
        // editor from moving to another cell on its own.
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

QList<int> TxCustomDBGrid::SelectedRows() const
{
    QList<int> result;
    if (!(m_options & dgMultiSelect) || !LinkActive() || !selectionModel())
        return result;
    // selectedRows() returns only rows selected across all their columns, so a few cells picked
    // out of a row don't count. The rows are then sorted upwards, which deleteRecords relies on
    // when it walks them from the end.
    for (const QModelIndex& r : selectionModel()->selectedRows())
        result << r.row();
    std::sort(result.begin(), result.end());
    return result;
}

void TxCustomDBGrid::syncCurrentFromDataSet()
{
    // Under m_syncing the cell is being placed already or the data set is in mid-move; following
    // it now would work with a row about to change. moveDataSetTo calls this again when it has
    // finished.
    if (m_syncing || !m_dataModel || !m_model->active())
        return;
    const int row = m_dataModel->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && cur.row() == row)
        return;
    // Following the data set changes the row and keeps the user's column; the first visible column
    // serves only when there is no current cell yet.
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
    m_syncing = true;
    const auto flags = (m_options & dgRowSelect) ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                 : QItemSelectionModel::ClearAndSelect;
    // currentChanged still runs for this call, with its signals and repaint, but m_syncing keeps
    // it from sending the move back to the data set.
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
    // A persistent index follows its row when others go away. If an untouched new record at row 2
    // is dropped while the user heads for row 4, the target becomes row 3 and setRecNo gets 4,
    // which is the record that was clicked.
    QPersistentModelIndex target(m_model->index(row, 0));
    QString error;
    bool ok = true;
    m_syncing = true;
    try {
        // A pending edit is posted first (an untouched new record is dropped, which may move the rows).
        ds->checkBrowseMode();
        // Record numbers start at 1, model rows at 0. The target is invalid if its own row
        // disappeared, and then the data set stays where it put itself.
        if (target.isValid())
            ds->setRecNo(target.row() + 1);
    } catch (const EAbort&) {
        // An EAbort leaves the error text empty: the grid still goes back to its record, but no
        // message is shown.
        ok = false;
    } catch (const Exception& e) {
        ok = false;
        error = e.message();
    } catch (const std::exception& e) {
        ok = false;
        error = QString::fromUtf8(e.what());
    }
    m_syncing = false;
    if (!ok) {
        // The record could not be left: the grid goes back to it, and the error waits for the event loop
        // (no modal box inside a change of the current cell).
        syncCurrentFromDataSet();
        if (!error.isEmpty())
            QTimer::singleShot(0, this, [error] { guarded([&] { ShowError(error); }); });
        return;
    }
    // The post may have moved rows while notices were held back, so the current cell is lined up
    // once more.
    syncCurrentFromDataSet();
}

void TxCustomDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // colExit goes out before the data set moves and colEnter after the base class has taken the
    // new cell, so a handler of the first still finds the old record. A move within one row
    // changes no record and leaves a pending edit open.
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
    using namespace T11_dbGrid_detail;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = keyModifiers(event);
    bool consumed = false;
    if (isEnterKey(key) && mods == Qt::NoModifier && !(m_options & dgRowSelect)) {
        // Enter walks the columns instead of opening an editor. With dgRowSelect there is no
        // column to walk to, so the key goes on unconsumed.
        consumed = true;
        const int sel = SelectedIndex();
        if (sel >= 0 && sel + 1 < m_columns.Count()) {
            set_SelectedIndex(sel + 1);
        } else if (sel >= 0) {
            // On the last column a Tab goes to the grid: through this hook, the window's handler, then
            // the grid's own move to the next record.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            // This re-enters the hook once and no more, because the key is now Tab. The Enter
            // itself stays consumed, so it isn't handled a second time.
            keyPressEvent(&tab);
        }
    }
    if (!consumed && m_generation == TxGridGeneration::Tx60 && key == Qt::Key_Space && mods == Qt::NoModifier) {
        const int sel = SelectedIndex();
        const TxDBGridColumn* c = sel >= 0 ? m_columns[sel] : nullptr;
        if (c && c->field() && c->field()->isLookup() && !c->ReadOnly() && ColumnEditable(sel)) {
            consumed = true;
            // The list opens from the event loop, after this key press has been dealt with, so the
            // same Space doesn't reach the new editor.
            QTimer::singleShot(0, this, [this] { openLookupList(); });
        }
    }
    if (OnKeyDown) {
        // The handler sees 0 for a key the grid has used, and can swallow any other by setting it
        // to 0. It can't give a consumed key back, and a different non-zero value changes nothing,
        // since the original event is what goes on.
        int k = consumed ? 0 : key;
        guarded([&] { OnKeyDown(this, k, mods); });
        if (k == 0)
            consumed = true;
    }
    return consumed;
}

void TxCustomDBGrid::openLookupList()
{
    // edit() may fail to open an editor, so the current one is looked up again before the list is
    // shown.
    if (!CurrentEditor() && currentIndex().isValid() && ColumnEditable(currentIndex().column()))
        edit(currentIndex());
    if (auto* combo = qobject_cast<QComboBox*>(CurrentEditor()))
        combo->showPopup();
}

void TxCustomDBGrid::keyPressEvent(QKeyEvent* event)
{
    // Returning here keeps a consumed key from the grid's own handling in gridKey.
    if (InternalKeyDown(event)) {
        event->accept();
        return;
    }
    gridKey(event);
}

void TxCustomDBGrid::gridKey(QKeyEvent* event)
{
    using namespace T11_dbGrid_detail;
    const int key = event->key();
    const Qt::KeyboardModifiers mods = keyModifiers(event);
    // A null ds stands for a closed link, so the record commands below need only this one test.
    ClientDataSet* ds = LinkActive() ? dataSet() : nullptr;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Without dgTabs, or together with Ctrl or Alt, Tab is left to the base class.
        if (!(m_options & dgTabs) || (mods & (Qt::ControlModifier | Qt::AltModifier)))
            break;
        // Backtab, and Tab with Shift held, both move backwards, whichever of the two the platform
        // sends.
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
        // Escape cancels the whole record only when one is being edited or inserted; otherwise the
        // base class gets it.
        if (ds && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)) {
            guarded([ds] { ds->cancel(); });
            event->accept();
            return;
        }
        break;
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
        // Cleared first so that only this commit can set it: a refused value reports through
        // DataSetModel::editFailed, which fills m_refusal while commitData runs. A text left in it
        // then means that the cell must not be left.
        m_refusal.clear();
        commitData(editor);
        if (!m_refusal.isEmpty())
            return;
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // The position is read again because committing and closing the editor may have moved the
    // current cell.
    const int row = currentIndex().row();
    const int col = currentIndex().column();
    // The columns are collected in ascending order, which the binary searches below need. With
    // columns 1, 3 and 4 editable, Tab goes from 3 to 4, and from 4 to column 1 of the next row;
    // back from 3 it goes to 1, and from 1 to column 4 of the row above. Starting at column 2,
    // which isn't editable, it reaches 3 or 1.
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
        const auto next = std::upper_bound(editable.begin(), editable.end(), col);
        if (next != editable.end()) {
            setCurrentIndex(m_model->index(row, *next));
        } else if (row + 1 < rows) {
            setCurrentIndex(m_model->index(row + 1, editable.front()));
        } else {
            ClientDataSet* ds = dataSet();
            // Tab past the last record adds a new one, unless the current record is itself new and
            // untouched; otherwise repeated tabbing would pile up empty records.
            if (ds && !(ds->state() == DataSetState::Insert && !ds->modified())) {
                appendRecord();
                // append() moves the current row to the new record through the model's signal, so
                // the row is read afresh rather than taken from the value above.
                setCurrentIndex(m_model->index(currentIndex().row(), editable.front()));
            }
        }
    } else {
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
    ClientDataSet* ds = dataSet();
    if (!ds || !EditingAllowed())
        return;
    ds->append();
}

void TxCustomDBGrid::deleteRecords()
{
    ClientDataSet* ds = dataSet();
    // The data set's and the grid's read-only states both block deletion, but dgEditing isn't
    // asked: a grid that only browses can still delete.
    if (!ds || m_readOnly || ds->readOnly() || ds->isEmpty())
        return;
    const QList<int> selected = SelectedRows();
    if (m_options & dgConfirmDelete) {
        const QString question = selected.size() > 1 ? QStringLiteral("Delete all selected records?")
                                                     : QStringLiteral("Delete record?");
        if (!SelectYes(question, true))
            return;
    }
    // No row selection means the current record is the one to go.
    if (selected.isEmpty()) {
        ds->remove();
        return;
    }
    // Last to first (the rows before stay where they are), with the controls quiet; they come back
    // whatever happens.
    ds->checkBrowseMode();
    // The rows to delete are already held in selected, so clearing the view's selection loses
    // nothing and leaves no selection on rows that disappear.
    selectionModel()->clearSelection();
    TxControlsDisabled walk(ds);
    for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
        // checkBrowseMode may have dropped a new record that was among the selected rows, so a row
        // past the end is skipped. For rows 1 and 3, setRecNo gets 4 and then 2; going upwards,
        // the first deletion would shift row 3 to 2.
        if (*it < ds->recordCount()) {
            ds->setRecNo(*it + 1);
            ds->remove();
        }
    }
}

void TxCustomDBGrid::editRefused(const QModelIndex& index, const QString& text)
{
    // A refusal without a text becomes a single space: not empty, so tabMove still stops on it,
    // yet blank after trimming, so no message box appears below.
    const QString message = m_refusal.isEmpty() ? QStringLiteral(" ") : m_refusal;
    m_refusal = message;
    // Rows can move and the grid can be destroyed before the timer fires; the persistent index and
    // the guarded pointer let the callback notice either and give up.
    QPersistentModelIndex where(index);
    QPointer<TxCustomDBGrid> self(this);
    // The editor opens again with what was typed once the current close is over; then the message.
    QTimer::singleShot(0, this, [self, where, text, message] {
        if (!self || !where.isValid())
            return;
        // If the cell is still being edited, its editor is used again and not opened a second
        // time.
        if (!(self->CurrentEditor() && self->currentIndex() == where)) {
            self->setCurrentIndex(where);
            self->edit(where);
        }
        if (QWidget* editor = self->CurrentEditor()) {
            if (auto* le = qobject_cast<QLineEdit*>(editor)) {
                le->setText(text);
                le->setModified(true);
            } else if (auto* cb = qobject_cast<QComboBox*>(editor); cb && cb->isEditable()) {
                cb->setEditText(text);
            }
            // Setting the text from code doesn't count as typing, so the flag is set by hand;
            // without it linkUpdateData would skip the refused text at the next post.
            TxGridDelegate::setEditorModified(editor, true);
        }
        if (!message.trimmed().isEmpty())
            guarded([&] { ShowError(message); });
        // The refusal is over once it has been shown. It is cleared last because tabMove and a
        // further refusal read it until then.
        self->m_refusal.clear();
    });
}

// ---------------------------------------------------------------------------------------------------
// Painting helpers

bool TxCustomDBGrid::hasFocusInside() const
{
    QWidget* f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f));
}

bool TxCustomDBGrid::isHighlighted(const QModelIndex& index) const
{
    // Selected rows stay highlighted even without the focus; the focus rule at the end applies to
    // the current cell or row only.
    if ((m_options & dgMultiSelect) && selectionModel() && selectionModel()->isRowSelected(index.row(), QModelIndex()))
        return true;
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || cur.row() != index.row())
        return false;
    const bool rowSelect = m_options & dgRowSelect;
    if (!rowSelect && cur.column() != index.column())
        return false;
    // While a cell is edited the editor marks the place, so the cell isn't highlighted as well.
    if (!rowSelect && state() == QAbstractItemView::EditingState)
        return false;
    return (m_options & dgAlwaysShowSelection) || hasFocusInside();
}

int TxCustomDBGrid::screenRowParity(int row) const
{
    const int top = rowAt(0);
    // Parity counts from the topmost row on screen: with row 5 at the top, row 5 gives 0 and row 6
    // gives 1. rowAt() is negative when no row lies there, and then the model row itself decides.
    return top < 0 ? (row & 1) : ((row - top) & 1);
}

void TxCustomDBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The darker rows follow the screen's rows: a scroll changes every row's colour.
    if (dy != 0 && m_rowBiColor)
        viewport()->update();
}

bool TxCustomDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("TxGridCorner")) {
        auto* corner = static_cast<QWidget*>(watched);
        QPainter p(corner);
        m_rowHeader->paintCorner(&p, corner->rect());
        // Returning true keeps the button from painting its own face over the one just drawn.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TxCustomDBGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void TxCustomDBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void TxCustomDBGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // The automatic columns share the new width first; the footer is placed afterwards, when the
    // columns have their final sizes.
    SetupColumnsWidths();
    if (m_footer)
        m_footer->PlaceUnderGrid();
}

void TxCustomDBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        // A change of layout direction is taken as a change of language, so fields, captions and
        // widths are all worked out anew.
        ApplyLanguage();
        updateRowHeader();
        if (m_footer)
            m_footer->placeLabels();
    } else if (event->type() == QEvent::EnabledChange) {
        viewport()->update();
    }
}

// ---------------------------------------------------------------------------------------------------
// Newer grid: record numbers, colours, widths, layout, footer, dropped files

void TxCustomDBGrid::set_TitleHeight(int height)
{
    // Only the newer grid uses this height; for Tx60, applyOptions works the title height out from
    // the fonts.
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
    // Turning the numbers on also turns the indicator on; turning them off leaves it on. Both
    // change the row header's width, so the columns are shared out again below.
    if (on)
        m_options |= dgIndicator;
    updateRowHeader();
    SetupColumnsWidths();
}

void TxCustomDBGrid::set_ViewRecNoWidth(int width)
{
    // Values out of range are pulled in and not refused: 10 becomes 20 and 500 becomes 200.
    m_viewRecNoWidth = std::clamp(width, 20, 200);
    updateRowHeader();
    SetupColumnsWidths();
}

void TxCustomDBGrid::SetupColumnsWidths()
{
    if (m_columns.Count() == 0 || !dataSource() || (dataSet() && !dataSet()->active()))
        return;
    std::vector<TxColumnWidthInput> inputs;
    bool any = false;
    for (auto& c : m_columns.m_items) {
        TxColumnWidthInput in;
        in.visible = c->Visible();
        // A column without a field has no display width to weigh, so it counts as a fixed one.
        in.autoSize = c->AutoSize() && c->field();
        in.displayWidth = c->field() ? FieldDisplayWidth(c->field()) : 0;
        in.width = c->Width();
        any = any || in.autoSize;
        inputs.push_back(in);
    }
    // With fixed columns only, the widths stay exactly as the user or the saved layout left them.
    if (!any)
        return;
    const int indicator = m_rowHeader->isVisible() ? m_rowHeader->indicatorWidth() : 0;
    const int recNo = m_rowHeader->isVisible() ? m_rowHeader->recordNumberWidth() : 0;
    // The grid's client width: the data area and the row header beside it.
    const int client = viewport()->width() + indicator + recNo;
    // The indicator and the number width were added to the client width and are taken off again
    // inside, so what is shared is the data area alone. Both are 0 while the row header is hidden.
    const std::vector<int> widths = ProportionalColumnWidths(inputs, client, m_options & dgColLines, indicator, recNo);
    m_syncing = true;
    for (int i = 0; i < m_columns.Count(); ++i) {
        TxDBGridColumn* c = m_columns[i];
        if (!inputs[size_t(i)].autoSize || !c->Visible())
            continue;
        // Stored by hand, because under m_syncing the sectionResized handler doesn't record it.
        c->m_width = widths[size_t(i)];
        horizontalHeader()->resizeSection(i, widths[size_t(i)]);
    }
    m_syncing = false;
    if (m_footer)
        m_footer->placeLabels();
}

QString TxCustomDBGrid::LayoutSectionName() const
{
    const QWidget* window = TxHoldingWindow(const_cast<TxCustomDBGrid*>(this));
    // The grid's object name is joined to its window's: window "Main" and grid "grid1" give
    // "Main.grid1", and without a window ".grid1". Two grids that share both names share one saved
    // layout.
    return (window ? window->objectName() : QString()) + QLatin1Char('.') + objectName();
}

void TxCustomDBGrid::RestoreLayout()
{
    if (m_columns.Count() == 0)
        return;
    m_layoutSection = LayoutSectionName();
    for (int i = m_columns.Count() - 1; i >= 0; --i) {
        TxDBGridColumn* c = m_columns[i];
        // Widths are kept by column position, not by field, so moving a column in the list gives
        // it the width saved for the one that stood there before. SaveLayoutNow has to build the
        // same keys.
        const QString key = QStringLiteral("Column_") + QString::number(i);
        bool ok = false;
        const int w = ReadIniValue(m_layoutSection, key, QString()).toString().trimmed().toInt(&ok);
        // A missing entry reads as an empty string and fails the conversion, and the -1 written
        // for a hidden column fails the range test; in both cases the column keeps the width it
        // has.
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
        WriteIniValue(m_layoutSection, QStringLiteral("Column_") + QString::number(i), c->Visible() ? c->Width() : -1);
    }
}

void TxCustomDBGrid::set_Footer(Tx11dbGridFooter* footer)
{
    // Grid and footer point at each other, so the footer being replaced is cut loose first;
    // otherwise it would go on using a grid that no longer knows it.
    if (m_footer && m_footer != footer)
        m_footer->m_grid = nullptr;
    m_footer = footer;
    if (!footer)
        return;
    // The back pointer is set before BuildColumns, so that the footer can reach the grid's columns
    // while it builds its own.
    footer->m_grid = this;
    footer->BuildColumns();
    calcFooter();
    footer->update();
}

void TxCustomDBGrid::set_OnDropFile(Tx11DropFileEvent handler)
{
    m_onDropFile = std::move(handler);
    // An empty handler turns dropping off again. The viewport needs the setting too, because it
    // covers the data area and is the widget the drag really enters.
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
    // Local files are passed as paths and anything else as its full URL. The handler gets the
    // count and one string: two files arrive as 2 and "a.txt|b.txt".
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
    // A non-negative m_paintingRow takes precedence, so a value can be asked for a row other than
    // the current one without moving the data set's cursor. An unknown field or a missing row
    // gives an invalid QVariant.
    const int row = m_paintingRow >= 0 ? m_paintingRow : m_dataModel->currentRow();
    const int column = m_dataModel->columnOf(FieldName);
    if (row < 0 || column < 0)
        return QVariant();
    return m_dataModel->data(m_dataModel->index(row, column), DataSetModel::ValueRole);
}

// ---------------------------------------------------------------------------------------------------
// Older grid: column totals

double TxCustomDBGrid::CalcColumnTotal(int ColumnIndex) const
{
    if (m_columns.Count() == 0 || !LinkActive() || ColumnIndex < 0 || ColumnIndex >= m_columns.Count())
        return 0;
    const Field* f = m_columns[ColumnIndex]->field();
    // Columns that can't be summed give 0, the same answer as a real sum of zero, so the result
    // alone doesn't tell a caller whether a total exists.
    if (!f || !dataset::isNumericType(f->dataType()) || !f->dataSet())
        return 0;
    // The rows are summed where they are: no cursor move, the controls never disabled.
    try {
        const QVariant sum = f->dataSet()->aggregate(f->fieldName(), ClientDataSet::Aggregate::Sum);
        if (!sum.isValid())
            return 0;
        // The sum of a currency field is held in the variant as a Currency, so it is taken out by
        // that type before being turned into a double.
        if (f->dataType() == DataType::Currency)
            return sum.value<Currency>().toDouble();
        return sum.toDouble();
    } catch (...) {
        // A failing aggregate counts as no total, so no exception from it reaches the caller.
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------------

Tx11dbGrid::Tx11dbGrid(QWidget* parent)
    : TxCustomDBGrid(parent, TxGridGeneration::Tx11)
{
}
