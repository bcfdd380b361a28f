/*
 * Builds the options dialog in code, fills it from the settings when it opens and writes it back
 * on Ok. FxBeforeOpen loads the settings through the database runner and remembers the firm and
 * footer texts as shown; Button_Click loads them again and replaces only those texts that differ
 * from the remembered ones. That comparison goes by index, so firmEdits, FirmFields and m_loaded
 * must keep the same order and grow together.
 */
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

// Only builds the widgets; no setting is read here. The values arrive in FxBeforeOpen, which the
// form calls through BeforeOpen, so the fields are blank until then.
TBackupOptions::TBackupOptions(Tx11AdoConnection& Conn, TDatabaseRunner run, QWidget* parent)
    : TxDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_conn(Conn)
    , m_run(std::move(run))
{
    setObjectName(QStringLiteral("BackupOptions"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->set_Captions(QStringLiteral("خيارات النسخ الاحتياطية"), QStringLiteral("Backup options"));
    // FoAutoFree is what lets ShowGeneralOptions create the dialog with new and never delete it.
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

    // The firm's data, printed in the head of every report.
    const auto textEdit = [](QWidget* parent, const char* name) {
        auto* e = new Tx11Edit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->set_FixedSize(0);
        e->setMaxLength(128);  // Setting_value holds 128 characters
        e->setMinimumWidth(300);
        return e;
    };
    FirmPage = new Tx11TabSheet(QStringLiteral("بيانات المنشأة"), QStringLiteral("Firm data"), Pages);
    FirmPage->setObjectName(QStringLiteral("FirmPage"));
    auto* firmGrid = new QGridLayout(FirmPage);
    firmGrid->setContentsMargins(12, 12, 12, 12);
    firmGrid->setVerticalSpacing(8);
    FirmName = textEdit(FirmPage, "FirmName");
    FirmAddress = textEdit(FirmPage, "FirmAddress");
    FirmPhone = textEdit(FirmPage, "FirmPhone");
    FirmFax = textEdit(FirmPage, "FirmFax");
    // The rows copy the edit pointers, so the four edits must be created before this table. The
    // captions are plain char literals holding Arabic, hence fromUtf8 below.
    const struct { const char* a; const char* e; Tx11Edit* edit; } firmRows[] = {
        {"اسم المنشأة", "Firm name", FirmName},
        {"العنوان", "Address", FirmAddress},
        {"الهاتف", "Phone", FirmPhone},
        {"الفاكس", "Fax", FirmFax},
    };
    int row = 0;
    for (const auto& r : firmRows) {
        firmGrid->addWidget(ServerFieldLabel(FirmPage, QString::fromUtf8(r.a), QString::fromUtf8(r.e), r.edit), row, 0);
        firmGrid->addWidget(r.edit, row++, 1);
    }
    firmGrid->setColumnStretch(1, 1);
    // After four fields row is 4, an empty row that takes the spare height and keeps the fields
    // together at the top.
    firmGrid->setRowStretch(row, 1);

    // The footer lines of the printed advices, five for each kind.
    FooterPage = new Tx11TabSheet(QStringLiteral("تذييل الإشعارات"), QStringLiteral("Voucher footers"), Pages);
    FooterPage->setObjectName(QStringLiteral("FooterPage"));
    auto* footerGrid = new QGridLayout(FooterPage);
    footerGrid->setContentsMargins(12, 12, 12, 12);
    footerGrid->setVerticalSpacing(6);
    const struct { const char* a; const char* e; } blocks[2] = {
        {"إشعار دائن (سند قبض)", "Credit advice (receipt)"},
        {"إشعار مدين (سند صرف)", "Debit advice (payment)"},
    };
    // Each block takes six grid rows, a heading and five lines: the first heading is in row 0 with
    // its lines in 1 to 5, the second in row 6 with its lines in 7 to 11.
    row = 0;
    for (int i = 0; i < 2; ++i) {
        footerGrid->addWidget(new Tx11Label(QString::fromUtf8(blocks[i].a), QString::fromUtf8(blocks[i].e), FooterPage), row++, 0, 1, 2);
        for (int j = 0; j < 5; ++j) {
            AdviseFooter[i][j] = textEdit(FooterPage, "AdviseFooter");
            // Replaces the shared name given by textEdit, so that each line can be found by its
            // own: AdviseFooter1_1 to AdviseFooter2_5, counted from 1 while the array counts from
            // 0.
            AdviseFooter[i][j]->setObjectName(QStringLiteral("AdviseFooter%1_%2").arg(i + 1).arg(j + 1));
            // The label goes in without advancing row; the edit added next advances it, so both
            // stand side by side.
            footerGrid->addWidget(ServerFieldLabel(FooterPage, QStringLiteral("سطر %1").arg(j + 1), QStringLiteral("Line %1").arg(j + 1),
                                                   AdviseFooter[i][j]),
                                  row, 0);
            footerGrid->addWidget(AdviseFooter[i][j], row++, 1);
        }
    }
    footerGrid->setColumnStretch(1, 1);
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
        // The button is captured by value because the loop variable is gone by the time of a
        // click; Button_Click tells the two apart by this pointer.
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { Button_Click(b); }));
    }
    layout->addLayout(bar);

    BackupPath->OnButtonClick = [this](Tx11EditButton*) { guarded([this] { BackupPath_OnButtonClick(); }); };
    Fx->BeforeOpen = [this](QObject*, bool&) { FxBeforeOpen(); };
    Fx->set_OnKeyDown([this](QKeyEvent* e) {
        // Only a bare Escape cancels here; with Shift, Ctrl or Alt held the key is left unhandled.
        if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            done(mrCancel);
            return true;
        }
        return false;
    });
    adjustSize();
    Fx->Loaded();
}

