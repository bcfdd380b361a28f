// Journal posting into the accounting database through the wire: the
// journals a bill and each kind of customer voucher give (accounts, sides,
// amounts, dates, remarks), a document posted once however often the posting
// runs, nothing written with the link off, and a failed run that leaves
// nothing behind in either database.

#include "InProcessServer.h"

#include "Errors.h"
#include "Linked_Databases.h"
#include "RpcChannel.h"
#include "Server_Settings.h"

#include <QFile>

namespace Journal_PostingTest {

// Drives posting through the session's channel against two SQLite databases: the server's own,
// filled with Execute on the database thread, and an accounts file that the fixture opens itself.
// SetUp links the two by settings, so it must finish before a test adds documents or posts. A test
// then builds the posting tables and rows with the Add helpers, runs Post, and reads the outcome
// back from both sides: Journals() from the accounts file, Marks() from the server's tables. Setup
// data and text direction are global to the process, so they are saved first and put back in
// TearDown.
class PostingTest : public ServerTestSupport::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Login();
        // The snapshot and the mode must be taken before Settings and SetApplicationBiDiMode
        // change them, or TearDown would restore this test's own values.
        savedSetup = SetupDataSnapshot();
        savedMode = ApplicationBiDiMode();
        // Left-to-right gives the English remarks that ExampleJournals expects; the Arabic remark
        // has a test of its own.
        SetApplicationBiDiMode(bdLeftToRight);
        accounts = homePath(QStringLiteral("Accounts.sqlite"));
        LinkedDatabases::CreateAccountsDatabase(accounts);
        // Firm 1 has two half-year periods in 2015, so 2015-03-07 falls in period 1 and 2015-08-02
        // in period 2, while a date in 2016 has none. Firm 2's period 9 covers the same year and
        // must not be picked for firm 1.
        Accounts(QStringLiteral("INSERT INTO Fiscal_periods VALUES (1, 2015, 1, '2015-01-01', '2015-06-30'), "
                                "(1, 2015, 2, '2015-07-01', '2015-12-31'), (2, 2015, 9, '2015-01-01', '2015-12-31')"));
        // These account numbers are the fallbacks seen in the expected journals: 1100 for
        // customers, 1200 for cash, 1300 for banks and 4100 for sales. User 7 is expected in each
        // journal header and owns the numbering option tested further down.
        Settings({{155, QStringLiteral("LinkToAccounts"), QStringLiteral("True")},
                  {156, QStringLiteral("AccountsPath"), accounts},
                  {157, QStringLiteral("AccFirm_id"), QStringLiteral("1")},
                  {158, QStringLiteral("AccYear_id"), QStringLiteral("2015")},
                  {159, QStringLiteral("AccCust"), QStringLiteral("1100")},
                  {160, QStringLiteral("AccCash"), QStringLiteral("1200")},
                  {161, QStringLiteral("AccBank"), QStringLiteral("1300")},
                  {162, QStringLiteral("AccSales"), QStringLiteral("4100")},
                  {163, QStringLiteral("AccUser"), QStringLiteral("7")}});
    }
    void TearDown() override
    {
        {
            // The lock is held only for the assignment; the inner block releases it before the
            // mode is restored and the server is shut down.
            QMutexLocker lock(&SetupDataLock());
            SetupData() = savedSetup;
        }
        SetApplicationBiDiMode(savedMode);
        ServerTest::TearDown();
    }

    // One setting as SaveSetting takes it. Values are text whatever they mean, so a switch is
    // "True" or "False" and an account is "1100".
    struct SettingRow {
        int id;
        QString name;
        QString value;
    };
    // Writes the rows and loads them, as the options dialog does.
    void Settings(const QList<SettingRow>& rows)
    {
        // Saving and loading share one trip to the database thread, because both use the main
        // connection. The load follows the last row, so the running server sees the whole set at
        // once; rows that were only saved would not be in its loaded settings yet.
        server->container.RunOnDatabaseThread([&] {
            for (const SettingRow& r : rows)
                server->dm.Conn.SaveSetting(r.id, r.name, r.value);
            LoadServerSettings(server->dm.Conn, 0, 0);
        });
    }

    // Runs one statement on the accounts file over a connection of its own, on the test's thread.
    // The server's main connection is not involved, so the file can be prepared or altered between
    // runs.
    void Accounts(const QString& sql, const QVariantList& values = {})
    {
        SqliteConnection db;
        db.open(accounts, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        db.execute(sql, values);
    }
    // Reads only, so a check cannot alter the journals it looks at.
    SqlResult AccountsQuery(const QString& sql)
    {
        SqliteConnection db;
        db.open(accounts, SqliteConnection::OpenMode::ReadOnly);
        return db.query(sql);
    }

    // The tables and columns of a database that keeps bills and posts them.
    void AddPostingColumns(bool vouchers = true)
    {
        // Dates are whole numbers in the form yyyymmdd, such as 20150307, the same form Post takes
        // for its range.
        server->Execute(QStringLiteral(
            "CREATE TABLE Bills_a (Bill_id INTEGER, Bill_date INTEGER, Cust_id INTEGER, Checked_out INTEGER, "
            "Total_Cost REAL, Deleted INTEGER DEFAULT 0, Posted INTEGER DEFAULT 0, Remarks TEXT)"));
        server->Execute(QStringLiteral("ALTER TABLE Customers ADD COLUMN Cust_id INT"));
        server->Execute(QStringLiteral("ALTER TABLE Customers ADD COLUMN Acc_Cust_ID REAL"));
        server->Execute(QStringLiteral("CREATE TABLE Banks (Bank_id INTEGER, Acc_Bank_ID REAL)"));
        // Without these two columns bills can still be posted but a voucher pass fails, which is
        // how a run is made to break half-way.
        if (vouchers) {
            server->Execute(QStringLiteral("ALTER TABLE Vouchers ADD COLUMN Posted INT NOT NULL DEFAULT 0"));
            server->Execute(QStringLiteral("ALTER TABLE Vouchers ADD COLUMN Bank_id INT"));
        }
    }
    // The id fills both Item_id and Cust_id, and also makes the ID number distinct, "ID-4" for
    // customer 4. An account of 0 means that the customer has none.
    void AddCustomer(int id, double account)
    {
        server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Cust_id, Acc_Cust_ID, Name_a, Name_e, ID_type, "
                                       "ID_number) VALUES (?, ?, ?, 'عميل', 'Customer', 1, ?)"),
                        {id, id, account, QStringLiteral("ID-%1").arg(id)});
    }
    // The defaults describe a bill that is ready to post: checked out as 1, not deleted, not yet
    // posted. Each of the last three arguments can take it out of the run.
    void AddBill(int id, int date, int cust, double total, int checkedOut = 1, int deleted = 0, int posted = 0)
    {
        server->Execute(QStringLiteral("INSERT INTO Bills_a (Bill_id, Bill_date, Cust_id, Checked_out, Total_Cost, "
                                       "Deleted, Posted) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                        {id, date, cust, checkedOut, total, deleted, posted});
    }
    // Type 0 is a collect voucher, 1 an outlay and 2 an adjustment. Pay method 0 goes through the
    // cash account; 1 and 2 are used here with a bank. An omitted bank is stored as NULL.
    void AddVoucher(int type, int id, int date, int cust, double debits, double credits, int payMethod,
                    QVariant bank = {}, int deleted = 0)
    {
        server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, "
                                       "Credits, Pay_method, Bank_id, Deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {type, id, date, cust, debits, credits, payMethod, bank, deleted});
    }
    // The documents of the main example: two bills and one voucher of each kind.
    void AddExample()
    {
        AddPostingColumns();
        AddCustomer(4, 0);     // no account of its own: the general customers account
        AddCustomer(5, 2205);
        // Bank 3 has no account, so voucher 18 falls back to the general bank account 1300; bank 6
        // brings its own 3306 to voucher 20.
        server->Execute(QStringLiteral("INSERT INTO Banks VALUES (3, 0), (6, 3306)"));
        AddBill(17, 20150307, 4, 350.5);
        AddBill(18, 20150802, 5, 99);
        AddBill(19, 20150309, 5, 10, 0);        // not checked out
        AddBill(20, 20150309, 5, 10, 1, 1);     // deleted
        AddBill(21, 20150309, 5, 10, 1, 0, 1);  // posted before
        // Voucher 17 shares its number with bill 17, so a mark set in the wrong table would show
        // up in Marks().
        AddVoucher(0, 17, 20150310, 4, 0, 200, 0);
        AddVoucher(0, 18, 20150311, 5, 0, 150, 1, 3);
        AddVoucher(1, 19, 20150312, 4, 80, 0, 0);
        AddVoucher(1, 20, 20150313, 5, 60, 0, 2, 6);
        // An adjustment with both sides filled gives two journals: the credits of 30 as D 1200 C
        // 1100, then the debits of 10 as D 1100 C 1200.
        AddVoucher(2, 21, 20150314, 4, 10, 30, 0);
        AddVoucher(0, 22, 20150315, 4, 0, 900, 0, {}, 1);  // deleted
    }

    // What one posting call gave back. The counts start at -1, which no test expects, so an
    // untouched Run cannot pass for one that found nothing.
    struct Run {
        bool result = false;
        int unposted = -1;
        int posted = -1;
        QStringList reports;
    };
    // Calls the method by its wire name, so the order of the arguments matters: payment selects
    // the collect vouchers (type 0) and outlay those of type 1. A from of 0 means no date range,
    // even when to is given. An error raised by the server leaves as an exception and no Run is
    // returned.
    Run Post(bool sales, bool outlay, bool payment, bool adjust, int from = 0, int to = 0)
    {
        const RpcReply r = channel->call(QStringLiteral("TMethodAdmin.PostAccountTransActions"),
                                         {false, 2, true, from, to, sales, outlay, payment, adjust, 5, 5, false});
        Run run;
        run.result = r.resultValue().toBool();
        // The out values are read by position: 0 the unposted count, 1 the posted count, 2 the
        // list of progress reports, kept in the order they were made.
        run.unposted = r.outValue(0).toInt();
        run.posted = r.outValue(1).toInt();
        for (const QJsonValue& v : r.outValue(2).toArray())
            run.reports << v.toString();
        return run;
    }
    Run PostAll(int from = 0, int to = 0) { return Post(true, true, true, true, from, to); }

    // Passing each value through Currency gives one spelling whatever type the column returned, so
    // a REAL 200.0 and an integer 200 both read "200" and 350.5 stays "350.5". A NULL reads as
    // "0".
    static QString Amount(const QVariant& v) { return Currency::fromDouble(v.toDouble()).toString(); }

    // Every journal of the firm, in number order, as
    //   "#3 p1 2015-03-10 D 1200 C 1100 200 Post voucher collect  no. (17) from Hostara."
    // after checking what every journal holds alike (the header's totals and
    // counts, the lines' dates and unused columns).
    QStringList Journals()
    {
        // The period sorts before the number, so a journal #2 in period 2 is listed after #8 of
        // period 1.
        const SqlResult heads = AccountsQuery(QStringLiteral(
            "SELECT Firm_id, Year_id, Period_id, Journal_id, Journal_date, Notes, Curr_id, Factor, FDebits, FCredits, "
            "Debits, Credits, DCount, CCount, Posted, User_id, User_date FROM Journals_1 WHERE Firm_id = 1 "
            "ORDER BY Period_id, Journal_id"));
        // The same order as the headers, with rowid last, so that the two lines of a journal stay
        // in the order they were written: debit, then credit. The pairing below relies on this.
        const SqlResult lines = AccountsQuery(QStringLiteral(
            "SELECT Firm_id, Year_id, Period_id, Journal_id, Journal_date, Acc_id, Curr_id, FDebits, FCredits, "
            "Debits, Credits, Cost_id, Acc_2 FROM Journals_2 WHERE Firm_id = 1 ORDER BY Period_id, Journal_id, rowid"));
        QStringList out;
        // Each journal must have exactly two lines, so eight headers need sixteen. A mismatch is
        // reported here, and the loop's second condition then keeps the index inside the shorter
        // list.
        if (lines.rows.size() != 2 * heads.rows.size())
            ADD_FAILURE() << heads.rows.size() << " journals with " << lines.rows.size() << " lines";
        for (int i = 0; i < heads.rows.size() && 2 * i + 1 < lines.rows.size(); ++i) {
            const QVariantList& h = heads.rows[i];
            const QVariantList& d = lines.rows[2 * i];
            const QVariantList& c = lines.rows[2 * i + 1];
            // The header's FDebits is the reference that the other totals and both lines are
            // compared with.
            const QString amount = Amount(h[8]);
            const QString today = LinkedDatabases::DateText(QDate::currentDate());
            EXPECT_EQ(h[0].toInt(), 1);
            EXPECT_EQ(h[1].toInt(), 2015);
            // Currency 1 at a factor of 1 makes the foreign and local totals equal. There is one
            // debit and one credit line, the journal is still unposted inside the accounts, and
            // the user is the 7 from the settings.
            EXPECT_EQ((QStringList{h[6].toString(), Amount(h[7]), Amount(h[9]), Amount(h[10]), Amount(h[11]),
                                   h[12].toString(), h[13].toString(), h[14].toString(), h[15].toString()}),
                      (QStringList{QStringLiteral("1"), QStringLiteral("1"), amount, amount, amount, QStringLiteral("1"),
                                   QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("7")}));
            // Yesterday is accepted too, since midnight may pass between the posting and this
            // check.
            EXPECT_TRUE(h[16].toString() == today
                        || h[16].toString() == LinkedDatabases::DateText(QDate::currentDate().addDays(-1)));
            for (const QVariantList* l : {&d, &c}) {
                // The lines belong to their header and carry its date.
                EXPECT_EQ((QVariantList{(*l)[0], (*l)[1], (*l)[2], (*l)[3], (*l)[4]}),
                          (QVariantList{h[0], h[1], h[2], h[3], h[4]}));
                EXPECT_EQ((QStringList{(*l)[6].toString(), (*l)[11].toString(), Amount((*l)[12])}),
                          (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));
            }
            // The debit line carries the amount on its debit side only, in both currencies; the
            // credit line below is its mirror, which keeps the journal balanced.
            EXPECT_EQ((QStringList{Amount(d[7]), Amount(d[8]), Amount(d[9]), Amount(d[10])}),
                      (QStringList{amount, QStringLiteral("0"), amount, QStringLiteral("0")}));
            EXPECT_EQ((QStringList{Amount(c[7]), Amount(c[8]), Amount(c[9]), Amount(c[10])}),
                      (QStringList{QStringLiteral("0"), amount, QStringLiteral("0"), amount}));
            // All seven values go in with a single arg call, so a percent sign inside the notes
            // would not be taken for a placeholder.
            out << QStringLiteral("#%1 p%2 %3 D %4 C %5 %6 %7")
                       .arg(h[3].toString(), h[2].toString(), h[4].toString(), Amount(d[5]), Amount(c[5]), amount,
                            h[5].toString());
        }
        return out;
    }

    // Lists the keys of the rows marked posted, in ascending order and parted by spaces, such as
    // "17 18 21"; an empty string means none. Table and column names cannot be bound as SQL
    // parameters, so they are put into the text and must come from the test itself.
    QString Marks(const QString& table, const QString& key)
    {
        SqlResult r;
        server->container.RunOnDatabaseThread([&] {
            r = server->dm.Conn.Db().query(QStringLiteral("SELECT %1 FROM %2 WHERE Posted = 1 ORDER BY %1").arg(key, table));
        });
        QStringList marked;
        for (const QVariantList& row : r.rows)
            marked << row[0].toString();
        return marked.join(QLatin1Char(' '));
    }
    // A log that cannot be opened reads as empty, so a check for an entry fails as an ordinary
    // expectation.
    static QString LogText()
    {
        QFile f(LogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    TAppSetupDataRec savedSetup;
    TBiDiMode savedMode = bdLeftToRight;
    QString accounts;
};

// Numbers follow the order of posting: bills 17 and 18 take #1 and #2, then come the collect,
// outlay and adjust vouchers. The list follows Journals(), by period, which puts #2 from August at
// the end. Bills 19 to 21 and voucher 22 have no entry.
const QStringList ExampleJournals{
    QStringLiteral("#1 p1 2015-03-07 D 1100 C 4100 350.5 Post sales invoice no. (17) from Hostara."),
    QStringLiteral("#3 p1 2015-03-10 D 1200 C 1100 200 Post voucher collect  no. (17) from Hostara."),
    QStringLiteral("#4 p1 2015-03-11 D 1300 C 2205 150 Post voucher collect  no. (18) from Hostara."),
    QStringLiteral("#5 p1 2015-03-12 D 1100 C 1200 80 Post voucher outlay no. (19) from Hostara."),
    QStringLiteral("#6 p1 2015-03-13 D 2205 C 3306 60 Post voucher outlay no. (20) from Hostara."),
    QStringLiteral("#7 p1 2015-03-14 D 1200 C 1100 30 Post voucher adjust no. (21) from Hostara."),
    QStringLiteral("#8 p1 2015-03-14 D 1100 C 1200 10 Post voucher adjust no. (21) from Hostara."),
    QStringLiteral("#2 p2 2015-08-02 D 2205 C 4100 99 Post sales invoice no. (18) from Hostara."),
};

TEST_F(PostingTest, EachKindOfDocumentPostsItsJournalsAndIsMarked)
{
    AddExample();
    const Run run = PostAll();
    EXPECT_TRUE(run.result) << admin->ErrorMessage().toStdString();
    EXPECT_EQ(Journals(), ExampleJournals);
    // Bill 21 was marked before the run, so its presence here does not mean it was posted now; it
    // has no journal.
    EXPECT_EQ(Marks(QStringLiteral("Bills_a"), QStringLiteral("Bill_id")), QStringLiteral("17 18 21"));
    EXPECT_EQ(Marks(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id")), QStringLiteral("17 18 19 20 21"));
    // The count of the last pass; PostedRecords is left at 0.
    EXPECT_EQ(run.unposted, 1);
    EXPECT_EQ(run.posted, 0);
    const QString U = QStringLiteral("Update:1:1:0");
    // Six passes, each opened by a Reset with its document count: one for the two bills and five
    // with one voucher each. The adjustment is reported once although it gives two journals, so
    // there are seven updates for eight journals.
    EXPECT_EQ(run.reports, (QStringList{QStringLiteral("Reset:2"), U, U, QStringLiteral("Reset:1"), U,
                                        QStringLiteral("Reset:1"), U, QStringLiteral("Reset:1"), U,
                                        QStringLiteral("Reset:1"), U, QStringLiteral("Reset:1"), U}));
    EXPECT_TRUE(LogText().contains(QStringLiteral("End Tr:FormClose Acc_Post")));
}

TEST_F(PostingTest, TheArabicRemarkIsTakenInRightToLeftMode)
{
    AddPostingColumns();
    AddCustomer(4, 0);
    AddVoucher(0, 17, 20150310, 4, 0, 200, 0);
    // The server runs in the same process, so setting the mode here, before the call, decides the
    // language of its remark.
    SetApplicationBiDiMode(bdRightToLeft);
    ASSERT_TRUE(Post(false, false, true, false).result);
    EXPECT_EQ(AccountsQuery(QStringLiteral("SELECT Notes FROM Journals_1")).rows.value(0).value(0).toString(),
              QStringLiteral("ترحيل سند قبض عميل رقم (17) من  (الفنادق)"));
}

TEST_F(PostingTest, ASecondRunPostsNothingAgain)
{
    AddExample();
    ASSERT_TRUE(PostAll().result);
    const Run again = PostAll();
    EXPECT_TRUE(again.result);
    EXPECT_EQ(Journals(), ExampleJournals);
    EXPECT_EQ(again.unposted, 0);
    // All six passes still run and report, each finding nothing left to post.
    EXPECT_EQ(again.reports.filter(QStringLiteral("Reset:")),
              QStringList(6, QStringLiteral("Reset:0")));
    // A document added later is posted by the next run, numbered after the others.
    AddBill(30, 20150320, 4, 12);
    ASSERT_TRUE(Post(true, false, false, false).result);
    // Eight numbers are used, so the new bill gets #9. Period 1 already holds seven journals, at
    // positions 0 to 6, which puts this one at 7, ahead of #2 of period 2.
    EXPECT_EQ(Journals().value(7), QStringLiteral("#9 p1 2015-03-20 D 1100 C 4100 12 Post sales invoice no. (30) from Hostara."));
}

TEST_F(PostingTest, WithTheLinkOffNothingIsWrittenOrMarked)
{
    AddExample();
    // Saving id 155 again changes the switch alone; the path and accounts from SetUp stay in
    // place.
    Settings({{155, QStringLiteral("LinkToAccounts"), QStringLiteral("False")}});
    const Run run = PostAll();
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(Journals().isEmpty());
    // Bill 21 alone, as it was inserted; the run counts as a success but adds no mark.
    EXPECT_EQ(Marks(QStringLiteral("Bills_a"), QStringLiteral("Bill_id")), QStringLiteral("21"));
    EXPECT_EQ(Marks(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id")), QString());
    // AddToJournal says False without a text.
    channel->call(QStringLiteral("TMethodAdmin.FreeFileList"), {3});  // a text of an earlier failure
    // The text is read before the call and compared after it, to show that the refusal leaves the
    // session's error message as it was.
    const QString earlier = admin->ErrorMessage();
    EXPECT_FALSE(channel
                     ->call(QStringLiteral("TMethodAdmin.AddToJournal"),
                            {20150307, RpcValue::fromCurrency(Currency(5)), RpcValue::fromCurrency(Currency(1100)),
                             RpcValue::fromCurrency(Currency(4100)), QStringLiteral("x")})
                     .resultValue()
                     .toBool());
    EXPECT_EQ(admin->ErrorMessage(), earlier);
    EXPECT_TRUE(Journals().isEmpty());
}

// On the database the server creates there is no Bills_a and Vouchers has no
// Posted: the pass fails, the run answers False with the reason, and nothing
// is written anywhere.
TEST_F(PostingTest, OnThisSchemaTheRunFailsAndChangesNothing)
{
    server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Credits) VALUES (0, 1, 20150310, 5)"));
    struct Case {
        bool sales, outlay, payment, adjust;
        const char* reason;
    };
    // Each reason is the name that the failing pass cannot find: the table Bills_a for sales, the
    // column Posted for vouchers. The last case asks for two voucher kinds in one run.
    for (const Case& c : {Case{true, false, false, false, "Bills_a"}, Case{false, false, true, false, "Posted"},
                          Case{false, true, false, true, "Posted"}}) {
        const Run run = Post(c.sales, c.outlay, c.payment, c.adjust);
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(admin->ErrorMessage().contains(QLatin1String(c.reason))) << admin->ErrorMessage().toStdString();
    }
    EXPECT_TRUE(Journals().isEmpty());
    EXPECT_TRUE(LogText().contains(QStringLiteral("Failed Tr:FormClose Acc_Post")));
}

// A run that fails half-way takes back the journals it had written, so the
// next run does not post those documents twice.
TEST_F(PostingTest, AFailedRunLeavesNoJournalsBehind)
{
    AddPostingColumns(false);  // bills post; the voucher pass then fails
    AddCustomer(4, 0);
    AddBill(17, 20150307, 4, 350.5);
    // Sales are posted before the collect vouchers, so bill 17 has its journal by the time the
    // voucher pass fails.
    const Run run = Post(true, false, true, false);
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(Journals().isEmpty());
    // The mark must go together with the journal. A mark left behind would keep the bill out of
    // the next run without any journal for it.
    EXPECT_EQ(Marks(QStringLiteral("Bills_a"), QStringLiteral("Bill_id")), QString());
    // Bills alone then post once.
    ASSERT_TRUE(Post(true, false, false, false).result);
    EXPECT_EQ(Journals().size(), 1);
}

TEST_F(PostingTest, JournalNumbersRunThroughTheYearOrRestartInEveryPeriod)
{
    AddPostingColumns();
    AddCustomer(4, 0);
    // The dates alternate between the periods while the ids rise, so that the two ways of
    // numbering give different results.
    AddBill(17, 20150307, 4, 1);
    AddBill(18, 20150802, 4, 2);
    AddBill(19, 20150308, 4, 3);
    AddBill(20, 20150803, 4, 4);
    // Another firm's journal never counts.
    Accounts(QStringLiteral("INSERT INTO Journals_1 (Firm_id, Year_id, Period_id, Journal_id) VALUES (2, 2015, 9, 40)"));
    struct Case {
        const char* option;  // the accounting user's "Journal_id"; nullptr: none
        QStringList numbers;
    };
    // Through the year, bills 17 to 20 get 1 to 4 in order of id; listed by period that reads 1, 3
    // and then 2, 4. With the option at "1" each period counts from 1, giving 1, 2 and 1, 2.
    const Case cases[] = {
        {nullptr, {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("4")}},
        {"0", {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("4")}},
        {"1", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("2")}},
    };
    for (const Case& c : cases) {
        // Firm 2's header with number 40 stays for every case; if it counted, numbering would go
        // on from 41.
        Accounts(QStringLiteral("DELETE FROM Journals_1 WHERE Firm_id = 1"));
        Accounts(QStringLiteral("DELETE FROM Journals_2"));
        Accounts(QStringLiteral("DELETE FROM Options"));
        // The name is written in another letter case to show that case does not matter. User 8's
        // "1" must be ignored: in the "0" case it would make the numbers restart in each period.
        if (c.option)
            Accounts(QStringLiteral("INSERT INTO Options VALUES ('journal_ID', 7, ?), ('Journal_id', 8, '1')"),
                     {QString::fromLatin1(c.option)});
        // The marks of the case before must be cleared, or this run would find no bills and give
        // no numbers.
        server->Execute(QStringLiteral("UPDATE Bills_a SET Posted = 0"));
        ASSERT_TRUE(Post(true, false, false, false).result) << admin->ErrorMessage().toStdString();
        // Takes the first word of each journal and drops its "#", so "#3 p1 ..." becomes "3".
        QStringList numbers;
        for (const QString& j : Journals())
            numbers << j.section(QLatin1Char(' '), 0, 0).mid(1);
        // In the order of Journals(): period 1 (bills 17, 19), then period 2 (18, 20).
        EXPECT_EQ(numbers, c.numbers) << (c.option ? c.option : "no option");
    }
}

TEST_F(PostingTest, DocumentsWithoutAPeriodOrOutsideTheRangeWait)
{
    AddPostingColumns();
    AddCustomer(4, 0);
    AddBill(17, 20150307, 4, 1);
    AddBill(18, 20160105, 4, 2);  // no fiscal period yet
    AddBill(19, 20150802, 4, 3);
    const Run march = Post(true, false, false, false, 20150301, 20150331);
    EXPECT_TRUE(march.result);
    // Only bill 17 lies in March, so the count covers the range and not all three waiting bills.
    EXPECT_EQ(march.unposted, 1);
    EXPECT_EQ(Marks(QStringLiteral("Bills_a"), QStringLiteral("Bill_id")), QStringLiteral("17"));
    // Without a range every date is taken; the bill of 2016 stays unposted.
    EXPECT_TRUE(Post(true, false, false, false, 0, 20150331).result);
    EXPECT_EQ(Marks(QStringLiteral("Bills_a"), QStringLiteral("Bill_id")), QStringLiteral("17 19"));
    // Bill 18 gets no journal, yet the run still succeeds; a missing period is logged and the bill
    // waits for a later run.
    EXPECT_EQ(Journals().size(), 2);
    EXPECT_TRUE(LogText().contains(QStringLiteral("No fiscal period holds the date")));
}

// A document that is selected but whose mark cannot be written would be
// posted again by every run: its journal is taken back instead.
TEST_F(PostingTest, ADocumentThatCannotBeMarkedKeepsNoJournal)
{
    AddPostingColumns();
    AddCustomer(4, 0);
    AddBill(17, 20150307, 4, 1, 2);  // checked out, but not as 1
    AddBill(18, 20150308, 4, 2);
    ASSERT_TRUE(Post(true, false, false, false).result);
    // Bill 18 gets #1, so the journal taken back for bill 17 leaves no gap in the numbering. The
    // run as a whole still answers True.
    EXPECT_EQ(Journals(), QStringList{QStringLiteral("#1 p1 2015-03-08 D 1100 C 4100 2 Post sales invoice no. (18) from Hostara.")});
    EXPECT_TRUE(LogText().contains(QStringLiteral("could not be marked posted")));
}

TEST_F(PostingTest, AddToJournalWritesOneJournal)
{
    // The accounts are fixed, 1100 on the debit side and 4100 on the credit side; only date and
    // amount vary. Amounts travel as Currency values.
    const auto add = [&](int date, int amount) {
        return channel
            ->call(QStringLiteral("TMethodAdmin.AddToJournal"),
                   {date, RpcValue::fromCurrency(Currency(amount)), RpcValue::fromCurrency(Currency(1100)),
                    RpcValue::fromCurrency(Currency(4100)), QStringLiteral("Opening balance")})
            .resultValue()
            .toBool();
    };
    EXPECT_TRUE(add(20150307, 500));
    // A Hijri date goes to the accounts as its Gregorian day.
    EXPECT_TRUE(add(14361016, 7));
    // No period holds a date in 2016, so the call answers False with a text, and the list below
    // shows no journal for it.
    EXPECT_FALSE(add(20160105, 9));
    EXPECT_TRUE(admin->ErrorMessage().contains(QStringLiteral("No fiscal period"))) << admin->ErrorMessage().toStdString();
    EXPECT_EQ(Journals(), (QStringList{QStringLiteral("#1 p1 2015-03-07 D 1100 C 4100 500 Opening balance"),
                                       QStringLiteral("#2 p2 2015-08-01 D 1100 C 4100 7 Opening balance")}));
}

TEST_F(PostingTest, AnAccountingDatabaseThatCannotBeOpened)
{
    // Only the path changes, to a file that was never created; the link itself stays on.
    Settings({{156, QStringLiteral("AccountsPath"), homePath(QStringLiteral("Missing.sqlite"))}});
    EXPECT_FALSE(channel
                     ->call(QStringLiteral("TMethodAdmin.AddToJournal"),
                            {20150307, RpcValue::fromCurrency(Currency(5)), RpcValue::fromCurrency(Currency(1)),
                             RpcValue::fromCurrency(Currency(2)), QStringLiteral("x")})
                     .resultValue()
                     .toBool());
    EXPECT_TRUE(admin->ErrorMessage().contains(QStringLiteral("Missing.sqlite"))) << admin->ErrorMessage().toStdString();
    // PostAccountTransActions raises it to the caller.
    EXPECT_THROW(PostAll(), Exception);

    // A file without the journal tables: refused with the tables' error.
    const QString other = homePath(QStringLiteral("Other.sqlite"));
    // This file exists and opens, so the failure comes later than in the first half, when the
    // journal tables are needed.
    LinkedDatabases::CreateLinmoraDatabase(other);
    Settings({{156, QStringLiteral("AccountsPath"), other}});
    EXPECT_FALSE(channel
                     ->call(QStringLiteral("TMethodAdmin.AddToJournal"),
                            {20150307, RpcValue::fromCurrency(Currency(5)), RpcValue::fromCurrency(Currency(1)),
                             RpcValue::fromCurrency(Currency(2)), QStringLiteral("x")})
                     .resultValue()
                     .toBool());
    // The prefix tells this failure from the one above, whose text names the file.
    EXPECT_TRUE(admin->ErrorMessage().startsWith(QStringLiteral("CheckOutJournal: "))) << admin->ErrorMessage().toStdString();
}

} // namespace Journal_PostingTest
