/*
 * Works out what each column of a data grid shows: caption, fonts, colours, width, alignment and
 * bound field. An explicitly set value wins; otherwise a getter derives one from the field, the
 * grid and its generation. Captions, field names, fonts and alignments also exist in an Arabic and
 * an English variant, where a setter stores its variant and applies it only if the grid currently
 * runs in that direction. The SetBiDi methods copy the matching variant into the live values after
 * a switch. Changes reach the grid through the column's changed(), while the column list owns the
 * columns and reports additions and removals itself.
 */
#include "T11_dbGrid.h"

#include "T11.h"

#include <QFontMetrics>

#include <algorithm>

namespace T11_dbGrid_Columns_detail {

TxGridFont boldCopy(TxGridFont f)
{
    f.font.setBold(true);
    return f;
}

// A column without a grid counts as left-to-right, so the English variants apply to it.
bool rightToLeft(const TxDBGridColumn* column)
{
    return column && column->Grid() && column->Grid()->isRightToLeft();
}

// A column without a grid is treated as belonging to the newer generation. Unlike rightToLeft(),
// this needs a non-null column.
bool newer(const TxDBGridColumn* column)
{
    return !column->Grid() || column->Grid()->Generation() == TxGridGeneration::Tx11;
}

}  // namespace T11_dbGrid_Columns_detail

// ---------------------------------------------------------------------------------------------------
// TxColumnTitle

TxColumnTitle::TxColumnTitle(TxDBGridColumn* column)
    : m_column(column)
{
}

// An explicit caption wins even when it is empty; only an unset one falls back to the field's
// display name, and then to the field name while no field is bound.
QString TxColumnTitle::Caption() const
{
    if (m_caption)
        return *m_caption;
    if (Field* f = m_column->field())
        return f->displayName();
    return m_column->FieldName();
}

void TxColumnTitle::set_Caption(const QString& caption)
{
    // Equality is tested against an explicit caption only. Setting a text that equals the derived
    // caption still stores it, and from then on the title no longer follows the field.
    if (m_caption && *m_caption == caption)
        return;
    m_caption = caption;
    changed();
}

void TxColumnTitle::set_Font(const TxGridFont& font)
{
    m_font = font;
    changed();
    if (m_column->Grid())
        m_column->Grid()->applyOptions();   // the title row's height follows its fonts
}

QColor TxColumnTitle::Color() const
{
    if (m_color)
        return *m_color;
    TxCustomDBGrid* g = m_column->Grid();
    if (!g)
        return FromTColor(TColors::clBtnFace);
    if (g->Generation() == TxGridGeneration::Tx60)
        return g->FixedColor();
    // The newer grid stripes its titles by position in the full column list: index 0 gets the
    // first colour, index 1 the second. A column not in the list has index -1, and -1 % 2 is -1 in
    // C++, so it takes the second colour.
    return FromTColor(m_column->Index() % 2 == 0 ? 0xC8F0FA : 0xB4DCE6);
}

void TxColumnTitle::set_Color(const QColor& color)
{
    m_color = color;
    changed();
}

void TxColumnTitle::set_Alignment(TAlignment alignment)
{
    m_alignment = alignment;
    changed();
}

void TxColumnTitle::set_Caption_a(const QString& s)
{
    // Stored in either direction, so that SetBiDiCaption() can find it after a switch; the live
    // caption changes only when the grid is right-to-left now.
    m_captionA = s;
    if (T11_dbGrid_Columns_detail::rightToLeft(m_column))
        set_Caption(s);
}

void TxColumnTitle::set_Caption_e(const QString& s)
{
    m_captionE = s;
    if (!T11_dbGrid_Columns_detail::rightToLeft(m_column))
        set_Caption(s);
}

void TxColumnTitle::set_Captions(const QString& captionA, const QString& captionE)
{
    m_captionA = captionA;
    m_captionE = captionE;
    set_Caption(T11_dbGrid_Columns_detail::rightToLeft(m_column) ? captionA : captionE);
}

void TxColumnTitle::set_Font_a(const TxGridFont& f)
{
    m_fontA = f;
    if (T11_dbGrid_Columns_detail::rightToLeft(m_column))
        set_Font(f);
}

void TxColumnTitle::set_Font_e(const TxGridFont& f)
{
    m_fontE = f;
    if (!T11_dbGrid_Columns_detail::rightToLeft(m_column))
        set_Font(f);
}