QList<Tx11Edit*> TBackupOptions::firmEdits() const
{
    // Four firm fields, then the credit lines, then the debit lines: index 4 is AdviseFooter[0][0]
    // and index 9 is AdviseFooter[1][0].
    QList<Tx11Edit*> edits{FirmName, FirmAddress, FirmPhone, FirmFax};
    for (const auto& block : AdviseFooter)
        for (Tx11Edit* e : block)
            edits << e;
    return edits;
}

namespace General_OptionsImpl {

// The record's fields in the order of firmEdits().
QList<QString*> FirmFields(TAppSetupDataRec& r)
{
    // The pointers lead into r itself, so they are good only while r lives, and for the shared
    // SetupData only while its lock is held.
    QList<QString*> fields{&r.FirmInfo.FirmName, &r.FirmInfo.Address, &r.FirmInfo.Phone, &r.FirmInfo.Fax};
    for (auto& block : r.AdviseFooter)
        for (QString& line : block)
            fields << &line;
    return fields;
}

} // namespace General_OptionsImpl

void TBackupOptions::FxBeforeOpen()
{
    setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The load has to come before the snapshot, or the dialog would show the settings as they were
    // in memory.
    RunOnDatabase(m_run, [this] { LoadServerSettings(m_conn, 0, 0); });
    const TAppSetupDataRec setup = SetupDataSnapshot();
    Pages->set_ActivePage(BackupPage);
    DoBackup->set_Checked(setup.DoBackup);
    BackupPath->setText(setup.BackupPath);
    BackupCount->setText(QString::number(setup.BackupCount));
    // FirmFields needs a record it may change, so it gets a copy; the copy is only read from.
    TAppSetupDataRec copy = setup;
    const QList<QString*> fields = General_OptionsImpl::FirmFields(copy);
    const QList<Tx11Edit*> edits = firmEdits();
    m_loaded.clear();
    for (int i = 0; i < edits.size(); ++i) {
        edits[i]->setText(*fields[i]);
        // Remembers the text the edit holds, not the setting: an edit limited to 128 characters
        // may hold less than it was given, and an untouched field must not count as changed.
        m_loaded << edits[i]->text();
    }
}

void TBackupOptions::BackupPath_OnButtonClick()
{
    const QString folder = ChooseServerFolder(this, BiText(QStringLiteral("مسار النسخة الاحتياطية"), QStringLiteral("Backup path")),
                                              BackupPath->text());
    // An empty answer means no folder was chosen, and the path already typed stays.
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
    // " 7 " gives 7; an empty text, or a number too large for an int, fails to convert and is
    // saved as 0.
    int count = BackupCount->text().trimmed().toInt(&ok);
    if (!ok)
        count = 0;
    // The widgets are read before the runner is called, because its work runs on the database
    // thread and Qt widgets may only be used on the GUI thread.
    QStringList typed;
    for (Tx11Edit* e : firmEdits())
        typed << e->text();
    RunOnDatabase(m_run, [&] {
        // The other options are read again first, so that what changed since
        // the dialog opened (a client's settings) is written back as it is now.
        LoadServerSettings(m_conn, 0, 0);
        {
            // Guards the shared record while it is changed; the inner braces release the lock
            // before SaveServerSettings runs.
            QMutexLocker locker(&SetupDataLock());
            SetupData().DoBackup = doBackup;
            SetupData().BackupPath = path;
            SetupData().BackupCount = count;
            const QList<QString*> fields = General_OptionsImpl::FirmFields(SetupData());
            // If a field opened as "A" and a workstation has since stored "B", an untouched "A"
            // leaves "B" in place, while a typed "C" replaces it. The backup options above have no
            // such check and are written as the dialog shows them. The size tests stop at the
            // shortest list, so nothing is replaced when no texts were remembered.
            for (int i = 0; i < fields.size() && i < typed.size() && i < m_loaded.size(); ++i)
                if (typed[i] != m_loaded[i])
                    *fields[i] = typed[i];
        }
        SaveServerSettings(m_conn, 0, 0);
    });
    done(mrOk);
}

bool ShowGeneralOptions(Tx11AdoConnection& Conn, const TDatabaseRunner& run)
{
    // The dialog frees itself on closing, so the pointer must not be used after exec returns. It
    // keeps a reference to Conn, which therefore has to outlive it.
    auto* dialog = new TBackupOptions(Conn, run, QApplication::activeWindow());
    return dialog->exec() == mrOk;
}
