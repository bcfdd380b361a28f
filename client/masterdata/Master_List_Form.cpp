#include "Master_List_Form.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Routines.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "Small_Dialogs.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Gui.h"
#include "T11_Messages.h"
#include "T11_After_Click.h"
#include "T11_Routines.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>

namespace Master_List_Form {

QString Quoted(const QString& S)
{
    QString out = S;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

int IntOf(const Field* F)
{
    if (!F || F->isNull())
        return 0;
    bool ok = false;
    const int v = F->value().toInt(&ok);
    return ok ? v : 0;
}

QString TextOf(const Field* F)
{
    return F && !F->isNull() ? F->asString().trimmed() : QString();
}

bool IsBlank(const Field* F)
{
    return TextOf(F).isEmpty();
}

QString ConcurrentText(int Date)
{
    return Date > 0 ? IntDateToStr(ConvertCalendar(Date)) : QString();
}

int ServerDate()
{
    int D = 0, T = 0;
    AdminClient().GetServerDateAndTime(D, T);
    return D;
}

} // namespace Master_List_Form

// ---------------------------------------------------------------------------

TMasterListForm::TMasterListForm(const QString& FormName, const QString& Screen, const QString& CaptionA,
                                 const QString& CaptionE, QWidget* parent)
    : QWidget(parent)
    , ScreenKey(Screen)
{
    setObjectName(FormName);
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->set_Captions(CaptionA, CaptionE);
}

void TMasterListForm::NeedRight(const QString& Right) const
{
    if (!HasPrivilege(ScreenKey, Right))
        ShowErrorAndAbort(ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                                          QStringLiteral("You do not have permission to do this task")));
}

TMasterListForm::TToolbar TMasterListForm::MakeToolbar(QWidget* Parent, DataSource* Source, bool WithFindAndClose,
                                                       Qt::Orientation Orientation)
{
    TToolbar t;
    TMake(t.Panel, Parent).NoCaption();
    const auto make = [&](Tx11dbSpeedButton*& out, const char16_t* a, const char* e, const char* hint, TShortCut key,
                          TxActionType action) {
        return TMake(out, QString::fromUtf16(a), QString::fromLatin1(e), t.Panel)
            .With([hint](Tx11dbSpeedButton* b) { b->set_Hints(QString::fromLatin1(hint), QString::fromLatin1(hint)); })
            .Source(Source)
            .Action(action)
            .HotKey(key)
            .With([](Tx11dbSpeedButton* b) {
                b->setToolButtonStyle(Qt::ToolButtonTextOnly);
                b->setMinimumWidth(72);
            });
    };
    std::vector<TLay> buttons{
        make(t.btnSave, u"تخزين", "Save", "F2", VK::F1 + 1, atSave),
        make(t.btnCancel, u"إهمال", "Cancel", "ESCAPE", VK::Escape, atCancel),
        make(t.btnAdd, u"إضافة", "Add", "F4", VK::F1 + 3, atAdd),
        make(t.btnDel, u"إلغاء", "Delete", "Ctrl+Delete", scCtrl | VK::Delete, atDelete),
    };
    if (WithFindAndClose) {
        buttons.push_back(make(t.btnFind, u"بحث", "Find", "F3", VK::F1 + 2, atUserOnClick).With([](Tx11dbSpeedButton* b) {
            b->set_EnabledWhen(txBrowsingNotEmpty);
            b->hide();  // F3 still answers
        }));
        buttons.push_back(TLay::Stretch());
        buttons.push_back(make(t.btnClose, u"خروج", "Close", "Escape", VK::Escape, atCloseForm));
    } else {
        buttons.push_back(TLay::Stretch());
    }
    TLay box = Orientation == Qt::Vertical ? TLay::Column(std::move(buttons)) : TLay::Row(std::move(buttons));
    box.Margins(4).Spacing(4).Into(t.Panel);
    return t;
}

void TMasterListForm::CheckNamesTaken(ClientDataSet& DataSet, const QString& Table, const QString& Extra,
                                      const QString& MsgA, QObject* FocusA, const QString& MsgE, QObject* FocusE)
{
    using namespace Master_List_Form;
    const QString id = QString::number(IntOf(DataSet.fieldByName(QStringLiteral("Item_id"))));
    Field* nameA = DataSet.fieldByName(QStringLiteral("Name_a"));
    Field* nameE = DataSet.fieldByName(QStringLiteral("Name_e"));
    const QString textA = nameA->isNull() ? QString() : nameA->asString();
    const QString textE = nameE->isNull() ? QString() : nameE->asString();
    const QString A = ServerDLookup(Table, QStringLiteral("Name_a"),
                                    "Item_id <>" + id + " And Name_a = " + Quoted(textA) + Extra)
                          .toString();
    const QString E = ServerDLookup(Table, QStringLiteral("Name_e"),
                                    "Item_id <>" + id + " And Name_e = " + Quoted(textE) + Extra)
                          .toString();
    // Only a name the clerk gave is refused: a stored row that already shares one still saves.
    const auto given = [&DataSet](const Field* f) {
        return DataSet.state() != DataSetState::Edit || f->asString() != f->oldValue().toString();
    };
    if (textA == A && given(nameA))
        ShowErrorAndAbort(MsgA, FocusA);
    if (textE == E && given(nameE))
        ShowErrorAndAbort(MsgE, FocusE);
}

