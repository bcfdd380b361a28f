/*
 * Builds and runs an editing window over one table: a read-only grid, a panel of bound controls
 * and a toolbar share the data set db. The constructor makes the common part, derived constructors
 * add rows through the Add functions, and FxOpen loads the data when the window opens. From then
 * on the data set's events check rights, call the derived rules and pass changes on with
 * ApplyAndRefresh. Lists with a "..." button are refilled after the clerk returns from the window
 * it opened. TPersonListForm adds the rows for a person's identity, sponsor and licence.
 */
#include "Party_List_Form.h"

#include "Client_Main_Form.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "T11_Gui.h"
#include "T11_Routines.h"
#include "T11_Guard.h"
#include "T11_Messages.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QMdiSubWindow>

TPartyListForm::TPartyListForm(const TPartyNames& names, QWidget* parent)
    : TMasterListForm(names.FormName, names.Screen, names.CaptionA, names.CaptionE, parent)
    , Names(names)
{
    // Names must be set by now, since build() takes titles, labels and the object's texts from it.
    build();
}

// Creates db and ds first, because every control made afterwards binds to ds. Details also has to
// exist before the first AddEdit, which places its box there.
void TPartyListForm::build()
{
    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    G = new Tx60DBGrid(this);
    G->setObjectName(QStringLiteral("G"));
    G->set_DataSource(ds);
    G->set_ReadOnly(true);
    G->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    G->AddColumn(QStringLiteral("Item_id"), QStringLiteral("Item_id"), QStringLiteral("#"), QStringLiteral("#"), 40);
    G->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), Names.NameTitleA, Names.NameTitleE, 200);
    G->setMinimumWidth(280);
    root->addWidget(G, 2);

    DetailsPanel = new QWidget(this);
    Details = new QGridLayout(DetailsPanel);
    Details->setHorizontalSpacing(8);
    xItem_id = AddEdit("Item_id", 0, Names.NoLabelA, Names.NoLabelE);
    xName_a = AddEdit("Name_a", 1, QStringLiteral("الاسم العربي"), QStringLiteral("Arabic name"));
    xName_a->setLayoutDirection(Qt::RightToLeft);
    xName_e = AddEdit("Name_e", 2, QStringLiteral("الاسم الأجنبي"), QStringLiteral("English name"));
    xName_e->setLayoutDirection(Qt::LeftToRight);
    Details->setColumnStretch(1, 1);
    root->addWidget(DetailsPanel, 5);

    Toolbar = MakeToolbar(this, ds, true, Qt::Vertical);
    Toolbar.btnFind->OnClick = [this](QObject*) { FindClick(); };
    root->addWidget(Toolbar.Panel);

    // The focus moves with OtherFocusReason, which a TMasterCodeEdit being left takes for a move
    // by the program and so shows no refusal of its own. NeedRight then aborts the insert when the
    // right is missing.
    db->beforeInsert = [this](ClientDataSet&) {
        xName_a->setFocus(Qt::OtherFocusReason);
        NeedRight(QStringLiteral("Add"));
    };
    // The number is provisional: a derived window may draw it again before the post. NewRecord
    // comes last, so its defaults can build on the filled row or replace these values.
    db->onNewRecord = [this](ClientDataSet&) {
        F("Item_id")->setValue(ServerGetNextID(Names.Table, QStringLiteral("Item_Id"), QString()));
        F("User_id")->setValue(CurrentUser.User_id);
        NewRecord();
    };
    db->beforeEdit = [this](ClientDataSet&) { NeedRight(QStringLiteral("Edit")); };
    // The virtual call happens when the event fires, long after construction, so it reaches the
    // derived rule; called directly from build() it would stop at this class.
    db->beforePost = [this](ClientDataSet&) { BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { ApplyAndRefresh(*db, Names.ProviderName); };
    db->afterDelete = [this](ClientDataSet&) { ApplyAndRefresh(*db, Names.ProviderName); };
    // The right is checked first, so a user without it gets that message and the derived rule
    // makes no server lookup.
    db->beforeDelete = [this](ClientDataSet&) {
        NeedRight(QStringLiteral("Delete"));
        BeforeDelete();
    };
    db->afterScroll = [this](ClientDataSet&) { AfterScroll(); };
    // A cancel changes what the current row shows without moving to another row, so it needs the
    // same follow-up as a move.
    db->afterCancel = [this](ClientDataSet&) { AfterScroll(); };
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
}

