/*
 * Lets the operator pick one backup set from a month's file and puts the database back to it. The
 * month and year fields yield a file name, the reload button reads that file's sets into
 * dsBackupContent, and the grid shows them in the same order, so a grid row doubles as an index
 * into the list. Ok, Enter and a double click all lead to restoreChosen, which acts on the file
 * last listed and not on what the fields say by then. Calls on the connection made here go through
 * m_run, except that a direct restore is given both.
 */
#include "Restore_DataBase.h"

#include "Archive_New.h"
#include "Server_Dialogs.h"
#include "T11_AdoDB.h"
#include "T11_Dates.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSizeGrip>
#include <QStyle>
#include <QVBoxLayout>

TRestoreDataBase::TRestoreDataBase(Tx11AdoConnection& Conn, TDatabaseRunner run, QWidget* parent)
    : TxDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_conn(Conn)
    , m_run(std::move(run))
{
    setObjectName(QStringLiteral("RestoreDataBase"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->set_Captions(QStringLiteral("إسترجاع قاعدة بيانات"), QStringLiteral("Restore Database"));
    Fx->Options = FoSavePosition | FoSaveSize | FoAutoFree;
    // GetStr picks these texts by number: 1 restored, 2 the confirmation, 3 bad month, 4 bad year,
    // 5 no such file, 6 restore failed. The numbers used below must keep matching this list.
    Fx->BiStrings.Assign(RestoreDataBaseMessages());
    setMinimumSize(375, 200);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    TitlePanel = ServerTitlePanel(this, QStringLiteral("استعادة البيانات"), QStringLiteral("Restore Data"));
    layout->addWidget(TitlePanel);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(8, 6, 8, 0);
    cbMonth = new QComboBox(this);
    cbMonth->setObjectName(QStringLiteral("cbMonth"));
    // The operator may type here as well as choose, which is why MonthFileName parses the text
    // instead of using the index.
    cbMonth->setEditable(true);
    for (int m = 1; m <= 12; ++m)
        cbMonth->addItem(QString::number(m));
    cbMonth->setMinimumWidth(60);
    TextYear = new Tx11Edit(this);
    TextYear->setObjectName(QStringLiteral("TextYear"));
    TextYear->setMaxLength(4);
    TextYear->set_DataEntry(DeInteger);
    TextYear->setMaximumWidth(70);
    btnGetBackup = new Tx11SpeedButton(this);
    btnGetBackup->setObjectName(QStringLiteral("btnGetBackup"));
    btnGetBackup->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    top->addWidget(ServerFieldLabel(this, QStringLiteral("الشهر"), QStringLiteral("Month"), cbMonth));
    top->addWidget(cbMonth);
    top->addSpacing(12);
    top->addWidget(ServerFieldLabel(this, QStringLiteral("السنة"), QStringLiteral("Year"), TextYear));
    top->addWidget(TextYear);
    top->addWidget(btnGetBackup);
    top->addStretch(1);
    layout->addLayout(top);

    G = new QTableWidget(0, 2, this);
    G->setObjectName(QStringLiteral("G"));
    G->setEditTriggers(QAbstractItemView::NoEditTriggers);
    G->setSelectionBehavior(QAbstractItemView::SelectRows);
    G->setSelectionMode(QAbstractItemView::SingleSelection);
    G->verticalHeader()->hide();
    G->horizontalHeader()->setStretchLastSection(true);
    G->setColumnWidth(0, 90);
    auto* gridBox = new QVBoxLayout;
    gridBox->setContentsMargins(8, 4, 8, 0);
    gridBox->addWidget(G, 1);
    layout->addLayout(gridBox, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 2, 2, 2);
    bar->addStretch(1);
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_Hints(QStringLiteral("[Enter]"), QStringLiteral("[Enter]"));
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_Hints(QStringLiteral("[Esc]"), QStringLiteral("[Esc]"));
    bar->addWidget(btnOk);
    bar->addWidget(btnCancel);
    bar->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom);
    layout->addLayout(bar);

    // The three buttons share one handler that tells them apart by pointer; the casts give the
    // list a single element type.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(btnOk), static_cast<QAbstractButton*>(btnCancel),
                               static_cast<QAbstractButton*>(btnGetBackup)})
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { Button_Click(b); }));
    connect(G, &QTableWidget::cellDoubleClicked, this, guardedSlot([this] { GDblClick(); }));

    Fx->BeforeOpen = [this](QObject*, bool&) { FxOpen(); };
    Fx->set_OnKeyDown([this](QKeyEvent* e) {
        // Only the plain keys act. Enter on the numeric pad still passes, since its keypad
        // modifier is not among those tested.
        if (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            return false;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            guarded([this] { Button_Click(btnOk); });
            return true;
        }
        if (e->key() == Qt::Key_Escape) {
            done(mrCancel);
            return true;
        }
        return false;
    });
    Fx->Loaded();
}

void TRestoreDataBase::applyLanguage()
{
    const bool rtl = ApplicationIsRightToLeft();
    setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    G->setHorizontalHeaderLabels({rtl ? QStringLiteral("رقم النسخة") : QStringLiteral("Backup #"),
                                  rtl ? QStringLiteral("تاريخ النسخة") : QStringLiteral("Backup Date")});
}

