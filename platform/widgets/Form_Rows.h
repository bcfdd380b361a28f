#pragma once
// TFormRows lays a form's grid out row by row: a caption (a Tx11Label with its
// Arabic and English text, made by the form's caption maker) and the boxes it
// names, left to right, as the layout mirrors them for Arabic. The boxes are
// the caller's (made, named and bound before, so their tab order is the order
// they were made in); the captions are made here.
//
//   TFormRows rows(grid, panel);                         // plain Tx11Label captions
//   rows.Strip(QStringLiteral("رقم العقد"), QStringLiteral("Contract no."), {xContract_id})
//       .Strip(QStringLiteral("تاريخ العقد"), QStringLiteral("Contract date"), {xContract_date, btnDate})
//       .Next();
//   rows.Strip(QStringLiteral("العميل"), QStringLiteral("Customer"), {xCust_id, xName, btnNew}, 3).Next();
//   rows.Whole(pRent, 4);                                // a panel across the row
//   rows.Cells(QStringLiteral("التاريخ"), QStringLiteral("Date"), {xExpected, xDate, btnDate});
//                                                        // each box in a column of its own
//
// A strip holds its boxes side by side at their own widths and ends with a
// stretch (a box that may grow is misplaced in a right-to-left row); a cell
// row puts each box in a grid column, so the columns of several rows line up.

#include <QFont>
#include <QString>
#include <qnamespace.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

class DataSource;
class QBoxLayout;
class QGridLayout;
class QLayout;
class QWidget;
class Tx11Label;

class TFormRows {
public:
    using TCaptionMaker = std::function<Tx11Label*(const QString& CaptionA, const QString& CaptionE, QWidget* Parent)>;

    // Rows from the grid's row Row on; captions are children of Parent, made by
    // MakeCaption (none: a plain Tx11Label).
    TFormRows(QGridLayout* Grid, QWidget* Parent, TCaptionMaker MakeCaption = {}, int Row = 0);

    // A caption, then the boxes in one strip spanning Span columns.
    TFormRows& Strip(const QString& CaptionA, const QString& CaptionE, std::initializer_list<QWidget*> Boxes,
                     int Span = 1);
    // A caption, then each box in a column of its own (the last one spanning
    // LastSpan columns); Align places the caption in its cell (0: the grid's).
    TFormRows& Cells(const QString& CaptionA, const QString& CaptionE, std::initializer_list<QWidget*> Boxes,
                     int LastSpan = 1, Qt::Alignment Align = {});
    // The same with a caption of the caller's (a title, say).
    TFormRows& Cells(QWidget* Caption, std::initializer_list<QWidget*> Boxes, int LastSpan = 1);
    // Leaves columns empty on this row.
    TFormRows& Skip(int Columns);
    // One widget across Columns columns, as a row of its own.
    TFormRows& Whole(QWidget* W, int Columns);
    // Ends the row: the next one starts at the first column.
    TFormRows& Next();

    int Row() const { return m_row; }
    int Column() const { return m_column; }
    // The caption made last (nullptr before the first).
    Tx11Label* LastCaption() const { return m_lastCaption; }

private:
    Tx11Label* caption(const QString& CaptionA, const QString& CaptionE);

    QGridLayout* m_grid;
    QWidget* m_parent;
    TCaptionMaker m_makeCaption;
    int m_row;
    int m_column = 0;
    Tx11Label* m_lastCaption = nullptr;
};

// TLay describes a window's layout as one nested tree and builds it in one go:
// rows and columns of widgets, forms (a caption and its field on each line),
// grids of cells in reading order, and groups (a frame, panel or group box that
// takes the inner layout as its own and sits in its parent as one widget).
// It places widgets the window made before, or widgets TMake (below) makes
// and configures where the tree names them; either way the tab order is the
// order the widgets were made in. A layout's direction follows its widget's,
// so a row reads right to left in Arabic.
//
//   TLay::Column({
//       title,
//       TLay::Row({lGroup, TLay(lbName).Grow(1)}).Margins(8, 0, 8, 0),
//       TLay::Row({TLay::Group(pnlUser, TLay::Form({{lName, xName}, {xExpires, xDate}})),
//                  TLay::Stretch()}),
//   }).Margins(1, 1, 1, 8).Spacing(6).Into(this);
//
// A grid's cell may span columns (Span); Break ends its line early, and
// Overlay puts widgets of which one shows at a time in one cell:
//
//   TLay::Grid(4, {lNo, xNo, TLay::Break(),
//                  lDate, xDate, lTime, xTime,
//                  lRemarks, TLay(xRemarks).Span(3)})
//
// What is not set (margins, spacing) stays the layout's own default.
class TLay {
public:
    enum class Kind { Widget, Layout, Row, Column, Form, Grid, Group, Stretch, Space, Break, Overlay };

