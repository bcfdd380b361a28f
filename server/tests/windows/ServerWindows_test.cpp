/*
 * Clicks through the server's options, restore, database and about dialogs and its start-up hooks,
 * then checks what is left in the settings table, the backup file, the connection section and the
 * recorded messages. Shown displays a dialog without blocking, so a test can change the database
 * between two clicks, as a workstation would. The fixture tests pass an empty runner with their
 * own connection; the last two tests build a server container and reach the connection through its
 * database thread. Language, backup clock, folder chooser and message presenter are global to the
 * process, so a test sets them before the dialog or backup that depends on them.
 */
#include "WindowTestSupport.h"

#include "Archive_New_Form.h"
#include "Data_Module.h"
#include "General_Options.h"
#include "Restore_DataBase.h"
#include "Server_Container.h"
#include "Server_Dialogs.h"
#include "Server_Main_Form.h"
#include "Server_Windows.h"
#include "Backup_Retention.h"
#include "Method_Admin.h"
#include "Small_Dialogs.h"
#include "T11_SystemTray.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QTest>

namespace ServerWindowsTest {

using WindowTestSupport::WindowTest;

// Shows a dialog without its modal loop and frees it at the end of the scope.
template <class Dialog>
struct Shown {
    // Forwards its arguments unchanged, so one wrapper serves dialogs with different constructors:
    // TArchiveNew is built below both with a connection and a runner and with no arguments.
    template <class... Args>
    explicit Shown(Args&&... args) : d(new Dialog(std::forward<Args>(args)...))
    {
        // show() returns at once where exec() would block the test. The pending events are then
        // delivered, so the dialog is laid out before a test reads or grabs it.
        d->show();
        QCoreApplication::processEvents();
    }
    // Runs also when an ASSERT leaves the test early, so a dialog does not outlive the connection
    // it was given.
    ~Shown()
    {
        // The QPointer is null if the dialog has already been destroyed, and deleting null does
        // nothing, so there is no double delete.
        delete d.data();
        // processEvents() does not deliver deleteLater() requests; they have to be flushed by
        // name, or objects waiting for deletion would live on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Dialog* operator->() const { return d.data(); }
    Dialog* get() const { return d.data(); }
    QPointer<Dialog> d;
};

// Reads the stored text straight from the table, for the rows with User_ID 0, so that a check does
// not depend on what the dialog shows.
QString setting(Tx11AdoConnection& Conn, int id)
{
    return Conn.Db().scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = ? AND User_ID = 0"), {id}).toString();
}

// --- general options -------------------------------------------------------

TEST_F(WindowTest, GeneralOptionsShowTheBackupSettingsAndOkWritesThem)
{
    // Saved before the dialog is built, because its fields must already show these values when it
    // opens.
    Conn.SaveSetting(3, QStringLiteral("DoBackup"), true);
    Conn.SaveSetting(6, QStringLiteral("BackupCount"), 7);
    Shown<TBackupOptions> d(Conn, TDatabaseRunner{});
    EXPECT_TRUE(d->DoBackup->Checked());
    EXPECT_EQ(d->BackupPath->text(), QStringLiteral("BackUp/"));  // the home's
    EXPECT_EQ(d->BackupCount->text(), QStringLiteral("7"));
    EXPECT_TRUE(d->BackupPath->isEnabled());
    grab(d.get(), QStringLiteral("GeneralOptions_en"));

    // Replaces the folder picker with a fixed answer, since a real one would wait for a user. The
    // previous chooser is put back right after the click because the setting is shared by the
    // whole process.
    const TFolderChooser previous = SetFolderChooser([](const QString&, const QString&) { return QStringLiteral("/srv/saves"); });
    d->BackupPath->Button()->click();
    SetFolderChooser(previous);
    // The chooser answered without a final slash; the field adds it, so "/srv/saves" becomes
    // "/srv/saves/", and that form is what gets stored.
    EXPECT_EQ(d->BackupPath->text(), QStringLiteral("/srv/saves/"));
    d->BackupCount->setText(QStringLiteral("3"));

    // Meanwhile a client changes another option; Ok keeps it.
    Conn.Db().execute(QStringLiteral("UPDATE Settings SET Setting_value = 'New firm' WHERE Setting_id = 100"));
    d->btnOk->click();
    EXPECT_EQ(d->result(), int(mrOk));
    EXPECT_EQ(setting(Conn, 3), QStringLiteral("True"));
    EXPECT_EQ(setting(Conn, 4), QStringLiteral("/srv/saves/"));
    EXPECT_EQ(setting(Conn, 6), QStringLiteral("3"));
    // The dialog was opened before this row changed, so writing back every loaded field, edited or
    // not, would bring the old name back.
    EXPECT_EQ(setting(Conn, 100), QStringLiteral("New firm"));
    EXPECT_TRUE(messages.texts.isEmpty());
}

// "Do Backup" is the backup at start-up only: the nightly backups use the folder and the count whether it
// is on or off, so both are edited and written with it off (a new database's state).
TEST_F(WindowTest, GeneralOptionsEditTheNightlyBackupsFolderAndCountWithDoBackupOff)
{
    Shown<TBackupOptions> d(Conn, TDatabaseRunner{});
    EXPECT_FALSE(d->DoBackup->Checked()); // a new database has the start-up backup off
    // The box starts off, so the first pass clicks nothing, the second switches it on and the
    // third switches it off again. It therefore ends off, which is why "False" is expected for
    // setting 3 after Ok.
    for (const bool doBackup : {false, true, false}) {
        if (d->DoBackup->Checked() != doBackup)
            d->DoBackup->click();
        EXPECT_TRUE(d->BackupPath->isEnabled() && d->BackupPath->Button()->isEnabled()) << doBackup;
        EXPECT_TRUE(d->BackupCount->isEnabled()) << doBackup;
    }
    const TFolderChooser previous = SetFolderChooser([](const QString&, const QString&) { return QStringLiteral("/srv/nightly"); });
    d->BackupPath->Button()->click();
    SetFolderChooser(previous);
    // The existing count has to be selected first, or the typed digits would be added to it. Key
    // clicks go through the field's own key handling, which setText() bypasses.
    d->BackupCount->setFocus();
    d->BackupCount->selectAll();
    QTest::keyClicks(d->BackupCount, QStringLiteral("24"));
    d->btnOk->click();
    EXPECT_EQ(d->result(), int(mrOk));
    EXPECT_EQ(setting(Conn, 3), QStringLiteral("False"));
    EXPECT_EQ(setting(Conn, 4), QStringLiteral("/srv/nightly/"));
    EXPECT_EQ(setting(Conn, 6), QStringLiteral("24"));
    EXPECT_TRUE(messages.texts.isEmpty());
}

// Both edits differ from a new database's values, so either one leaking through Cancel would show:
// setting 3 would read "True" and setting 6 would read "44".
TEST_F(WindowTest, GeneralOptionsCancelWritesNothing)
{
    Shown<TBackupOptions> d(Conn, TDatabaseRunner{});
    d->DoBackup->click();
    d->BackupCount->setText(QStringLiteral("44"));
    d->btnCancel->click();
    EXPECT_EQ(d->result(), int(mrCancel));
    EXPECT_EQ(setting(Conn, 3), QStringLiteral("False"));
    EXPECT_EQ(setting(Conn, 6), QString::number(NewDatabaseBackupCount)); // a new database keeps a year
}

// The firm's data and the advice footers: what was typed is written, both
// languages show the same fields, and a field left alone keeps a value a
// workstation wrote while the dialog was open.
TEST_F(WindowTest, GeneralOptionsWriteTheFirmDataAndTheAdviceFooters)
{
    // The address gets a known value that the dialog loads and nobody edits; it is changed behind
    // the dialog's back further down.
    Conn.SaveSetting(101, QStringLiteral("SetupData.FirmInfo.Address"), QStringLiteral("Old street"));
    Shown<TBackupOptions> d(Conn, TDatabaseRunner{});
    EXPECT_EQ(d->FirmName->text(), QStringLiteral("إسم المنشأة"));  // the default of a new database
    EXPECT_EQ(d->FirmAddress->text(), QStringLiteral("Old street"));
    d->Pages->set_ActivePage(d->FirmPage);
    // Pairs each edited field with the Setting_id it must be written to. The two footer rows fit
    // 179 + 5 * first index + second index: [0][0] gives 179 and [1][4] gives 179 + 5 + 4 = 188.
    const struct { Tx11Edit* edit; int id; const char* typed; } cases[] = {
        {d->FirmName, 100, "مؤسسة النقل المبرد"},
        {d->FirmPhone, 102, "011 555 0101"},
        {d->FirmFax, 103, "011 555 0102"},
        {d->AdviseFooter[0][0], 179, "Received with thanks"},
        {d->AdviseFooter[1][4], 188, "توقيع المستلم"},
    };
    // The typed texts hold Arabic as UTF-8 bytes, so they must be decoded with fromUtf8; a Latin-1
    // conversion would garble them.
    for (const auto& c : cases)
        c.edit->setText(QString::fromUtf8(c.typed));
    grab(d.get(), QStringLiteral("GeneralOptions_firm_en"));
    // Changes the address after the dialog has loaded "Old street". Ok must leave this row alone,
    // since its field was not touched.
    Conn.Db().execute(QStringLiteral("UPDATE Settings SET Setting_value = 'New street' WHERE Setting_id = 101"));
    d->btnOk->click();
    EXPECT_EQ(d->result(), int(mrOk));
    for (const auto& c : cases)
        EXPECT_EQ(setting(Conn, c.id), QString::fromUtf8(c.typed)) << c.id;
    EXPECT_EQ(setting(Conn, 101), QStringLiteral("New street"));
    // Footer 180 lies next to the edited 179 and was not typed in, so an index off by one would
    // show here.
    EXPECT_EQ(setting(Conn, 180), QString());
    EXPECT_TRUE(messages.texts.isEmpty());

    // A second dialog is built after the language switch. It loads its fields anew, so the Arabic
    // texts it shows are the ones Ok stored, not leftovers of the first dialog.
    SetApplicationLanguage(true);
    Shown<TBackupOptions> ar(Conn, TDatabaseRunner{});
    EXPECT_EQ(ar->FirmName->text(), QStringLiteral("مؤسسة النقل المبرد"));
    EXPECT_EQ(ar->AdviseFooter[1][4]->text(), QStringLiteral("توقيع المستلم"));
    ar->Pages->set_ActivePage(ar->FirmPage);
    grab(ar.get(), QStringLiteral("GeneralOptions_firm_ar"));
    ar->Pages->set_ActivePage(ar->FooterPage);
    grab(ar.get(), QStringLiteral("GeneralOptions_footers_ar"));
}

TEST_F(WindowTest, GeneralOptionsInArabic)
{
    // Set before the dialog is built, as both its captions and its right-to-left layout are
    // expected from the start.
    SetApplicationLanguage(true);
    Shown<TBackupOptions> d(Conn, TDatabaseRunner{});
    EXPECT_EQ(d->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(d->DoBackup->text(), QStringLiteral("عمل نسخة احتياطية"));
    grab(d.get(), QStringLiteral("GeneralOptions_ar"));
}

// --- restore ---------------------------------------------------------------

class RestoreDialogTest : public WindowTest {
protected:
    // Makes one backup file for March 2014 with three sets, one for each of the first three days.
    // A voucher is added before each backup, so set n holds n vouchers and the voucher count tells
    // which set a database was restored from.
    void SetUp() override
    {
        WindowTest::SetUp();
        file = AppPath + QStringLiteral("BackUp/201403.bak");
        QDir().mkpath(AppPath + QStringLiteral("BackUp"));
        for (int day = 1; day <= 3; ++day) {
            Conn.Db().execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id) VALUES (0, ?, 1)"), {day});
            // The fixed clock gives the sets predictable dates. The day is captured by value
            // because the clock stays installed after this pass of the loop has ended.
            SetBackupClock([day] { return QDateTime(QDate(2014, 3, day), QTime(8, 15)); });
            // The date of the previous backup as a yyyyMMdd number, or 0 before the first one. Day
            // 2 gives 20140300 + 2 - 1 = 20140301 and day 3 gives 20140302.
            int last = day == 1 ? 0 : 20140300 + day - 1;
            BackUpRestoreSQLServer backup;
            ASSERT_TRUE(backup.BackUpSQLDataBase(QStringLiteral("NorvantaDB"), AppPath + QStringLiteral("BackUp/"), last, Conn));
        }
        // Moves the clock past the last backup but stays in the same month, so the restore dialog
        // opens on month 3 of 2014, where the sets are.
        SetBackupClock([] { return QDateTime(QDate(2014, 3, 10), QTime(9, 0)); });
    }
    int vouchers() { return Conn.Db().scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt(); }
    QString file;
};

// The grid stays empty until the button asks for a month; each refused input must give exactly one
// message and leave it empty.
TEST_F(RestoreDialogTest, ListsTheSetsOfTheChosenMonth)
{
    Shown<TRestoreDataBase> d(Conn, TDatabaseRunner{});
    EXPECT_EQ(d->cbMonth->currentText(), QStringLiteral("3"));
    EXPECT_EQ(d->TextYear->text(), QStringLiteral("2014"));
    EXPECT_EQ(d->G->rowCount(), 0);

    const QString m3 = QStringLiteral("Invalid month number.");
    const QString m4 = QStringLiteral("Invalide Year Number.");
    const QString m5 = QStringLiteral("No backup files at this date.");
    // An empty or non-numeric month gets the month message, and the years 1419 and 2100 get the
    // year message. An empty year and month 13 pass those checks and end, like a month without a
    // file, at "No backup files".
    const struct { const char* month; const char* year; QString message; } cases[] = {
        {"", "2014", m3}, {"march", "2014", m3}, {"3", "1419", m4}, {"3", "2100", m4},
        {"3", "", m5},    {"13", "2014", m5},    {"4", "2014", m5}, {"3", "2013", m5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.month) + "/" + c.year);
        // The recorder keeps adding texts, so without this the comparison with a single message
        // would fail from the second case on.
        messages.clear();
        d->cbMonth->setEditText(QString::fromLatin1(c.month));
        d->TextYear->setText(QString::fromLatin1(c.year));
        d->btnGetBackup->click();
        EXPECT_EQ(messages.texts, QStringList{c.message});
        EXPECT_EQ(d->G->rowCount(), 0);
    }
    // Ok with an empty grid does nothing.
    messages.clear();
    d->btnOk->click();
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_TRUE(d->isVisible());