void TMasterListForm::CheckNamesGiven(ClientDataSet& DataSet, const QString& Msg, QObject* Focus)
{
    using namespace Master_List_Form;
    Field* nameA = DataSet.fieldByName(QStringLiteral("Name_a"));
    Field* nameE = DataSet.fieldByName(QStringLiteral("Name_e"));
    if (IsBlank(nameA) && IsBlank(nameE))
        ShowErrorAndAbort(Msg, Focus);
    if (IsBlank(nameA))
        nameA->setValue(nameE->value());
    if (IsBlank(nameE))
        nameE->setValue(nameA->value());
}

void TMasterListForm::FindByName(ClientDataSet& DataSet, const QString& Table, const QString& Caption,
                                 const QString& Prompt, const QString& NotFound, QObject* FocusOn,
                                 bool ArabicOrEnglishColumn)
{
    QString value;
    if (!AskFor(Caption, Prompt, value, false))
        return;
    value += QLatin1Char('%');
    const bool arabic = !ArabicOrEnglishColumn || ContainsArabicLetters(value);
    const QString criteria =
        (arabic ? QStringLiteral("Name_a Like ") : QStringLiteral("Name_e Like ")) + Master_List_Form::Quoted(value);
    const int id = StrToIntOrZero(ServerDLookup(Table, QStringLiteral("Item_id"), criteria).toString());
    if (id == 0 || !DataSet.locate(QStringLiteral("Item_id"), id))
        ShowError(NotFound, FocusOn);
}

void TMasterListForm::OpenGuarded(bool& Cancel, const std::function<void()>& Open)
{
    Cancel = true;
    try {
        Open();
        Cancel = false;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    } catch (const std::exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

Tx11Label* TMasterListForm::AddRow(QGridLayout* Grid, int Row, const QString& CaptionA, const QString& CaptionE,
                                   QWidget* Control, int Column, int ControlSpan)
{
    // The controls take the width of their column, not the library's fixed sizes.
    const auto freeWidth = [](QWidget* w) {
        if (auto* e = qobject_cast<Tx11Edit*>(w))
            e->set_FixedSize(0);
        else if (auto* c = qobject_cast<Tx11CustomLookupCombo*>(w))
            c->set_FixedSize(0);
    };
    freeWidth(Control);
    for (QWidget* child : Control->findChildren<QWidget*>())
        freeWidth(child);
    auto* label = new Tx11Label(CaptionA, CaptionE, Grid->parentWidget());
    label->set_FocusControl(Control);
    Grid->addWidget(label, Row, Column);
    Grid->addWidget(Control, Row, Column + 1, 1, ControlSpan);
    return label;
}

// ---------------------------------------------------------------------------

QString TMasterDateField::asString() const
{
    const QVariant v = value();
    if (v.isValid() && v.toInt() == 0)
        return QString();
    return Tx11DateField::asString();
}

void TMasterDateField::setText(const QString& text)
{
    if (text.trimmed().isEmpty())
        setAsInteger(0);
    else
        Tx11DateField::setText(text);
}

TMasterDateEdit::TMasterDateEdit(QWidget* parent, DataSource* Source, const QString& FieldName)
    : Tx11dbEditButton(parent)
{
    set_DataSource(Source);
    set_DataField(FieldName);
    OnButtonClick = [this](Tx11dbEditButton*) { guarded([this] { PickDate(); }); };
}

void TMasterDateEdit::focusOutEvent(QFocusEvent* event)
{
    // A typed date is stored when the box is left; what follows a stored date runs then too.
    const QVariant before = field() ? field()->value() : QVariant();
    Tx11dbEditButton::focusOutEvent(event);
    if (AfterChange && field() && field()->value() != before)
        guarded([this] { AfterChange(); });
}

bool TMasterDateEdit::PickDate()
{
    Field* f = field();
    if (!f)
        return false;
    int d = StartDate ? StartDate() : 0;
    if (!SelectDate(d, false) || d <= 0)
        return false;
    ClientDataSet* ds = f->dataSet();
    if (ds->state() == DataSetState::Browse)
        ds->edit();
    f->setValue(d);
    if (AfterChange)
        AfterChange();
    return true;
}

void TMasterDateEdit::ClearDate()
{
    Field* f = field();
    if (!f)
        return;
    ClientDataSet* ds = f->dataSet();
    if (ds->state() == DataSetState::Browse)
        ds->edit();
    f->setValue(0);
    clear();
    if (AfterChange)
        AfterChange();
}

void TMasterDateEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Space) {
            event->accept();
            DoButtonClick();
            return;
        }
        if (AllowClear && event->key() == Qt::Key_Delete) {
            event->accept();
            guarded([this] { ClearDate(); });
            return;
        }
    }
    Tx11dbEditButton::keyPressEvent(event);
}

