/*
 * Shows a data set in a grid: a table model passes the source model's rows through one to one and
 * maps grid columns to fields, a delegate paints and edits the cells, and a row header draws the
 * record indicator and numbers. A cell's text goes from the source through the model to the
 * delegate's paint or editor. An edited text goes back the same way, except that a lookup choice
 * is written straight into the key fields of the data set. All three classes read columns, options
 * and colours from the grid at the moment of use, so they keep no copies that could go stale. The
 * editors carry their state in the widget properties txLookup, txFilled and txModified, while the
 * grid's m_refusal tells the key handling whether a commit was turned down.
 */
#include "T11_dbGrid_Internal.h"

#include "DataSetModel.h"
#include "T11.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_dbControls_Edits.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QValidator>

namespace T11_dbGrid_View_detail {

// Refuses the characters a field does not accept (digits and separators for a date, and so on).
class FieldCharValidator : public QValidator {
public:
    FieldCharValidator(Field* field, QObject* parent)
        : QValidator(parent)
        , m_field(field)
    {
    }
    // Checks the whole text and not just the last key, so one bad character in a pasted text
    // refuses the paste. The answer is Invalid and not Intermediate because a line edit lets
    // Intermediate text stand. Without a field everything is accepted.
    State validate(QString& input, int&) const override
    {
        // A number field's text is checked as a whole by its guard, which says why it refuses.
        if (!m_field || m_field->takesNumberText())
            return Acceptable;
        for (QChar c : input) {
            if (!m_field->isValidChar(c))
                return Invalid;
        }
        return Acceptable;
    }

private:
    // Guarded pointer: if the field is destroyed while the editor is open, it reads as null and
    // validate() accepts the text.
    QPointer<Field> m_field;
};

// Gives the horizontal part only; callers add the vertical flag. Left is also the result for a
// value outside the three cases.
Qt::Alignment toQt(TAlignment a)
{
    switch (a) {
    case taRightJustify: return Qt::AlignRight;
    case taCenter: return Qt::AlignHCenter;
    case taLeftJustify: break;
    }
    return Qt::AlignLeft;
}

// Null for a column out of range, including the -1 of an invalid index, so callers test the result
// before using it.
TxDBGridColumn* columnAt(TxCustomDBGrid* grid, int column)
{
    return column >= 0 && column < grid->Columns().Count() ? grid->Columns()[column] : nullptr;
}

// Reads the mark that createEditor sets on lookup combos. A pick list is a QComboBox too, so the
// widget's type alone could not tell them apart.
bool isLookupEditor(const QWidget* editor) { return editor && editor->property("txLookup").toBool(); }

}  // namespace T11_dbGrid_View_detail

// ---------------------------------------------------------------------------------------------------
// TxGridModel

TxGridModel::TxGridModel(TxCustomDBGrid* grid)
    : QAbstractTableModel(grid)
    , m_grid(grid)
{
}

// Can be called again with another source or with null. The old connections go first, so the
// former source can no longer drive this model, and the pointer changes inside a reset because the
// row count changes with it.
void TxGridModel::setSource(DataSetModel* source)
{
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    beginResetModel();
    m_source = source;
    endResetModel();
    if (!source)
        return;
    // The source's changes pass through as they come, announced before and reported after.
    m_connections << connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Remembers whether the begin call was made. The matching end looks at this flag and not
        // at m_active, so the pair stays balanced even if m_active changes in between.
        m_inReset = m_active;
        if (m_inReset)
            beginResetModel();
    });
    m_connections << connect(source, &QAbstractItemModel::modelReset, this, [this] {
        if (m_inReset) {
            m_inReset = false;
            endResetModel();
        }
    });
    m_connections << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                             [this](const QModelIndex&, int first, int last) {
                                 // Row numbers are handed on unchanged because grid rows and
                                 // source rows are the same. The flag pairs begin and end as for a
                                 // reset.
                                 m_inInsert = m_active;
                                 if (m_inInsert)
                                     beginInsertRows(QModelIndex(), first, last);
                             });
    m_connections << connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_inInsert) {
            m_inInsert = false;
            endInsertRows();
        }
    });
    m_connections << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                             [this](const QModelIndex&, int first, int last) {
                                 m_inRemove = m_active;
                                 if (m_inRemove)
                                     beginRemoveRows(QModelIndex(), first, last);
                             });
    m_connections << connect(source, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_inRemove) {
            m_inRemove = false;
            endRemoveRows();
        }
    });
    m_connections << connect(source, &QAbstractItemModel::dataChanged, this,
                             [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                 // Without columns the last column would be -1 and index() would
                                 // give an invalid index.
                                 if (!m_active || columnCount() == 0)
                                     return;
                                 // Source columns are fields and do not match grid columns, so the
                                 // full width of the changed rows is reported. With 4 grid
                                 // columns, a change of one field in row 3 is reported as row 3,
                                 // columns 0 to 3.
                                 emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), columnCount() - 1));
                             });
}