Field* TPartyListForm::F(const char* Name) const
{
    return db->fieldByName(QString::fromLatin1(Name));
}

// The label goes into Column and the box into Column + 1, so Column 0 fills the first half of the
// panel and Column 2 the second. The object name is "x" plus the field name, as in xPhone.
Tx11dbEdit* TPartyListForm::AddEdit(const char* Field, int Row, const QString& CaptionA, const QString& CaptionE,
                                    int Column)
{
    auto* e = new Tx11dbEdit(DetailsPanel);
    e->setObjectName(QStringLiteral("x") + QString::fromLatin1(Field));
    e->set_DataSource(ds);
    e->set_DataField(QString::fromLatin1(Field));
    AddRow(Details, Row, CaptionA, CaptionE, e, Column);
    return e;
}

TMasterMemo* TPartyListForm::AddMemo(const char* Field, int Row, const QString& CaptionA, const QString& CaptionE,
                                     int Column, int ControlSpan, int FixedHeight)
{
    auto* m = new TMasterMemo(DetailsPanel);
    m->setObjectName(QStringLiteral("x") + QString::fromLatin1(Field));
    m->set_DataSource(ds);
    m->set_DataField(QString::fromLatin1(Field));
    // A FixedHeight of 0 or less leaves the height to the layout.
    if (FixedHeight > 0)
        m->setFixedHeight(FixedHeight);
    AddRow(Details, Row, CaptionA, CaptionE, m, Column, ControlSpan);
    return m;
}

// Binds two controls to Sponsor_id: a box for typing the number and a list for picking the name.
// The box is made first because AddDropList takes it as the widget to put before the list.
void TPartyListForm::AddSponsor(TMasterCodeEdit*& IdEdit, Tx11dbFixedDropList*& List,
                                std::function<QString(int Code)> Refusal)
{
    IdEdit = new TMasterCodeEdit(DetailsPanel, ds, QStringLiteral("Sponsor_id"), QStringLiteral("Sponsors"), std::move(Refusal));
    IdEdit->setObjectName(QStringLiteral("xSponsor_id"));
    List = AddDropList("xSponsor", "Sponsor_id", QStringLiteral("Select Item_id, Name_a, Name_e From Sponsors Order By Item_id; "),
                       0, QStringLiteral("الكفيل"), QStringLiteral("Sponsor"), 2, QuickAdd(QStringLiteral("SponsorsList")),
                       IdEdit);
}

