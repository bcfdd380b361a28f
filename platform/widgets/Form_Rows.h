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

#include <QString>
#include <qnamespace.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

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
// Like TFormRows it places widgets the window made before, so their names,
// buddies and tab order stay the window's; a layout's direction follows its
// widget's, so a row reads right to left in Arabic.
//
//   TLay::Column({
//       title,
//       TLay::Row({lGroup, TLay(lbName).Grow(1)}).Margins(8, 0, 8, 0),
//       TLay::Row({TLay::Group(pnlUser, TLay::Form({{lName, xName}, {xExpires, xDate}})),
//                  TLay::Stretch()}),
//   }).Margins(1, 1, 1, 8).Spacing(6).Into(this);
//
// What is not set (margins, spacing) stays the layout's own default.
class TLay {
public:
    enum class Kind { Widget, Layout, Row, Column, Form, Grid, Group, Stretch, Space };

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

    // Builds the tree as Owner's layout (a row, column, form, grid or a layout
    // made elsewhere).
    QLayout* Into(QWidget* Owner) const;
    // Adds the tree's items to a box layout already made.
    void AddTo(QBoxLayout* Box) const;

    Kind kind() const { return m_kind; }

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
    int m_columns = 0;
    int m_grow = 0;
    int m_size = 0;  // a stretch's factor, a space's pixels
    Qt::Alignment m_align;
    int m_margins[4] = {-1, -1, -1, -1};
    int m_hSpacing = -1;
    int m_vSpacing = -1;
};
