// The data grid itself: construction, its data link, its columns, options and looks, painting, and
// the older grid's column totals. Keys and layout have files of their own (T11_dbGrid_Keys, _Layout).

#include "T11_dbGrid.h"

#include "DataSetModel.h"
#include "T11.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_dbGrid_Internal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace T11_dbGrid_detail {

// The application's font families at a size: the system's "Tahoma" and "MS Sans Serif" stand for it.
TxGridFont appFont(qreal pointSize, const QColor& color, bool bold = false)
{
    // Starts from a copy of the application's font, so family and style follow the program; size
    // and weight are overridden, and bold is switched off explicitly even when the application's
    // font is bold.
    QFont f = QApplication::font();
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return TxGridFont{f, color};
}

}  // namespace T11_dbGrid_detail

// ---------------------------------------------------------------------------------------------------
// The grid's data link

class TxCustomDBGrid::Link : public DataLink {
public:
    // The pointer to the grid is not owned. The grid holds this link in m_link and resets it early
    // in its destructor, so the link never outlives the grid.
    explicit Link(TxCustomDBGrid* grid)
        : m_grid(grid)
    {
    }

protected:
    // Each callback asks TxTearingDown first, because a notification can still arrive while the
    // grid is being destroyed and must not run its methods then.
    void activeChanged() override
    {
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
    // A move to another record changes only the row header from here. The current cell follows by
    // another path: DataSetModel::currentRowChanged, connected in rebuildDataModel, calls
    // syncCurrentFromDataSet.
    void dataSetScrolled() override { stateChanged(); }
    void updateData() override
    {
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
    // These options are common to both generations; the newer grid adds the two title options
    // below. The members are written directly because applyOptions at the end of the constructor
    // brings them all into force.
    m_options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete
                | dgCancelOnExit;
    if (newer)
        m_options |= dgTitleClick | dgTitleHotTrack;

    setVerticalHeader(m_rowHeader);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Qt's own grid lines are all or nothing, while dgColLines and dgRowLines are separate
    // options, so Qt's are turned off.
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Scrolling by whole rows keeps a complete row at the top of the viewport, which
    // screenRowParity relies on when it counts from rowAt(0).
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
        // The corner button is found by its type once, here. The name given to it is how
        // eventFilter and updateRowHeader recognise it afterwards.
        corner->installEventFilter(this);
        corner->setObjectName(QStringLiteral("TxGridCorner"));
    }

    // This signal also fires for widths set by code. columnsChanged raises m_syncing around its
    // own resizing so that a default width is not stored as an assigned one: a column without a
    // width whose Width() gives 80 is resized to 80, and without the flag m_width would become 80
    // and WidthAssigned() true.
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
    // A horizontal scroll moves the columns without resizing them, so the footer's labels have to
    // be placed again here too.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_footer)
            m_footer->placeLabels();
    });
    // Leaving the grid (for a control outside it) cancels a new record nobody typed into.
    // The list a cell's drop-down opens is a window of its own, but it is still the grid's: choosing
    // from it is typing into the record, not leaving it (the new record went as the list opened).
    const auto inside = [this](const QWidget* w) {
        // parentWidget() leads out of a popup window to the cell that opened it, whereas
        // isAncestorOf stops at the window's edge. A null widget, as when the whole application
        // loses the focus, counts as outside.
        for (; w; w = w->parentWidget())
            if (w == this)
                return true;
        return false;
    };
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this, inside](QWidget* old, QWidget* now) {
        const bool wasInside = inside(old);
        const bool isInside = inside(now);
        // isHighlighted depends on the focus being in the grid, so crossing the border either way
        // repaints the cells. A move between the grid and its own editor does not.
        if (wasInside != isInside)
            viewport()->update();
        // LinkActive is tested before the data set is used, since dataSet() may be null without
        // it.
        if (!wasInside || isInside || !(m_options & dgCancelOnExit) || !LinkActive())
            return;
        ClientDataSet* ds = dataSet();
        // A record that already holds changes is left in its insert state; only one with
        // modified() false is cancelled.
        if (ds->state() == DataSetState::Insert && !ds->modified())
            guarded([ds] { ds->cancel(); });
    });
    // Comes last because it reads the options, fonts, columns, link and row header set up above.
    applyOptions();
}

