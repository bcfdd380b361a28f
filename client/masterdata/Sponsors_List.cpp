/*
 * Builds the sponsors window on the shared party form and supplies its checks. The constructor
 * hands the names and query to the base, loads the messages and lays out the extra edits from row
 * 3 down; the base's hooks then set a new row's defaults and refuse a save or a delete by aborting
 * with one of those messages. The record date is also shown in the other calendar, refreshed when
 * its edit changes. The registration ties the window to its screen and command.
 */
#include "Sponsors_List.h"

#include "Common_Types_Registries.h"
#include "Data_Access.h"
#include "T11_Messages.h"

#include <QBoxLayout>
#include <QGridLayout>

namespace Sponsors_List {
// A free function, because the base constructor needs the result before any member of
// TSponsorsList exists. Screen and FormName must match the strings used by the opener and the
// registration below; "SponsorsList" is also the command behind the quick add of other windows'
// sponsor lists.
TPartyListForm::TPartyNames names()
{
    TPartyListForm::TPartyNames s;
    s.FormName = QStringLiteral("SponsorsList");
    s.Screen = QStringLiteral("Sponsors_List");
    s.CaptionA = QStringLiteral("بيانات الكفلاء");
    s.CaptionE = QStringLiteral("Sponsors List");
    s.Table = QStringLiteral("Sponsors");
    s.ProviderName = QStringLiteral("Sponsors_List");
    s.SQL = QStringLiteral("Select * From Sponsors Order By Item_id;");
    s.NameTitleA = QStringLiteral("اسم الكفيل");
    s.NameTitleE = QStringLiteral("Sponsor Name");
    s.NoLabelA = QStringLiteral("رمز الكفيل");
    s.NoLabelE = QStringLiteral("Sponsor code");
    return s;
}
} // namespace Sponsors_List

TSponsorsList::TSponsorsList(QWidget* parent)
    : TPartyListForm(Sponsors_List::names(), parent)
{
    // The English text is read as Latin-1, so it must stay within that set; the Arabic comes from
    // UTF-16 literals. The ids are the ones the hooks below pass to GetStr.
    auto add = [this](int id, const char16_t* a, const char* e) {
        Fx->BiStrings.Add(id, QString::fromUtf16(a), QString::fromLatin1(e), RaNothing);
    };
    add(2, u"اسم الكفيل غير صحيح.", "Incorrect sponsor name.");
    add(5, u"لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.", "Record already used. Can't delete.");
    add(9, u"بحث", "Find");
    add(10, u"اسم الكفيل", "Sponsor name");
    add(11, u"الاسم المحدد غير موجود.", "The specified name doesn't exist.");
    add(12, u"رقم الحاسب الآلي يخص كفيل آخر.", "Duplicated computer ID.");
    add(16, u"اسم الكفيل العربي مكرر.", "Sponsor arabic name already exists.");
    add(17, u"اسم الكفيل الأجنبي مكرر.", "Sponsor english name already exists.");
    add(18, u"رقم السجل التجاري مستخدم لكفيل آخر.", "Commercial record already used to another sponsor.");
    add(19, u"رقم الهاتف غير صحيح.", "Incorrect phone number.");
    // Read back from the messages, so these lines must follow the add calls for 9, 10 and 11.
    FindCaption = Fx->GetStr(9);
    FindPrompt = Fx->GetStr(10);
    FindNotFound = Fx->GetStr(11);

    // The date needs its own field class, so it is added before AddDate makes the edit for that
    // field.
    db->addField(std::make_unique<TMasterDateField>(QStringLiteral("CommRecord_date")));
    xComputer_id = AddEdit("Computer_id", 3, QStringLiteral("رقم الحاسب الآلي"), QStringLiteral("Computer ID"));
    xPhone = AddEdit("Phone", 4, QStringLiteral("الهاتف"), QStringLiteral("Phone"));
    xFax = AddEdit("Fax", 5, QStringLiteral("الفاكس"), QStringLiteral("Fax"));
    xAddress = AddEdit("Address", 6, QStringLiteral("العنوان"), QStringLiteral("Address"));
    xType_id = AddDropList("xType_id", "Type_id", QStringLiteral("Select Item_id, Name_a, Name_e From LSpType Order By Item_id; "),
                           7, QStringLiteral("النوع"), QStringLiteral("Type"));
    xCommRecord = AddEdit("CommRecord", 8, QStringLiteral("رقم السجل التجاري"), QStringLiteral("Record number"));

    // Made ahead of the date edit because AddDate takes this panel as the widget to place beside
    // it on row 9.
    auto* concurrent = new QWidget(DetailsPanel);
    auto* box = new QHBoxLayout(concurrent);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new Tx11Label(QStringLiteral("الموافق"), QStringLiteral("Concurrent"), concurrent));
    lblConcurrent = new Tx11Label(concurrent);
    lblConcurrent->setObjectName(QStringLiteral("lblConcurrent"));
    lblConcurrent->setMinimumWidth(90);
    box->addWidget(lblConcurrent, 1);
    btnConcurrentDate = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), concurrent);
    btnConcurrentDate->setFixedWidth(26);
    box->addWidget(btnConcurrentDate);
    xCommRecord_date = AddDate("CommRecord_date", 9, QStringLiteral("تاريخ السجل"), QStringLiteral("Comm. date"), 0, concurrent);
    xCommRecord_date->AfterChange = [this] { ShowConcurrent(); };
    // The button opens the picker of the date edit itself, so there is one stored date and the
    // label only mirrors it.
    connect(btnConcurrentDate, &QAbstractButton::clicked, this, guardedSlot([this] { xCommRecord_date->PickDate(); }));

    xCommRecord_source = AddEdit("CommRecord_source", 10, QStringLiteral("جهة الإصدار"), QStringLiteral("Source"));
    xRemarks = AddMemo("Remarks", 11, QStringLiteral("ملاحظات"), QStringLiteral("Remarks"));
    // Gives the spare height to the remarks row when the window grows.
    Details->setRowStretch(11, 1);
    resize(860, 520);
    Fx->Loaded();
}

