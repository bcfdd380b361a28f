// The activity log (listing by period, clearing one user's entries of a period,
// printing) and the allowed branches (what GetAllowedBranchesList then gives),
// the two administration routines reached from the main window's menu, and
// screenshots of the administration windows in both languages.
#include "Sec_TestSupport.h"

#include "Admin_Windows.h"
#include "Branches_Allowed.h"
#include "Common_Types_Rights.h"
#include "Form_Calendar.h"
#include "Group_Details.h"
#include "Groups_Users_Sec.h"
#include "Data_Access.h"
#include "PasswordHash.h"
#include "Small_Dialogs.h"
#include "T11_dbControls.h"
#include "T11_dbGrid.h"
#include "T60_dbGrid.h"
#include "User_Details.h"
#include "User_Log.h"
#include "Shown_Window_Checks.h"

#include <QAction>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

namespace Sec_Log_Branches_test {

// Seeds rows on the server, acts through the real windows and compares what they show with what
// the database then holds. SecLog answers the calendar and the range question through replaceable
// handlers, so no test waits for a person. SecBranches keeps one branches dialog open for the
// whole test and reads the outcome through GetAllowedBranchesList. SecMenus starts the complete
// main window with a board that counts its refreshes. The language, the reading direction, the two
// handlers and the board factory outlive a test, so they are put back at its end.
class SecLog : public Sec_TestSupport::SecTest {
protected:
    void SetUp() override
    {
        SecTest::SetUp();
        AddUser(7, QStringLiteral("amal"), QStringLiteral("pass-7"));
        // User 2 has one entry before January 2024 (a), two inside it (b, c) and one after it (d).
        // User 7 has two inside the same month (x, y), so a listing or a deletion that ignores the
        // user shows up as an extra or missing letter.
        const struct {
            int date, time, user;
            const char* remark;
        } rows[] = {
            {20231231, 2300, 2, "a"}, {20240105, 900, 2, "b"}, {20240131, 1700, 2, "c"},
            {20240201, 800, 2, "d"},  {20240110, 1000, 7, "x"}, {20240120, 1100, 7, "y"},
        };
        for (const auto& r : rows)
            server->Execute(QStringLiteral("INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) VALUES (?, ?, ?, 1, ?)"),
                            {r.date, r.time, r.user, QString::fromLatin1(r.remark)});
    }
    void TearDown() override
    {
        // The handlers are not members of the fixture; left installed, they would go on answering
        // the calendars and range questions of later tests.
        SetPickDateHandler({});
        SetAskForRangeHandler({});
        SecTest::TearDown();
    }
    // Walks the whole data set, which leaves it at its end. The letters are sorted so that a
    // comparison does not depend on the order in which the log lists its entries.
    static QString Remarks(ClientDataSet& ds)
    {
        QStringList out;
        for (ds.first(); !ds.eof(); ds.next())
            out << ds.fieldByName(QStringLiteral("OP_Remarks"))->asString();
        out.sort();
        return out.join(QLatin1Char(','));
    }
    // Reads the table past the window and for both users, sorted by remark, so it tells what was
    // really deleted and not just what the list stopped showing.
    QString StoredRemarks()
    {
        return Scalar(QStringLiteral("SELECT group_concat(OP_Remarks, ',') FROM (SELECT OP_Remarks FROM secLog ORDER BY OP_Remarks)")).toString();
    }
    // The next calendar answers this day (0: cancelled).
    static void NextPick(int date)
    {
        // The day is captured by value, so the handler outlives this call and gives the same
        // answer until the next NextPick. On a cancel it returns false without touching d.
        SetPickDateHandler([date](int& d, bool) {
            if (date == 0)
                return false;
            d = date;
            return true;
        });
    }
};

TEST_F(SecLog, TheLogListsTheUsersEntriesWithinTheBoundsItShows)
{
    TUserLog log(2);
    Open(log);
    ASSERT_TRUE(log.DB->active());
    EXPECT_EQ(Remarks(*log.DB), QStringLiteral("a,b,c,d"));
    EXPECT_EQ(log.xUser_name->text(), AdminUser);

    // Dates are yyyymmdd numbers and 0 stands for no bound. Both ends are inclusive: with 20240101
    // to 20240131, entry c of 20240131 is listed, while a (20231231) and d (20240201) fall
    // outside.
    const struct {
        int from, to;
        const char* remarks;
    } cases[] = {
        {20240101, 0, "b,c,d"},
        {0, 20240131, "a,b,c"},
        {20240101, 20240131, "b,c"},  // both bounds of a period apply
        {20240301, 0, ""},
        {0, 0, "a,b,c,d"},
    };
    for (const auto& c : cases) {
        // One window serves all the cases, so the bounds of the case before must go first;
        // otherwise the second case, which sets just an upper bound, would still carry the lower
        // bound 20240101.
        for (Tx11EditButton* e : {log.xDateFrom, log.xDateTo})
            QTest::keyClick(e, Qt::Key_Backspace);  // takes the bound away
        EXPECT_EQ(log.DateFrom, 0);
        EXPECT_EQ(log.DateTo, 0);
        // A 0 must not reach NextPick here, because there it means a cancelled calendar and not an
        // empty bound.
        if (c.from) {
            NextPick(c.from);
            log.PickDateFrom();
            EXPECT_EQ(log.xDateFrom->text(), QString::number(c.from));
        }
        if (c.to) {
            NextPick(c.to);
            log.PickDateTo();
        }
        log.btnSearch->click();
        EXPECT_EQ(Remarks(*log.DB), QString::fromLatin1(c.remarks)) << c.from << "-" << c.to;
    }

    // A cancelled calendar leaves the bound and what the edit shows.
    NextPick(20240101);
    // The first pick sets the bound to 20240101, so that the cancelled pick after it has a value
    // it could wrongly wipe out.
    log.PickDateFrom();
    NextPick(0);
    log.PickDateFrom();
    EXPECT_EQ(log.DateFrom, 20240101);
    EXPECT_EQ(log.xDateFrom->text(), QStringLiteral("20240101"));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(SecLog, ClearingRemovesOnlyThatUsersEntriesOfThePeriod)
{
    TUserLog log(2);
    Open(log);
    // January 2024 covers b and c of user 2 but also x and y of user 7, whose survival shows that
    // the deletion is limited to the user of the window.
    SetAskForRangeHandler([](int& from, int& to) {
        from = 20240101;
        to = 20240131;
        return true;
    });
    log.btnClearLog->click();
    EXPECT_EQ(StoredRemarks(), QStringLiteral("a,d,x,y"));
    // The list shows the cleared period, now empty.
    EXPECT_EQ(log.DateFrom, 20240101);
    EXPECT_EQ(log.xDateTo->text(), QStringLiteral("20240131"));
    EXPECT_EQ(Remarks(*log.DB), QString());

    // A cancelled range, and a user without the right to delete: nothing goes.
    SetAskForRangeHandler([](int&, int&) { return false; });
    log.btnClearLog->click();
    // CanDelete is not set here, so the entry grants opening the screen without deleting. It is
    // prepended to come before whatever rights the login loaded.
    TzSecUsersFormPreviliges noDelete;
    noDelete.ScreenKey = QStringLiteral("User_Log");
    noDelete.CanOperate = true;
    CurrentUserRights.prepend(noDelete);
    // The range takes in all six seeded entries, so a deletion that got past the missing right
    // would be seen in StoredRemarks. The answer is a yes, which leaves the right as the reason
    // for the refusal.
    SetAskForRangeHandler([](int& from, int& to) {
        from = 20000101;
        to = 20991231;
        return true;
    });
    log.btnClearLog->click();
    EXPECT_EQ(TakeMessage(), QStringLiteral("You do not have permission to do this task"));
    EXPECT_EQ(StoredRemarks(), QStringLiteral("a,d,x,y"));
}

TEST_F(SecLog, PrintingLaysTheEntriesOutWithTheTemplateOfTheLanguage)
{
    ReportsPath = QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates/");
    for (const bool arabic : {false, true}) {
        // The reading direction picks the template, UserLog.nrt for right to left and eUserLog.nrt
        // otherwise, so it has to be set before TemplateFile and PrepareReport are called.
        SetApplicationBiDiMode(arabic ? bdRightToLeft : bdLeftToRight);
        EXPECT_TRUE(TUserLog::TemplateFile().endsWith(arabic ? QStringLiteral("/UserLog.nrt") : QStringLiteral("/eUserLog.nrt")))
            << TUserLog::TemplateFile().toStdString();
        TUserLog log(2);
        Open(log);
        const report::PreparedReport pages = log.PrepareReport();
        // An assertion that ends the test, because the checks below index the first page.
        ASSERT_EQ(pages.pageCount(), 1);
        for (const char* remark : {"a", "b", "c", "d"})
            EXPECT_FALSE(pages.pages[0].findAll(QString::fromLatin1(remark)).isEmpty()) << remark;
        // The stored number 20240105 of entry b must come out as a formatted date.
        EXPECT_FALSE(pages.pages[0].findAll(QStringLiteral("2024-01-05")).isEmpty());
        EXPECT_FALSE(pages.pages[0].findAll(arabic ? QStringLiteral("سجل مستخدم") : QStringLiteral("User Log")).isEmpty());
    }
    // Back to left to right before the next step, which expects the name of the English template
    // in the message.
    SetApplicationBiDiMode(bdLeftToRight);

    // A missing template is said, not swallowed.
    ReportsPath = QDir::tempPath() + QStringLiteral("/no-such-reports/");
    TUserLog log(2);
    Open(log);
    log.btnPRint->click();
    EXPECT_TRUE(TakeMessage().contains(QStringLiteral("eUserLog")));
    // After a failed print the list must still be live: controls left disabled would stop the grid
    // from following its data set.
    EXPECT_FALSE(log.DB->controlsDisabled());
}

// The dialog works on three data sets: db1 holds the users, db2 the branches the current user may
// still be given and db3 those already allowed. Moving db1 to another user changes what the other
// two mean, so SetUp settles it on the administrator.
class SecBranches : public Sec_TestSupport::SecTest {
protected:
    void SetUp() override
    {
        SecTest::SetUp();
        // These rows go in before the dialog opens and reads them. Branch 1 is there already, and
        // 0 is added to show that db2 does not offer it.
        for (int id : {2, 3, 0})
            server->Execute(QStringLiteral("INSERT INTO Branches (Item_id, Name_a, Name_e) VALUES (?, ?, ?)"),
                            {id, QStringLiteral("فرع %1").arg(id), QStringLiteral("Branch %1").arg(id)});
        b = std::make_unique<TBranchesAllowed>();
        Open(*b);
        ASSERT_TRUE(b->db1->active());
        // The administrator, whose branches the workstation reads.
        ASSERT_TRUE(b->db1->locate(QStringLiteral("User_id"), AdminUserId));
    }
    void TearDown() override
    {
        // The dialog and its open data sets are destroyed before the base fixture is taken down.
        b.reset();
        SecTest::TearDown();
    }
    // Returns the branches as a comma-separated list; with none allowed the routine gives "0", not
    // an empty text.
    static QString Allowed()
    {
        QString list;
        GetAllowedBranchesList(list);
        return list;
    }
    // btnRemove acts on the current row of db3, so this has to come before a click on it. A failed
    // locate ends just this helper and marks the test failed; the caller runs on.
    void SelectAllowed(int branch) { ASSERT_TRUE(b->db3->locate(QStringLiteral("Branch_id"), branch)) << branch; }
    std::unique_ptr<TBranchesAllowed> b;
};

TEST_F(SecBranches, AddingAndRemovingChangeTheBranchesTheWorkstationReads)
{
    EXPECT_EQ(Allowed(), QStringLiteral("0"));  // none yet
    EXPECT_EQ(b->db2->recordCount(), 3);        // 1, 2, 3: never 0 nor -1
    EXPECT_FALSE(b->btnRemove->isEnabled());

    // btnAdd takes the current row of db2, here branch 2. It moves across: db3 goes from 0 rows to
    // 1 and db2 from 3 to 2.
    ASSERT_TRUE(b->db2->locate(QStringLiteral("Item_id"), 2));
    b->btnAdd->click();
    EXPECT_EQ(Allowed(), QStringLiteral("2"));
    EXPECT_EQ(b->db3->recordCount(), 1);
    EXPECT_EQ(b->db2->recordCount(), 2);

    b->btnAddAll->click();
    EXPECT_EQ(Allowed(), QStringLiteral("1,2,3"));
    EXPECT_EQ(b->db2->recordCount(), 0);
    EXPECT_FALSE(b->btnAdd->isEnabled());

    SelectAllowed(2);
    b->btnRemove->click();
    EXPECT_EQ(Allowed(), QStringLiteral("1,3"));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(SecBranches, TheBasicBranchAndTheDefaultBranchAreNeverTakenAway)
{
    b->btnAddAll->click();
    const int user = AdminUserId;
    EXPECT_EQ(b->DefaultBranch(user), 0);  // no row: no default branch
    // Branch 3 becomes the default through an Options row written directly, so the dialog's own
    // buttons have no part in it.
    server->Execute(QStringLiteral("INSERT INTO Options VALUES (?, 'DefaultBranchID', '3')"), {user});
    EXPECT_EQ(b->DefaultBranch(user), 3);
    // Branch 0 can't be allowed through the dialog, since db2 never lists it, so its row is
    // written to the table and db1AfterScroll is called to have the lists read again.
    server->Execute(QStringLiteral("INSERT INTO Branch_user (Branch_id, User_id) VALUES (0, ?)"), {user});
    b->db1AfterScroll();

    const struct {
        int branch;
        const char* message;
    } refusals[] = {
        {1, "Can't make the Basic Branch unallowed."},
        {3, "Can't make this branch unallowed, because it is the default branch for this user."},
        {0, "Can't make this branch unallowed, because it is currently used."},
    };
    for (const auto& r : refusals) {
        SelectAllowed(r.branch);
        b->btnRemove->click();
        EXPECT_EQ(TakeMessage(), QString::fromLatin1(r.message)) << r.branch;
    }
    EXPECT_EQ(Allowed(), QStringLiteral("1,2,3,0"));

    // Removing all passes over the basic branch 1 and the default branch 3 and takes the other
    // two. Branch 0 goes as well, although removing it singly was refused above.
    b->btnRemoveAll->click();
    EXPECT_EQ(Allowed(), QStringLiteral("1,3"));
}

// The main window reaches both routines by their names; the board is rebuilt
// when the branches dialog closes, which opens only while no other window is.
class SecMenus : public StartupTestSupport::StartupTest {};

// Stands in for the board so that its rebuilding can be counted. The counter is static because the
// main window makes the board through the factory and the test holds no pointer to it.
class CountingBoard : public TBoardWindow {
public:
    static inline int refreshes = 0;
    void BuildLayout() override {}
    void RefreshLayout() override { ++refreshes; }

protected:
    // Refuses to close unless the main window is closing, so the board remains while the test
    // opens and closes other windows.
    void closeEvent(QCloseEvent* e) override
    {
        if (ClosingByMainWindow())
            e->accept();
        else
            e->ignore();
    }
};

TEST_F(SecMenus, TheAdministrationItemsOpenTheirWindows)
{
    // The factory and the administration windows are registered before the main window exists, and
    // the counter is zeroed because it is static and would keep an earlier count.
    SetBoardFactory([] { return new CountingBoard; });
    CountingBoard::refreshes = 0;
    RegisterAdminWindows();
    UseServerPort();
    script.user = AdminUser;
    script.passwords = {AdminPassword};
    auto form = std::make_unique<TClientMainForm>(&script);
    // The timer is stopped and its handler called by hand, so start-up runs once, at this point,
    // with the scripted login.
    form->Timer->stop();
    guarded([&] { form->TimerTimer(); });
    ASSERT_EQ(form->StartupState(), TClientMainForm::ssRunning);
    form->show();
    QAction* branches = form->findChild<QAction*>(QStringLiteral("AllowedBranches1"));
    QAction* security = form->findChild<QAction*>(QStringLiteral("mSecurity"));
    ASSERT_TRUE(branches && security);

    bool seen = false;
    // trigger() does not return while the modal dialog is open, so the closing step is queued
    // beforehand and runs inside the dialog's own event loop. Without it the test would hang at
    // the trigger.
    QTimer::singleShot(0, [&] {
        StartupTestSupport::WaitUntil([] { return qobject_cast<TBranchesAllowed*>(QApplication::activeModalWidget()); });
        if (auto* d = qobject_cast<TBranchesAllowed*>(QApplication::activeModalWidget())) {
            seen = d->db1->active();
            d->btnClose->Click();
        }
    });
    branches->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(CountingBoard::refreshes, 1);

    security->trigger();
    QCoreApplication::processEvents();
    int trees = 0;
    for (QMdiSubWindow* sub : form->MDIArea->subWindowList())
        trees += qobject_cast<TGroupsUsersSec*>(sub->widget()) ? 1 : 0;
    EXPECT_EQ(trees, 1);

    // With the tree open, the branches dialog says why it does not open.
    branches->trigger();
    // Still 1: a refused opening must not rebuild the board.
    EXPECT_EQ(CountingBoard::refreshes, 1);
    EXPECT_TRUE(messages.contains(QStringLiteral("Please Close All Application Forms Before Continue.")))
        << messages.texts.join(QLatin1Char('|')).toStdString();
    // The main window goes first, then the factory, so later tests do not get a counting board.
    form.reset();
    SetBoardFactory({});
}

// The windows as a person sees them (<build>/screenshots/admin_*.png).
TEST_F(SecLog, ScreenshotsOfTheAdministrationWindows)
{
    ApplyApplicationFont();
    // Flags 45 are 63 without 2 and 16, so the pictures show ticked and empty flag boxes side by
    // side.
    server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (3, 0, 'السائقون', 45)"));
    server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (8, 3, 'سالم', ?, 45)"),
                    {PasswordHash::hash(QStringLiteral("x"))});
    server->Execute(QStringLiteral("INSERT INTO Branches (Item_id, Name_a, Name_e) VALUES (2, 'فرع الشمال', 'North branch'), "
                                   "(3, 'فرع الجنوب', 'South branch')"));
    // Branches 1 and 3 are allowed and 2 is not, which gives both lists of the branches dialog
    // something to show.
    server->Execute(QStringLiteral("INSERT INTO Branch_user (Branch_id, User_id) VALUES (1, 2), (3, 2)"));
    server->Execute(QStringLiteral("UPDATE secLog SET OP_Remarks = 'فتح شاشة العملاء' WHERE OP_Remarks = 'b'"));
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        const QString lang = arabic ? QStringLiteral("_ar.png") : QStringLiteral("_en.png");
        // Events are processed after showing and again after resizing, so the layout has settled
        // before it is checked and grabbed.
        auto shoot = [&](QWidget* w, const QString& name) {
            w->show();
            QCoreApplication::processEvents();
            w->adjustSize();
            QCoreApplication::processEvents();
            Shown_Window_Checks::ExpectShownFor(w, arabic);
            EXPECT_TRUE(w->grab().save(dir + QStringLiteral("/admin_") + name + lang));
            w->hide();
        };
        {
            // Each window lives in its own block and is gone before the next one opens and before
            // the language changes.
            TGroupsUsersSec tree;
            tree.resize(380, 420);
            tree.show();
            QCoreApplication::processEvents();
            tree.Tree->expandAll();
            tree.Tree->SelectItem(8);
            Shown_Window_Checks::ExpectShownFor(&tree, arabic);
            EXPECT_TRUE(tree.grab().save(dir + QStringLiteral("/admin_users_tree") + lang));
        }
        {
            TGroupDetails g(3);
            shoot(&g, QStringLiteral("group_details"));
        }
        {
            TUserDetails u(8, 3, 0);
            shoot(&u, QStringLiteral("user_details"));
        }
        {
            TUserLog log(2);
            shoot(&log, QStringLiteral("user_log"));
        }
        {
            TBranchesAllowed b;
            b.show();
            QCoreApplication::processEvents();
            b.db1->locate(QStringLiteral("User_id"), 2);
            b.resize(620, 520);
            QCoreApplication::processEvents();
            Shown_Window_Checks::ExpectShownFor(&b, arabic);
            EXPECT_TRUE(b.grab().save(dir + QStringLiteral("/admin_branches_allowed") + lang));
        }
    }
    SetApplicationLanguage(false);
}

}  // namespace Sec_Log_Branches_test
