/*
 * Lays out the database dialog in code and passes what the operator enters to the database
 * functions. Button_Click leads either to creating or to selecting, as the box cbExistedDB says.
 * Both paths take their folder from ChosenHost, read the widgets first, do the work through the
 * runner m_run, and end with a message and mrOk or with an error tied to a field. The folder combo
 * also governs the list of existing names: a change of folder empties that list, and it is filled
 * again when it is needed.
 */
#include "Archive_New_Form.h"

#include "Server_Dialogs.h"
#include "T11_AdoDB.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSizeGrip>
#include <QVBoxLayout>

// The signals are connected after the last widget is made, because their handlers reach across the
// dialog: the one of HostName, the first field, uses ExistingSQLDbName and cbExistedDB from the
// second page. Widgets made here have a parent and so are deleted with the dialog.
TArchiveNew::TArchiveNew(Tx11AdoConnection* Conn, TDatabaseRunner run, QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_conn(Conn)
    , m_run(std::move(run))
{
    setObjectName(QStringLiteral("ArchiveNew"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->set_Captions(QStringLiteral("قاعدة البيانات"), QStringLiteral("Database"));
    Fx->Options = FoSavePosition | FoSaveSize | FoAutoFree;
    setMinimumSize(456, 510);
    setMaximumSize(456, 510);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    TitlePanel = ServerTitlePanel(this, QStringLiteral("قاعدة البيانات"), QStringLiteral("Database"));
    layout->addWidget(TitlePanel);

    auto* server = new QGridLayout;
    server->setContentsMargins(10, 8, 10, 4);
    HostName = new QComboBox(this);
    HostName->setObjectName(QStringLiteral("HostName"));
    HostName->setEditable(true);
    server->addWidget(ServerFieldLabel(this, QStringLiteral("مجلد البيانات"), QStringLiteral("Data folder"), HostName), 0, 0);
    server->addWidget(HostName, 0, 1);
    server->setColumnStretch(1, 1);
    layout->addLayout(server);

    Pages = new Tx11PageControl(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Page_1 = new Tx11TabSheet(QStringLiteral("قاعدة بيانات جديد"), QStringLiteral("New Database"), Pages);
    Page_1->setObjectName(QStringLiteral("Page_1"));
    auto* p1 = new QVBoxLayout(Page_1);
    auto* title1 = new Tx11Label(QStringLiteral("إنشاء قاعدة بيانات جديدة"), QStringLiteral("Create new Database"), Page_1);
    title1->set_Transparent(true);
    QFont bold = title1->font();
    bold.setBold(true);
    title1->setFont(bold);
    p1->addWidget(title1);
    auto* g1 = new QGridLayout;
    g1->setVerticalSpacing(6);
    auto edit = [this](const char* name, QWidget* parentWidget) {
        auto* e = new Tx11Edit(parentWidget);
        e->setObjectName(QString::fromLatin1(name));
        e->set_FixedSize(0);
        return e;
    };
    ArchiveName = edit("ArchiveName", Page_1);
    AdminGroup = edit("AdminGroup", Page_1);
    g1->addWidget(ServerFieldLabel(Page_1, QStringLiteral("اسم قاعدة البيانات"), QStringLiteral("Database  name"), ArchiveName), 0, 0);
    g1->addWidget(ArchiveName, 0, 1);
    g1->addWidget(ServerFieldLabel(Page_1, QStringLiteral("مجموعة مديرالنظام"), QStringLiteral("Admin. group"), AdminGroup), 1, 0);
    g1->addWidget(AdminGroup, 1, 1);
    p1->addLayout(g1);

    auto* login = new Tx11GroupBox(QStringLiteral(" دخول المستخدم "), QStringLiteral(" User login "), Page_1);
    auto* g2 = new QGridLayout(login);
    UserName = edit("UserName", login);
    Password1 = edit("Password1", login);
    Password2 = edit("Password2", login);
    for (Tx11Edit* e : {Password1, Password2}) {
        e->setEchoMode(QLineEdit::Password);
    }
    g2->addWidget(ServerFieldLabel(login, QStringLiteral("اسم المستخدم"), QStringLiteral("User name"), UserName), 0, 0);
    g2->addWidget(UserName, 0, 1);
    g2->addWidget(ServerFieldLabel(login, QStringLiteral("كلمة المرور"), QStringLiteral("Password"), Password1), 1, 0);
    g2->addWidget(Password1, 1, 1);
    g2->addWidget(ServerFieldLabel(login, QStringLiteral("مرة أخرى للتأكد"), QStringLiteral("Confirm password"), Password2), 2, 0);
    g2->addWidget(Password2, 2, 1);
    p1->addWidget(login);

    auto* g3 = new QGridLayout;
    cbLocateDBPAth = new Tx11CheckBox(Page_1);
    cbLocateDBPAth->setObjectName(QStringLiteral("cbLocateDBPAth"));
    xdbPath = new Tx11EditButton(Page_1);
    xdbPath->setObjectName(QStringLiteral("xdbPath"));
    // The path is not typed: xdbPath_OnButtonClick puts the chosen folder here.
    xdbPath->set_Readonly(true);
    xdbPath->set_FixedSize(0);
    cbLocateDBPAth->set_Control(xdbPath);
    g3->addWidget(cbLocateDBPAth, 0, 0);
    g3->addWidget(ServerFieldLabel(Page_1, QStringLiteral("مسار قاعدة البيانات"), QStringLiteral("Database Path"), xdbPath), 0, 1);
    g3->addWidget(xdbPath, 1, 0, 1, 2);
    g3->setColumnStretch(1, 1);
    p1->addLayout(g3);
    p1->addStretch(1);

    Page_2 = new Tx11TabSheet(QStringLiteral("قاعدة بيانات  موجود"), QStringLiteral("Existing Database"), Pages);
    Page_2->setObjectName(QStringLiteral("Page_2"));
    auto* p2 = new QVBoxLayout(Page_2);
    cbExistedDB = new Tx11CheckBox(QStringLiteral("اختر قاعدة بيانات"), QStringLiteral("Choose Existed Database"), Page_2);
    cbExistedDB->setObjectName(QStringLiteral("cbExistedDB"));
    p2->addWidget(cbExistedDB);
    auto* existing = new Tx11GroupBox(Page_2);
    auto* g4 = new QGridLayout(existing);
    ExistingSQLDbName = new QComboBox(existing);
    ExistingSQLDbName->setObjectName(QStringLiteral("ExistingSQLDbName"));
    ExistingSQLDbName->setEditable(true);
    g4->addWidget(ServerFieldLabel(existing, QStringLiteral("اسم قاعدة البيانات"), QStringLiteral("Database Name"), ExistingSQLDbName), 0, 0);
    g4->addWidget(ExistingSQLDbName, 0, 1);
    g4->setColumnStretch(1, 1);
    cbExistedDB->set_Control(existing);
    p2->addWidget(existing);
    p2->addStretch(1);
    layout->addWidget(Pages, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 2, 2);
    bar->addStretch(1);
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_HotKey(VK::Escape);
    for (Tx11BitBtn* b : {btnOk, btnCancel}) {
        b->setMinimumWidth(80);
        bar->addWidget(b);
        // Both buttons share one handler, which tells them apart by the pointer. The lambda holds
        // b by value, since the loop variable is gone by the time of a click.
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { Button_Click(b); }));
    }
    bar->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom);
    layout->addLayout(bar);

    // The numbered messages are those of the database functions (ArchiveNewMessage).
    connect(cbExistedDB, &QAbstractButton::clicked, this, guardedSlot([this] { cbExistedDBClick(); }));
    // The names listed belong to one folder, so they go as soon as the folder's text changes,
    // which in an editable combo means at each typed character. With the box unchecked the list
    // stays empty until cbExistedDBClick fills it.
    connect(HostName, &QComboBox::currentTextChanged, this, [this] {
        ExistingSQLDbName->clear();
        if (cbExistedDB->Checked())
            guarded([this] { FillDatabaseList(); });
    });
    xdbPath->OnButtonClick = [this](Tx11EditButton*) { guarded([this] { xdbPath_OnButtonClick(); }); };
    Fx->BeforeOpen = [this](QObject*, bool&) { FxBeforeOpen(); };
    Fx->Loaded();
}

// Sets the fields to their starting values just before the dialog opens. The passwords always
// start empty.
void TArchiveNew::FxBeforeOpen()
{
    setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    ArchiveName->setText(QStringLiteral("NorvantaDB"));
    AdminGroup->setText(QStringLiteral("Administrators الإدارة"));
    UserName->setText(QStringLiteral("Admin"));
    Password1->clear();
    Password2->clear();
    HostName->clear();
    // An entry shows the full folder but carries the ini file's Host value as its data. The
    // default folder carries an empty one, so that ChosenHost gives back the empty Host that
    // stands for it.
    HostName->addItem(DataFolderOf(QString()), QString());
    const TConnectionSection section = ReadConnectionSection();
    // The ini file's folder is offered only when it is another one. The resolved folders are
    // compared, not the texts: a Host of "Data" resolves to the default folder and adds no second
    // entry.
    if (section.configured && !section.host.trimmed().isEmpty()
        && DataFolderOf(section.host) != DataFolderOf(QString()))
        HostName->addItem(DataFolderOf(section.host), section.host);
    HostName->setCurrentIndex(0);
    cbLocateDBPAth->set_Checked(false);
    cbExistedDB->set_Checked(false);
    xdbPath->setEnabled(false);
    // The parent is the group box, so the field's label is disabled along with it.
    ExistingSQLDbName->parentWidget()->setEnabled(false);
    Pages->set_ActivePage(Page_1);
}

// Looks the text up among the entries rather than trusting the current index, since the operator
// may have typed over it. Typing the default folder in full gives an empty Host; "/srv/db", when
// no entry shows it, comes back as typed. Blank text gives an empty Host too, hence the default
// folder.
QString TArchiveNew::ChosenHost() const
{
    const QString text = HostName->currentText().trimmed();
    for (int i = 0; i < HostName->count(); ++i)
        if (HostName->itemText(i) == text)
            return HostName->itemData(i).toString();
    return text;
}

void TArchiveNew::FillDatabaseList()
{
    ExistingSQLDbName->clear();
    // The "::" is needed: without it the name means this method, which hides the function of
    // Archive_New.h.
    ExistingSQLDbName->addItems(::FillDatabaseList(DataFolderOf(ChosenHost())));
}

// Fills the list only when it is empty, so a further click neither reads the folder again nor
// drops the name already chosen.
void TArchiveNew::cbExistedDBClick()
{
    if (ExistingSQLDbName->count() == 0)
        FillDatabaseList();
}

void TArchiveNew::xdbPath_OnButtonClick()
{
    const QString start = xdbPath->text().isEmpty() ? AppPath + QStringLiteral("Data/") : xdbPath->text();
    const QString folder = ChooseServerFolder(this, QStringLiteral("Select database path"), start);
    // An empty answer keeps the path chosen before.
    if (!folder.isEmpty())
        xdbPath->setText(folder);
}

// The switch has no default, so that a compiler can warn when a new TArchiveField has no widget
// here.
QWidget* TArchiveNew::fieldWidget(TArchiveField field) const
{
    switch (field) {
    case TArchiveField::ArchiveName: return ArchiveName;
    case TArchiveField::AdminGroup: return AdminGroup;
    case TArchiveField::UserName: return UserName;
    case TArchiveField::Password1: return Password1;
    case TArchiveField::Password2: return Password2;
    case TArchiveField::ExistingSQLDbName: return ExistingSQLDbName;
    }
    return nullptr;
}

// The widgets are read into input before the runner starts, because the work may run on the
// database thread and widgets belong to the GUI thread.
void TArchiveNew::CreateNewDatabase()
{
    TArchiveNewInput input;
    input.ArchiveName = ArchiveName->text();
    input.AdminGroup = AdminGroup->text();
    input.UserName = UserName->text();
    input.Password1 = Password1->text();
    input.Password2 = Password2->text();
    // The separate path counts only when its box is checked and it is not blank; otherwise the
    // folder of HostName is used. A checked box with no path therefore still creates in HostName's
    // folder.
    input.DataFolder = cbLocateDBPAth->Checked() && !xdbPath->text().trimmed().isEmpty() ? xdbPath->text() : ChosenHost();
    QString result;
    try {
        // The work refers to local variables, and result is read right afterwards: the runner must
        // return only when the work has ended, and must bring its exceptions back to this thread
        // for the handlers below.
        RunOnDatabase(m_run, [&] { result = ::CreateNewDatabase(input, m_conn); });
    } catch (const EArchiveInput& e) {
        // EArchiveInput is caught before its base Exception, or the field would be lost. The page
        // comes forward first so that the field is in view. The code counts on ShowErrorAndAbort
        // not returning; otherwise the dialog would go on to close with mrOk.
        Pages->set_ActivePage(Page_1);
        ShowErrorAndAbort(e.message(), fieldWidget(e.field()));
    } catch (const Exception& e) {
        ShowErrorAndAbort(e.message(), ArchiveName);
    }
    ShowMsg(result);
    done(mrOk);
}

// Works as CreateNewDatabase does, with the same demands on the runner. The name may be typed
// rather than picked from the list, so it can be one the folder does not hold.
void TArchiveNew::SelectExistingDatabase()
{
    QString result;
    try {
        const QString host = ChosenHost();
        const QString name = ExistingSQLDbName->currentText();
        RunOnDatabase(m_run, [&] { result = ::SelectExistingDatabase(host, name, m_conn); });
    } catch (const EArchiveInput& e) {
        Pages->set_ActivePage(Page_2);
        ShowErrorAndAbort(e.message(), fieldWidget(e.field()));
    } catch (const Exception& e) {
        ShowErrorAndAbort(e.message(), ExistingSQLDbName);
    }
    ShowMsg(result);
    done(mrOk);
}

void TArchiveNew::Button_Click(QObject* Sender)
{
    if (Sender == btnCancel)
        done(mrCancel);
    else if (Sender == btnOk) {
        // The box decides, not the page in front: with it unchecked, Ok creates a new database
        // even while Page_2 is showing.
        if (cbExistedDB->Checked())
            SelectExistingDatabase();
        else
            CreateNewDatabase();
    }
}

bool ShowArchiveNew(Tx11AdoConnection* Conn, const TDatabaseRunner& run)
{
    // Made with new and not deleted here, because the form frees itself on closing (FoAutoFree).
    // After exec only its return value may be used, not the dialog.
    auto* dialog = new TArchiveNew(Conn, run, QApplication::activeWindow());
    return dialog->exec() == mrOk;
}