// Caption and font move together: if the variant for the current direction is empty, both stay as
// they were. The members are written directly, so no changed() goes out from here.
void TxColumnTitle::SetBiDiCaption()
{
    if (T11_dbGrid_Columns_detail::rightToLeft(m_column)) {
        if (!IsEmptyStr(m_captionA)) {
            m_caption = m_captionA;
            m_font = m_fontA;
        }
    } else if (!IsEmptyStr(m_captionE)) {
        m_caption = m_captionE;
        m_font = m_fontE;
    }
}

// The stored Arabic and English variants survive this, so the next SetBiDiCaption() puts a
// non-empty one back over the defaults.
void TxColumnTitle::RestoreDefaults()
{
    m_caption.reset();
    m_color.reset();
    m_alignment = T11_dbGrid_Columns_detail::newer(m_column) ? taCenter : taLeftJustify;
    if (TxCustomDBGrid* g = m_column->Grid())
        m_font = g->TitleFont();
    changed();
}

void TxColumnTitle::changed() { m_column->changed(); }

// ---------------------------------------------------------------------------------------------------
// TxColumnField

TxColumnField::TxColumnField(TxDBGridColumn* column)
    : m_column(column)
{
}

void TxColumnField::set_FieldName_a(const QString& name)
{
    m_nameA = name;
    if (T11_dbGrid_Columns_detail::rightToLeft(m_column))
        m_column->set_FieldName(name);
    // The newer grid names an untitled column after its field (shown from the next switch on).
    if (T11_dbGrid_Columns_detail::newer(m_column) && m_column->Title.m_captionA.isEmpty())
        m_column->Title.m_captionA = name;
}

void TxColumnField::set_FieldName_e(const QString& name)
{
    m_nameE = name;
    if (!T11_dbGrid_Columns_detail::rightToLeft(m_column))
        m_column->set_FieldName(name);
    // Written straight to the member and only if still empty, so a caption given earlier is kept
    // and the live caption is not touched here.
    if (T11_dbGrid_Columns_detail::newer(m_column) && m_column->Title.m_captionE.isEmpty())
        m_column->Title.m_captionE = name;
}

void TxColumnField::set_FieldNames(const QString& nameA, const QString& nameE)
{
    // Each call stores its own name, but only the one matching the current direction reaches
    // set_FieldName(), so the column is bound once.
    set_FieldName_a(nameA);
    set_FieldName_e(nameE);
}

void TxColumnField::set_Align_a(TAlignment a)
{
    m_alignA = a;
    if (T11_dbGrid_Columns_detail::rightToLeft(m_column))
        m_column->set_Alignment(a);
}

void TxColumnField::set_Align_e(TAlignment a)
{
    m_alignE = a;
    if (!T11_dbGrid_Columns_detail::rightToLeft(m_column))
        m_column->set_Alignment(a);
}

void TxColumnField::set_Font_a(const TxGridFont& f)
{
    m_fontA = f;
    if (T11_dbGrid_Columns_detail::rightToLeft(m_column))
        m_column->set_Font(f);
}

void TxColumnField::set_Font_e(const TxGridFont& f)
{
    m_fontE = f;
    if (!T11_dbGrid_Columns_detail::rightToLeft(m_column))
        m_column->set_Font(f);
}

// Overwrites the column's live font and alignment with the stored variant, so values set directly
// on the column last only until this runs. In the newer grid an empty name keeps the present
// binding, yet font and alignment are still applied.
void TxColumnField::SetBiDiField()
{
    const bool rtl = T11_dbGrid_Columns_detail::rightToLeft(m_column);
    const QString& name = rtl ? m_nameA : m_nameE;
    // The older grid applies the name as it is: an empty one unbinds the column.
    if (!name.isEmpty() || !T11_dbGrid_Columns_detail::newer(m_column))
        m_column->set_FieldName(name);
    m_column->m_font = rtl ? m_fontA : m_fontE;
    m_column->m_alignment = rtl ? m_alignA : m_alignE;
    m_column->changed();
}

// ---------------------------------------------------------------------------------------------------
// TxDBGridColumn

TxDBGridColumn::TxDBGridColumn(TxCustomDBGrid* grid, bool stored)
    : Title(this)
    , BiDiField(this)
    , m_grid(grid)
    , m_stored(stored)
{
    // Has to come first, as the title's fallback and both field fonts copy it. The body assigns
    // members directly instead of using the setters, so the grid gets no notice about a column
    // that is not in its list yet.
    m_font = defaultFont();
    const bool newerGrid = T11_dbGrid_Columns_detail::newer(this);
    // Titles: the grid's title font (purple), English bold, centred in the newer grid.
    Title.m_font = m_grid ? m_grid->TitleFont() : m_font;
    Title.m_fontA = Title.m_font;
    Title.m_fontE = T11_dbGrid_Columns_detail::boldCopy(Title.m_font);
    Title.m_alignment = newerGrid ? taCenter : taLeftJustify;
    BiDiField.m_fontA = m_font;
    BiDiField.m_fontE = m_font;
    // The older grid aligns its Arabic fields to the right.
    BiDiField.m_alignA = newerGrid ? taLeftJustify : taRightJustify;
    BiDiField.m_alignE = taLeftJustify;
}