    d->cbMonth->setEditText(QStringLiteral("3"));
    d->TextYear->setText(QStringLiteral("2014"));
    d->btnGetBackup->click();
    ASSERT_EQ(d->G->rowCount(), 3);
    EXPECT_EQ(d->G->horizontalHeaderItem(0)->text(), QStringLiteral("Backup #"));
    EXPECT_EQ(d->G->horizontalHeaderItem(1)->text(), QStringLiteral("Backup Date"));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(d->G->item(r, 0)->text(), QString::number(r + 1));
        // The date is wrapped in U+2066 and U+2069, the Unicode left-to-right isolate and its end
        // mark, which keep its parts in order inside right-to-left text.
        EXPECT_EQ(d->G->item(r, 1)->text(), QChar(0x2066) + QStringLiteral("2014-03-0%1 08:15:00").arg(r + 1) + QChar(0x2069));
    }
    // The first set was made with no previous backup (last = 0) and has type 1; the third was made
    // with last = 20140302 and has type 5.
    EXPECT_EQ(d->dsBackupContent[0].BackupType, 1);
    EXPECT_EQ(d->dsBackupContent[2].BackupType, 5);
    grab(d.get(), QStringLiteral("RestoreDataBase_en"));
}

TEST_F(RestoreDialogTest, OkRestoresTheChosenSetAndEndsTheServer)
{
    Shown<TRestoreDataBase> d(Conn, TDatabaseRunner{});
    bool ended = false;
    // Takes the place of ending the server, so the test can see that the restore reached that
    // point and still go on.
    d->OnRestored = [&] { ended = true; };
    d->btnGetBackup->click();
    ASSERT_EQ(d->G->rowCount(), 3);
    // Rows count from 0, so row 1 is set 2, the one with two vouchers.
    d->G->selectRow(1);

    // No to the question: nothing happens.
    d->btnOk->click();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].startsWith(QStringLiteral("You will restore the current DB with this DB.")));
    EXPECT_EQ(messages.kinds[0], MessageKind::Question);
    EXPECT_EQ(vouchers(), 3);
    EXPECT_FALSE(ended);

    messages.clear();
    // The recorder answers No until told otherwise; from here the same click goes through with the
    // restore.
    messages.answer = true;
    d->btnOk->click();
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_EQ(messages.texts[1], QStringLiteral("Current connection will be closed to restore database"));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(Conn.Connected()) << "the main connection is closed after the restore";
    // The restore leaves the connection closed, so it has to be opened again before the vouchers
    // can be counted.
    Conn.Open();
    EXPECT_EQ(vouchers(), 2) << "set 2 held two vouchers";
}