// rowCount() depends on m_active, so the switch has to happen between the two reset calls for
// views to read the new count.
void TxGridModel::setActive(bool active)
{
    beginResetModel();
    m_active = active;
    endResetModel();
}

// Nothing changes between the two calls: the columns belong to the grid and are read from there on
// each query. The reset makes views ask again, and they lose their current cell and selection by
// it.
void TxGridModel::resetColumns()
{
    beginResetModel();
    endResetModel();
}

// Repaints without a reset, so current cell and selection survive. It suits changes of looks or
// values, not of the number of rows or columns. Titles are refreshed even when there are no rows.
void TxGridModel::refreshAll()
{
    const int cols = columnCount();
    if (cols == 0)
        return;
    emit headerDataChanged(Qt::Horizontal, 0, cols - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, cols - 1));
}

// The one-column form of refreshAll(); a column out of range is ignored.
void TxGridModel::refreshColumn(int column)
{
    if (column < 0 || column >= columnCount())
        return;
    emit headerDataChanged(Qt::Horizontal, column, column);
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

// Child indexes have no rows, as a table model requires. An inactive model reports 0 rows even
// with a source set.
int TxGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_active || !m_source ? 0 : m_source->rowCount();
}

// Does not depend on m_active, so the titles stay visible while the grid is inactive.
int TxGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid->Columns().Count();
}

// Translates the column by way of its field: if grid column 0 shows the field with index 4, source
// column 4 is read. A column without a field gives an empty value.
QVariant TxGridModel::data(const QModelIndex& index, int role) const
{
    if (!m_active || !m_source || !index.isValid())
        return QVariant();
    // Fonts, colours and alignment are not served here; the delegate takes them from the grid
    // column itself.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != DataSetModel::ValueRole)
        return QVariant();
    const TxDBGridColumn* c = T11_dbGrid_View_detail::columnAt(m_grid, index.column());
    const Field* f = c ? c->field() : nullptr;
    if (!f)
        return QVariant();
    return m_source->data(m_source->index(index.row(), f->index()), role);
}

QVariant TxGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Row numbers count from 1, so section 0 gives 1.
        if (role != Qt::DisplayRole || !m_active)
            return QVariant();
        return section + 1;
    }
    const TxDBGridColumn* c = T11_dbGrid_View_detail::columnAt(m_grid, section);
    if (!c)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        QString caption = c->Title.Caption();
        // The newer grid breaks titles at ";" and "|".
        if (m_grid->Generation() == TxGridGeneration::Tx11)
            caption = GridCellLines(caption).join(QLatin1Char('\n'));
        return caption;
    }
    case Qt::FontRole: return c->Title.Font().font;
    case Qt::ForegroundRole: return QBrush(c->Title.Font().color);
    case Qt::BackgroundRole: return QBrush(c->Title.Color());
    case Qt::TextAlignmentRole: return int(T11_dbGrid_View_detail::toQt(c->Title.Alignment()) | Qt::AlignVCenter);
    default: return QVariant();
    }
}

Qt::ItemFlags TxGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editability is decided per column and is the same for all rows.
    if (m_grid->ColumnEditable(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Uses the same column-to-field mapping as data(). A false result is what makes the delegate's
// setModelData report the edit as refused.
bool TxGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !m_active || !m_source || !index.isValid())
        return false;
    const TxDBGridColumn* c = T11_dbGrid_View_detail::columnAt(m_grid, index.column());
    const Field* f = c ? c->field() : nullptr;
    if (!f)
        return false;
    return m_source->setData(m_source->index(index.row(), f->index()), value, Qt::EditRole);
}

// ---------------------------------------------------------------------------------------------------
// TxGridDelegate

