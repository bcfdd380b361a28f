#pragma once
// The lookup lists of the system in one window class: vehicle colours, fuel
// types, licence sources, load weights, identity types, jobs, nationalities,
// month names, failure types, areas, vehicle conditions and credit cards. Each
// is a row of one table of definitions (its unit name, which is its screen key
// and provider name, its window, table, SQL, the tables that use its codes,
// its kind of Delete and how it differs from the plain list of names), and the
// window TCodeTableList shows any of them: an editable grid with a tool bar
// (Save F2, Cancel Esc, Add F4, Delete Ctrl+Del, Find F3, Close Esc).
//
//     RunProcedure("ColorsList");                 // the main menu's way
//     ShowCodeTableList("List_Colors");           // the same opener by unit name

#include "Code_Table_Form.h"

#include <QList>
#include <QString>

class Tx60DBGrid;
class Tx11Panel;

// How a list differs from the plain list of Arabic and English names.
enum class TCodeTableKind {
    Names,        // Item_id, Name_a, Name_e
    FuelTypes,    // and the cost of a litre, not negative
    Weights,      // Item_id and Weight only: no names, no Find, unique weights
    MonthNames,   // Month_id; the twelve rows are edited only (Save, Cancel, Close)
    CreditCards,  // no duplicate test, a visible Refresh, Close always enabled
};

enum class TCodeDelete {
    None,        // the list offers no Delete
    Direct,      // Ctrl+Del deletes at once
    Confirming,  // the question "Attempt to delete the current record." first
};

struct TCodeTableDef {
    QString Unit;      // screen key and provider name
    QString FormName;  // one window per name
    QString CaptionE;
    QString CaptionA;
    QString Table;
    QString Command;   // the main menu's command
    QString SQL;       // the rows of the list
    QList<TInUseTest> InUse;
    TCodeDelete Delete = TCodeDelete::Direct;
    TCodeTableKind Kind = TCodeTableKind::Names;
    // Delete stays enabled in every state (its rule after a move still applies).
    bool DeleteAlwaysEnabled = false;
};

// The twelve lists, in the order of the menus' table of commands.
const QList<TCodeTableDef>& CodeTableDefs();
// The definition of a unit name; null when there is none.
const TCodeTableDef* FindCodeTableDef(const QString& Unit);

class TCodeTableList : public TCodeTableForm {
    Q_OBJECT
public:
    explicit TCodeTableList(const TCodeTableDef& Def, QWidget* parent = nullptr);

    const TCodeTableDef Def;
    Tx60DBGrid* G;
    Tx11Panel* Toolbar;

    // The handlers of the window (bound in the constructor).
    void FxOpen(bool& Cancel);
    void Button_Click(QObject* Sender);   // Find; Refresh
    void ButtonClick(QObject* Sender);    // the confirming Delete
    void db1NewRecord();
    void db1BeforeInsert();
    void db1BeforeEdit();
    void db1BeforePost();
    void dbAfterPost();
    void db1BeforeDelete();
    void db1AfterScroll();

    // The size the window opens with (an MDI frame takes it from here).
    QSize sizeHint() const override;

private:
    void buildMessages();
    void buildGrid();
    void buildToolbar();
};

// The opener of a list by its unit name (see OpenCodeTableWindow).
QWidget* ShowCodeTableList(const QString& Unit);
// Hands the twelve openers to the main menu's commands.
void RegisterCodeTableLists();
