#pragma once
// The two-level code tables of the fleet in one window shape: the parent rows
// (makers, box types, refrigerator types) in a grid with their edits, and under
// them the current parent's models, edited in place in a second grid with its
// own toolbar. The models are numbered per parent, so a model is named by the
// pair (parent id, model id), which vehicles refer to.
//
// The three windows are TVehicleTypesList, TBoxesList and TRefrigratorsList
// (their own units); this class holds what they share, chosen by the kind.

#include "Master_List_Form.h"
#include "T60_dbGrid.h"

enum class TFleetDetailKind { VehicleTypes, Boxes, Refrigerators };

class TFleetDetailList : public TMasterListForm {
    Q_OBJECT
public:
    TFleetDetailList(TFleetDetailKind Kind, QWidget* parent = nullptr);

    const TFleetDetailKind Kind;
    // "VehicleTypes_List", "Boxes_List", "Refrigrators_List": the screen key and the
    // start of the two provider names (+ "db1", + "db2").
    const QString Unit;
    QString ParentTable;  // LMaker, BoxesTypes, LRefrigratorType
    QString ChildTable;   // VehicleModels, Boxes, RefrigratorModels
    QString ParentKey;    // the parent's column in the child table and in Vehicles
    QString ModelColumn;  // the child's column in Vehicles: Model_id, Box_id, RefrigratorModel_id

    ClientDataSet* db1;
    DataSource* ds1;
    ClientDataSet* db2;
    DataSource* ds2;
    Tx60DBGrid* G1;
    Tx60DBGrid* G2;
    Tx11dbEdit* xItem_id;
    Tx11dbEdit* xName_a;
    Tx11dbEdit* xName_e;
    TToolbar Upper;
    TToolbar Lower;

    void FxOpen(bool& Cancel);
    // The parent rows.
    void db1BeforeInsert();
    void db1NewRecord();
    void db1BeforePost();
    void db1AfterPost();
    void db1BeforeDelete();
    // The child rows.
    void db2BeforeInsertOrEdit(const QString& Right);
    void db2NewRecord();
    void db2BeforePost();
    void db2AfterPost();
    void db2BeforeDelete();
    // Find (F3) on the parent names.
    void FindClick();

private:
    int parentId() const;
    int childDuplicateMsgA() const;
    int childDuplicateMsgE() const;
    int childBlankMsg() const;
    void addMessages();
    // The model grid's options and its columns, by the kind.
    void addModelColumns(Tx60DBGrid* G);
};