    // A widget at its own size.
    TLay(QWidget* W);
    // A layout made elsewhere (a TFormRows grid, say), placed as it is; as a
    // group's inner layout it becomes the frame's own, shaped by what is set.
    TLay(QLayout* L);

    static TLay Row(std::vector<TLay> Items);
    static TLay Column(std::vector<TLay> Items);
    // A caption and its field on each line (a grid of two columns); a pair
    // without a caption puts its field across both.
    static TLay Form(std::vector<std::pair<QWidget*, TLay>> Lines);
    // Cells in reading order, Columns to a line.
    static TLay Grid(int Columns, std::vector<TLay> Cells);
    // Frame takes Inner as its own layout and sits in the parent as a widget.
    static TLay Group(QWidget* Frame, TLay Inner);
    static TLay Stretch(int Factor = 1);
    static TLay Space(int Pixels);
    // In a grid: the rest of the line stays empty, the next cell starts a line.
    static TLay Break();
    // In a grid: the items share one cell (the window shows one at a time).
    static TLay Overlay(std::vector<TLay> Items);

    TLay& Margins(int All) { return Margins(All, All, All, All); }
    TLay& Margins(int Left, int Top, int Right, int Bottom);
    TLay& Spacing(int Pixels) { return Spacing(Pixels, Pixels); }
    // A grid's or form's spacing between columns and between lines.
    TLay& Spacing(int Horizontal, int Vertical);
    // The stretch factor in the row or column that holds it.
    TLay& Grow(int Factor);
    // The place inside its cell.
    TLay& Align(Qt::Alignment A);
    // A grid's or form's stretch factor per column, from the first.
    TLay& ColumnStretch(std::vector<int> Factors);
    // A grid's or form's stretch factor per line, from the first.
    TLay& RowStretch(std::vector<int> Factors);
    // A grid's or form's least width per column, from the first (0: its content's).
    TLay& ColumnMinWidth(std::vector<int> Pixels);
    // The columns a grid's cell takes (1 unless set).
    TLay& Span(int Columns);
    // Runs once the tree is built and the item placed (its neighbours made).
    TLay& WhenPlaced(std::function<void()> Then);

    // Builds the tree as Owner's layout (a row, column, form, grid or a layout
    // made elsewhere).
    QLayout* Into(QWidget* Owner) const;
    // Adds the tree's items to a box layout already made.
    void AddTo(QBoxLayout* Box) const;

    Kind kind() const { return m_kind; }
    QWidget* widget() const { return m_widget; }

private:
    explicit TLay(Kind K) : m_kind(K) {}
    QLayout* make(QWidget* Owner) const;
    void fill(QLayout* L) const;
    void placeInBox(QBoxLayout* Box) const;
    void placeInGrid(QGridLayout* Grid, int Row, int Column, int ColumnSpan) const;
    void shape(QLayout* L) const;

    Kind m_kind;
    QWidget* m_widget = nullptr;
    QLayout* m_layout = nullptr;
    std::vector<TLay> m_items;
    std::vector<QWidget*> m_captions;  // a form's, beside m_items
    std::vector<int> m_columnStretch;
    std::vector<int> m_rowStretch;
    std::vector<int> m_columnMinWidth;
    std::function<void()> m_placed;
    int m_columns = 0;
    int m_span = 1;
    int m_grow = 0;
    int m_size = 0;  // a stretch's factor, a space's pixels
    Qt::Alignment m_align;
    int m_margins[4] = {-1, -1, -1, -1};
    int m_hSpacing = -1;
    int m_vSpacing = -1;
};

