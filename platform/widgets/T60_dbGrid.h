#pragma once
// Unit T60_dbGrid: the older data grid of the client's list windows and of several edit windows. It is
// the one grid of T11_dbGrid.h with the older defaults: colour $E0E8EC, an 8-point font, purple titles on
// the grid's fixed colour, columns in the grid's colour, Arabic fields right-aligned, and a language switch
// that applies each column's field name as it stands (an empty one unbinds the column). Its own keys:
// Enter moves to the next column (to the next record's first editable column on the last one, appending
// at the end of an editable grid), Space on an editable lookup column opens the lookup list.
//
//     G = new Tx60DBGrid(this);
//     G->set_DataSource(ds);
//     G->AddColumn("Name_a", "Name_e", "الاسم", "Name", 200);
//     G->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect);   // a read-only list
//     double total = G->CalcColumnTotal(6);

#include "T11_dbGrid.h"

using Tx60CustomDBGrid = TxCustomDBGrid;
using Tx60Column = TxDBGridColumn;
using Tx60ColumnTitle = TxColumnTitle;
using Tx60BiDiColumnField = TxColumnField;
using Tx60DBGridColumns = TxDBGridColumns;
using Tx60DBGridOptions = TxDBGridOptions;
using Tx60GridCellColorEvent = TxGridCellColorEvent;
using Tx60ColumnButtonStyle = TxColumnButtonStyle;

class Tx60DBGrid : public TxCustomDBGrid {
    Q_OBJECT
public:
    explicit Tx60DBGrid(QWidget* parent = nullptr);
    // The library's version text.
    QString About() const;
};