Tx11dbFixedDropList* TPartyListForm::AddDropList(const char* Name, const char* Field, const QString& SQL, int Row,
                                                 const QString& CaptionA, const QString& CaptionE, int Column,
                                                 Tx11SpeedButton* quickAdd, QWidget* Before)
{
    auto* l = new Tx11dbFixedDropList(DetailsPanel);
    l->setObjectName(QString::fromLatin1(Name));
    l->set_DataSource(ds);
    l->set_DataField(QString::fromLatin1(Field));
    FillFixedDropList(*l, SQL, QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    // Only lists with a "..." button are remembered with their SQL, since RefillQuickAddLists has
    // to run the same query again.
    if (quickAdd)
        m_quickAddLists.append({l, SQL});
    QWidget* holder = l;
    // The grid layout takes one widget per cell here, so the parts are gathered in a holder. This
    // must happen before AddRow, which looks through the holder's children to free their fixed
    // widths.
    if (quickAdd || Before) {
        holder = new QWidget(DetailsPanel);
        auto* box = new QHBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(2);
        if (Before)
            box->addWidget(Before, 1);
        box->addWidget(l, 3);
        if (quickAdd)
            box->addWidget(quickAdd);
    }
    AddRow(Details, Row, CaptionA, CaptionE, holder, Column);
    return l;
}

TMasterDateEdit* TPartyListForm::AddDate(const char* Field, int Row, const QString& CaptionA, const QString& CaptionE,
                                         int Column, QWidget* Beside)
{
    auto* d = new TMasterDateEdit(DetailsPanel, ds, QString::fromLatin1(Field));
    d->setObjectName(QStringLiteral("x") + QString::fromLatin1(Field));
    QWidget* holder = d;
    // The date and the widget beside it share the cell equally, again inside a holder handed to
    // AddRow.
    if (Beside) {
        holder = new QWidget(DetailsPanel);
        auto* box = new QHBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        box->addWidget(d, 1);
        box->addWidget(Beside, 1);
    }
    AddRow(Details, Row, CaptionA, CaptionE, holder, Column);
    return d;
}

// Command serves twice: as the routine to run and as the form name under which the opened window
// is looked up. Both must therefore be the same text, as with "SponsorsList".
Tx11SpeedButton* TPartyListForm::QuickAdd(const QString& Command)
{
    auto* b = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), DetailsPanel);
    b->setObjectName(QStringLiteral("btn") + Command);
    b->setFixedWidth(26);
    connect(b, &QAbstractButton::clicked, this, guardedSlot([this, Command] {
        // Set before the command runs, so that a return to this window while the command is still
        // running is noticed too.
        m_quickAddUsed = true;
        RunMenuRoutine(Command);
        // The window the command opened (or brought forward) refills the lists as it closes.
        if (QWidget* w = FindFormByName(Command); w && w != this)
            connect(w, &QObject::destroyed, this, &TPartyListForm::RefillQuickAddLists, Qt::UniqueConnection);
        // In the MDI area the frame tells when this window is active again.
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()); frame && !m_watchingFrame) {
            // Qt::UniqueConnection does not work for lambdas, so this flag keeps a second click
            // from connecting the handler again.
            m_watchingFrame = true;
            connect(frame, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
                // The signal also comes for other state changes. Maximising a window that is
                // already active has the active bit in both values and causes no refill; only the
                // step from inactive to active does.
                if (!(before & Qt::WindowActive) && (now & Qt::WindowActive) && m_quickAddUsed) {
                    m_quickAddUsed = false;
                    RefillQuickAddLists();
                }
            });
        }
    }));
    return b;
}