TxGridDelegate::TxGridDelegate(TxCustomDBGrid* grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{
}

// Two marks count as modified: the line edit's own flag, which Qt sets on typing, and txModified,
// which combos need because they have no such flag.
bool TxGridDelegate::editorModified(const QWidget* editor)
{
    if (!editor)
        return false;
    if (auto* le = qobject_cast<const QLineEdit*>(editor); le && le->isModified())
        return true;
    return editor->property("txModified").toBool();
}

// Sets both marks together; clearing only one would leave a line edit counted as modified.
void TxGridDelegate::setEditorModified(QWidget* editor, bool on)
{
    if (!editor)
        return;
    editor->setProperty("txModified", on);
    if (auto* le = qobject_cast<QLineEdit*>(editor))
        le->setModified(on);
}

// An editor that is neither a line edit nor a combo gives an empty text.
QString TxGridDelegate::editorText(const QWidget* editor)
{
    if (auto* le = qobject_cast<const QLineEdit*>(editor))
        return le->text();
    if (auto* cb = qobject_cast<const QComboBox*>(editor))
        return cb->currentText();
    return QString();
}

// Colours are settled in a fixed order: column colours, highlight or row banding, the disabled
// text colour, then the window's handler. The handler therefore receives the finished pair and has
// the last word, but it is not asked for highlighted cells or a disabled grid.
void TxGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    TxCustomDBGrid* g = m_grid;
    TxDBGridColumn* c = T11_dbGrid_View_detail::columnAt(g, index.column());
    const QRect r = option.rect;
    if (!c) {
        painter->fillRect(r, g->Color());
        return;
    }
    const bool rtl = g->isRightToLeft();
    const bool newer = g->Generation() == TxGridGeneration::Tx11;
    // The newer grid paints with the field record's font of the language (the editor keeps the column's).
    const TxGridFont font = newer ? (rtl ? c->BiDiField.Font_a() : c->BiDiField.Font_e()) : c->Font();
    QColor cell = c->Color();
    QColor text = font.color.isValid() ? font.color : QColor(Qt::black);
    const bool highlighted = g->isHighlighted(index);
    if (highlighted) {
        cell = g->palette().color(QPalette::Active, QPalette::Highlight);
        text = g->palette().color(QPalette::Active, QPalette::HighlightedText);
    } else if (newer && g->RowBiColor() && g->screenRowParity(index.row()) == 1) {
        cell = ShiftColor(cell, -16);
    }
    // Comes after the highlight, so a disabled grid shows the disabled text colour in highlighted
    // cells too.
    if (!g->isEnabled())
        text = g->palette().color(QPalette::Disabled, QPalette::Text);
    if (!highlighted && g->isEnabled() && g->OnCellColor) {
        // A window's colour handler runs while painting: its errors can only be dropped here.
        g->m_paintingRow = index.row();
        try {
            g->OnCellColor(g, index.column(), text, cell);
        } catch (...) {
        }
        // Stands after the try block so that the row is cleared even when the handler threw.
        g->m_paintingRow = -1;
    }
    painter->save();
    // Alignments are read against the grid's direction, whatever the direction of the text itself.
    painter->setLayoutDirection(g->layoutDirection());
    painter->fillRect(r, cell);
    // Keeps a text that is too long from running into the neighbouring cell.
    painter->setClipRect(r);
    painter->setFont(font.font);
    painter->setPen(text);
    const QString value = index.data(Qt::DisplayRole).toString();
    if (!value.isEmpty()) {
        // Texts start 3 pixels (newer grid) or 2 pixels in and 2 below the top, and end 3 before the edge.
        const int dx = newer ? 3 : 2;
        // In the newer grid, a cell 80 pixels wide starting at x 100 gets a text area starting at
        // 103 and 74 wide.
        const QRect tr = r.adjusted(dx, 2, -3, 0);
        Qt::Alignment align = T11_dbGrid_View_detail::toQt(c->Alignment());
        // The newer grid's alignments follow the reading direction; the older grid's are where they say.
        if (!newer)
            align |= Qt::AlignAbsolute;
        const QStringList lines = newer ? GridCellLines(value) : QStringList{value};
        // Lines are stacked by the font's height: at 15 pixels the second line starts 15 below the
        // first. Drawing stops at the first line that begins below the cell; a line that only
        // partly fits is drawn and clipped.
        const int lineHeight = QFontMetrics(font.font).height();
        for (int i = 0; i < lines.size(); ++i) {
            const QRect lr(tr.left(), tr.top() + i * lineHeight, tr.width(), lineHeight);
            if (lr.top() > r.bottom())
                break;
            // A Latin name in a right-to-left grid keeps its own order ("Fresh Dairy Co.").
            painter->drawText(lr, int(align | Qt::AlignTop | Qt::TextSingleLine),
                              rtl ? IsolateLatinRuns(lines.at(i)) : lines.at(i));
        }
    }
    painter->setPen(g->palette().color(QPalette::Mid));
    if (g->Options() & dgColLines) {
        // The line belongs to the side where the next column follows, which is the left one in a
        // right-to-left grid.
        const int x = rtl ? r.left() : r.right();
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    if (g->Options() & dgRowLines)
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    // The dotted frame marks the current cell only while the grid has the focus and no editor is
    // open, and not when whole rows are selected.
    const QModelIndex cur = g->currentIndex();
    if (index == cur && !(g->Options() & dgRowSelect) && g->hasFocusInside() && !g->EditorOpen()) {
        QPen dotted(highlighted ? text : QColor(Qt::black));
        dotted.setStyle(Qt::DotLine);
        painter->setPen(dotted);
        // A one-pixel outline drawn by drawRect comes out one pixel wider and higher than the
        // rectangle, so an 80 pixel cell needs 79 here.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

// Picks one of three editors: a fixed list for a lookup field, an editable combo for a column with
// a pick list, otherwise a line edit. The lookup test comes first, so a lookup field ignores its
// column's pick list.
QWidget* TxGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    TxCustomDBGrid* g = m_grid;
    TxDBGridColumn* c = T11_dbGrid_View_detail::columnAt(g, index.column());
    Field* f = c ? c->field() : nullptr;
    QWidget* editor = nullptr;
    // Typing into the editor puts the record into edit state at once (the indicator and the window's
    // Save button follow); a data set that cannot be edited takes the typing back.
    auto beginEdit = [g]() -> bool {
        ClientDataSet* ds = g->dataSet();
        if (!ds || !g->LinkActive())
            return false;
        // Later keystrokes find the record already in edit state and do not call edit() again.
        if (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)
            return true;
        // The result is read from the state after edit(), so it stays false if the call fails or
        // leaves the state as it was.
        bool ok = false;
        guarded([&] {
            ds->edit();
            ok = ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert;
        });
        return ok;
    };
    if (f && f->isLookup() && f->lookupDataSet()) {
        // The lookup list: the result texts of the lookup data set; choosing one writes the key fields.
        auto* combo = new QComboBox(parent);
        combo->setProperty("txLookup", true);
        ClientDataSet* lookup = f->lookupDataSet();
        // A temporary model, needed only to fill the list. The combo keeps its own texts and keys,
        // so later changes in the lookup data set do not show in an open editor.
        DataSetModel rows(lookup);
        const QStringList keyNames = f->lookupKeyFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const QStringList ownKeys = f->keyFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // The record's present key values, in the order of its key fields. A field that is not
        // found still adds an empty value so that the positions keep matching the lookup keys.
        QVariantList current;
        for (const QString& k : ownKeys) {
            const Field* kf = g->dataSet()->findField(k.trimmed());
            current << (kf ? kf->value() : QVariant());
        }
        const int resultCol = rows.columnOf(f->lookupResultField());
        // Stays -1 when no row matches, and the combo then opens with nothing chosen. A match
        // needs all keys equal in the same order; if several rows match, the last one wins.
        int selected = -1;
        for (int r = 0; r < rows.rowCount(); ++r) {
            QVariantList keys;
            for (const QString& k : keyNames)
                keys << rows.data(rows.index(r, rows.columnOf(k.trimmed())), DataSetModel::ValueRole);
            combo->addItem(rows.data(rows.index(r, resultCol), Qt::DisplayRole).toString(), QVariant(keys));
            if (keys == current)
                selected = r;
        }
        combo->setCurrentIndex(selected);
        // A row count of 0 or less is raised to 1 so that the list can open.
        combo->setMaxVisibleItems(std::max(1, c->DropDownRows()));
        // activated is sent for a choice by the user, not for setCurrentIndex() above, so opening
        // the editor does not mark it modified. If the record cannot be edited, the mark stays off
        // and setModelData writes nothing.
        connect(combo, &QComboBox::activated, combo, [combo, beginEdit] {
            if (beginEdit())
                setEditorModified(combo, true);
        });
        editor = combo;
    } else if (c && !c->PickList().isEmpty()) {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        // Typed text that is not in the list is allowed as the cell's value but is not added to
        // the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(c->PickList());
        combo->setMaxVisibleItems(std::max(1, c->DropDownRows()));
        connect(combo, &QComboBox::activated, combo, [combo, beginEdit] {
            if (beginEdit())
                setEditorModified(combo, true);
        });
        // Typing has to be marked as well as choosing. textEdited is not sent when setEditorData
        // fills in the text.
        connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [combo, beginEdit] {
            if (beginEdit())
                setEditorModified(combo, true);
        });
        editor = combo;
    } else {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        if (f) {
            edit->setValidator(new T11_dbGrid_View_detail::FieldCharValidator(f, edit));
            // Only text fields with a known size are limited; a maximum length of 0 would let
            // nothing be typed.
            if (dataset::isTextType(f->dataType()) && f->size() > 0)
                edit->setMaxLength(f->size());
        }
        TxNumberGuard* numbers = nullptr;
        if (f && f->takesNumberText()) {
            // The rule is looked up through a guarded pointer because the guard can ask for it
            // after the field is gone; it then passes null.
            QPointer<Field> field(f);
            numbers = new TxNumberGuard(edit, [field] { return NumberRuleOfField(field.data()); });
        }
        // A persistent index follows its cell when rows are inserted or removed while the editor
        // is open.
        QPersistentModelIndex where(index);
        connect(edit, &QLineEdit::textEdited, edit, [edit, beginEdit, where, numbers] {
            // A change the number guard has refused must not put the record into edit state.
            if (numbers && numbers->refusedLastChange())
                return;
            if (beginEdit())
                return;
            // The record cannot be edited: the stored value replaces the typing. setText() does
            // not send textEdited, so this does not call itself again.
            QApplication::beep();
            edit->setText(where.data(Qt::EditRole).toString());
            edit->setModified(false);
        });
        editor = edit;
    }
    if (c)
        editor->setFont(c->Font().font);
    m_editor = editor;
    return editor;
}

// A new editor has no txFilled mark, so its first fill always goes through. A lookup combo is not
// editable and gets no text here; createEditor has already chosen its entry.
void TxGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // A change of the record while the user types into the cell leaves the typed text alone.
    if (editor->property("txFilled").toBool() && editorModified(editor))
        return;
    if (auto* le = qobject_cast<QLineEdit*>(editor)) {
        le->setText(index.data(Qt::EditRole).toString());
        le->setModified(false);
    } else if (auto* cb = qobject_cast<QComboBox*>(editor); cb && cb->isEditable()) {
        cb->setEditText(index.data(Qt::EditRole).toString());
    }
    // From here on, typing by the user is protected from later refreshes.
    editor->setProperty("txFilled", true);
    editor->setProperty("txModified", false);
}

void TxGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // Only what the user changed is written: visiting a cell does not edit the record.
    if (!editorModified(editor))
        return;
    if (T11_dbGrid_View_detail::isLookupEditor(editor)) {
        auto* combo = static_cast<QComboBox*>(editor);
        TxDBGridColumn* c = T11_dbGrid_View_detail::columnAt(m_grid, index.column());
        Field* f = c ? c->field() : nullptr;
        ClientDataSet* ds = m_grid->dataSet();
        if (!f || !ds)
            return;
        // Keys and field names are paired by position: with key fields "A;B", the first stored key
        // goes to A and the second to B. If the lists differ in length, the surplus is left out.
        const QVariantList keys = combo->currentData().toList();
        const QStringList names = f->keyFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const bool ok = guarded([&] {
            ds->edit();
            for (int i = 0; i < names.size() && i < keys.size(); ++i)
                ds->fieldByName(names[i].trimmed())->setValue(keys[i]);
        });
        // After a failed write the mark stays, so the choice still counts as unsaved.
        if (ok)
            setEditorModified(editor, false);
        return;
    }
    const QString text = editorText(editor);
    // Cleared before the attempt so that a reason left from an earlier one is not taken for this
    // one.
    m_grid->m_refusal.clear();
    const auto* numbers = editor->findChild<TxNumberGuard*>();
    // A refusal the guard already holds comes first; otherwise the full text is checked now.
    // Editors without a guard give an empty reason and go on to the model.
    const QString refusal = !numbers ? QString() : !numbers->refusal().isEmpty() ? numbers->refusal() : numbers->refusalOf(text);
    if (!refusal.isEmpty()) {
        m_grid->m_refusal = refusal;
        m_grid->editRefused(index, text);
        return;
    }
    // The mark is cleared only when the model took the value. A refused text stays marked, so
    // setEditorData will not overwrite it.
    if (model->setData(index, text, Qt::EditRole))
        setEditorModified(editor, false);
    else
        m_grid->editRefused(index, text);
}

void TxGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// Returning true keeps the key from the editor. The grid's hook, Tab, record movement, Esc and
// Enter are tried in that order, and what is left goes to Qt's own handling.
bool TxGridDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(object);
    if (event->type() != QEvent::KeyPress || !editor)
        return QStyledItemDelegate::eventFilter(object, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    // The grid's hook sees the editor's keys first.
    if (m_grid->InternalKeyDown(ke))
        return true;
    const int key = ke->key();
    // Drops the keypad flag, among others, so that the comparison with no modifier below also
    // holds for keypad keys.
    const Qt::KeyboardModifiers mods = ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (m_grid->Options() & dgTabs)
        && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        // Shift+Tab can arrive as Backtab or as Tab with Shift; both move backwards. With Ctrl or
        // Alt the key is not handled here.
        guarded([&] { m_grid->tabMove(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier)); });
        return true;
    }
    // Combos are left out because they use these keys to move through their own list.
    const bool lineEditor = qobject_cast<QLineEdit*>(editor) != nullptr;
    if (lineEditor && !(mods & Qt::AltModifier)
        && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // Moving to another record: the cell's text is written first; a refusal keeps the editor.
        m_grid->m_refusal.clear();
        // The view answers this signal by calling setModelData before emit returns, so m_refusal
        // can be read right after it. It is cleared beforehand because setModelData returns early
        // for an unmodified editor and would leave an old reason standing.
        emit commitData(editor);
        if (!m_grid->m_refusal.isEmpty())
            return true;
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        // The grid gets a fresh event with the same key once the editor is closed, so it moves as
        // if the key had been pressed in the grid.
        QKeyEvent copy(QEvent::KeyPress, key, ke->modifiers());
        m_grid->gridKey(&copy);
        return true;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (editorModified(editor)) {
            // The cell's own change is undone; a second Esc cancels the record.
            editor->setProperty("txFilled", false);
            setEditorModified(editor, false);
            // setEditorData skips an editor that is both filled and modified, so the marks must be
            // cleared before this call.
            setEditorData(editor, m_grid->currentIndex());
            return true;
        }
        emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        // Cancels only a record that is being edited or inserted; when just browsing, Esc simply
        // closes the editor.
        if (ClientDataSet* ds = m_grid->LinkActive() ? m_grid->dataSet() : nullptr) {
            if (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)
                guarded([ds] { ds->cancel(); });
        }
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Commit has to come before close, since the text is read from the editor. NoHint keeps
        // the view from opening an editor in another cell.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---------------------------------------------------------------------------------------------------
// TxGridRowHeader

TxGridRowHeader::TxGridRowHeader(TxCustomDBGrid* grid)
    : QHeaderView(Qt::Vertical, grid)
    , m_grid(grid)
{
    setSectionsClickable(false);
    setHighlightSections(false);
}

// A width of 0 means the strip is switched off; paintSection tests for that before drawing the
// sign.
int TxGridRowHeader::indicatorWidth() const { return (m_grid->Options() & dgIndicator) ? 12 : 0; }

int TxGridRowHeader::recordNumberWidth() const { return m_grid->ViewRecordNo() ? m_grid->ViewRecNoWidth() : 0; }

QSize TxGridRowHeader::sizeHint() const { return QSize(totalWidth(), defaultSectionSize()); }

// Draws the section entirely by itself and does not call the base class, so the row numbers from
// the model's headerData do not appear here.
void TxGridRowHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, m_grid->FixedColor());
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    const bool rtl = m_grid->isRightToLeft();
    const int edge = rtl ? rect.left() : rect.right();
    painter->drawLine(edge, rect.top(), edge, rect.bottom());
    ClientDataSet* ds = m_grid->LinkActive() ? m_grid->dataSet() : nullptr;
    DataSetModel* rows = m_grid->dataSetModel();
    // Without an active data set only the background and lines are drawn; the early return has to
    // restore the painter as well.
    if (!ds || !rows) {
        painter->restore();
        return;
    }
    const int indW = indicatorWidth();
    const int recW = recordNumberWidth();
    // The indicator sits at the outer side, the record numbers next to the data.
    const QRect ind = rtl ? QRect(rect.right() - indW + 1, rect.top(), indW, rect.height())
                          : QRect(rect.left(), rect.top(), indW, rect.height());
    // QRect::right() is left + width - 1, hence the + 1. With strips of 12 and 30 pixels in a
    // section from 0 to 41, the indicator takes 0 to 11 and the number 12 to 41; right to left,
    // the indicator takes 30 to 41 and the number 0 to 29.
    const QRect rec = rtl ? QRect(rect.right() - indW - recW + 1, rect.top(), recW, rect.height())
                          : QRect(rect.left() + indW, rect.top(), recW, rect.height());
    const int current = rows->currentRow();
    const DataSetState state = ds->state();
    const bool selected = (m_grid->Options() & dgMultiSelect) && m_grid->selectionModel()
                          && m_grid->selectionModel()->isRowSelected(logicalIndex, QModelIndex());
    if (indW > 0 && (logicalIndex == current || selected)) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::black);
        painter->setBrush(Qt::black);
        const int cy = ind.center().y();
        // Against the side of the data.
        const int x0 = rtl ? ind.left() + 2 : ind.right() - 7;
        // The current row's sign depends on the data set's state: a text cursor shape for editing,
        // a star for inserting, otherwise an arrow. Other selected rows get a dot.
        if (logicalIndex != current) {
            painter->drawEllipse(QPointF(x0 + 3, cy), 2, 2);
        } else if (state == DataSetState::Edit) {
            const int x = x0 + 3;
            painter->drawLine(x, cy - 5, x, cy + 5);
            painter->drawLine(x - 2, cy - 5, x + 2, cy - 5);
            painter->drawLine(x - 2, cy + 5, x + 2, cy + 5);
        } else if (state == DataSetState::Insert) {
            const int x = x0 + 3;
            painter->drawLine(x, cy - 4, x, cy + 4);
            painter->drawLine(x - 3, cy - 2, x + 3, cy + 2);
            painter->drawLine(x - 3, cy + 2, x + 3, cy - 2);
        } else {
            // The arrow points towards the data. In a 12 pixel strip starting at 0, x0 is 4 and
            // the arrow spans 4 to 9; right to left, x0 is 2 and it spans 2 to 7.
            QPainterPath arrow;
            if (rtl) {
                arrow.moveTo(x0 + 5, cy - 5);
                arrow.lineTo(x0, cy);
                arrow.lineTo(x0 + 5, cy + 5);
            } else {
                arrow.moveTo(x0, cy - 5);
                arrow.lineTo(x0 + 5, cy);
                arrow.lineTo(x0, cy + 5);
            }
            arrow.closeSubpath();
            // A current row that is also selected gets a hollow arrow, as it has no dot to show
            // the selection.
            if (selected)
                painter->setBrush(Qt::NoBrush);
            painter->drawPath(arrow);
        }
    }
    if (recW > 0) {
        // A result of 0 means that the row shows no number.
        const int n = GridRecordNumber(logicalIndex, current, state, ds->recordCount());
        if (n != 0) {
            painter->setFont(m_grid->TitleFont().font);
            painter->setPen(m_grid->TitleFont().color);
            painter->drawText(rec.adjusted(2, 0, -2, 0), Qt::AlignCenter, QString::number(n));
        }
    }
    painter->restore();
}

// Paints the corner above the row header to match the sections. The number strip is placed with
// the same arithmetic as in paintSection, and the two must be changed together or the caption no
// longer stands above its numbers.
void TxGridRowHeader::paintCorner(QPainter* painter, const QRect& rect) const
{
    painter->fillRect(rect, m_grid->FixedColor());
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    const int recW = recordNumberWidth();
    if (recW <= 0 || !m_grid->LinkActive())
        return;
    const bool rtl = m_grid->isRightToLeft();
    const int indW = indicatorWidth();
    const QRect rec = rtl ? QRect(rect.right() - indW - recW + 1, rect.top(), recW, rect.height())
                          : QRect(rect.left() + indW, rect.top(), recW, rect.height());
    painter->setFont(m_grid->TitleFont().font);
    painter->setPen(m_grid->TitleFont().color);
    painter->drawText(rec, Qt::AlignCenter, rtl ? QStringLiteral("م") : QStringLiteral("No."));
}