TxDBGridColumn::~TxDBGridColumn() = default;

TxGridFont TxDBGridColumn::defaultFont() const
{
    return m_grid ? m_grid->GridFont() : TxGridFont{QFont(), QColor(Qt::black)};
}

// Linear search by address, counting hidden columns too. Gives -1 without a grid, or while the
// column is not in the list.
int TxDBGridColumn::Index() const
{
    if (!m_grid)
        return -1;
    const auto& items = m_grid->m_columns.m_items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() == this)
            return int(i);
    }
    return -1;
}

void TxDBGridColumn::set_FieldName(const QString& name)
{
    m_fieldName = name;
    // Binding precedes the notice so that the grid recalculates its layout with the new field.
    bind();
    changed(true);
}

// Looks the field up by its trimmed name, though m_fieldName keeps the text as given. A blank name
// or an inactive link clears m_field, so the result holds only for the state of the link at the
// time of the call.
void TxDBGridColumn::bind()
{
    Field* f = nullptr;
    if (m_grid && m_grid->LinkActive() && !m_fieldName.trimmed().isEmpty())
        f = m_grid->dataSet()->findField(m_fieldName.trimmed());
    m_field = f;
}

int TxDBGridColumn::Width() const
{
    if (m_width)
        return *m_width;
    if (!m_grid)
        return 64;
    // The field's display width in the column's font (long texts kept to 40 characters), widened to the
    // title's caption.
    const Field* f = m_field;
    // With a field of display width 50 and a digit 7 pixels wide, this gives min(50, 40) * 7 + 4 =
    // 284. If the widest caption line measures 300, the title raises it to 308. Without a field
    // the start value is 64, which the title can widen but not shrink.
    int w = 64;
    if (f) {
        const QFontMetrics fm(m_font.font);
        w = std::min(FieldDisplayWidth(f), 40) * fm.horizontalAdvance(QLatin1Char('0')) + 4;
    }
    if (m_grid->Options() & dgTitles) {
        const QFontMetrics tm(Title.Font().font);
        int titleWidth = 0;
        for (const QString& line : GridCellLines(Title.Caption()))
            titleWidth = std::max(titleWidth, tm.horizontalAdvance(line));
        w = std::max(w, titleWidth + 8);
    }
    return w;
}

void TxDBGridColumn::set_Width(int width)
{
    // A negative width returns the column to the computed one; 0 is stored as a real width.
    if (width < 0) {
        m_width.reset();
    } else {
        m_width = width;
    }
    changed(true);
}

void TxDBGridColumn::set_Visible(bool on)
{
    m_visible = on;
    changed(true);
}

// The column's own setting takes precedence in both directions: an explicit false also outranks a
// read-only grid or field.
bool TxDBGridColumn::ReadOnly() const
{
    if (m_readOnly)
        return *m_readOnly;
    return (m_grid && m_grid->ReadOnly()) || (m_field && m_field->readOnly());
}

void TxDBGridColumn::set_ReadOnly(bool on)
{
    m_readOnly = on;
    changed();
}

QColor TxDBGridColumn::Color() const
{
    if (m_color)
        return *m_color;
    if (!m_grid)
        return FromTColor(TColors::clWindow);
    if (m_grid->Generation() == TxGridGeneration::Tx60)
        return m_grid->Color();
    return FromTColor(Index() % 2 == 0 ? 0xFFFFFF : 0xE0E8EC);
}

void TxDBGridColumn::set_Color(const QColor& color)
{
    m_color = color;
    changed();
}

TAlignment TxDBGridColumn::Alignment() const
{
    if (m_alignment)
        return *m_alignment;
    // The field record's alignment of the language, as every language switch sets it.
    return T11_dbGrid_Columns_detail::rightToLeft(this) ? BiDiField.m_alignA : BiDiField.m_alignE;
}

void TxDBGridColumn::set_Alignment(TAlignment alignment)
{
    // Holds until SetBiDiField() writes the variant of the language over it, or RestoreDefaults()
    // clears it.
    m_alignment = alignment;
    changed();
}

void TxDBGridColumn::set_Font(const TxGridFont& font)
{
    m_font = font;
    changed();
}

