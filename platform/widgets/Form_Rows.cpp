/*
 * Fills Qt layouts in two ways. TFormRows keeps a row and column cursor over a grid it is given;
 * its placing calls put widgets at the cursor, move it and return the object for chaining. TLay
 * first collects a tree of nodes and touches no layout until Into or AddTo walks it: make creates
 * an empty layout, shape applies the settings, and fill places the items, with nested nodes
 * handled by placeInBox or placeInGrid. Nodes hold plain pointers, so copies of a tree refer to
 * the same widgets.
 */
#include "Form_Rows.h"

#include "T11_Controls_Labels.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

TFormRows::TFormRows(QGridLayout* Grid, QWidget* Parent, TCaptionMaker MakeCaption, int Row)
    : m_grid(Grid), m_parent(Parent), m_makeCaption(std::move(MakeCaption)), m_row(Row)
{
}

Tx11Label* TFormRows::caption(const QString& CaptionA, const QString& CaptionE)
{
    m_lastCaption = m_makeCaption ? m_makeCaption(CaptionA, CaptionE, m_parent)
                                  : new Tx11Label(CaptionA, CaptionE, m_parent);
    return m_lastCaption;
}

// With Span 3 at column 0, the caption takes column 0 and the boxes share columns 1 to 3, leaving
// the cursor at 4.
TFormRows& TFormRows::Strip(const QString& CaptionA, const QString& CaptionE, std::initializer_list<QWidget*> Boxes,
                            int Span)
{
    m_grid->addWidget(caption(CaptionA, CaptionE), m_row, m_column);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(4);
    for (QWidget* box : Boxes)
        strip->addWidget(box);
    strip->addStretch(1);
    m_grid->addLayout(strip, m_row, m_column + 1, 1, Span);
    m_column += 1 + Span;
    return *this;
}

TFormRows& TFormRows::Cells(const QString& CaptionA, const QString& CaptionE, std::initializer_list<QWidget*> Boxes,
                            int LastSpan, Qt::Alignment Align)
{
    m_grid->addWidget(caption(CaptionA, CaptionE), m_row, m_column, Align);
    ++m_column;
    // The null caption keeps the other overload from placing a second one; the cursor is already
    // past the first.
    return Cells(nullptr, Boxes, LastSpan);
}

TFormRows& TFormRows::Cells(QWidget* Caption, std::initializer_list<QWidget*> Boxes, int LastSpan)
{
    if (Caption)
        m_grid->addWidget(Caption, m_row, m_column++);
    int left = int(Boxes.size());
    for (QWidget* box : Boxes) {
        // Only the last box takes LastSpan: three boxes from column 1 with LastSpan 2 get columns
        // 1, 2 and 3 to 4, and the cursor ends at 5.
        const int span = --left == 0 ? LastSpan : 1;
        if (span == 1)
            m_grid->addWidget(box, m_row, m_column);
        else
            m_grid->addWidget(box, m_row, m_column, 1, span);
        m_column += span;
    }
    return *this;
}

TFormRows& TFormRows::Skip(int Columns)
{
    m_column += Columns;
    return *this;
}

TFormRows& TFormRows::Whole(QWidget* W, int Columns)
{
    // A row already begun is closed first. At column 0 the current row is used, so a Next just
    // before leaves no gap.
    if (m_column > 0)
        Next();
    m_grid->addWidget(W, m_row, 0, 1, Columns);
    return Next();
}

TFormRows& TFormRows::Next()
{
    ++m_row;
    m_column = 0;
    return *this;
}

// ---------------------------------------------------------------------------
// TLay

TLay::TLay(QWidget* W)
    : m_kind(Kind::Widget), m_widget(W)
{
}

TLay::TLay(QLayout* L)
    : m_kind(Kind::Layout), m_layout(L)
{
}

TLay TLay::Row(std::vector<TLay> Items)
{
    TLay t(Kind::Row);
    t.m_items = std::move(Items);
    return t;
}

TLay TLay::Column(std::vector<TLay> Items)
{
    TLay t(Kind::Column);
    t.m_items = std::move(Items);
    return t;
}

TLay TLay::Form(std::vector<std::pair<QWidget*, TLay>> Lines)
{
    TLay t(Kind::Form);
    // A missing caption is stored as null, so captions and fields keep the same index, which fill
    // relies on.
    for (auto& [caption, field] : Lines) {
        t.m_captions.push_back(caption);
        t.m_items.push_back(std::move(field));
    }
    return t;
}