void TSponsorsList::ShowConcurrent()
{
    // The date of the row shown, in the other calendar; nothing for no date.
    Field* f = db->active() ? db->findField(QStringLiteral("CommRecord_date")) : nullptr;
    // f is null while db is closed, so IntOf has to accept a null field.
    const QString text = Master_List_Form::ConcurrentText(Master_List_Form::IntOf(f));
    lblConcurrent->set_Captions(text, text);
}

// A new sponsor starts with type 1, a number from LSpType, the table that fills xType_id; the user
// can choose another before saving.
void TSponsorsList::NewRecord()
{
    F("Type_id")->setValue(1);
}

void TSponsorsList::BeforePost()
{
    using namespace Master_List_Form;
    ServerDate();  // read as the window always did; no rule of the sponsor depends on it
    CheckNamesTaken(*db, Names.Table, QString(), Fx->GetStr(16), xName_a, Fx->GetStr(17), xName_e);
    // A new row gets its number again at the moment of saving, since another station may have used
    // the one shown meanwhile: if 12 was taken, the row moves on. Each retry after a refusal asks
    // again.
    if (db->state() == DataSetState::Insert)
        F("Item_id")->setValue(ServerGetNextID(Names.Table, QStringLiteral("Item_Id"), QString()));
    CheckNamesGiven(*db, Fx->GetStr(2), xName_a);
    if (IsBlank(F("Phone")))
        ShowErrorAndAbort(Fx->GetStr(19), xPhone);
    // Keeps the row from matching itself in the counts below, and so must follow the numbering
    // above. For sponsor 12 it appends " And Item_id <> 12"; the leading space separates it from
    // the value before it.
    const QString self = " And Item_id <> " + QString::number(IntOf(F("Item_id")));
    const struct {
        const char* field;
        int msg;
        QWidget* focus;
    } unique[] = {{"Computer_id", 12, xComputer_id}, {"CommRecord", 18, xCommRecord}};
    for (const auto& u : unique) {
        Field* f = F(u.field);
        // Only a new row or an altered value is counted, so editing just the phone of an old row
        // asks the server nothing here. Blank values are skipped too: several sponsors may have no
        // computer number or commercial record.
        const bool changed = db->state() == DataSetState::Insert || f->value() != f->oldValue();
        if (!IsBlank(f) && changed
            && ServerDCount(Names.Table, QString::fromLatin1(u.field) + "=" + Quoted(f->asString()) + self) > 0)
            ShowErrorAndAbort(Fx->GetStr(u.msg), u.focus);
    }
}

void TSponsorsList::BeforeDelete()
{
    const int id = Master_List_Form::IntOf(F("Item_id"));
    // A row numbered 0 is not counted, so customers whose Sponsor_id is 0 cannot block its
    // deletion. For sponsor 12 the filter is "Sponsor_id =12", and one matching customer is enough
    // to abort.
    if (id != 0 && ServerDCount(QStringLiteral("Customers"), "Sponsor_id =" + QString::number(id)) > 0)
        ShowErrorAndAbort(Fx->GetStr(5));
}

void SponsorsList()
{
    OpenMasterList(QStringLiteral("Sponsors_List"), QStringLiteral("SponsorsList"), [] { return new TSponsorsList; });
}

void RegisterSponsorsList()
{
    RegisterMasterScreen(QStringLiteral("Sponsors_List"), QStringLiteral("Sponsors list"), QStringLiteral("بيانات الكفلاء"));
    RegisterProcedure(QStringLiteral("SponsorsList"), [] { SponsorsList(); });
}
