#pragma once
// What every code-table window shares (the lookup lists, the vehicle classes,
// the branches, and the fleet and party lists built on the same shape): one
// client data set of the table on the provider named after the window's unit,
// a tool bar of data-action buttons, the rights of the unit's screen key asked
// before every add, edit and delete, the duplicate-name test through the
// server's lookup, ids from the server's next id, the refusal to delete a row
// other tables use, the search by the start of a name and the sending of every
// post and delete at once.
//
//     class TMyList : public TCodeTableForm {
//     public:
//         TMyList() : TCodeTableForm("MyList", "My_List", "MyTable")
//         {
//             InUseTests = {{"Vehicles", "Color_id=%1"}};      // %1: the id as decimal text
//             ... controls; AddToolButton(bar, "btnSave", "تخزين", "Save", "F2", VK::F1 + 1, atSave) ...
//             db->beforeInsert = [this](ClientDataSet&) { RequirePrivilege("Add"); };
//             db->beforePost = [this](ClientDataSet&) {
//                 RefuseDuplicateNames(nullptr, nullptr, 9, 10);
//                 TakeNextIdWhenInserting();
//                 RequireAName(1, G);
//             };
//             db->afterPost = db->afterDelete = [this](ClientDataSet&) { SendChanges(); };
//             Fx->BeforeOpen = [this](QObject*, bool& Cancel) { OpenTable(Cancel, true, "Select * From MyTable;"); };
//             Fx->Loaded();
//         }
//     };
//     OpenCodeTableWindow("My_List", "MyList", [] { return new TMyList; });   // the opener
//
// Every refusal is ShowErrorAndAbort: the message is shown, the operation is
// abandoned and the data set keeps the user's input.

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Form_Rows.h"
#include "T11_Controls_Form.h"
#include "T11_dbControls_Buttons.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QMdiSubWindow;
class Tx11Panel;
class Tx11dbEdit;
class Tx60DBGrid;

// A table whose rows name a code: the row is in use while Table has a row
// matching Criteria, "%1" standing for the code's id.
struct TInUseTest {
    QString Table;
    QString Criteria;
};

// "You do not have permission to do this task" in the application's language.
QString CodeTablePermissionText();
// Refuses (the permission text, then the silent abort) when the current user
// lacks Right ("Open", "Add", "Edit", "Delete") on ScreenKey.
void RequireScreenPrivilege(const QString& ScreenKey, const QString& Right);
// An SQL text literal: single quotes around, inner quotes doubled.
QString SqlQuoted(const QString& Text);

class TCodeTableForm : public QWidget {
    Q_OBJECT
public:
    // FormName: the window's name (one window per name); ScreenKey: the screen
    // key, which is also the provider name; TableName: the table of the list.
    TCodeTableForm(const QString& FormName, const QString& ScreenKey, const QString& TableName,
                   QWidget* parent = nullptr);

    Tx11Form* Fx;
    ClientDataSet* db;
    DataSource* ds;
    // The tool bar; a window that has no such button leaves it null.
    Tx11dbSpeedButton* btnSave = nullptr;
    Tx11dbSpeedButton* btnCancel = nullptr;
    Tx11dbSpeedButton* btnAdd = nullptr;
    Tx11dbSpeedButton* btnDel = nullptr;
    Tx11dbSpeedButton* btnFind = nullptr;
    Tx11dbSpeedButton* btnRefresh = nullptr;
    Tx11dbSpeedButton* btnClose = nullptr;

    const QString ScreenKey;
    const QString TableName;
    QString KeyField = QStringLiteral("Item_id");
    QList<TInUseTest> InUseTests;

    // Opening: Cancel stays set unless the data could be asked for (OpenQuery
    // shows its own failures); AskOpen: the window asks the right "Open" itself.
    void OpenTable(bool& Cancel, bool AskOpen, const QString& SQL);

    // The right on the window's screen key, or the refusal.
    void RequirePrivilege(const QString& Right) const;

    // The current row's key; 0 when null.
    int CurrentId() const;
    // Whether another table names the code Id, asked table by table; with
    // NullTest a row whose key is null is never in use.
    bool IsItemInUse(int Id, bool NullTest = true) const;
    // The Delete button after a move: enabled exactly when the row is not in
    // use, the data set is browsing and not empty.
    void UpdateDeleteButton();

    // The duplicate test of both names against the other rows of the table
    // (the server's lookup answers "0" when none matches): MsgA for the Arabic
    // name, MsgE for the English one, each focusing its control (or none).
    void RefuseDuplicateNames(int MsgA, int MsgE, QObject* FocusA = nullptr, QObject* FocusE = nullptr);
    // A new row takes the server's next id again just before it is saved.
    void TakeNextIdWhenInserting(const QString& Criteria = QString());
    // Both names blank: refused with Msg; one blank: it takes the other.
    void RequireAName(int Msg, QObject* Focus);

    // Find: asks for the start of a name (messages MsgCaption and MsgPrompt),
    // finds the first row the server has whose Arabic (text with Arabic
    // letters) or English name starts with it, and moves there; message
    // MsgNotFound when there is none.
    void FindByName(int MsgCaption, int MsgPrompt, int MsgNotFound, QObject* NotFoundFocus);
    // The confirming Delete: the right, the question MsgQuestion (default No),
    // then the delete (the data set's before-delete handler runs as well).
    void ConfirmAndDelete(int MsgQuestion);

    // After a post and after a delete: the change goes to the server at once.
    void SendChanges();

    // A tool-bar button on ds (the caller places it); the window's hot-key
    // chain takes it in the order the buttons are made.
    Tx11dbSpeedButton* AddToolButton(QWidget* Parent, const QString& Name, const QString& CaptionA,
                                     const QString& CaptionE, const QString& Hint, TShortCut HotKey,
                                     TxActionType Action);

    // The list beside the edits (G1): a read-only grid on ds of the number and
    // the name (Arabic or English by language), FixedWidth wide, into Out.
    TMake<Tx60DBGrid> NewListGrid(Tx60DBGrid*& Out, const QString& NoTitleA, const QString& NoTitleE, int NoWidth,
                                  const QString& NameTitleA, const QString& NameTitleE, int NameWidth, int FixedWidth);
    // The tool bar panel "xPanel2" (into Out) above the edits: btnSave F2,
    // btnCancel Esc, btnAdd F4, btnDel Ctrl+Delete (DeleteAction), then, after
    // a stretch, btnClose Esc (CloseAction), made in that order.
    TLay NewEditBar(Tx11Panel*& Out, TxActionType DeleteAction, TxActionType CloseAction);
    // An edit of ds's Field named Name, free to stretch, into Out.
    TMake<Tx11dbEdit> NewDbEdit(Tx11dbEdit*& Out, const char* Name, const char* Field);
};

// The opener of a code-table window: nothing without the right "Open" on
// ScreenKey; an open window of that name comes to the front; otherwise the
// window is made, shown as an MDI child without border icons, and returned.
QWidget* OpenCodeTableWindow(const QString& ScreenKey, const QString& FormName,
                             const std::function<QWidget*()>& Create);
// The MDI frame of a window without border icons (its title only).
void HideBorderIcons(QMdiSubWindow* Sub);