// A grid's column as TMake::Columns adds it: the field it shows in Arabic and
// in English (one name twice when the field is one), its title in both, its width.
struct TGridColumn {
    const char* FieldA;
    const char* FieldE;
    const char* TitleA;
    const char* TitleE;
    int Width;
};

// TMake makes a widget where a TLay tree names it and configures it there:
// its name, its text, its hot key, the box a caption is the buddy of, the
// field it shows (or the data source alone, and a button's data action), a
// grid's columns and options, its handler, its width and its bounds, the inner
// tree of a frame it is.
// The widget is made at once, with the arguments given (its parent among
// them), so widgets are made, and take the tab order, in the order the
// description names them; Out receives it.
// A setting the widget does not have does not compile.
//
//   Tx11dbEdit* xRemarks;
//   Tx11dbEditButton* xDate;
//   TLay::Grid(4, {
//       TMake<Tx11Label>::New(QStringLiteral("التاريخ :"), QStringLiteral("Date :"), this),
//       TMake(xDate, this).Field(ds, QStringLiteral("Voucher_date")).HotKey(scCtrl | 'D')
//           .OnClick([this] { PickDate(); }).Width(130),
//       TLay::Break(),
//       TMake<Tx11Label>::New(QStringLiteral("ملاحظات :"), QStringLiteral("Remarks :"), this),
//       TMake(xRemarks, this).Field(ds, QStringLiteral("Remarks")).Width(0).Span(3),
//   }).Spacing(8, 6).Into(panel);
template <class W>
class TMake {
public:
    template <class... Args>
    explicit TMake(W*& Out, Args&&... A) : m_widget(new W(std::forward<Args>(A)...))
    {
        Out = m_widget;
    }
    // A widget the window keeps no pointer to (a caption, say).
    template <class... Args>
    static TMake New(Args&&... A)
    {
        W* w = nullptr;
        return TMake(w, std::forward<Args>(A)...);
    }