// Errors are shown and swallowed, and the flag BeforeOpen offers is left untouched, so a failed
// date lookup does not refuse the opening from here.
void TRestoreDataBase::FxOpen()
{
    try {
        applyLanguage();
        const QDate today = BackUpRestoreSQLServer::GetSQLServerDate().date();
        // The index counts from 0 and months from 1: March, month 3, is index 2.
        cbMonth->setCurrentIndex(today.month() - 1);
        TextYear->setText(QString::number(today.year()));
        showSets();
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

// May 2024 gives 202405.bak in the backup folder. An empty year is accepted and leaves the month
// alone, 05.bak; a year that is given must lie between 1420 and 2099.
QString TRestoreDataBase::MonthFileName()
{
    const QString monthText = cbMonth->currentText().trimmed();
    bool monthOk = false;
    const int month = monthText.toInt(&monthOk);
    if (monthText.isEmpty() || !monthOk || month < 0)
        ShowErrorAndAbort(Fx->GetStr(3), cbMonth);
    const QString yearText = TextYear->text().trimmed();
    if (!yearText.isEmpty()) {
        bool yearOk = false;
        const int year = yearText.toInt(&yearOk);
        if (!yearOk || year < 1420 || year > 2099)
            ShowErrorAndAbort(Fx->GetStr(4), TextYear);
    }
    // The lambda fills this local by reference, so the code relies on RunOnDatabase returning only
    // after the lambda has run.
    QString path;
    RunOnDatabase(m_run, [&] {
        path = m_conn.ReadSetting(4, AppPath + QStringLiteral("BackUp/")).toString();
    });
    return BackupFolderOf(path) + yearText + ZeroPad(2, month) + QStringLiteral(".bak");
}

void TRestoreDataBase::showSets()
{
    G->setRowCount(int(dsBackupContent.size()));
    for (int r = 0; r < dsBackupContent.size(); ++r) {
        const TBackupSetInfo& s = dsBackupContent[r];
        auto* pos = new QTableWidgetItem(QString::number(s.Position));
        pos->setTextAlignment(Qt::AlignCenter);
        G->setItem(r, 0, pos);
        // Isolated left to right: date and time keep their order in an Arabic grid.
        G->setItem(r, 1, new QTableWidgetItem(QChar(0x2066) + s.BackupFinishDate + QChar(0x2069)));
    }
    // Also makes row 0 the current row, so Ok straight after a listing takes the first set.
    if (!dsBackupContent.isEmpty())
        G->selectRow(0);
}

void TRestoreDataBase::listBackups()
{
    // Emptied before the fields are checked: if the month is rejected or the file is missing, no
    // sets of an earlier file stay on screen to be restored by mistake.
    dsBackupContent.clear();
    ListedFile.clear();
    showSets();
    const QString file = MonthFileName();
    if (!BackUpRestoreSQLServer::IsSQlFileExist(file))
        ShowErrorAndAbort(Fx->GetStr(5), cbMonth);
    try {
        dsBackupContent = ListBackupSets(file);
        // Set only once the sets have been read. After a failure it stays empty, and restoreChosen
        // then does nothing.
        ListedFile = file;
    } catch (const Exception& e) {
        ShowError(e.message());
    }
    showSets();
}

void TRestoreDataBase::restoreChosen()
{
    // The row is -1 when the grid has no current cell, as before the first listing.
    const int row = G->currentRow();
    if (row < 0 || row >= dsBackupContent.size() || ListedFile.isEmpty())
        return;
    // A copy, so the choice stays fixed while the question is open and the restore runs.
    const TBackupSetInfo set = dsBackupContent[row];
    if (!Sure(Fx->GetStr(2), false))
        return;
    QString error;
    bool restored = false;
    if (Restore) {
        restored = Restore(ListedFile, set, &error);
    } else {
        BackUpRestoreSQLServer restore(m_run);
        // The set is named by its Position in the file, not by its grid row, and the target is the
        // data source of the configured connection.
        restored = restore.RestoreSQLDataBase(ReadConnectionSection().dataSource, ListedFile, set.Position,
                                              set.BackupType, m_conn);
        error = restore.ErrorMessage;
    }
    if (!restored) {
        // Returning here keeps the dialog and its list, so the operator can try again or choose
        // another set.
        ShowError(Fx->GetStr(6) + QLatin1Char('\n') + error);
        return;
    }
    // Closed before the message below, which waits for the operator, so the old connection is not
    // held open meanwhile.
    RunOnDatabase(m_run, [this] { m_conn.Close(); });
    CloseAllMDIChildren();
    ShowMsg(Fx->GetStr(1));
    // OnRestored is a member read after this call, so closing the dialog must not free it before
    // this method returns.
    done(mrOk);
    // The server ends without the shut-down question and starts again on the restored data.
    if (OnRestored)
        OnRestored();
    else
        QCoreApplication::exit(0);
}

void TRestoreDataBase::GDblClick()
{
    // The double click has already made its row the current one, which is the row restoreChosen
    // reads.
    restoreChosen();
}

void TRestoreDataBase::Button_Click(QObject* Sender)
{
    if (Sender == btnCancel)
        done(mrCancel);
    else if (Sender == btnGetBackup)
        listBackups();
    else if (Sender == btnOk)
        restoreChosen();
}

void ShowRestoreDatabase(Tx11AdoConnection& Conn, const TDatabaseRunner& run,
                         const TRestoreDataBase::TRestoreRoutine& restore)
{
    // Not deleted here, because the dialog frees itself on closing; the pointer must not be used
    // after exec. Restore has to be set before exec, and an empty one selects the direct restore.
    auto* dialog = new TRestoreDataBase(Conn, run, QApplication::activeWindow());
    dialog->Restore = restore;
    dialog->exec();
}