TLay TLay::Grid(int Columns, std::vector<TLay> Cells)
{
    TLay t(Kind::Grid);
    // At least one column, since fill caps each span at this number and a cap of 0 would give
    // spans of 0.
    t.m_columns = qMax(1, Columns);
    t.m_items = std::move(Cells);
    return t;
}

TLay TLay::Group(QWidget* Frame, TLay Inner)
{
    TLay t(Kind::Group);
    t.m_widget = Frame;
    t.m_items.push_back(std::move(Inner));
    return t;
}

TLay TLay::Stretch(int Factor)
{
    TLay t(Kind::Stretch);
    t.m_size = Factor;
    return t;
}

TLay TLay::Space(int Pixels)
{
    TLay t(Kind::Space);
    t.m_size = Pixels;
    return t;
}

TLay TLay::Break()
{
    return TLay(Kind::Break);
}

TLay TLay::Overlay(std::vector<TLay> Items)
{
    TLay t(Kind::Overlay);
    t.m_items = std::move(Items);
    return t;
}

TLay& TLay::Span(int Columns)
{
    m_span = qMax(1, Columns);
    return *this;
}

// A node holds one callback, so a second call replaces the first. It runs during the build, just
// before the node's own item is placed, when widgets named later in the tree have already been
// made.
TLay& TLay::WhenPlaced(std::function<void()> Then)
{
    m_placed = std::move(Then);
    return *this;
}

TLay& TLay::Margins(int Left, int Top, int Right, int Bottom)
{
    m_margins[0] = Left;
    m_margins[1] = Top;
    m_margins[2] = Right;
    m_margins[3] = Bottom;
    return *this;
}

TLay& TLay::Spacing(int Horizontal, int Vertical)
{
    m_hSpacing = Horizontal;
    m_vSpacing = Vertical;
    return *this;
}

// Counts only in a box layout; placeInGrid does not read it.
TLay& TLay::Grow(int Factor)
{
    m_grow = Factor;
    return *this;
}

TLay& TLay::Align(Qt::Alignment A)
{
    m_align = A;
    return *this;
}

TLay& TLay::ColumnStretch(std::vector<int> Factors)
{
    m_columnStretch = std::move(Factors);
    return *this;
}

TLay& TLay::RowStretch(std::vector<int> Factors)
{
    m_rowStretch = std::move(Factors);
    return *this;
}

TLay& TLay::ColumnMinWidth(std::vector<int> Pixels)
{
    m_columnMinWidth = std::move(Pixels);
    return *this;
}

QLayout* TLay::Into(QWidget* Owner) const
{
    if (m_kind == Kind::Layout) {
        Owner->setLayout(m_layout);
        shape(m_layout);
        return m_layout;
    }
    // The other kinds have no layout for make to create, so they cannot be the root or a group's
    // inner tree.
    Q_ASSERT(m_kind == Kind::Row || m_kind == Kind::Column || m_kind == Kind::Form || m_kind == Kind::Grid);
    QLayout* l = make(Owner);
    fill(l);
    return l;
}

void TLay::AddTo(QBoxLayout* Box) const
{
    // A row or column is unpacked: its items go straight into Box, whose direction, margins and
    // spacing apply. fill relies on this to load the layout made for the node itself. Other kinds
    // go in as one item, except an overlay, which placeInBox unpacks.
    if (m_kind == Kind::Row || m_kind == Kind::Column) {
        for (const TLay& item : m_items)
            item.placeInBox(Box);
    } else {
        placeInBox(Box);
    }
}

// The layout of a row, column, form or grid, made empty (as Owner's when given)
// and shaped by the margins and spacing set.
QLayout* TLay::make(QWidget* Owner) const
{
    QLayout* l = nullptr;
    switch (m_kind) {
    case Kind::Row:
        l = new QHBoxLayout(Owner);
        break;
    case Kind::Column:
        l = new QVBoxLayout(Owner);
        break;
    case Kind::Form:
    case Kind::Grid:
        l = new QGridLayout(Owner);
        break;
    default:
        return nullptr;
    }
    shape(l);
    return l;
}

