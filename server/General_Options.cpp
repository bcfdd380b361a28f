#include "General_Options.h"

#include "Server_Dialogs.h"
#include "Server_Settings.h"
#include "T11_AdoDB.h"
#include "T11_Guard.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

TBackupOptions::TBackupOptions(Tx11AdoConnection& Conn, TDatabaseRunner run, QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_conn(Conn)
    , m_run(std::move(run))
{
    setObjectName(QStringLiteral("BackupOptions"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->set_Captions(QStringLiteral("خيارات النسخ الاحتياطية"), QStringLiteral("Backup options"));
    Fx->Options = FoAutoCenter | FoAutoFree;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 8);
    TitlePanel = ServerTitlePanel(this, QStringLiteral("خيارات عامة"), QStringLiteral("General Options"));
    layout->addWidget(TitlePanel);

    Pages = new Tx11PageControl(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    BackupPage = new Tx11TabSheet(QStringLiteral("خيارات النسخ الاحتياطية"), QStringLiteral("Backup options"), Pages);
    BackupPage->setObjectName(QStringLiteral("BackupPage"));
    auto* grid = new QGridLayout(BackupPage);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(8);
    DoBackup = new Tx11CheckBox(QStringLiteral("عمل نسخة احتياطية"), QStringLiteral("Do Backup"), BackupPage);
    DoBackup->setObjectName(QStringLiteral("DoBackup"));
    BackupPath = new Tx11EditButton(BackupPage);
    BackupPath->setObjectName(QStringLiteral("BackupPath"));
    BackupPath->set_FixedSize(0);
    BackupPath->setMinimumWidth(300);
    BackupCount = new Tx11Edit(BackupPage);
    BackupCount->setObjectName(QStringLiteral("BackupCount"));
    BackupCount->set_DataEntry(DeInteger);
    BackupCount->set_FixedSize(1);
    grid->addWidget(DoBackup, 0, 0, 1, 2);
    grid->addWidget(ServerFieldLabel(BackupPage, QStringLiteral("مسار النسخة الاحتياطية"), QStringLiteral("Backup path"), BackupPath), 1, 0);
    grid->addWidget(BackupPath, 1, 1);
    grid->addWidget(ServerFieldLabel(BackupPage, QStringLiteral("عدد النسخ الاحتياطية"), QStringLiteral("Backup count"), BackupCount), 2, 0);
    grid->addWidget(BackupCount, 2, 1, Qt::AlignLeading);
    grid->setColumnStretch(1, 1);
    layout->addWidget(Pages, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    bar->addStretch(1);
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_HotKey(VK::Return);
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_HotKey(VK::Escape);
    for (Tx11BitBtn* b : {btnOk, btnCancel}) {
        b->setMinimumWidth(90);
        bar->addWidget(b);
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { Button_Click(b); }));
    }
    layout->addLayout(bar);

    connect(DoBackup, &QAbstractButton::toggled, this, [this] { enableFields(); });
    BackupPath->OnButtonClick = [this](Tx11EditButton*) { guarded([this] { BackupPath_OnButtonClick(); }); };
    Fx->BeforeOpen = [this](QObject*, bool&) { FxBeforeOpen(); };
    Fx->set_OnKeyDown([this](QKeyEvent* e) {
        if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            done(mrCancel);
            return true;
        }
        return false;
    });
    adjustSize();
    Fx->Loaded();
    enableFields();
}

void TBackupOptions::enableFields()
{
    BackupPath->setEnabled(DoBackup->Checked());
    BackupCount->setEnabled(DoBackup->Checked());
}

void TBackupOptions::FxBeforeOpen()
{
    setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    RunOnDatabase(m_run, [this] { LoadServerSettings(m_conn, 0, 0); });
    const TAppSetupDataRec setup = SetupDataSnapshot();
    Pages->set_ActivePage(BackupPage);
    DoBackup->set_Checked(setup.DoBackup);
    BackupPath->setText(setup.BackupPath);
    BackupCount->setText(QString::number(setup.BackupCount));
    enableFields();
}

void TBackupOptions::BackupPath_OnButtonClick()
{
    if (!BackupPath->isEnabled())
        return;
    const QString folder = ChooseServerFolder(this, BiText(QStringLiteral("مسار النسخة الاحتياطية"), QStringLiteral("Backup path")),
                                              BackupPath->text());
    if (!folder.isEmpty())
        BackupPath->setText(folder);
}

void TBackupOptions::Button_Click(QObject* Sender)
{
    if (Sender == btnCancel) {
        done(mrCancel);
        return;
    }
    if (Sender != btnOk)
        return;
    const bool doBackup = DoBackup->Checked();
    const QString path = BackupPath->text();
    bool ok = false;
    int count = BackupCount->text().trimmed().toInt(&ok);
    if (!ok)
        count = 0;
    RunOnDatabase(m_run, [&] {
        // The other options are read again first, so that what changed since
        // the dialog opened (a client's settings) is written back as it is now.
        LoadServerSettings(m_conn, 0, 0);
        {
            QMutexLocker locker(&SetupDataLock());
            SetupData().DoBackup = doBackup;
            SetupData().BackupPath = path;
            SetupData().BackupCount = count;
        }
        SaveServerSettings(m_conn, 0, 0);
    });
    done(mrOk);
}

bool ShowGeneralOptions(Tx11AdoConnection& Conn, const TDatabaseRunner& run)
{
    auto* dialog = new TBackupOptions(Conn, run, QApplication::activeWindow());
    return dialog->exec() == mrOk;
}
