#pragma once
// What the fleet and party list windows share (vehicle types, boxes,
// refrigerators, vehicles, owners, sponsors, drivers, customers):
//
//   - TMasterListForm, the window with its form component, its screen key for
//     the rights and the toolbar of data-aware buttons;
//   - the rights refusal, the name rules (unique Arabic and English names, one
//     of them at least), the criteria texts with their literals quoted;
//   - TMasterDateEdit, a read-only integer-date edit whose "..." button opens
//     the calendar; TMasterMemo, a multi-line text bound to a memo field;
//   - OpenMasterList, the opener that keeps one window per form name.
//
//     class TOwnersList : public TMasterListForm { ... };
//     void OwnersList() { OpenMasterList("Owners_List", "OwnersList", [] { return new TOwnersList; }); }

#include "ClientDataSet.h"
#include "DataSource.h"
#include "T11_Controls.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

class QGridLayout;
class Tx11Form;

namespace Master_List_Form {
// An SQL text literal: single quotes, inner quotes doubled.
QString Quoted(const QString& S);
// The integer of a field: 0 when it is null (or not a number).
int IntOf(const Field* F);
// The text of a field, trimmed; empty when null.
QString TextOf(const Field* F);
// True when the field is null or blank after trimming.
bool IsBlank(const Field* F);
// The same date in the other calendar as day-month-year text; empty for no date.
QString ConcurrentText(int Date);
// The server's date (yyyymmdd).
int ServerDate();
} // namespace Master_List_Form

class TMasterListForm : public QWidget {
    Q_OBJECT
public:
    TMasterListForm(const QString& FormName, const QString& ScreenKey, const QString& CaptionA,
                    const QString& CaptionE, QWidget* parent = nullptr);

    Tx11Form* Fx;
    const QString ScreenKey;

    // The user's right on the window's screen ("Add", "Edit", "Delete"); without it
    // "You do not have permission to do this task" and the silent abort.
    void NeedRight(const QString& Right) const;

    // The toolbar of a data set: Save F2, Cancel Esc, Add F4, Delete Ctrl+Delete,
    // then (with WithFindAndClose) Find F3, hidden, and Close Esc, created in that
    // order (among enabled buttons with one key the one created last answers).
    struct TToolbar {
        Tx11Panel* Panel = nullptr;
        Tx11dbSpeedButton* btnSave = nullptr;
        Tx11dbSpeedButton* btnCancel = nullptr;
        Tx11dbSpeedButton* btnAdd = nullptr;
        Tx11dbSpeedButton* btnDel = nullptr;
        Tx11dbSpeedButton* btnFind = nullptr;
        Tx11dbSpeedButton* btnClose = nullptr;
    };
    TToolbar MakeToolbar(QWidget* Parent, DataSource* Source, bool WithFindAndClose, Qt::Orientation Orientation);

    // The name rules on the current row of DataSet (fields Item_id, Name_a, Name_e):
    // another row of Table (Extra narrows the rows, " And Maker_Id=2") with the same
    // Arabic name aborts with MsgA, with the same English name with MsgE. The server's
    // lookup answers "0" when no row matches, so the name "0" always counts as taken.
    static void CheckNamesTaken(ClientDataSet& DataSet, const QString& Table, const QString& Extra,
                                const QString& MsgA, QObject* FocusA, const QString& MsgE, QObject* FocusE);
    // Both names blank: abort with Msg; otherwise a blank name takes the other.
    static void CheckNamesGiven(ClientDataSet& DataSet, const QString& Msg, QObject* Focus);

    // Find (F3) on the Arabic name column: asks for the start of a name (caption and
    // prompt), looks for its id in Table and locates it in DataSet; nothing found
    // shows NotFound with the focus on FocusOn. ArabicOrEnglishColumn: search the
    // English column when the text has no Arabic letters.
    static void FindByName(ClientDataSet& DataSet, const QString& Table, const QString& Caption,
                           const QString& Prompt, const QString& NotFound, QObject* FocusOn,
                           bool ArabicOrEnglishColumn);

    // The window's opening as the list windows do it: Cancel stays set when Open fails
    // (the window closes); an exception shows the form's name, ": " and its text.
    void OpenGuarded(bool& Cancel, const std::function<void()>& Open);

    // A label and a control on a row of the grid layout; returns the label.
    static Tx11Label* AddRow(QGridLayout* Grid, int Row, const QString& CaptionA, const QString& CaptionE,
                             QWidget* Control, int Column = 0, int ControlSpan = 1);
};

// An integer-date field (Tx11DateField) that shows nothing for the stored 0 of a
// cleared date.
class TMasterDateField : public Tx11DateField {
public:
    using Tx11DateField::Tx11DateField;
    QString asString() const override;
    // A box emptied by the clerk clears the date: it stores the 0 of a cleared date.
    void setText(const QString& text) override;
};

// A date edit on an integer-date field. A date is typed ("15-12-2026", "15122026",
// Arabic-Indic digits, a Hijri year) and stored when the box is left, or picked: its
// "..." button (and Space) opens the calendar on StartDate() (today when it gives 0,
// Gregorian); on OK with a day the row goes into edit mode and the day is stored.
// With AllowClear, Delete stores 0 instead. AfterChange runs after every store.
class TMasterDateEdit : public Tx11dbEditButton {
    Q_OBJECT
public:
    TMasterDateEdit(QWidget* parent, DataSource* Source, const QString& FieldName);

    std::function<int()> StartDate;
    std::function<void()> AfterChange;
    bool AllowClear = true;

    // The calendar; true when a day was stored.
    bool PickDate();
    void ClearDate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The typed code of a row of another table (a sponsor's, an owner's number) beside the drop
// list of the same field. A code that names no row of Table is refused: when the box is left
// (Refusal's text, and the box keeps the focus) and before the post (CheckCode), once for each move
// of the clerk: a click on Save says it once (the save's), a click on Cancel drops the number without
// a word. An empty box (or 0) is the window's to judge.
class TMasterCodeEdit : public Tx11dbEdit {
    Q_OBJECT
public:
    TMasterCodeEdit(QWidget* parent, DataSource* Source, const QString& FieldName, const QString& Table,
                    std::function<QString(int Code)> Refusal);

    // Before the post: a code above 0 that names no row shows the refusal and aborts, the focus
    // on the box.
    void CheckCode();
    // Whether a row of Table has the code.
    bool Names(int Code) const;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_table;
    std::function<QString(int)> m_refusal;
    // Counts the refusals said or waiting: one waiting is dropped when another comes first.
    quint64 m_refusals = 0;
};

// A multi-line text bound to a field: typing puts the data set into edit state
// (refused keys when it cannot be edited), the text is written when the control is
// left and before every post.
class TMasterMemo : public Tx11dbMemo {
    Q_OBJECT
public:
    explicit TMasterMemo(QWidget* parent = nullptr);
};

// The opener of a list window: the "Open" right on Screen (refused: nothing
// happens), a window already open under FormName comes to the front, else Make()
// creates one, which opens as an MDI child. Returns the window shown, or null.
QWidget* OpenMasterList(const QString& Screen, const QString& FormName, const std::function<QWidget*()>& Make);

// Registers a screen for the rights unless the registry holds its key already
// (the workstation's fixed table lists every screen of these windows).
void RegisterMasterScreen(const QString& Key, const QString& CaptionE, const QString& CaptionA);
