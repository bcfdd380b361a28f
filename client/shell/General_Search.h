#pragma once
// The generic search dialog TGeneralSearch: a modal list over any SQL text
// the caller gives (every column of the SQL, in its order); OK (or a double
// click) returns the chosen row's key and name.
//
//     int id = 0; QString name;
//     if (ShowGeneralSearch("Select Item_id, Name_e From Customers", "Item_id", "Name_e", id, name)) ...

#include "ClientDataSet.h"
#include "Modal_Form.h"

class DataSource;
class Tx60DBGrid;

class TGeneralSearch : public TxDialog {
    Q_OBJECT
public:
    TGeneralSearch(const QString& SQL, const QString& KeyField, const QString& NameField, int ID,
                   const QString& Name, QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    ClientDataSet* dbgen;
    DataSource* dsgen;
    Tx60DBGrid* GValueList;
    Tx11BitBtn* btnOk;
    Tx11BitBtn* btnCancel;

    QString SQL;
    QString KeyField;
    QString NameField;
    int ChosenID;
    QString ChosenName;

    // Opens the list (the before-open handler): on an error the list stays empty.
    void OpenList();
    // OK: the key of the current row (0 when Null or no row) and its name as
    // text ("0" when Null or no row).
    void btnOkClick();
};

bool ShowGeneralSearch(const QString& SQL, const QString& KeyField, const QString& NameField, int& ID, QString& Name);