// Reached when the opened window is destroyed and when this one becomes active again, so it may
// run more than once for one visit. It is called from signals and events, which exceptions must
// not leave, hence guarded.
void TPartyListForm::RefillQuickAddLists()
{
    guarded([this] {
        for (const QuickAddList& q : std::as_const(m_quickAddLists)) {
            FillFixedDropList(*q.list, q.sql, QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
            // After the refill the list reads the field again, so that it shows the current row's
            // value from the new entries.
            q.list->ReadField();
        }
    });
}

bool TPartyListForm::event(QEvent* e)
{
    // A top-level window (and, depending on the platform, one in the MDI area).
    if (e->type() == QEvent::WindowActivate && m_quickAddUsed) {
        // Cleared before the refill: should that show a message box, closing it activates the
        // window again, and a flag still set would start another round.
        m_quickAddUsed = false;
        RefillQuickAddLists();
    }
    // The event is passed on in every case; the refill only accompanies it.
    return TMasterListForm::event(e);
}

void TPartyListForm::FxOpen(bool& Cancel)
{
    // OpenGuarded sets Cancel first and resets it only when the whole body succeeds. The EAbort
    // below is swallowed there without a message, while a failing query shows its text; either way
    // the window does not open.
    OpenGuarded(Cancel, [this] {
        // Without the right the window closes again, without a message.
        if (!HasPrivilege(ScreenKey, QStringLiteral("Open")))
            throw EAbort();
        OpenQuery(*db, Names.ProviderName, Names.SQL);
        // The number comes from ServerGetNextID, so the clerk may read it but not type it.
        SetControlsEditable({xItem_id}, false);
        AfterScroll();
    });
}

void TPartyListForm::FindClick()
{
    // The final false keeps the search on Name_a whatever letters are typed: "Al" looks for Name_a
    // Like 'Al%'. The texts are read at the click, so derived constructors can set them after
    // build().
    FindByName(*db, Names.Table, FindCaption, FindPrompt, FindNotFound, G, false);
}

// Tells whether the identity document needs checking against other rows. A new row always does; a
// stored one only when its type or number differs from the value it was loaded with.
bool TPartyListForm::IdPairChanged() const
{
    if (db->state() == DataSetState::Insert)
        return true;
    const Field* type = F("ID_type");
    const Field* number = F("ID_number");
    return type->value() != type->oldValue() || number->value() != number->oldValue();
}

// Meant for the time before a post: it may write to the number field, and it needs Item_id to be
// final, because that is how the row leaves itself out of the count.
void TPartyListForm::CheckIdPairFree(const QString& Msg, QWidget* Focus)
{
    using namespace Master_List_Form;
    Field* type = F("ID_type");
    Field* number = F("ID_number");
    // A blank number is no number: it is stored as null.
    if (!number->isNull() && IsBlank(number))
        number->clear();
    // Only a filled pair (a type and a number) is an identity document, and only such pairs are unique,
    // as the database's index says: any number of parties may have none.
    if (type->isNull() || type->asInteger() == 0 || number->isNull())
        return;
    // For row 4 with type 1 and number 12'3 this gives (Item_id <> 4) And (ID_type=1) And
    // (ID_number='12''3').
    const QString criteria = "(Item_id <> " + QString::number(IntOf(F("Item_id"))) + ") And (ID_type="
                             + QString::number(type->asInteger()) + ") And (ID_number=" + Quoted(number->asString()) + ")";
    if (ServerDCount(Names.Table, criteria) > 0)
        ShowErrorAndAbort(Msg, Focus);
}

// Id is the key for Fx->GetStr. The English text is read as Latin-1, so characters beyond that set
// would come out wrong.
void TPartyListForm::AddMessage(int Id, const char16_t* Arabic, const char* English)
{
    Fx->BiStrings.Add(Id, QString::fromUtf16(Arabic), QString::fromLatin1(English), RaNothing);
}

// Draws the number afresh just before a new row is saved, as the one shown may be taken by then. A
// stored row keeps its number, since other tables can refer to it.
void TPartyListForm::NumberNewRow()
{
    if (db->state() == DataSetState::Insert)
        F("Item_id")->setValue(ServerGetNextID(Names.Table, QStringLiteral("Item_Id"), QString()));
}

TPersonListForm::TPersonListForm(const TPartyNames& Names, QWidget* parent)
    : TPartyListForm(Names, parent)
{
    // Names is the constructor's parameter here and hides the member of the same name.
    FindCaption = ArabicOrEnglish(QStringLiteral("بحث"), QStringLiteral("Find"));
    FindPrompt = ArabicOrEnglish(Names.NameTitleA, Names.NameTitleE);
    FindNotFound = ArabicOrEnglish(QStringLiteral("الاسم المحدد غير موجود."), QStringLiteral("The specified name doesn't exist."));
    // Adds the date fields while the data set is still closed, so that a stored 0 appears as an
    // empty box in each of them.
    for (const char* name : {"Birth_Date", "ID_date", "ID_Exp_Date", "License_date", "License_Exp_Date"})
        db->addField(std::make_unique<TMasterDateField>(QString::fromLatin1(name)));
}

// Handed to the sponsor box, which uses it both when the box is left and when CheckCode runs
// before the post. For code 57 both languages name the number 57.
QString TPersonListForm::SponsorRefusal(int Code) const
{
    return BiText(QStringLiteral("لا يوجد كفيل بالرقم %1. اكتب رقم كفيل، أو اختر اسمه من القائمة.").arg(Code),
                  QStringLiteral("No sponsor has the number %1. Type a sponsor's number, or pick the sponsor's name from the list.")
                      .arg(Code));
}

// The table must have the columns Item_id, Name_a and Name_e, which the drop lists are filled
// from. Its name enters the query unquoted, so pass only names fixed in the code.
QString TPersonListForm::CodeListSql(const char* Table)
{
    return QStringLiteral("Select Item_id, Name_a, Name_e From %1 Order By Item_id; ").arg(QString::fromLatin1(Table));
}

// Fills rows 3 to 7 of the first half, below the number and names. The dates are made through the
// caller's Date function, so a derived window decides how its date controls are built.
void TPersonListForm::AddIdentityRows(const TDateMaker& Date)
{
    xNational_id = AddDropList("xNational_id", "National_id", CodeListSql("LNational"), 3, QStringLiteral("الجنسية"),
                               QStringLiteral("Nationality"), 0, QuickAdd(QStringLiteral("NationalsList")));
    xBirth_Date = Date("Birth_Date", 4, QStringLiteral("تاريخ الميلاد"), QStringLiteral("Birth date"), 0);
    xID_type = AddDropList("xID_type", "ID_type", CodeListSql("LIdType"), 5, QStringLiteral("نوع الهوية"),
                           QStringLiteral("ID type"), 0, QuickAdd(QStringLiteral("IDTypesList")));
    xID_number = AddEdit("ID_number", 6, QStringLiteral("رقم الهوية"), QStringLiteral("ID number"));
    xID_date = Date("ID_date", 7, QStringLiteral("تاريخ الإصدار"), QStringLiteral("Issue date"), 0);
}

// Fills rows 0 to 5 of the second half, beside the rows of the first. The refusal captures this,
// which is sound because the box is a child of the window and goes with it.
void TPersonListForm::AddContactRows(const TDateMaker& Date)
{
    AddSponsor(xSponsor_id, xSponsor, [this](int Code) { return SponsorRefusal(Code); });
    xPhone = AddEdit("Phone", 1, QStringLiteral("الهاتف"), QStringLiteral("Phone"), 2);
    xAddress = AddMemo("Address", 2, QStringLiteral("العنوان"), QStringLiteral("Address"), 2, 1, 52);
    xLicense_id = AddEdit("License_id", 3, QStringLiteral("رقم الرخصة"), QStringLiteral("Lic. number"), 2);
    xLicensesource_id = AddDropList("xLicensesource_id", "Licensesource_id", CodeListSql("Licensesources"), 4,
                                    QStringLiteral("جهة إصدار الرخصة"), QStringLiteral("Lic. source"), 2,
                                    QuickAdd(QStringLiteral("LicensesourcesList")));
    xLicense_date = Date("License_date", 5, QStringLiteral("تاريخ الرخصة"), QStringLiteral("Lic. date"), 2);
}

// Call it after all other rows are added, since it ends with Fx->Loaded(). Remarks starts at
// column 0 with a span of 3, so its text covers columns 1 to 3 under both halves.
void TPersonListForm::FinishRows(int Width)
{
    xRemarks = AddMemo("Remarks", 10, QStringLiteral("ملاحظات"), QStringLiteral("Remarks"), 0, 3);
    // Column 1 got the same stretch in build(), so the two halves grow equally, while row 10 takes
    // the spare height.
    Details->setColumnStretch(3, 1);
    Details->setRowStretch(10, 1);
    resize(Width, 520);
    Fx->Loaded();
}
