/*
 * Runs the modal dialog that edits one user of a security group: the account row, the
 * administration flags and the rights per screen. Opening loads the row and the encoded rights,
 * which are unpacked into Rights and UserInfo and copied from there into two in-memory data sets
 * that the boxes and the grid edit. Saving goes the other way: the flags are folded into the row's
 * Features, posting the row runs the checks, and the handler after the post collects the grid into
 * Rights and sends row and rights together. Rights is therefore stale while the user ticks boxes,
 * and refilling the grid from it drops ticks that were not saved.
 */
#include "User_Details.h"

#include "Atomic_Batch.h"
#include "Save_Runner.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Form_Rows.h"
#include "Sec_Admin.h"
#include "Sec_Row_Dialog.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T60_dbGrid.h"
#include "WireText.h"

#include <algorithm>

#include <QApplication>
#include <QDate>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>

namespace User_Details {

// The rights of a screen row, in the grid's column order (column 0 is the caption).
const char* const RightFields[4] = {"CanOperate", "CanAdd", "CanEdit", "CanDelete"};

// Gives access by number to the four rights of a screen, in the order of RightFields, so loops can
// pair field and member. It returns a reference because dbUserAfterPost writes through it. An
// index outside 0 to 2 yields CanDel, so callers must stay within 0 to 3.
bool& Right(TzSecUsersFormPreviliges& r, int index)
{
    switch (index) {
    case 0: return r.CanOperate;
    case 1: return r.CanAdd;
    case 2: return r.CanEdit;
    default: return r.CanDel;
    }
}

// An inserted row counts as being edited too, so a new user is treated like a changed one.
bool Editing(const ClientDataSet& ds)
{
    return ds.state() == DataSetState::Edit || ds.state() == DataSetState::Insert;
}

Tx11Label* FieldLabel(QWidget* parent, const char16_t* captionA, const char* captionE, QWidget* control)
{
    auto* l = new Tx11Label(QString::fromUtf16(captionA), QString::fromLatin1(captionE), parent);
    l->set_Transparent(true);
    l->set_FocusControl(control);
    return l;
}

QFrame* Framed(QWidget* parent, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

}  // namespace User_Details

QString TUserDetails::PasswordPlaceholder()
{
    // The same text the server hands out in place of a stored password.
    return QStringLiteral("**********");
}

// Builds the whole dialog but loads nothing; loading is left to Open, which is handed to
// WireOpening. The data sets and their sources come first because the panels attach their controls
// to them, and the panels must exist before they are added to Binding. A UserID of 0 stands for a
// new user, who starts from GroupID and Features.
TUserDetails::TUserDetails(int UserID, int GroupID, int Features, QWidget* parent)
    : TModalForm(parent)
    , UserID(UserID)
    , GroupID(GroupID)
    , Features(Features)
{
    using namespace User_Details;
    setObjectName(QStringLiteral("UserDetails"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter;
    Fx->set_Captions(QStringLiteral("بيانات مستخدم"), QStringLiteral("User details"));
    // dbUserBeforePost fetches these texts by number, so the numbers and the checks there must
    // change together.
    Fx->BiStrings.Add(1, QStringLiteral("يوجد اختلاف فى كلمة السر"), QStringLiteral("Password not the same"), RaAbort);
    Fx->BiStrings.Add(2, QStringLiteral("لا يوجد كلمة سر"), QStringLiteral("Password is empty"), RaAbort);
    Fx->BiStrings.Add(3, QStringLiteral("اسم المستخدم غير صحيح"), QStringLiteral("Invalid user name"), RaAbort);
    Fx->BiStrings.Add(4, QStringLiteral("اسم المستخدم موجود مسبقا"), QStringLiteral("User name already exist"), RaAbort);

    // ---- data sets
    dbUser = new ClientDataSet(this);
    dbUser->setObjectName(QStringLiteral("dbUser"));
    // The row holds Expires and Expired as integers where 1 means yes. These Boolean twins exist
    // for display and are computed in onCalcFields, so a change has to be written to the integer
    // field.
    dbUser->addCalculatedField(QStringLiteral("UserExpires"), DataType::Boolean);
    dbUser->addCalculatedField(QStringLiteral("ExpiredB"), DataType::Boolean);
    dsUser = new DataSource(dbUser, this);
    dbPermisions = new ClientDataSet(this);
    dbPermisions->setObjectName(QStringLiteral("dbPermisions"));
    DeclareSecPermissions(*dbPermisions, true);
    dsPermisions = new DataSource(dbPermisions, this);
    dbScrPerm = new ClientDataSet(this);
    dbScrPerm->setObjectName(QStringLiteral("dbScrPerm"));
    // This set is filled by FillScreenRights and not by a query, so its fields must be declared
    // here. The four right columns take their names from RightFields, which the grid columns and
    // the save loop use as well.
    dbScrPerm->addField(std::make_unique<Field>(QStringLiteral("User_id"), DataType::Integer));
    dbScrPerm->addField(std::make_unique<Field>(QStringLiteral("Perm_group"), DataType::Integer));
    dbScrPerm->addField(std::make_unique<Field>(QStringLiteral("Sec_name"), DataType::String, 50));
    dbScrPerm->addField(std::make_unique<Field>(QStringLiteral("Features"), DataType::Integer));
    for (const char* name : RightFields)
        dbScrPerm->addField(std::make_unique<TSecTickField>(QString::fromLatin1(name)));
    dbScrPerm->addField(std::make_unique<Field>(QStringLiteral("FormNameA"), DataType::String, 250));
    dbScrPerm->addField(std::make_unique<Field>(QStringLiteral("FormNameE"), DataType::String, 250));
    dsScrPerm = new DataSource(dbScrPerm, this);

    // ---- layout
    TitlePanel = CreateTitlePanel(this, QStringLiteral("بيانات مستخدم"), QStringLiteral("User details"));
    auto* lGroup = new Tx11Label(QStringLiteral("المجموعة :"), QStringLiteral("Group :"), this);
    lGroup->set_Transparent(true);
    lbgroupName = new Tx11Label(this);
    lbgroupName->setObjectName(QStringLiteral("lbgroupName"));
    lbgroupName->set_Transparent(true);
    {
        QFont f = lbgroupName->font();
        f.setBold(true);
        lbgroupName->setFont(f);
    }
    makeUserPanels();
    makeScreensPanel();
    btnSave = new Tx11dbBitBtn(QStringLiteral("حفظ"), QStringLiteral("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->set_EnabledWhen(txEditing);
    // Save works while something is being edited and OK while the user's row is merely shown. Both
    // run btnSaveClick, so OK also writes the user and the rights before the dialog closes.
    Btn_OK = new Tx11dbBitBtn(QStringLiteral("موافق"), QStringLiteral("OK"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_OK->set_DataSource(dsUser);
    Btn_OK->set_EnabledWhen(txBrowsingNotEmpty);
    btnCancel = new Tx11dbBitBtn(QStringLiteral("الغاء"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_EnabledWhen(txAllways);
    btnCancel->set_HotKey(VK::Escape);
    for (Tx11dbBitBtn* b : {btnSave, Btn_OK, btnCancel})
        b->setMinimumWidth(85);
    TLay::Column({TitlePanel, TLay::Row({lGroup, TLay(lbgroupName).Grow(1)}).Margins(8, 0, 8, 0),
                  TLay::Row({TLay::Column({pnlUser, pnlPermissions, TLay::Stretch()}), TLay(pnlScreens).Grow(1)})
                      .Margins(6, 0, 6, 0)
                      .Grow(1),
                  TLay::Row({TLay::Stretch(), btnSave, Btn_OK, btnCancel, TLay::Space(8)})})
        .Margins(1, 1, 1, 8)
        .Spacing(6)
        .Into(this);
    btnSave->OnClick = [this](QObject*) { btnSaveClick(); };
    Btn_OK->OnClick = [this](QObject*) { btnSaveClick(); };
    btnCancel->OnClick = [this](QObject*) { btnCancelClick(); };

    // Save and Cancel are handed to the binding, while Btn_OK stays on dsUser. btnSaveClick later
    // asks the binding which source is bound.
    Binding = new TSecPanelBinding(this, {btnSave, btnCancel});
    Binding->AddPanel(pnlUser, dsUser);
    Binding->AddPanel(pnlPermissions, dsPermisions);
    Binding->AddPanel(pnlScreens, dsScrPerm);
    Binding->Bind(dsUser);

    // ---- events
    dbUser->onNewRecord = [](ClientDataSet& ds) {
        // The id is fetched as soon as the row is inserted, so the flag and screen rows built in
        // Open already carry it.
        ds.fieldByName(QStringLiteral("User_id"))->setValue(ServerGetNextID(QStringLiteral("secUsers"), QStringLiteral("User_ID"), QString()));
    };
    dbUser->onCalcFields = [](ClientDataSet& ds) {
        ds.fieldByName(QStringLiteral("UserExpires"))->setAsBoolean(ds.fieldByName(QStringLiteral("Expires"))->asInteger() == 1);
        ds.fieldByName(QStringLiteral("ExpiredB"))->setAsBoolean(ds.fieldByName(QStringLiteral("Expired"))->asInteger() == 1);
    };
    // The format is set after opening, when the field can be looked up. A date kept as the number
    // 20250131 is then shown as 2025-01-31.
    dbUser->afterOpen = [](ClientDataSet& ds) {
        if (Field* f = ds.findField(QStringLiteral("Expire_date")))
            f->setDisplayFormat(QStringLiteral("####-##-##"));
    };
    dbUser->afterScroll = [this](ClientDataSet&) { dbUserAfterScroll(); };
    dbUser->beforePost = [this](ClientDataSet&) { dbUserBeforePost(); };
    dbUser->afterPost = [this](ClientDataSet&) { dbUserAfterPost(); };
    Sec_Row_Dialog::RefuseEditsWithoutRight({dbPermisions, dbScrPerm});
    Sec_Row_Dialog::WireOpening(Fx, this, [this] { Open(); });
}

// The user's own data and, under it, the administration flags.
void TUserDetails::makeUserPanels()
{
    using namespace User_Details;
    pnlUser = Framed(this, "pnlUser");
    auto dbEdit = [this](const char* name, const char* field) {
        auto* e = new Tx11dbEdit(pnlUser);
        e->setObjectName(QString::fromLatin1(name));
        e->set_DataSource(dsUser);
        e->set_DataField(QString::fromLatin1(field));
        e->set_FixedSize(2);
        return e;
    };
    xUser_name = dbEdit("xUser_name", "User_name");
    // The password boxes are not tied to a data field. Their text reaches User_pass in
    // dbUserBeforePost, and only if it has to be stored.
    auto passEdit = [this](const char* name) {
        auto* e = new Tx11Edit(pnlUser);
        e->setObjectName(QString::fromLatin1(name));
        e->setEchoMode(QLineEdit::Password);
        e->set_FixedSize(2);
        // Letter pairs of its UTF-8 text must fit the stored column.
        e->setMaxLength(20);
        // Qt emits textEdited for typing but not for setText, so the placeholder written by
        // dbUserAfterScroll does not put the row into edit.
        connect(e, &QLineEdit::textEdited, this, guardedSlot([this] { PasswordEdited(); }));
        return e;
    };
    xUser_pass = passEdit("xUser_pass");
    xpass = passEdit("xpass");
    xPhone = dbEdit("xPhone", "Phone");
    xEmail = dbEdit("xEmail", "Email");
    xUserExpires = new Tx11dbCheckBox(QStringLiteral("الحساب ينتهي فى"), QStringLiteral("Account expires"), pnlUser);
    xUserExpires->setObjectName(QStringLiteral("xUserExpires"));
    xUserExpires->set_DataSource(dsUser);
    xUserExpires->set_DataField(QStringLiteral("UserExpires"));
    xUserExpires->set_Readonly(true);  // toggled by ToggleExpires
    // The box shows a calculated field and is read-only, so clicks and the space bar are caught in
    // eventFilter and turned into a change of Expires.
    xUserExpires->installEventFilter(this);
    xExpire_date = new Tx11dbEditButton(pnlUser);
    xExpire_date->setObjectName(QStringLiteral("xExpire_date"));
    xExpire_date->set_DataSource(dsUser);
    xExpire_date->set_DataField(QStringLiteral("Expire_date"));
    // The date cannot be typed; it is written by PickExpireDate.
    xExpire_date->set_Readonly(true);
    xExpire_date->OnButtonClick = [this](Tx11dbEditButton*) { PickExpireDate(); };
    TLay::Form({{FieldLabel(pnlUser, u"اسم المستخدم", "User name", xUser_name), xUser_name},
                {FieldLabel(pnlUser, u"كلمة السر", "Password", xUser_pass), xUser_pass},
                {FieldLabel(pnlUser, u"تأكيد كلمة السر", "Confirm password", xpass), xpass},
                {FieldLabel(pnlUser, u"الهاتف", "Phone", xPhone), xPhone},
                {FieldLabel(pnlUser, u"البريد الإلكتروني", "E-mail", xEmail), xEmail},
                {xUserExpires, xExpire_date}})
        .Into(pnlUser);

    pnlPermissions = Framed(this, "pnlPermissions");
    FlagBoxes = CreateSecFlagBoxes(pnlPermissions, dsPermisions);
    TLay::Grid(2, std::vector<TLay>(FlagBoxes.begin(), FlagBoxes.end())).Into(pnlPermissions);
}

// The rights per screen: the four "all" boxes over the grid of screens.
void TUserDetails::makeScreensPanel()
{
    using namespace User_Details;
    pnlScreens = Framed(this, "pnlScreens");
    auto* title = new Tx11Label(QStringLiteral("صلاحيات الشاشات"), QStringLiteral("Screens Permissions"), pnlScreens);
    title->set_Transparent(true);
    {
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
    }
    auto allBox = [this](const char* name, const char* field, const char16_t* captionA, const char* captionE) {
        auto* b = new Tx11dbCheckBox(QString::fromUtf16(captionA), QString::fromLatin1(captionE), pnlScreens);
        b->setObjectName(QString::fromLatin1(name));
        b->set_DataSource(dsPermisions);
        b->set_DataField(QString::fromLatin1(field));
        return b;
    };
    xOperateAll = allBox("xOperateAll", "OperateAll", u"تشغيل الكل", "Operate All");
    xAddAll = allBox("xAddAll", "AddAll", u"أضافة الكل", "Add All");
    xEditAll = allBox("xEditAll", "EditAll", u"تعديل الكل", "Edit All");
    xDeleteAll = allBox("xDeleteAll", "DeleteAll", u"حذف الكل", "Delete All");
    // The order must match RightFields, since the position in this array decides which right a box
    // sets.
    const Tx11dbCheckBox* all[4] = {xOperateAll, xAddAll, xEditAll, xDeleteAll};
    for (int i = 0; i < 4; ++i) {
        const Tx11dbCheckBox* b = all[i];
        // The clicked signal comes from the user and not from setChecked, so showing a stored flag
        // does not overwrite the grid. The loop variables are captured by value because the
        // handler runs long after the loop. Grid column 0 is the caption, hence i + 1: "Edit All"
        // has i = 2, passes column 3 and sets RightFields[2], CanEdit.
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, i, b] {
            // Without the flag the box itself refused the click and said why.
            if (CurrentUser.secUser.CanEditPerm)
                SetAllRights(i + 1, b->isChecked());
        }));
    }

    G = new Tx60DBGrid(pnlScreens);
    G->setObjectName(QStringLiteral("G"));
    G->set_DataSource(dsScrPerm);
    G->AddColumn(QStringLiteral("FormNameA"), QStringLiteral("FormNameE"), QStringLiteral("اسم الشاشة "),
                 QStringLiteral("Screen Name"), 220);
    const struct {
        const char16_t* a;
        const char* e;
    } titles[4] = {{u"تشغيل", "Operate"}, {u"اضافة", "Add"}, {u"تعديل", "Edit"}, {u"حذف ", "Delete"}};
    for (int i = 0; i < 4; ++i) {
        auto* c = G->AddColumn(QString::fromLatin1(RightFields[i]), QString::fromLatin1(RightFields[i]),
                               QString::fromUtf16(titles[i].a), QString::fromLatin1(titles[i].e), 60);
        c->set_Alignment(taCenter);
    }
    // Cells are not edited in place. A double click or the space bar goes through
    // ToggleCurrentRight, which flips the right and posts the row at once.
    G->set_ReadOnly(true);
    G->setMinimumSize(500, 330);
    connect(G, &QAbstractItemView::doubleClicked, this, guardedSlot([this] { ToggleCurrentRight(); }));
    G->OnKeyDown = [this](QObject*, int& Key, Qt::KeyboardModifiers) {
        // Column 0 holds the screen's name and has nothing to toggle, so there the key is left as
        // it is.
        if (Key == Qt::Key_Space && G->SelectedIndex() > 0) {
            Key = 0;
            ToggleCurrentRight();
        }
    };
    TLay::Column({title, TLay::Row({xOperateAll, xAddAll, xEditAll, xDeleteAll, TLay::Stretch()}), TLay(G).Grow(1)})
        .Into(pnlScreens);
}

// Loads the row, then the rights that belong to it. The group's rights are read first in either
// case, because they supply the group's name and are the starting rights of a new user. For an
// existing user the second reply replaces them in Rights and UserInfo. If the row cannot be
// opened, nothing further is requested.
void TUserDetails::Open()
{
    if (!Sec_Row_Dialog::OpenRow(this, *dbUser, UserID))
        return;
    QString identity, screens;
    SecurityClient().GetUserInfo(GroupID, identity, screens);
    ParseUserRights(WireText::decodeUrlLP(identity), WireText::decodeUrlLP(screens));
    // The name must be taken before the next ParseUserRights, which overwrites UserInfo with the
    // user's own data.
    lbgroupName->set_Captions(UserInfo.User_name, UserInfo.User_name);
    if (UserID != 0) {
        SecurityClient().GetUserInfo(UserID, identity, screens);
        ParseUserRights(WireText::decodeUrlLP(identity), WireText::decodeUrlLP(screens));
        FillAdminFlags();
        FillScreenRights();
    } else {
        // A new user of the group, with the group's flags and screen rights.
        dbUser->insert();
        // The parent and the features are set before the two fills, since both fills read Features
        // from the row. Done later, the flags would show the new row's earlier value instead of
        // the group's.
        dbUser->fieldByName(QStringLiteral("Parent_id"))->setAsInteger(GroupID);
        dbUser->fieldByName(QStringLiteral("Features"))->setAsInteger(Features);
        FillAdminFlags();
        FillScreenRights();
        xUser_name->setFocus();
    }
    Binding->Bind(dsUser);
}

// Replaces Rights and UserInfo with the decoded reply and then adds each registered screen the
// reply did not name, compared by ScreenKey. With 42 registered screens of which 40 are named, the
// two others are appended at the end, so the list is not in registration order.
void TUserDetails::ParseUserRights(const QString& UserGrPerm, const QString& UserScrPerm)
{
    TzSecUserInfo info;
    Rights = ScreenRightsOf(UserGrPerm, UserScrPerm, info);
    UserInfo = info;
    // Rights stored before a screen was registered do not name it, and an
    // unnamed screen holds every right: it is listed so, to be withheld here.
    for (const TzSecUsersFormPreviliges& every : EveryScreenRights())
        if (std::none_of(Rights.cbegin(), Rights.cend(), [&](const TzSecUsersFormPreviliges& r) { return r.ScreenKey == every.ScreenKey; }))
            Rights.append(every);
}

// Brings the controls that are not bound to a field in line with the current row. A row being
// inserted counts as a row, but not as an existing one: its password boxes are emptied and a
// password has to be typed. The date control is usable only when Expires is 1.
void TUserDetails::dbUserAfterScroll()
{
    const bool existing = dbUser->state() == DataSetState::Browse && !dbUser->isEmpty();
    const bool row = existing || dbUser->state() == DataSetState::Insert;
    xExpire_date->setEnabled(row && dbUser->fieldByName(QStringLiteral("Expires"))->asInteger() == 1);
    // A stored password is never sent here: the boxes show the placeholder,
    // which means "unchanged" when saved as it is.
    m_keepsPassword = existing;
    const QString shown = existing ? PasswordPlaceholder() : QString();
    xUser_pass->setText(shown);
    xpass->setText(shown);
    FillAdminFlags();
    FillScreenRights();
}

// Typing in an unbound box does not start an edit by itself, so this does it, which lets Save
// become available. A row already in edit or insert is left alone.
void TUserDetails::PasswordEdited()
{
    if (dbUser->active() && dbUser->state() == DataSetState::Browse)
        dsUser->edit();
}

// Spreads the row's Features over the flag boxes and UserInfo. An inserted row is tested for
// separately because the set may still count as empty before the first post. Without a row, the id
// and the features are 0 and the name is empty.
void TUserDetails::FillAdminFlags()
{
    const bool row = dbUser->active() && (!dbUser->isEmpty() || dbUser->state() == DataSetState::Insert);
    const int id = row ? dbUser->fieldByName(QStringLiteral("User_id"))->asInteger() : 0;
    const int features = row ? dbUser->fieldByName(QStringLiteral("Features"))->asInteger() : 0;
    FillSecPermissions(*dbPermisions, id, features);
    DecodeAdminFlags(features, UserInfo);
    UserInfo.User_id = id;
    UserInfo.User_name = row ? dbUser->fieldByName(QStringLiteral("User_name"))->asString() : QString();
}

// Rebuilds the grid's rows from Rights and puts the cursor on the first one. Whatever was ticked
// since Rights was last read from the grid is lost, so call it after loading and not in the middle
// of editing. Perm_group repeats the user's Features in each row.
void TUserDetails::FillScreenRights()
{
    using namespace User_Details;
    const bool row = dbUser->active() && (!dbUser->isEmpty() || dbUser->state() == DataSetState::Insert);
    const int id = row ? dbUser->fieldByName(QStringLiteral("User_id"))->asInteger() : 0;
    const int features = row ? dbUser->fieldByName(QStringLiteral("Features"))->asInteger() : 0;
    // Keeps the grid from following each appended row. The call must be paired with enableControls
    // below, or the grid stays frozen.
    dbScrPerm->disableControls();
    dbScrPerm->createDataSet();
    for (TzSecUsersFormPreviliges& r : Rights) {
        dbScrPerm->append();
        dbScrPerm->fieldByName(QStringLiteral("User_id"))->setAsInteger(id);
        dbScrPerm->fieldByName(QStringLiteral("Perm_group"))->setAsInteger(features);
        dbScrPerm->fieldByName(QStringLiteral("Sec_name"))->setAsString(r.ScreenKey);
        dbScrPerm->fieldByName(QStringLiteral("FormNameA"))->setAsString(r.ScreenNameA);
        dbScrPerm->fieldByName(QStringLiteral("FormNameE"))->setAsString(r.ScreenNameE);
        for (int i = 0; i < 4; ++i)
            dbScrPerm->fieldByName(QString::fromLatin1(RightFields[i]))->setAsBoolean(Right(r, i));
        dbScrPerm->post();
    }
    dbScrPerm->first();
    dbScrPerm->enableControls();
}

// The reverse of FillAdminFlags: it takes the flags from the boxes and the identity from the row,
// so that UserInfo is current before the rights are encoded.
void TUserDetails::ReadAdminFlags()
{
    DecodeAdminFlags(SecPermissionsMask(*dbPermisions), UserInfo);
    UserInfo.User_id = dbUser->fieldByName(QStringLiteral("User_id"))->asInteger();
    UserInfo.User_name = dbUser->fieldByName(QStringLiteral("User_name"))->asString();
    UserInfo.Parent_ID = dbUser->fieldByName(QStringLiteral("Parent_id"))->asInteger();
}

// Folds the flag boxes into one mask, writes it to the flag row and to the user's Features, and
// posts the user. That post starts the actual save through dbUserBeforePost and dbUserAfterPost.
void TUserDetails::StoreAdminFlags()
{
    dbPermisions->edit();
    const int mask = SecPermissionsMask(*dbPermisions);
    dbPermisions->edit();
    dbPermisions->fieldByName(QStringLiteral("Perm_group"))->setAsInteger(mask);
    dbPermisions->post();
    // The row is put into edit even if the user touched nothing but the grid. The rights are sent
    // from the handler after the post, so without an edit to post they would not be saved. A new
    // row is already in insert and stays there.
    if (dbUser->state() == DataSetState::Browse)
        dbUser->edit();
    dbUser->fieldByName(QStringLiteral("Features"))->setAsInteger(mask);
    dbUser->post();
}

// Checks the row before it is posted; a refusal shows its text, names the control concerned and
// stops the post. The placeholder means "unchanged" only for an existing user: ten asterisks typed
// for a new user are encoded and stored as a real password, because m_keepsPassword is false then.
void TUserDetails::dbUserBeforePost()
{
    const int id = dbUser->fieldByName(QStringLiteral("User_id"))->asInteger();
    const QString name = dbUser->fieldByName(QStringLiteral("User_name"))->asString();
    const QString password = xUser_pass->text();
    if (SecNameInvalid(name))
        ShowErrorAndAbort(Fx->GetStr(3), xUser_name);
    // Blanks alone count as empty, but the text is trimmed just for this test: " a " is accepted
    // and stored with its spaces.
    if (password.trimmed().isEmpty())
        ShowErrorAndAbort(Fx->GetStr(2), xUser_pass);
    if (password != xpass->text())
        ShowErrorAndAbort(Fx->GetStr(1), xpass);
    // Asked last because it needs the server; the checks above are settled locally. The id goes
    // along with the name so that the server can tell whose name it is.
    if (!SecurityClient().IsUserNameValid(id, name))
        ShowErrorAndAbort(Fx->GetStr(4), xUser_name);
    // A typed password travels in letter pairs and the server stores its hash;
    // the placeholder left as it was keeps the stored one (the column is not sent).
    if (!(m_keepsPassword && password == PasswordPlaceholder()))
        dbUser->fieldByName(QStringLiteral("User_pass"))->setAsString(WireText::encodeLP(password));
}

// Collects what the dialog shows and stores it. The grid is read back into Rights, the flags into
// UserInfo, both are encoded, and the result is sent in the same batch as the posted row.
void TUserDetails::dbUserAfterPost()
{
    const TSaveScope scope{dbUser};
    using namespace User_Details;
    // A grid row still being edited is posted first, so the loop below reads its final values.
    if (Editing(*dbScrPerm))
        dbScrPerm->post();
    Rights.clear();
    // The loop moves the grid's cursor to the end; the bookmark takes the user back to the row
    // they were on if the save is refused and the dialog stays open.
    const Bookmark here = dbScrPerm->bookmark();
    for (dbScrPerm->first(); !dbScrPerm->eof(); dbScrPerm->next()) {
        TzSecUsersFormPreviliges r;
        r.ScreenKey = dbScrPerm->fieldByName(QStringLiteral("Sec_name"))->asString();
        r.ScreenNameA = r.ScreenNameE = ScreenCaption(r.ScreenKey);
        for (int i = 0; i < 4; ++i)
            Right(r, i) = dbScrPerm->fieldByName(QString::fromLatin1(RightFields[i]))->asBoolean();
        Rights.append(r);
    }
    if (dbScrPerm->bookmarkValid(here))
        dbScrPerm->gotoBookmark(here);
    ReadAdminFlags();
    QString identity, screens;
    EncodeUserRights(UserInfo, Rights, identity, screens);
    // The row and the rights in one batch: a user is never stored without
    // the rights the dialog shows.
    TAtomicBatch batch(SecurityClient().Channel());
    batch.ApplyUpdates(*dbUser);
    // Add returns the call's place in the batch, and Step uses it to attach the message about
    // permissions to that call.
    const int rights = batch.Add(TUserSecurityClient::UpdateAccountInfoCall(
        UserInfo.User_id, WireText::encodeUrlLP(identity), WireText::encodeUrlLP(screens)));
    // A failed run has to leave by exception: returning normally would let btnSaveClick go on to
    // close the dialog with mrOk.
    if (!TSaveRunner(batch)
             .Step(rights, ArabicOrEnglish(QStringLiteral("لم يمكن حفظ صلاحيات المستخدم."),
                                           QStringLiteral("The user's permissions could not be saved.")))
             .Run())
        throw EAbort();
}

// Sets one right for each screen in the list. Column counts as in the grid, 1 to 4, and anything
// else is ignored. The cursor ends on the first row, wherever it stood before.
void TUserDetails::SetAllRights(int Column, bool On)
{
    using namespace User_Details;
    if (Column < 1 || Column > 4 || !dbScrPerm->active())
        return;
    // The field is looked up once, since it gives access to whichever row the cursor is on.
    Field* f = dbScrPerm->fieldByName(QString::fromLatin1(RightFields[Column - 1]));
    for (dbScrPerm->first(); !dbScrPerm->eof(); dbScrPerm->next()) {
        dbScrPerm->edit();
        f->setAsBoolean(On);
        dbScrPerm->post();
    }
    dbScrPerm->first();
}

// Flips the right under the grid's cursor, in the current row only. The caption column and an
// empty list are ignored.
void TUserDetails::ToggleCurrentRight()
{
    using namespace User_Details;
    const int column = G->SelectedIndex();
    if (column < 1 || column > 4 || !dbScrPerm->active() || dbScrPerm->isEmpty())
        return;
    Field* f = dbScrPerm->fieldByName(QString::fromLatin1(RightFields[column - 1]));
    dbScrPerm->edit();
    f->setAsBoolean(!f->asBoolean());
    dbScrPerm->post();
}

// Switches the account's expiry on or off in the edited row; it is stored when the dialog is
// saved. Any value other than 1 counts as off and becomes 1. Switching off disables the date
// control but leaves the date in Expire_date.
void TUserDetails::ToggleExpires()
{
    if (!dbUser->active())
        return;
    if (dbUser->state() == DataSetState::Browse)
        dbUser->edit();
    Field* f = dbUser->fieldByName(QStringLiteral("Expires"));
    const int now = f->asInteger() == 1 ? 0 : 1;
    f->setAsInteger(now);
    // The box shows a calculated field, which its link does not hear change.
    xUserExpires->setChecked(now == 1);
    xExpire_date->setEnabled(now == 1);
}

void TUserDetails::PickExpireDate()
{
    if (!dbUser->active())
        return;
    // The picker starts at today's date, not at the stored one, and returns the choice in the same
    // variable.
    int date = DateToInt(QDate::currentDate());
    if (!PickDate(date, false))
        return;
    // Editing begins after a date was chosen, so closing the picker without one leaves the row
    // untouched.
    if (dbUser->state() == DataSetState::Browse)
        dbUser->edit();
    dbUser->fieldByName(QStringLiteral("Expire_date"))->setAsInteger(date);
}

// Replaces the expiry box's own reaction to the left button and the space bar with ToggleExpires.
// Other presses, such as Tab, go on to the base class, so keyboard navigation still works.
bool TUserDetails::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == xUserExpires) {
        const bool press = event->type() == QEvent::MouseButtonPress
                           && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        const bool space = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        if (press || space) {
            // An exception must not escape into Qt's event dispatch, so the toggle runs inside
            // guarded.
            guarded([this] { ToggleExpires(); });
            return true;
        }
        // Qt buttons act on release, so the release is swallowed as well; otherwise the box could
        // react a second time to the same click.
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)
            return true;
    }
    return TModalForm::eventFilter(watched, event);
}

// Starts the save for both Save and OK. StoreAdminFlags posts the row, dbUserBeforePost checks it
// and dbUserAfterPost sends it with the rights; a refusal along the way throws, so the dialog
// stays open. The last line is reached when nothing is left pending.
void TUserDetails::btnSaveClick()
{
    if (!CurrentUser.secUser.CanEditPerm)
        ShowErrorAndAbort(SecNoRightsForTask());
    if (!dbUser->active())
        return;
    // The name is copied from its box by hand, so that text still sitting in the control is part
    // of the post.
    if (Binding->Bound() == dsUser && User_Details::Editing(*dbUser))
        dbUser->fieldByName(QStringLiteral("User_name"))->setAsString(xUser_name->text());
    // The flags join the typed data in one post: the row is written once and
    // the rights after it, never a second write over what the rights call
    // just stored.
    StoreAdminFlags();
    if (dbUser->changeCount() > 0) {
        // Left pending by the post: saved as every save is, the dialog kept
        // open on what was typed when it does not go through.
        TAtomicBatch batch;
        batch.ApplyUpdates(*dbUser);
        if (!TSaveRunner(batch).Run())
            return;
    }
    done(mrOk);
}

// Drops the row's unposted changes. Ticks in the flag and screen sets need no undoing: they exist
// in memory and go away with the dialog.
void TUserDetails::btnCancelClick()
{
    if (dbUser->active())
        dbUser->cancel();
    done(mrCancel);
}

// Returns true only when the dialog was closed by a save. False covers both a cancelled dialog and
// a user without the privilege to open it, so a caller cannot tell the two apart.
bool ShowUserDetails(int UserID, int GroupID, int Features)
{
    if (!HasPrivilege(QStringLiteral("User_Details"), QStringLiteral("Open")))
        return false;
    TUserDetails dialog(UserID, GroupID, Features, QApplication::activeWindow());
    return dialog.RunModal() == mrOk;
}