TEST_F(RestoreDialogTest, AFailedRestoreShowsMessage6AndKeepsTheDialogAndTheDatabase)
{
    Shown<TRestoreDataBase> d(Conn, TDatabaseRunner{});
    bool ended = false;
    d->OnRestored = [&] { ended = true; };
    d->btnGetBackup->click();
    ASSERT_EQ(d->G->rowCount(), 3);
    {
        // Overwrites the stored checksum of set 1 with 32 zero bytes, so it no longer matches the
        // set's content and the restore must fail. The block closes this connection before the
        // dialog reads the file again.
        SqliteConnection db;
        db.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        db.execute(QStringLiteral("UPDATE BackupSet SET Sha256 = zeroblob(32) WHERE Position = 1"));
    }
    // A fourth voucher that is in none of the sets. Finding 4 afterwards proves the database was
    // left as it was; a restored set 1 would give 1.
    Conn.Db().execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Cust_id) VALUES (0, 99, 1)"));
    messages.answer = true;
    d->G->selectRow(0);
    d->btnOk->click();
    ASSERT_EQ(messages.texts.size(), 2);
    EXPECT_TRUE(messages.texts[1].startsWith(QStringLiteral("Restore Failed"))) << messages.texts[1].toStdString();
    EXPECT_EQ(messages.kinds[1], MessageKind::Error);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(vouchers(), 4);
}