TxCustomDBGrid::~TxCustomDBGrid()
{
    // Destroying the children moves the focus: the watch must not reach a grid half destroyed.
    disconnect(m_focusWatch);
    // The layout is saved while the link, the columns and the models are still whole, so this must
    // stay ahead of the resets below.
    if (m_saveLayout)
        guarded([this] { SaveLayoutNow(); });
    // Nothing may reach a grid half destroyed: the link and the models go first.
    m_link.reset();
    setModel(nullptr);
    // m_model is a child object, deleted by the QObject base only after the members are gone. It
    // therefore lets go of m_dataModel before that is destroyed.
    m_model->setSource(nullptr);
    m_dataModel.reset();
}

// ---------------------------------------------------------------------------------------------------
// Data source and link

void TxCustomDBGrid::set_DataSource(DataSource* source) { m_link->setDataSource(source); }

DataSource* TxCustomDBGrid::dataSource() const { return m_link->dataSource(); }

ClientDataSet* TxCustomDBGrid::dataSet() const { return m_link->dataSet(); }

// The null test matters during destruction, when m_link has already been reset but the grid's
// methods may still be called.
bool TxCustomDBGrid::LinkActive() const { return m_link && m_link->active(); }

// Keeps the present model when the data set is the same, as on a close and reopen, so its
// connections are not made twice. Otherwise the grid's model is detached first, the data model
// replaced and connected, and only then attached, so m_model never points to a deleted source.
void TxCustomDBGrid::rebuildDataModel()
{
    ClientDataSet* ds = dataSet();
    if (m_dataModel && m_dataModel->dataSet() == ds)
        return;
    m_model->setSource(nullptr);
    m_dataModel.reset(ds ? new DataSetModel(ds) : nullptr);
    if (m_dataModel) {
        connect(m_dataModel.get(), &DataSetModel::currentRowChanged, this, [this] { syncCurrentFromDataSet(); });
        // The reason a value was refused is kept in m_refusal, as the signal that brings it is the
        // only place it is handed over.
        connect(m_dataModel.get(), &DataSetModel::editFailed, this,
                [this](const QString& message, const QString&) { m_refusal = message; });
    }
    m_model->setSource(m_dataModel.get());
}

// Runs on opening, closing and a change of data set. The order matters: data model, default
// columns, field binding, active flag, language and widths, footer, saved layout, and finally the
// current cell.
void TxCustomDBGrid::linkActiveChanged()
{
    if (!m_link)
        return;
    const bool active = LinkActive();
    // m_model still holds the state from the previous call, so this is true only on the change
    // from open to closed. A second notification while closed does not save again.
    if (!active && m_model->active() && m_saveLayout)
        guarded([this] { SaveLayoutNow(); });
    rebuildDataModel();
    // Without declared columns the grid makes its own at each opening, so they follow the fields
    // of whichever data set is now open.
    if (active && m_columns.State() == csDefault)
        buildDefaultColumns();
    for (auto& c : m_columns.m_items)
        c->bind();
    m_model->setActive(active);
    if (!active) {
        updateRowHeader();
        return;
    }
    // The columns take the fields of the language with the data set open, then their widths.
    ApplyLanguage();
    // m_busyCalc makes calcFooter return at once if this work causes further data notifications.
    // The labels are built before the totals that fill them, and the saved layout is restored
    // after ApplyLanguage has set the widths, so saved widths win.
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

// The flag stops a recalculation from starting another one through linkDataChanged.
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
    // An editor nobody typed into is skipped, so a post does not write its unchanged text back
    // over the field.
    if (!editor || !TxGridDelegate::editorModified(editor))
        return;
    const QModelIndex index = currentIndex();
    TxDBGridColumn* col = index.isValid() && index.column() < m_columns.Count() ? m_columns[index.column()] : nullptr;
    Field* f = col ? col->field() : nullptr;
    if (!f)
        return;
    // A lookup cell stores keys, not the text shown. Keys and field names pair up by position:
    // keyFields "A_id;B_id" with the combo's data (7, 2) sets A_id to 7 and B_id to 2. The shorter
    // list ends the loop.
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && f->isLookup()) {
        const QVariantList keys = combo->currentData().toList();
        const QStringList names = f->keyFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (int i = 0; i < names.size() && i < keys.size(); ++i)
            dataSet()->fieldByName(names[i].trimmed())->setValue(keys[i]);
    } else {
        f->setText(TxGridDelegate::editorText(editor));
    }
    // Reached only when the write did not throw. After a refusal the editor stays marked as
    // modified, so the next post tries its text again.
    TxGridDelegate::setEditorModified(editor, false);
}