void TLay::shape(QLayout* L) const
{
    // A value of -1 means not set. Left alone is tested, so a negative Left keeps the layout's
    // default for all four margins.
    if (m_margins[0] >= 0)
        L->setContentsMargins(m_margins[0], m_margins[1], m_margins[2], m_margins[3]);
    if (auto* grid = qobject_cast<QGridLayout*>(L)) {
        if (m_hSpacing >= 0)
            grid->setHorizontalSpacing(m_hSpacing);
        if (m_vSpacing >= 0)
            grid->setVerticalSpacing(m_vSpacing);
        for (size_t c = 0; c < m_columnStretch.size(); ++c)
            grid->setColumnStretch(int(c), m_columnStretch[c]);
        for (size_t r = 0; r < m_rowStretch.size(); ++r)
            grid->setRowStretch(int(r), m_rowStretch[r]);
        for (size_t c = 0; c < m_columnMinWidth.size(); ++c)
            grid->setColumnMinimumWidth(int(c), m_columnMinWidth[c]);
    } else if (m_hSpacing >= 0) {
        // A box layout has a single spacing, taken from the horizontal value.
        L->setSpacing(m_hSpacing);
    }
}

void TLay::fill(QLayout* L) const
{
    if (auto* box = qobject_cast<QBoxLayout*>(L)) {
        AddTo(box);
        return;
    }
    auto* grid = static_cast<QGridLayout*>(L);
    if (m_kind == Kind::Form) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            const int row = int(i);
            if (QWidget* caption = m_captions[i]) {
                grid->addWidget(caption, row, 0);
                m_items[i].placeInGrid(grid, row, 1, 1);
            } else {
                m_items[i].placeInGrid(grid, row, 0, 2);
            }
        }
        return;
    }
    // Reading order: a cell takes its span, a line ends at the last column or at a break.
    int row = 0, column = 0;
    for (const TLay& cell : m_items) {
        if (cell.m_kind == Kind::Break) {
            // A line that has just filled up has already moved to the next row, so a break after
            // it adds no blank line.
            if (column > 0)
                ++row;
            column = 0;
            continue;
        }
        // A span of 6 in a grid of 4 becomes 4, so a cell cannot widen the grid.
        const int span = qMin(cell.m_span, m_columns);
        // At column 2 of 4 a span of 3 does not fit (2 + 3 = 5), so the cell starts the next line
        // and columns 2 and 3 stay empty.
        if (column > 0 && column + span > m_columns) {
            ++row;
            column = 0;
        }
        cell.placeInGrid(grid, row, column, span);
        column += span;
        if (column >= m_columns) {
            ++row;
            column = 0;
        }
    }
}

void TLay::placeInBox(QBoxLayout* Box) const
{
    if (m_placed)
        m_placed();
    switch (m_kind) {
    case Kind::Widget:
        Box->addWidget(m_widget, m_grow, m_align);
        break;
    case Kind::Group:
        Box->addWidget(m_widget, m_grow, m_align);
        m_items.front().Into(m_widget);
        break;
    case Kind::Layout:
        Box->addLayout(m_layout, m_grow);
        break;
    case Kind::Stretch:
        Box->addStretch(m_size);
        break;
    case Kind::Space:
        Box->addSpacing(m_size);
        break;
    case Kind::Overlay:
        // In a box the items do not share a place; they follow one another.
        for (const TLay& item : m_items)
            item.placeInBox(Box);
        break;
    case Kind::Break:
        break;
    default: {
        QLayout* l = make(nullptr);
        // Attached while still empty, so the widgets that fill adds can find their parent widget
        // through the layouts above.
        Box->addLayout(l, m_grow);
        fill(l);
        break;
    }
    }
}

void TLay::placeInGrid(QGridLayout* Grid, int Row, int Column, int ColumnSpan) const
{
    if (m_placed)
        m_placed();
    switch (m_kind) {
    case Kind::Widget:
        Grid->addWidget(m_widget, Row, Column, 1, ColumnSpan, m_align);
        break;
    case Kind::Group:
        Grid->addWidget(m_widget, Row, Column, 1, ColumnSpan, m_align);
        m_items.front().Into(m_widget);
        break;
    case Kind::Layout:
        Grid->addLayout(m_layout, Row, Column, 1, ColumnSpan, m_align);
        break;
    case Kind::Overlay:
        for (const TLay& item : m_items)
            item.placeInGrid(Grid, Row, Column, ColumnSpan);
        break;
    // Nothing is added for a stretch or space, but fill still moves past its span, which leaves
    // the gap.
    case Kind::Stretch:
    case Kind::Space:
    case Kind::Break:
        break;  // an empty cell
    default: {
        QLayout* l = make(nullptr);
        Grid->addLayout(l, Row, Column, 1, ColumnSpan, m_align);
        fill(l);
        break;
    }
    }
}