TEST_F(RestoreDialogTest, RestoreDialogInArabic)
{
    SetApplicationLanguage(true);
    Shown<TRestoreDataBase> d(Conn, TDatabaseRunner{});
    d->btnGetBackup->click();
    EXPECT_EQ(d->G->rowCount(), 3);
    EXPECT_EQ(d->G->horizontalHeaderItem(0)->text(), QStringLiteral("رقم النسخة"));
    grab(d.get(), QStringLiteral("RestoreDataBase_ar"));
}

// --- database dialog -------------------------------------------------------

TEST_F(WindowTest, DatabaseDialogCreatesADatabase)
{
    // Closed first, so that Connected() at the end can be true only because the dialog opened the
    // new database.
    Conn.Close();
    Shown<TArchiveNew> d(&Conn, TDatabaseRunner{});
    EXPECT_EQ(d->ArchiveName->text(), QStringLiteral("NorvantaDB"));
    EXPECT_EQ(d->AdminGroup->text(), QStringLiteral("Administrators الإدارة"));
    EXPECT_EQ(d->UserName->text(), QStringLiteral("Admin"));
    EXPECT_EQ(d->HostName->currentText(), AppPath + QStringLiteral("Data/"));
    // The field shows the home's Data folder, but that default is reported as an empty host.
    EXPECT_EQ(d->ChosenHost(), QString());
    grab(d.get(), QStringLiteral("ArchiveNew_en"));

    d->ArchiveName->setText(QStringLiteral("Second"));
    d->btnOk->click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Please enter password with confirmation.")});
    d->Password1->setText(QStringLiteral("abc"));
    d->Password2->setText(QStringLiteral("abd"));
    messages.clear();
    d->btnOk->click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Password mismatch. Please confirm password.")});
    // Neither refusal closes the dialog, so the user can correct the password and press Ok again,
    // as the next step does.
    EXPECT_TRUE(d->isVisible());

    d->Password2->setText(QStringLiteral("abc"));
    messages.clear();
    d->btnOk->click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("New Database has been created successfully and ready for use.")});
    EXPECT_EQ(d->result(), int(mrOk));
    EXPECT_TRUE(Conn.Connected());
    EXPECT_EQ(ReadConnectionSection().dataSource, QStringLiteral("Second"));
}

