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

class QGridLayout;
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