// ---------------------------------------------------------------------------

TMasterCodeEdit::TMasterCodeEdit(QWidget* parent, DataSource* Source, const QString& FieldName, const QString& Table,
                                 std::function<QString(int Code)> Refusal)
    : Tx11dbEdit(parent)
    , m_table(Table)
    , m_refusal(std::move(Refusal))
{
    set_DataSource(Source);
    set_DataField(FieldName);
    set_DataEntry(DeInteger);
}

bool TMasterCodeEdit::Names(int Code) const
{
    return ServerDCount(m_table, QStringLiteral("Item_id = ") + QString::number(Code)) > 0;
}

void TMasterCodeEdit::CheckCode()
{
    const int code = Master_List_Form::IntOf(field());
    if (code > 0 && !Names(code)) {
        // The save says it: a refusal still waiting from the box's leaving is this one.
        ++m_refusals;
        ShowErrorAndAbort(m_refusal(code), this);
    }
}

namespace Master_List_Form_CodeEdit {
// The window a control lives in: its MDI child window, or its top-level window.
QWidget* OwnWindow(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(p) || p->isWindow())
            return p;
    return nullptr;
}
} // namespace Master_List_Form_CodeEdit

void TMasterCodeEdit::focusOutEvent(QFocusEvent* event)
{
    Tx11dbEdit::focusOutEvent(event);
    // Only the clerk's own moves (Tab, a click, a shortcut) are answered here: a focus the program
    // moves (a Save or Cancel of the window taking it) leaves the number to the save, which refuses it.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason
        || event->reason() == Qt::OtherFocusReason)
        return;
    const ClientDataSet* ds = dataSource() ? dataSource()->dataSet() : nullptr;
    if (!ds || (ds->state() != DataSetState::Edit && ds->state() != DataSetState::Insert))
        return;
    // What was typed is in the field now (a text that is no number was refused by the box itself).
    if (Modified())
        return;
    const int code = Master_List_Form::IntOf(field());
    bool named = true;
    if (code > 0 && !guarded([&] { named = Names(code); }))
        return;
    if (named)
        return;
    // The box says why once the event loop has finished the move (a message box inside a focus change
    // confuses the focus chain) and, when a click moved the focus, once the clicked button has acted:
    // the press of a toolbar button (which takes no focus) gives the focus to the MDI child window, and
    // the button acts on the release.
    QPointer<TMasterCodeEdit> self(this);
    const QString text = m_refusal(code);
    const quint64 refusal = ++m_refusals;
    const bool clicked = event->reason() == Qt::MouseFocusReason;
    RunAfterClick(this, [self, text, code, refusal, clicked] {
        // Said already (the save refused the number meanwhile), or the box left again since.
        if (!self || self->m_refusals != refusal)
            return;
        // The record saved, cancelled or moved, or the number changed meanwhile.
        const ClientDataSet* data = self->dataSource() ? self->dataSource()->dataSet() : nullptr;
        if (!data || (data->state() != DataSetState::Edit && data->state() != DataSetState::Insert)
            || Master_List_Form::IntOf(self->field()) != code)
            return;
        // The clerk answers a message of the click (the save's own refusal), clicked a button that took
        // the focus and acts on its own, or went to another window (a "..." opened a list): the save
        // refuses the number when it comes.
        QWidget* focus = QApplication::focusWidget();
        if (QApplication::activeModalWidget() || (clicked && qobject_cast<QAbstractButton*>(focus))
            || (focus && Master_List_Form_CodeEdit::OwnWindow(focus) != Master_List_Form_CodeEdit::OwnWindow(self)))
            return;
        self->setFocus(Qt::OtherFocusReason);
        self->selectAll();
        guarded([&] { ShowError(text); });
    });
}

// ---------------------------------------------------------------------------

TMasterMemo::TMasterMemo(QWidget* parent)
    : Tx11dbMemo(parent)
{
    // A tab typed stays in the text; the field is written by its text conversion.
    setTabChangesFocus(false);
    WritesText = true;
}

// ---------------------------------------------------------------------------

QWidget* OpenMasterList(const QString& Screen, const QString& FormName, const std::function<QWidget*()>& Make)
{
    if (!HasPrivilege(Screen, QStringLiteral("Open")))
        return nullptr;
    if (BringFormToFront(FormName))
        return FindFormByName(FormName);
    QWidget* w = Make();
    ShowMDIChild(w);
    return w;
}

void RegisterMasterScreen(const QString& Key, const QString& CaptionE, const QString& CaptionA)
{
    RegisterClientRegistries();
    for (const TScreen_List& s : ScreenList())
        if (s.Key == Key)
            return;
    RegisterScreen(Key, CaptionE, CaptionA);
}