TEST_F(WindowTest, DatabaseDialogSelectsAnExistingDatabase)
{
    {
        TArchiveNewInput in;
        in.ArchiveName = QStringLiteral("Other");
        in.Password1 = in.Password2 = QStringLiteral("x");
        CreateNewDatabase(in);
    }
    // A file with the .db ending but without database content; the list of existing databases must
    // leave it out.
    QFile junk(AppPath + QStringLiteral("Data/notes.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a database");
    junk.close();

    Shown<TArchiveNew> d; // without the main connection: only the files and the ini file
    d->Pages->set_ActivePage(d->Page_2);
    d->cbExistedDB->click();
    QStringList listed;
    for (int i = 0; i < d->ExistingSQLDbName->count(); ++i)
        listed << d->ExistingSQLDbName->itemText(i);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("NorvantaDB"), QStringLiteral("Other")}));
    grab(d.get(), QStringLiteral("ArchiveNew_select_en"));
    d->ExistingSQLDbName->setCurrentText(QStringLiteral("NorvantaDB"));
    d->btnOk->click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("The database has been selected successfully.")});
    EXPECT_EQ(ReadConnectionSection().dataSource, QStringLiteral("NorvantaDB"));
}

TEST_F(WindowTest, DatabaseDialogInArabic)
{
    SetApplicationLanguage(true);
    Shown<TArchiveNew> d(&Conn, TDatabaseRunner{});
    EXPECT_EQ(d->Page_1->Caption(), QStringLiteral("قاعدة بيانات جديد"));
    grab(d.get(), QStringLiteral("ArchiveNew_ar"));
    d->Pages->set_ActivePage(d->Page_2);
    d->cbExistedDB->click();
    grab(d.get(), QStringLiteral("ArchiveNew_select_ar"));
}