void TxDBGridColumn::set_AutoSize(bool on)
{
    m_autoSize = on;
    if (m_grid)
        m_grid->SetupColumnsWidths();
}

// Switching on depends on the state: with no field bound the flag is stored unchecked, while with
// a field the type must be numeric and the grid must have a footer. If the footer is missing, the
// flag stays as it was.
void TxDBGridColumn::set_TotalValue(bool on)
{
    if (!on) {
        m_totalValue = false;
        changed();
        return;
    }
    // Without a field yet (the data set not open) the flag is kept as a form resource kept it.
    if (!m_field) {
        m_totalValue = true;
        return;
    }
    if (!dataset::isNumericType(m_field->dataType())) {
        ShowErrorAndAbort(QStringLiteral("Only the following field types can have total: Smallint, Integer, Word, "
                                         "Float, Currency, BCD, AutoInc and LargeInt."));
    }
    if (!m_grid || !m_grid->Footer())
        return;
    m_totalValue = true;
    m_grid->calcFooter();
}

// Field name, language variants, visibility, auto-size and total flag are kept. With m_alignment
// cleared, Alignment() follows the variant of the current direction again. The layout notice comes
// last, after the title's own reset, because both fonts affect the computed width.
void TxDBGridColumn::RestoreDefaults()
{
    m_width.reset();
    m_readOnly.reset();
    m_color.reset();
    m_alignment.reset();
    m_font = defaultFont();
    m_pickList.clear();
    m_buttonStyle = cbsAuto;
    Title.RestoreDefaults();
    changed(true);
}

// Pass true when widths, visibility or the bound field may alter the layout, and false when only
// this column needs refreshing. The list's own methods call columnsChanged(true) instead, as there
// the set of columns itself changes.
void TxDBGridColumn::changed(bool layout)
{
    if (!m_grid)
        return;
    if (layout)
        m_grid->columnsChanged(false);
    else
        m_grid->columnChanged(this);
}

// ---------------------------------------------------------------------------------------------------
// TxDBGridColumns

TxDBGridColumn* TxDBGridColumns::addColumn(bool stored)
{
    // The first declared column replaces the columns the grid made from the fields.
    if (stored) {
        // Destroys the generated columns, so pointers to them become invalid. With three generated
        // columns, Add() leaves a list of one.
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [](const auto& c) { return !c->Stored(); }),
                      m_items.end());
    }
    m_items.push_back(std::make_unique<TxDBGridColumn>(m_grid, stored));
    // The list keeps ownership. Later additions may move the unique_ptr but not the column, so the
    // pointer stays valid until that column is removed.
    TxDBGridColumn* c = m_items.back().get();
    if (m_grid)
        m_grid->columnsChanged(true);
    return c;
}

TxDBGridColumn* TxDBGridColumns::Add() { return addColumn(true); }

void TxDBGridColumns::Clear()
{
    if (m_items.empty())
        return;
    m_items.clear();
    if (m_grid)
        m_grid->columnsChanged(true);
}

// An index out of range is ignored. Removing the last remaining column brings State() back to
// csDefault.
void TxDBGridColumns::Remove(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    if (m_grid)
        m_grid->columnsChanged(true);
}

TDBGridColumnsState TxDBGridColumns::State() const
{
    // Looking at the first column is enough because adding a stored column drops the generated
    // ones. An empty list counts as csDefault.
    return !m_items.empty() && m_items.front()->Stored() ? csCustomized : csDefault;
}

void TxDBGridColumns::set_State(TDBGridColumnsState state)
{
    if (state == State())
        return;
    if (state == csDefault)
        Clear();
    else
        RebuildColumns();
}

// Replaces the whole list with one stored column per field of the data set. Without a data set, or
// with one that has no fields, the list ends up empty and State() reports csDefault.
void TxDBGridColumns::RebuildColumns()
{
    m_items.clear();
    ClientDataSet* ds = m_grid ? m_grid->dataSet() : nullptr;
    if (ds) {
        for (Field* f : ds->fields()) {
            // Appended before it is named, since naming it notifies the grid, which should find
            // the column in the list. Going around addColumn() leaves a single
            // columnsChanged(true) for the end.
            m_items.push_back(std::make_unique<TxDBGridColumn>(m_grid, true));
            // The same name for both languages keeps the column on its field when the direction
            // switches.
            m_items.back()->BiDiField.set_FieldNames(f->fieldName(), f->fieldName());
        }
    }
    if (m_grid)
        m_grid->columnsChanged(true);
}

// Resets each column in place; the list, and with it State(), stays the same.
void TxDBGridColumns::RestoreDefaults()
{
    for (auto& c : m_items)
        c->RestoreDefaults();
}