void TxCustomDBGrid::buildDefaultColumns()
{
    auto& items = m_columns.m_items;
    // Removes the columns made for an earlier opening and keeps declared ones, so repeated
    // openings do not pile up duplicates.
    items.erase(std::remove_if(items.begin(), items.end(), [](const auto& c) { return !c->Stored(); }), items.end());
    ClientDataSet* ds = dataSet();
    if (ds) {
        for (Field* f : ds->fields()) {
            if (!f->visible())
                continue;
            items.push_back(std::make_unique<TxDBGridColumn>(this, false));
            TxDBGridColumn* c = items.back().get();
            // Both languages get the same field, so SetBiDiField finds it in either direction. The
            // members are written directly, leaving a single columnsChanged at the end for all
            // columns; linkActiveChanged binds the fields afterwards.
            c->BiDiField.m_nameA = f->fieldName();
            c->BiDiField.m_nameE = f->fieldName();
            c->m_fieldName = f->fieldName();
        }
    }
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
    // A negative width leaves the column without an assigned one, so Width() supplies the default;
    // 0 counts as assigned.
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
    // The header has one section per model column, so the model must know the new columns before
    // sections are hidden or resized by index.
    if (structure)
        m_model->resetColumns();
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

// A negative index means the column is not in the list, and there is nothing to refresh.
void TxCustomDBGrid::columnChanged(TxDBGridColumn* column)
{
    const int i = column->Index();
    if (i >= 0)
        m_model->refreshColumn(i);
}

void TxCustomDBGrid::ApplyLanguage()
{
    for (auto& c : m_columns.m_items) {
        c->BiDiField.SetBiDiField();
        c->Title.SetBiDiCaption();
    }
    // Fields and titles are switched first. The options come next because the older grid's title
    // height is measured from the title fonts now in force, and the shared widths last.
    columnsChanged(false);
    applyOptions();
    SetupColumnsWidths();
}

// ---------------------------------------------------------------------------------------------------
// Options and looks

void TxCustomDBGrid::set_Options(TxDBGridOptions options)
{
    // For example, dgEditing, dgTitles and dgRowSelect together (0x0105) are stored as 0x0104, so
    // Options() may differ from what was passed.
    if (options & dgRowSelect)
        options &= ~TxDBGridOptions(dgEditing | dgAlwaysShowEditor);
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

// A font 16 pixels high gives 16 + 3 + 1 = 20 with dgRowLines, and 19 without.
int TxCustomDBGrid::DefaultRowHeight() const
{
    const QFontMetrics fm(m_gridFont.font);
    return fm.height() + 3 + ((m_options & dgRowLines) ? 1 : 0);
}

void TxCustomDBGrid::applyRowHeight()
{
    m_rowHeader->setDefaultSectionSize(DefaultRowHeight());
}

// Derives the view's settings afresh from m_options, m_readOnly, the fonts and the data set, so it
// can be called repeatedly and must be called after any of them changes.
void TxCustomDBGrid::applyOptions()
{
    applyRowHeight();
    const bool rowSelect = m_options & dgRowSelect;
    setSelectionBehavior(rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setSelectionMode((m_options & dgMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection);
    QAbstractItemView::EditTriggers triggers = QAbstractItemView::NoEditTriggers;
    if (EditingAllowed()) {
        triggers = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                   | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked;
        if (m_options & dgAlwaysShowEditor)
            triggers |= QAbstractItemView::CurrentChanged;
    }
    setEditTriggers(triggers);
    horizontalHeader()->setVisible(m_options & dgTitles);
    // Fixed stops only the user's dragging; columnsChanged can still resize the sections.
    horizontalHeader()->setSectionResizeMode((m_options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    // The title row: the newer grid's fixed height; the older grid's tallest title font.
    int titleHeight = m_titleHeight;
    if (m_generation == TxGridGeneration::Tx60) {
        // With a grid title font 13 high and one column's title font 20 high, the row becomes
        // max(17, 24) = 24. set_TitleHeight's value has no effect in this generation.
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
    // Having no data set does not forbid editing here; ColumnEditable still refuses, because it
    // needs a bound field.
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
        // One missing or read-only key rules out the whole column, since choosing an entry writes
        // all the keys together.
        for (const QString& k : keys) {
            const Field* kf = dataSet()->findField(k.trimmed());
            if (!kf || kf->readOnly())
                return false;
        }
        return !keys.isEmpty() && f->lookupDataSet();
    }
    // Fields of any other kind, such as calculated ones, are shown but not edited.
    return f->fieldKind() == Field::Kind::Data;
}

QWidget* TxCustomDBGrid::CurrentEditor() const
{
    return state() == QAbstractItemView::EditingState ? m_delegate->editor() : nullptr;
}

// ---------------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------------
// Painting helpers

bool TxCustomDBGrid::hasFocusInside() const
{
    // The grid itself is compared separately because isAncestorOf is false for the widget itself.
    QWidget* f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f));
}

bool TxCustomDBGrid::isHighlighted(const QModelIndex& index) const
{
    // With multiple selection, a fully selected row is highlighted whatever the focus; the tests
    // below concern only the current cell or row.
    if ((m_options & dgMultiSelect) && selectionModel() && selectionModel()->isRowSelected(index.row(), QModelIndex()))
        return true;
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || cur.row() != index.row())
        return false;
    const bool rowSelect = m_options & dgRowSelect;
    if (!rowSelect && cur.column() != index.column())
        return false;
    // The cell being edited is not highlighted, but with dgRowSelect the row would stay so.
    if (!rowSelect && state() == QAbstractItemView::EditingState)
        return false;
    return (m_options & dgAlwaysShowSelection) || hasFocusInside();
}

int TxCustomDBGrid::screenRowParity(int row) const
{
    // Counted from the top visible row: with row 7 on top, rows 7, 8 and 9 give 0, 1, 0; scrolled
    // to row 8 they start again at 0 from there. When no row lies at the top, the row's own parity
    // is used.
    const int top = rowAt(0);
    return top < 0 ? (row & 1) : ((row - top) & 1);
}

void TxCustomDBGrid::scrollContentsBy(int dx, int dy)
{
    // The base class shifts the pixels already drawn and repaints only the uncovered strip, which
    // is why the alternating colours need the full update below.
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
        // Returning true keeps the button from painting itself over the corner; its other events
        // pass through to the base class.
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
    // The auto-sized columns share the free width, so a new grid width means new shares, and the
    // footer follows.
    SetupColumnsWidths();
    if (m_footer)
        m_footer->PlaceUnderGrid();
}

void TxCustomDBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        // The grid's direction decides its language, so turning it rebinds every column's field,
        // font and title.
        ApplyLanguage();
        updateRowHeader();
        if (m_footer)
            m_footer->placeLabels();
    } else if (event->type() == QEvent::EnabledChange) {
        viewport()->update();
    }
}

// ---------------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------------
// Older grid: column totals

double TxCustomDBGrid::CalcColumnTotal(int ColumnIndex) const
{
    // Returns 0 for everything it cannot sum, so a caller cannot tell a refused column or a failed
    // calculation from a true total of zero.
    if (m_columns.Count() == 0 || !LinkActive() || ColumnIndex < 0 || ColumnIndex >= m_columns.Count())
        return 0;
    const Field* f = m_columns[ColumnIndex]->field();
    if (!f || !dataset::isNumericType(f->dataType()) || !f->dataSet())
        return 0;
    // The rows are summed where they are: no cursor move, the controls never disabled.
    try {
        const QVariant sum = f->dataSet()->aggregate(f->fieldName(), ClientDataSet::Aggregate::Sum);
        if (!sum.isValid())
            return 0;
        // The sum of a currency field arrives in the variant as a Currency, so it is taken out as
        // that type before the conversion to double.
        if (f->dataType() == DataType::Currency)
            return sum.value<Currency>().toDouble();
        return sum.toDouble();
    } catch (...) {
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------------

Tx11dbGrid::Tx11dbGrid(QWidget* parent)
    : TxCustomDBGrid(parent, TxGridGeneration::Tx11)
{
}