// --- the about box --------------------------------------------------------

TEST_F(WindowTest, TheAboutBoxShowsTheDatabaseVersion)
{
    // Each pass builds a new box after the language is set and frees it before the next switch.
    // Only the end of the label is compared, so the words before the version may differ by
    // language.
    for (bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        Shown<TAppAbout> about(ReadDatabaseVersion(Conn));
        EXPECT_TRUE(about->LVer->text().endsWith(QStringLiteral("4.0.2")));
        grab(about.get(), arabic ? QStringLiteral("AppAbout_ar") : QStringLiteral("AppAbout_en"));
    }
}

// With a running server the main connection belongs to the database thread:
// the windows reach it only through the runner.
TEST(ServerWindowsOnTheDatabaseThread, TheOptionsDialogUsesTheServersConnection)
{
    // There is no fixture here, so the test sets up its own home and presenter. The directory is
    // declared first and so removed last, after the container and the data module that use files
    // in it are gone.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    WindowTestSupport::Recorder messages;
    ScopedMessagePresenter scoped(&messages);
    TDM dm;
    TServerContainer container(dm);
    // The work is finished when this returns: the reads below use their results on the next line.
    const TDatabaseRunner run = [&](const std::function<void()>& work) { container.RunOnDatabaseThread(work); };
    TArchiveNewInput in;
    in.Password1 = in.Password2 = QStringLiteral("pass word");
    run([&] {
        CreateNewDatabase(in, &dm.Conn);
        dm.Conn.SaveSetting(6, QStringLiteral("BackupCount"), 5);
    });
    {
        // The inner scope frees the dialog while the database thread still runs; after Shutdown()
        // its runner would have nothing to run on.
        Shown<TBackupOptions> d(dm.Conn, run);
        EXPECT_EQ(d->BackupCount->text(), QStringLiteral("5"));
        d->DoBackup->click();
        d->BackupCount->setText(QStringLiteral("8"));
        d->btnOk->click();
    }
    QString count;
    run([&] { count = dm.Conn.ReadSetting(6, 0).toString(); });
    EXPECT_EQ(count, QStringLiteral("8"));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('\n')).toStdString();
    container.Shutdown();
}

