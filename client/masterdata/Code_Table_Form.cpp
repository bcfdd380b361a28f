/*
 * Holds what the code table windows share: opening the query, testing rights, checking names and
 * use, numbering new rows and building the list, edit bar and fields. The constructor makes the
 * dataset and its source first, because the control builders bind to them. A derived window calls
 * the checks from its dataset events, where a failed one aborts the operation. OpenCodeTableWindow
 * is the way in and keeps each form to one window.
 */
#include "Code_Table_Form.h"

#include "Client_Main_Form.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Routines.h"
#include "Common_Types_Shared.h"
#include "Errors.h"
#include "Field.h"
#include "Data_Access.h"
#include "Small_Dialogs.h"
#include "T11_Gui.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_dbControls_Edits.h"
#include "T60_dbGrid.h"

#include <QMdiSubWindow>
#include <QPointer>

QString CodeTablePermissionText()
{
    return ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                           QStringLiteral("You do not have permission to do this task"));
}

// Returns only when the user holds the right, so a caller can put it ahead of the guarded step
// without testing a result.
void RequireScreenPrivilege(const QString& ScreenKey, const QString& Right)
{
    if (!HasPrivilege(ScreenKey, Right))
        ShowErrorAndAbort(CodeTablePermissionText());
}

// Doubles each quote and wraps the text, so O'Hara becomes 'O''Hara' and an empty text becomes ''.
// Typed text must pass through here before it is joined to a criterion, or a quote in it would end
// the literal early.
QString SqlQuoted(const QString& Text)
{
    QString out = Text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// db and ds are children of the form, so Qt deletes them with it.
TCodeTableForm::TCodeTableForm(const QString& FormName, const QString& ScreenKey, const QString& TableName,
                               QWidget* parent)
    : QWidget(parent)
    , ScreenKey(ScreenKey)
    , TableName(TableName)
{
    setObjectName(FormName);
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    ds->setObjectName(QStringLiteral("ds"));
}

void TCodeTableForm::OpenTable(bool& Cancel, bool AskOpen, const QString& SQL)
{
    // Starts as cancelled, so that a missing right or an exception leaves the window unopened;
    // only a query that succeeds clears it.
    Cancel = true;
    try {
        if (AskOpen && !HasPrivilege(ScreenKey, QStringLiteral("Open")))
            return;
        OpenQuery(*db, ScreenKey, SQL);
        // An abort ends quietly, while other errors of type Exception are shown with the form's
        // name in front. Neither leaves this method.
        Cancel = false;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

void TCodeTableForm::RequirePrivilege(const QString& Right) const
{
    RequireScreenPrivilege(ScreenKey, Right);
}

// Gives 0 when the dataset is closed or has no key field, so callers must not take 0 for a real
// row.
int TCodeTableForm::CurrentId() const
{
    Field* key = db->active() ? db->findField(KeyField) : nullptr;
    return key ? key->asInteger() : 0;
}

// Stops at the first test that finds a row, and gives false when there are no tests. NullTest
// looks at the current row's key, not at Id, and answers false for a missing or null key without
// asking the server.
bool TCodeTableForm::IsItemInUse(int Id, bool NullTest) const
{
    if (NullTest) {
        Field* key = db->active() ? db->findField(KeyField) : nullptr;
        if (!key || key->isNull())
            return false;
    }
    const QString id = QString::number(Id);
    for (const TInUseTest& t : InUseTests)
        if (ServerDCount(t.Table, QString(t.Criteria).replace(QLatin1String("%1"), id)) > 0)
            return true;
    return false;
}

void TCodeTableForm::UpdateDeleteButton()
{
    if (!btnDel)
        return;
    const bool browsing = db->state() == DataSetState::Browse;
    // The in-use test comes last because it queries the server; while a row is being edited, or
    // the list is empty, it is skipped.
    const bool enabled = browsing && !db->isEmpty() && !IsItemInUse(CurrentId());
    btnDel->setEnabled(enabled);
    btnDel->update();
}

// Looks for another row with the same name, leaving out the current key. If row 3 is renamed to
// South while row 4 is South, the lookup returns South and the post is refused. The comparison
// here is exact, so a row the server returns in other letter case does not count.
void TCodeTableForm::RefuseDuplicateNames(int MsgA, int MsgE, QObject* FocusA, QObject* FocusE)
{
    // The names as typed, before a blank one takes the other.
    const QString id = QString::number(CurrentId());
    const QString nameA = db->fieldByName(QStringLiteral("Name_a"))->asString();
    const QString nameE = db->fieldByName(QStringLiteral("Name_e"))->asString();
    const QString a = ServerDLookup(TableName, QStringLiteral("Name_a"),
                                    KeyField + QStringLiteral(" <>") + id + QStringLiteral(" And Name_a = ")
                                        + SqlQuoted(nameA))
                          .toString();
    const QString e = ServerDLookup(TableName, QStringLiteral("Name_e"),
                                    KeyField + QStringLiteral(" <>") + id + QStringLiteral(" And Name_e = ")
                                        + SqlQuoted(nameE))
                          .toString();
    // A stored row may already share a name with another (the seeded code tables hold such pairs): only a
    // name the clerk gave is refused, so such a row still saves unchanged or with its other columns changed.
    const auto given = [this](const char* name) {
        const Field* f = db->fieldByName(QLatin1String(name));
        // Outside Edit state there is no earlier name to keep, so the name counts as given.
        return db->state() != DataSetState::Edit || f->asString() != f->oldValue().toString();
    };
    if (nameA == a && given("Name_a")) {
        // Focus has to move before the message, as nothing after the abort runs. A null focus
        // object is allowed.
        if (auto* w = qobject_cast<QWidget*>(FocusA))
            w->setFocus(Qt::OtherFocusReason);
        ShowErrorAndAbort(Fx->GetStr(MsgA));
    }
    if (nameE == e && given("Name_e")) {
        if (auto* w = qobject_cast<QWidget*>(FocusE))
            w->setFocus(Qt::OtherFocusReason);
        ShowErrorAndAbort(Fx->GetStr(MsgE));
    }
}

// Leaves the number of an edited row alone. A new row gets its number at post time, which narrows
// the gap in which another client could take the same one.
void TCodeTableForm::TakeNextIdWhenInserting(const QString& Criteria)
{
    if (db->state() == DataSetState::Insert)
        db->fieldByName(KeyField)->setValue(ServerGetNextID(TableName, QStringLiteral("Item_Id"), Criteria));
}

// Names of spaces only count as blank. With "  " and "Main" both become "Main"; with two blanks
// the post aborts. Past that test at most one name is blank, so only one copy can run.
void TCodeTableForm::RequireAName(int Msg, QObject* Focus)
{
    Field* nameA = db->fieldByName(QStringLiteral("Name_a"));
    Field* nameE = db->fieldByName(QStringLiteral("Name_e"));
    const bool blankA = nameA->asString().trimmed().isEmpty();
    const bool blankE = nameE->asString().trimmed().isEmpty();
    if (blankA && blankE)
        ShowErrorAndAbort(Fx->GetStr(Msg), Focus);
    if (blankA)
        nameA->setAsString(nameE->asString());
    if (blankE)
        nameE->setAsString(nameA->asString());
}

// Typing Nor searches Name_e Like 'Nor%', while Arabic letters switch the search to Name_a. When
// nothing matches, the id is 0 and locate normally fails. A match on the server that is not among
// the loaded rows is reported as not found too.
void TCodeTableForm::FindByName(int MsgCaption, int MsgPrompt, int MsgNotFound, QObject* NotFoundFocus)
{
    QString value;
    if (!AskFor(Fx->GetStr(MsgCaption), Fx->GetStr(MsgPrompt), value, false))
        return;
    // The typed text is the start of the name; the pattern characters of Like
    // keep their meaning, a quote is only a quote.
    value += QLatin1Char('%');
    const QString column = ContainsArabicLetters(value) ? QStringLiteral("Name_a") : QStringLiteral("Name_e");
    const int id = ServerDLookup(TableName, KeyField, column + QStringLiteral(" Like ") + SqlQuoted(value)).toInt();
    if (!db->locate(KeyField, id))
        ShowError(Fx->GetStr(MsgNotFound), NotFoundFocus);
}

void TCodeTableForm::ConfirmAndDelete(int MsgQuestion)
{
    // Asked before the question, so a user without the right is not made to confirm first.
    RequirePrivilege(QStringLiteral("Delete"));
    if (Sure(Fx->GetStr(MsgQuestion), false))
        db->remove();
}

void TCodeTableForm::SendChanges()
{
    ApplyAndRefresh(*db, ScreenKey);
}

// The hint is the name of a key, so both languages share it. A HotKey of 0 leaves the button
// without a shortcut.
Tx11dbSpeedButton* TCodeTableForm::AddToolButton(QWidget* Parent, const QString& Name, const QString& CaptionA,
                                                 const QString& CaptionE, const QString& Hint, TShortCut HotKey,
                                                 TxActionType Action)
{
    auto* b = new Tx11dbSpeedButton(CaptionA, CaptionE, Parent);
    b->setObjectName(Name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->set_Hints(Hint, Hint);
    b->set_DataSource(ds);
    b->set_DataAction(Action);
    if (HotKey)
        b->set_HotKey(HotKey);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The list is for choosing a row only, since editing is done in the fields beside it. Returns the
// maker so the caller can go on setting up the grid.
TMake<Tx60DBGrid> TCodeTableForm::NewListGrid(Tx60DBGrid*& Out, const QString& NoTitleA, const QString& NoTitleE,
                                              int NoWidth, const QString& NameTitleA, const QString& NameTitleE,
                                              int NameWidth, int FixedWidth)
{
    return TMake(Out, this).Name(QStringLiteral("G1")).Source(ds).With([&](Tx60DBGrid* g) {
        g->AddColumn(QStringLiteral("Item_id"), QStringLiteral("Item_id"), NoTitleA, NoTitleE, NoWidth);
        g->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), NameTitleA, NameTitleE, NameWidth);
        g->set_ReadOnly(true);
        g->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
        g->setFixedWidth(FixedWidth);
    });
}

// Sets the five button members, so call it before using any of them. Function key codes are
// consecutive: F1 + 1 is F2 and F1 + 3 is F4. Cancel and Close share Escape, and Cancel must stay
// the first one made.
TLay TCodeTableForm::NewEditBar(Tx11Panel*& Out, TxActionType DeleteAction, TxActionType CloseAction)
{
    auto* panel = TMake(Out, this).Name(QStringLiteral("xPanel2")).NoCaption().get();
    btnSave = AddToolButton(panel, QStringLiteral("btnSave"), QStringLiteral("تخزين"), QStringLiteral("Save"),
                            QStringLiteral("F2"), VK::F1 + 1, atSave);
    btnCancel = AddToolButton(panel, QStringLiteral("btnCancel"), QStringLiteral("إهمال"), QStringLiteral("Cancel"),
                              QStringLiteral("ESCAPE"), VK::Escape, atCancel);
    btnAdd = AddToolButton(panel, QStringLiteral("btnAdd"), QStringLiteral("إضافة"), QStringLiteral("Add"),
                           QStringLiteral("F4"), VK::F1 + 3, atAdd);
    btnDel = AddToolButton(panel, QStringLiteral("btnDel"), QStringLiteral("إلغاء"), QStringLiteral("Delete"),
                           QStringLiteral("Ctrl+Delete"), scCtrl | VK::Delete, DeleteAction);
    btnClose = AddToolButton(panel, QStringLiteral("btnClose"), QStringLiteral("خروج"), QStringLiteral("Close"),
                             QStringLiteral("Escape"), VK::Escape, CloseAction);
    for (Tx11dbSpeedButton* b : {btnSave, btnCancel, btnAdd, btnDel, btnClose})
        b->setMinimumSize(72, 30);
    return TLay::Group(panel,
                       TLay::Row({btnSave, btnCancel, btnAdd, btnDel, TLay::Stretch(), btnClose}).Margins(4));
}

// Returns the maker, so that callers can chain widths and alignment onto it.
TMake<Tx11dbEdit> TCodeTableForm::NewDbEdit(Tx11dbEdit*& Out, const char* Name, const char* Field)
{
    return TMake(Out, this).Name(QString::fromLatin1(Name)).Field(ds, QString::fromLatin1(Field)).Width(0);
}

// Naming only the title hint drops the system menu and the minimize, maximize and close buttons.
// Qt hides a widget when its window flags change, so one that was visible is shown again.
void HideBorderIcons(QMdiSubWindow* Sub)
{
    if (!Sub)
        return;
    const bool visible = Sub->isVisible();
    Sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (visible)
        Sub->show();
}

// Returns null without a message when the right is missing, and the existing window when one is
// already open.
QWidget* OpenCodeTableWindow(const QString& ScreenKey, const QString& FormName,
                             const std::function<QWidget*()>& Create)
{
    if (!HasPrivilege(ScreenKey, QStringLiteral("Open")))
        return nullptr;
    if (BringFormToFront(FormName))
        return FindFormByName(FormName);
    QWidget* window = Create();
    // The window may be deleted while it is being shown. The guard then turns null, so its frame
    // is not touched and the caller gets null instead of a dangling pointer.
    QPointer<QWidget> guard(window);
    QMdiSubWindow* sub = ShowMDIChild(window);
    if (guard)
        HideBorderIcons(sub);
    return guard;
}