    TMake& Name(const QString& Name)
    {
        m_widget->setObjectName(Name);
        return *this;
    }
    // The Arabic and the English text (the one of the interface's language shows).
    TMake& Text(const QString& A, const QString& E)
    {
        m_widget->set_Captions(A, E);
        return *this;
    }
    template <class K>
    TMake& HotKey(K Key)
    {
        m_widget->set_HotKey(Key);
        return *this;
    }
    // A caption's box: the caption's hot key focuses it. The box may be made
    // later in the same tree: the pointer is read when the tree is built.
    template <class B>
    TMake& Buddy(B*& Box)
    {
        W* w = m_widget;
        B** box = &Box;
        m_place.WhenPlaced([w, box] { w->setBuddy(*box); });
        return *this;
    }
    // The data source and the field the widget shows and edits.
    TMake& Field(DataSource* Ds, const QString& Name)
    {
        m_widget->set_DataSource(Ds);
        m_widget->set_DataField(Name);
        return *this;
    }
    // The data source and the field shown in each language (a text of the record).
    TMake& Fields(DataSource* Ds, const QString& NameA, const QString& NameE)
    {
        m_widget->set_DataSource(Ds);
        m_widget->set_DataFields(NameA, NameE);
        return *this;
    }
    // The data source alone: a grid's rows, a data-action button's data set.
    TMake& Source(DataSource* Ds)
    {
        m_widget->set_DataSource(Ds);
        return *this;
    }
    // A data-action button's action (save, cancel, add, ...).
    template <class A>
    TMake& Action(A DataAction)
    {
        m_widget->set_DataAction(DataAction);
        return *this;
    }
    // A grid's columns, in order.
    TMake& Columns(std::initializer_list<TGridColumn> List)
    {
        for (const TGridColumn& c : List)
            m_widget->AddColumn(QString::fromUtf8(c.FieldA), QString::fromUtf8(c.FieldE), QString::fromUtf8(c.TitleA),
                                QString::fromUtf8(c.TitleE), c.Width);
        return *this;
    }
    // What a click does: a button's click, an edit box's button.
    template <class F>
    TMake& OnClick(F Handler)
    {
        if constexpr (requires { m_widget->OnButtonClick; })
            m_widget->OnButtonClick = [Handler](auto*) { Handler(); };
        else
            m_widget->OnClick = [Handler](auto*) { Handler(); };
        return *this;
    }
    // A box that grows with its column from a least width (its own fixed width given up).
    TMake& Width(int Least)
    {
        if constexpr (requires { m_widget->set_FixedSize(0); })
            m_widget->set_FixedSize(0);
        if (Least > 0)
            m_widget->setMinimumWidth(Least);
        return *this;
    }
    // Shown, not edited (a box's text, a grid's rows, a check box's mark).
    TMake& ReadOnly()
    {
        if constexpr (requires { m_widget->set_ReadOnly(true); })
            m_widget->set_ReadOnly(true);
        else
            m_widget->set_Readonly(true);
        return *this;
    }
    // Bounds on the widget's size, as they are (a box's own fixed width stays
    // unless Width gives it up).
    TMake& MinWidth(int Pixels)
    {
        m_widget->setMinimumWidth(Pixels);
        return *this;
    }
    TMake& MaxWidth(int Pixels)
    {
        m_widget->setMaximumWidth(Pixels);
        return *this;
    }
    TMake& FixedWidth(int Pixels)
    {
        m_widget->setFixedWidth(Pixels);
        return *this;
    }
    TMake& MinSize(int Width, int Height)
    {
        m_widget->setMinimumSize(Width, Height);
        return *this;
    }
    TMake& FixedHeight(int Pixels)
    {
        m_widget->setFixedHeight(Pixels);
        return *this;
    }
    // A box's own width, in the steps of its kind (0: none, it takes its place's).
    TMake& FixedSize(int Steps)
    {
        m_widget->set_FixedSize(Steps);
        return *this;
    }
    // Its text in bold.
    TMake& Bold()
    {
        QFont f = m_widget->font();
        f.setBold(true);
        m_widget->setFont(f);
        return *this;
    }
    // Made hidden (the window shows it when it is wanted); it keeps its place in the tab order.
    TMake& Hidden()
    {
        m_widget->hide();
        return *this;
    }
    // A caption painted on its parent's background, without a box of its own.
    TMake& Transparent()
    {
        m_widget->set_Transparent(true);
        return *this;
    }
    // When a data-aware button is enabled (editing, browsing, always, ...).
    template <class E>
    TMake& EnabledWhen(E When)
    {
        m_widget->set_EnabledWhen(When);
        return *this;
    }
    // A panel that shows no caption of its own.
    TMake& NoCaption()
    {
        m_widget->set_ShowCaption(false);
        return *this;
    }
    // A grid's options (titles, lines, row selection, ...).
    template <class O>
    TMake& Options(O GridOptions)
    {
        m_widget->set_Options(GridOptions);
        return *this;
    }
    TMake& Focus(Qt::FocusPolicy Policy)
    {
        m_widget->setFocusPolicy(Policy);
        return *this;
    }
    // Anything else, said on the spot.
    template <class F>
    TMake& With(F Configure)
    {
        Configure(m_widget);
        return *this;
    }

    // A frame, panel or group box that takes Inner as its own layout. The
    // widget is made before Inner is read, so Inner may make its widgets with
    // it as their parent: TMake(pBox, this).Holds(TLay::Row({TMake(xName, pBox)})).
    // Say it before the place's Span, Grow or Align.
    TMake& Holds(TLay Inner)
    {
        m_place = TLay::Group(m_widget, std::move(Inner));
        return *this;
    }

    // Its place in the tree.
    TMake& Span(int Columns)
    {
        m_place.Span(Columns);
        return *this;
    }
    TMake& Grow(int Factor)
    {
        m_place.Grow(Factor);
        return *this;
    }
    TMake& Align(Qt::Alignment A)
    {
        m_place.Align(A);
        return *this;
    }

    W* get() const { return m_widget; }
    operator TLay() const { return m_place; }

private:
    W* m_widget;
    TLay m_place{static_cast<QWidget*>(m_widget)};
};

// The widget's type read from the pointer that receives it: TMake(xRemarks, this).
template <class W, class... Args>
TMake(W*&, Args&&...) -> TMake<W>;