// What the windows add to the start-up: the menu items come alive, the
// backup runs at start-up on the database thread.
TEST(ServerWindowHooks, EnableTheMenuItemsAndBackUpAtStartUp)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    SetAppPaths(home.path(), QStringLiteral("NorvantaSvr"));
    WindowTestSupport::Recorder messages;
    ScopedMessagePresenter scoped(&messages);
    // Fixes the day, so the backup must land in 201403.bak and setting 5 must read 20140310.
    SetBackupClock([] { return QDateTime(QDate(2014, 3, 10), QTime(9, 0)); });
    TDM dm;
    TServerContainer container(dm);
    TArchiveNewInput in;
    in.Password1 = in.Password2 = QStringLiteral("pass word");
    container.RunOnDatabaseThread([&] {
        CreateNewDatabase(in, &dm.Conn);
        // A new database has the start-up backup off; without this the hook would have nothing to
        // do.
        dm.Conn.SaveSetting(3, QStringLiteral("DoBackup"), true);
    });

    // Without a desktop there is no window object, yet the backup hook must still be there.
    const TServerStartupHooks headless = ServerWindowHooks(false);
    EXPECT_FALSE(headless.Desktop);
    ASSERT_TRUE(headless.StartupBackup);

    const TServerStartupHooks hooks = ServerWindowHooks(true);
    ASSERT_TRUE(hooks.Desktop && hooks.StartupBackup);
    // MainForm() is not part of the hook's declared type, so the cast relies on
    // ServerWindowHooks(true) making a TServerWindows.
    auto& windows = static_cast<TServerWindows&>(*hooks.Desktop);
    windows.CreateMainWindow(container);
    ASSERT_TRUE(windows.MainForm());
    EXPECT_TRUE(windows.MainForm()->mBackupOptions->isEnabled());
    EXPECT_TRUE(windows.MainForm()->mRestoreDB->isEnabled());
    EXPECT_EQ(windows.MainForm()->SysTray->Hint(), QStringLiteral("Norvanta Server "));
    windows.CloseMainWindow();
    EXPECT_FALSE(windows.MainForm());

    // Called twice on the same day, as after a restart: the first call stores 20140310 as the last
    // backup, and the second must not add another set.
    hooks.StartupBackup(container);
    hooks.StartupBackup(container);
    EXPECT_EQ(ListBackupSets(AppPath + QStringLiteral("BackUp/201403.bak")).size(), 1);
    QString last;
    container.RunOnDatabaseThread([&] { last = dm.Conn.ReadSetting(5, 0).toString(); });
    EXPECT_EQ(last, QStringLiteral("20140310"));
    container.Shutdown();
    // Takes the fixed clock out again; it would otherwise stay in force for later tests in this
    // process.
    SetBackupClock({});
}

} // namespace ServerWindowsTest
