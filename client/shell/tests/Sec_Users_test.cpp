// The administration of users and groups against the server core: a group and a
// user made through their dialogs, rights edited there and followed by the
// user's next login, passwords kept or replaced, and the tree's task menu.
#include "Sec_TestSupport.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Form_Calendar.h"
#include "Group_Details.h"
#include "Groups_Users_Sec.h"
#include "PasswordHash.h"
#include "Sec_Admin.h"
#include "T11_Gui.h"
#include "T11_dbControls.h"
#include "T60_dbGrid.h"
#include "User_Details.h"

#include <QAction>
#include <QDir>
#include <QMenu>

namespace Sec_Users_test {

// Edits groups and users through their real dialogs and the tree window, then checks the outcome
// in the server's tables and, where rights or passwords are concerned, by logging in again. Groups
// and users share the table secUsers, where Parent_id 0 marks a group and any other value names
// the group of a user. A login replaces CurrentUser, whose flags decide what the dialogs permit,
// so the order of logins and dialogs matters. SecTree builds on the same helpers and adds an open
// tree window over a small set of accounts.
class SecUsers : public Sec_TestSupport::SecTest {
protected:
    // Finds a group as well as a user, since both are rows of secUsers. The tests compare the
    // result with the highest id they already know, to be sure that a new row was made.
    int IdOf(const QString& name) { return Scalar(QStringLiteral("SELECT User_id FROM secUsers WHERE User_name = ?"), {name}).toInt(); }
    // Writes the row past the dialog, so none of its name checks run. The default 63 sets the six
    // flags the dialog has boxes for (1+2+4+8+16+32).
    void AddGroup(int id, const QString& name, int features = 63)
    {
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (?, 0, ?, ?)"),
                        {id, name, features});
    }
    // The password is stored hashed, as the login expects it, so LogIn can be called with the
    // plain text. Features 0 leaves the row without a flag.
    void AddMember(int id, int group, const QString& name, const QString& password)
    {
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (?, ?, ?, ?, 0)"),
                        {id, group, name, PasswordHash::hash(password)});
    }
    // Goes to the server directly, because the client's data set holds null in this field.
    QString StoredPassword(int id) { return Scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_id = ?"), {id}).toString(); }

    // Moves the rights grid to a screen and a right column (1 Operate … 4 Delete).
    static void SelectRight(TUserDetails& d, const char* screen, int column)
    {
        // The grid follows the current row of dbScrPerm, so the locate picks the row and the index
        // the column. A failure here returns from the helper alone, and the test continues on
        // whatever row is current.
        ASSERT_TRUE(d.dbScrPerm->locate(QStringLiteral("Sec_name"), QString::fromLatin1(screen))) << screen;
        d.G->set_SelectedIndex(column);
    }
    // Moves the current row of dbScrPerm as a side effect, so a call between SelectRight and
    // ToggleCurrentRight would change which right is toggled. It uses EXPECT because ASSERT can't
    // be used in a function that returns a value.
    static bool RightOf(TUserDetails& d, const char* screen, const char* right)
    {
        EXPECT_TRUE(d.dbScrPerm->locate(QStringLiteral("Sec_name"), QString::fromLatin1(screen))) << screen;
        return d.dbScrPerm->fieldByName(QString::fromLatin1(right))->asBoolean();
    }
};

TEST_F(SecUsers, ANewGroupStartsWithEveryFlagAndItsSavedFlagsReachEveryMember)
{
    // Taken before anything is saved, to show later that the flags of one group do not spill over
    // to the accounts that were there from the start.
    const QString others = Scalar(QStringLiteral("SELECT group_concat(Features) FROM secUsers WHERE User_id IN (1, 2)")).toString();
    TGroupDetails g(0);
    Open(g);
    ASSERT_EQ(g.dbGr->state(), DataSetState::Insert);
    // 4095 has the low twelve bits set, more than there are boxes. The value saved below is 61, so
    // saving stores the flags of the boxes and not the starting number.
    EXPECT_EQ(g.dbGr->fieldByName(QStringLiteral("Features"))->asInteger(), 4095);
    for (Tx11dbCheckBox* box : g.FlagBoxes)
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    Type(g.xUser_name, QStringLiteral("Drivers"));
    // This box carries the value 2, so unticking it gives 63 - 2 = 61.
    g.FlagBoxes[1]->click();  // Delete group
    g.btnSaveClick();
    EXPECT_EQ(g.result(), mrOk) << TakeMessage().toStdString();
    const int id = IdOf(QStringLiteral("Drivers"));
    // Ids 1 and 2 are the group and the user the database starts with.
    ASSERT_GT(id, 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Parent_id FROM secUsers WHERE User_id = ?"), {id}).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ?"), {id}).toInt(), 63 - 2);
    // The other groups and their members keep their flags.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT group_concat(Features) FROM secUsers WHERE User_id IN (1, 2)")).toString(),
              others);

    // Saving the group gives its members its flags.
    AddMember(20, id, QStringLiteral("amal"), QStringLiteral("pass-20"));
    AddMember(21, id, QStringLiteral("badr"), QStringLiteral("pass-21"));
    TGroupDetails again(id);
    Open(again);
    EXPECT_FALSE(again.FlagBoxes[1]->isChecked());
    // This box carries the value 32: the stored 61 becomes 29, and the save writes it to both
    // members, hence "29,29".
    again.FlagBoxes[5]->click();  // View user log
    again.btnSaveClick();
    EXPECT_EQ(again.result(), mrOk) << TakeMessage().toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT group_concat(Features) FROM secUsers WHERE Parent_id = ?"), {id}).toString(),
              QStringLiteral("29,29"));
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(SecUsers, AGroupNameMustBeGivenFreeOfBarsAndUnusedByAnyUserOrGroup)
{
    // An empty name, a blank one and one with a bar are invalid in themselves; the last two are
    // taken, one by a user and one by a group, as both kinds draw on the same names.
    const struct {
        const char16_t* name;
        const char* message;
    } cases[] = {
        {u"", "Invalid group name"},
        {u"   ", "Invalid group name"},
        {u"North|1", "Invalid group name"},
        {u"Admin", "Group name already Exist"},  // a user's name
        {u"Administrators الإدارة", "Group name already Exist"},
    };
    const int before = Scalar(QStringLiteral("SELECT Count(*) FROM secUsers")).toInt();
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        // A fresh dialog for each name, so nothing typed in one case is carried into the next.
        TGroupDetails g(0);
        Open(g);
        g.xUser_name->setFocus();
        Type(g.xUser_name, name);
        guarded([&] { g.btnSaveClick(); });
        EXPECT_NE(g.result(), mrOk) << name.toStdString();
        EXPECT_EQ(TakeMessage(), QString::fromLatin1(c.message)) << name.toStdString();
        // The refused record must stay in insert state; a cancelled or posted one would lose what
        // the clerk typed or write it.
        EXPECT_EQ(g.dbGr->state(), DataSetState::Insert) << "the typed name stays for correction";
    }
    // The count covers users and groups alike, so a row written by any of the refused saves would
    // show here.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsers")).toInt(), before);
}

TEST_F(SecUsers, ANewUserGetsTheEditedRightsAndLogsInWithThem)
{
    AddGroup(3, QStringLiteral("Drivers"), 63);
    // The arguments are the user's id, its group and the starting flags. Id 0 makes a new user,
    // and the flags matter in that case: 63 here comes back as 63 - 16 after one box is unticked.
    TUserDetails d(0, 3, 63);
    Open(d);
    ASSERT_EQ(d.dbUser->state(), DataSetState::Insert);
    EXPECT_EQ(d.lbgroupName->text(), QStringLiteral("Drivers"));
    EXPECT_TRUE(d.xUser_pass->text().isEmpty());
    // A group without screen rights of its own: every registered screen, every right.
    ASSERT_EQ(d.dbScrPerm->recordCount(), ScreenList().size());
    for (d.dbScrPerm->first(); !d.dbScrPerm->eof(); d.dbScrPerm->next())
        for (const char* right : {"CanOperate", "CanAdd", "CanEdit", "CanDelete"})
            ASSERT_TRUE(d.dbScrPerm->fieldByName(QString::fromLatin1(right))->asBoolean());
    // A right is held as a boolean but shown as a tick mark.
    EXPECT_EQ(d.G->dataSet()->fieldByName(QStringLiteral("CanAdd"))->displayText(), QStringLiteral("√"));

    Type(d.xUser_name, QStringLiteral("salem"));
    Type(d.xUser_pass, QStringLiteral("s3cret-pass"));
    Type(d.xpass, QStringLiteral("s3cret-pass"));
    // The toggles act on the selected cell. Calling ToggleCurrentRight and pressing Space in the
    // grid are two ways to the same change, and each is used once here.
    SelectRight(d, "Vehicles_List", 2);
    d.ToggleCurrentRight();                             // no Add on vehicles
    SelectRight(d, "Customers_List", 1);
    QTest::keyClick(d.G, Qt::Key_Space);                // no Open on customers
    // The first click sets the delete right on all rows and the second takes it away, so a single
    // click would leave the new user with the right to delete.
    d.xDeleteAll->click();                              // ticked: every screen may delete …
    d.xDeleteAll->click();                              // … unticked: none may
    for (d.dbScrPerm->first(); !d.dbScrPerm->eof(); d.dbScrPerm->next())
        ASSERT_FALSE(d.dbScrPerm->fieldByName(QStringLiteral("CanDelete"))->asBoolean());
    // This box carries the value 16, which gives the stored flags 63 - 16 = 47.
    d.FlagBoxes[4]->click();                            // no rights editing
    d.btnSaveClick();
    ASSERT_EQ(d.result(), mrOk) << TakeMessage().toStdString();

    const int id = IdOf(QStringLiteral("salem"));
    ASSERT_GT(id, 3);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Parent_id FROM secUsers WHERE User_id = ?"), {id}).toInt(), 3);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ?"), {id}).toInt(), 63 - 16);
    EXPECT_TRUE(PasswordHash::isHash(StoredPassword(id))) << "stored as a hash, never as sent";
    // One row is stored for each screen, also for those left with their rights unchanged.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsersList WHERE User_id = ?"), {id}).toInt(), ScreenList().size());

    // The login uses the password as typed, which proves that the stored hash was made from it.
    // From here on CurrentUser and the rights are those of the new user.
    ASSERT_TRUE(LogIn(QStringLiteral("salem"), QStringLiteral("s3cret-pass")));
    EXPECT_EQ(CurrentUser.User_id, id);
    EXPECT_FALSE(CurrentUser.secUser.CanEditPerm);
    EXPECT_TRUE(CurrentUser.secUser.CanAddUser);
    // The rights are independent of each other: Customers_List has lost Open yet keeps Add, and
    // Vehicles_List has lost Add yet keeps Open and Edit. Owners_List was never selected, so its
    // missing Delete comes from the box for all screens. Open is the name here for what the grid
    // calls CanOperate.
    const struct {
        const char* screen;
        const char* right;
        bool allowed;
    } rights[] = {
        {"Vehicles_List", "Open", true},  {"Vehicles_List", "Add", false}, {"Vehicles_List", "Edit", true},
        {"Customers_List", "Open", false}, {"Customers_List", "Add", true}, {"Owners_List", "Delete", false},
        {"Owners_List", "Edit", true},
    };
    for (const auto& r : rights)
        EXPECT_EQ(HasPrivilege(QString::fromLatin1(r.screen), QString::fromLatin1(r.right)), r.allowed)
            << r.screen << " " << r.right;
}

TEST_F(SecUsers, ANewUserIsOfferedTheScreenRightsOfItsGroup)
{
    AddGroup(3, QStringLiteral("Drivers"), 63);
    // The group's Features hold one bit for each right: 1 is Operate alone, 15 (1+2+4+8) is all
    // four. Owners_List can therefore be opened but not edited, and Drivers_List may also delete.
    server->Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (3, 1, 'Owners_List', 1), "
                                   "(3, 2, 'Drivers_List', 15)"));
    TUserDetails d(0, 3, 63);
    Open(d);
    // The group's screens first, with its rights; then every registered screen
    // its rights do not name, with every right (as an unnamed screen holds them),
    // so that each can be withheld here.
    QStringList keys;
    // Collects each key once, so a screen registered twice would count as a single row of the
    // dialog.
    for (const TScreen_List& s : ScreenList())
        if (!keys.contains(s.Key))
            keys << s.Key;
    ASSERT_EQ(d.dbScrPerm->recordCount(), keys.size());
    // The group's first stored screen must lead the list. The position is read before RightOf is
    // called, because that moves the current row.
    d.dbScrPerm->first();
    EXPECT_EQ(d.dbScrPerm->fieldByName(QStringLiteral("Sec_name"))->asString(), QStringLiteral("Owners_List"));
    EXPECT_TRUE(RightOf(d, "Owners_List", "CanOperate"));
    EXPECT_FALSE(RightOf(d, "Owners_List", "CanEdit"));
    EXPECT_TRUE(RightOf(d, "Drivers_List", "CanDelete"));
    EXPECT_EQ(d.dbScrPerm->fieldByName(QStringLiteral("FormNameE"))->asString(), ScreenCaption(QStringLiteral("Drivers_List")));
    // The group names neither of these two screens, so they are offered with all four rights.
    for (const char* right : {"CanOperate", "CanAdd", "CanEdit", "CanDelete"}) {
        EXPECT_TRUE(RightOf(d, "Customers_List", right)) << right;
        EXPECT_TRUE(RightOf(d, "Cash_Deposit", right)) << right;
    }
}

TEST_F(SecUsers, EditingAUserKeepsItsPasswordUnlessANewOneIsTypedTwice)
{
    AddMember(7, 1, QStringLiteral("amal"), QStringLiteral("pass-7"));
    // Kept as the exact stored text: an unchanged password must leave the same text, not merely
    // one that still matches.
    const QString stored = StoredPassword(7);
    {
        TUserDetails d(7, 1, 0);
        Open(d);
        // With nothing received for the password, both boxes show a placeholder. Leaving it
        // untouched in both is what tells the save to keep the stored password.
        EXPECT_TRUE(d.dbUser->fieldByName(QStringLiteral("User_pass"))->isNull()) << "the server never sends it";
        EXPECT_EQ(d.xUser_pass->text(), TUserDetails::PasswordPlaceholder());
        EXPECT_EQ(d.xpass->text(), TUserDetails::PasswordPlaceholder());
        // Another field is changed so that the save really writes the row; the test would prove
        // little if nothing were posted.
        Type(d.xPhone, QStringLiteral("0555"));
        d.btnSaveClick();
        ASSERT_EQ(d.result(), mrOk) << TakeMessage().toStdString();
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Phone FROM secUsers WHERE User_id = 7")).toString(), QStringLiteral("0555"));
    EXPECT_EQ(StoredPassword(7), stored);
    // This login makes user 7 the current user, so the administrator logs in again before the
    // dialogs below are used.
    ASSERT_TRUE(LogIn(QStringLiteral("amal"), QStringLiteral("pass-7")));
    ASSERT_TRUE(LogIn(AdminUser, AdminPassword));

    // One box changed, or both emptied: refused, nothing written.
    const struct {
        const char* password;
        const char* confirmation;
        const char* message;
    } refused[] = {
        {"new-pass-7", nullptr, "Password not the same"},
        {"", "", "Password is empty"},
        {"new-pass-7", "new-pass-8", "Password not the same"},
    };
    for (const auto& c : refused) {
        TUserDetails d(7, 1, 0);
        Open(d);
        // The placeholder is cleared first, because typed keys would otherwise be added to it.
        d.xUser_pass->clear();
        Type(d.xUser_pass, QString::fromLatin1(c.password));
        if (c.confirmation) {
            d.xpass->clear();
            Type(d.xpass, QString::fromLatin1(c.confirmation));
        }
        // In the case with two empty boxes no key is sent, so the record is put into edit state
        // here instead of relying on the typing.
        d.dbUser->edit();
        guarded([&] { d.btnSaveClick(); });
        EXPECT_NE(d.result(), mrOk);
        EXPECT_EQ(TakeMessage(), QString::fromLatin1(c.message)) << c.password;
        EXPECT_EQ(StoredPassword(7), stored);
    }

    // Typed twice: the new password replaces the old one.
    {
        TUserDetails d(7, 1, 0);
        Open(d);
        // Both boxes must get the same text; changing one of them is the refused case above.
        for (Tx11Edit* box : {d.xUser_pass, d.xpass}) {
            box->clear();
            Type(box, QStringLiteral("new-pass-7"));
        }
        d.btnSaveClick();
        ASSERT_EQ(d.result(), mrOk) << TakeMessage().toStdString();
    }
    EXPECT_NE(StoredPassword(7), stored);
    EXPECT_TRUE(PasswordHash::isHash(StoredPassword(7)));
    // The old password has to fail as well: a changed hash alone would not show that the new one
    // took its place.
    EXPECT_FALSE(LogIn(QStringLiteral("amal"), QStringLiteral("pass-7")));
    EXPECT_TRUE(LogIn(QStringLiteral("amal"), QStringLiteral("new-pass-7")));
}

TEST_F(SecUsers, RightsChangedOnAnExistingUserFollowItsNextLoginAndShowWhenReopened)
{
    // User 7 has no rights rows of its own yet, and the dialog still lists all registered screens
    // for it.
    AddMember(7, 1, QStringLiteral("amal"), QStringLiteral("pass-7"));
    {
        TUserDetails d(7, 1, 0);
        Open(d);
        ASSERT_EQ(d.dbScrPerm->recordCount(), ScreenList().size());
        // Column 1 is Operate and column 3 is Edit, so a different right is withdrawn on each of
        // the two screens.
        SelectRight(d, "Customers_List", 1);
        d.ToggleCurrentRight();
        SelectRight(d, "Drivers_List", 3);
        d.ToggleCurrentRight();
        // Only the rights changed: OK (the row is not being edited) saves them.
        EXPECT_EQ(d.dbUser->state(), DataSetState::Browse);
        ASSERT_TRUE(d.Btn_OK->isEnabled());
        d.Btn_OK->Click();
        ASSERT_EQ(d.result(), mrOk) << TakeMessage().toStdString();
    }
    {
        // A new dialog reads the rights from the server again, so this checks what was stored and
        // not what the first dialog still held.
        TUserDetails d(7, 1, 0);
        Open(d);
        EXPECT_FALSE(RightOf(d, "Customers_List", "CanOperate"));
        EXPECT_FALSE(RightOf(d, "Drivers_List", "CanEdit"));
        // On the same row one right was taken and this one was not, so the save must keep the four
        // apart.
        EXPECT_TRUE(RightOf(d, "Drivers_List", "CanOperate"));
    }
    ASSERT_TRUE(LogIn(QStringLiteral("amal"), QStringLiteral("pass-7")));
    EXPECT_FALSE(HasPrivilege(QStringLiteral("Customers_List"), QStringLiteral("Open")));
    EXPECT_FALSE(HasPrivilege(QStringLiteral("Drivers_List"), QStringLiteral("Edit")));
    EXPECT_TRUE(HasPrivilege(QStringLiteral("Drivers_List"), QStringLiteral("Add")));
}

TEST_F(SecUsers, TheExpiryBoxTogglesTheAccountsExpiryAndItsDateIsPickedAndStored)
{
    AddMember(7, 1, QStringLiteral("amal"), QStringLiteral("pass-7"));
    TUserDetails d(7, 1, 0);
    Open(d);
    EXPECT_FALSE(d.xUserExpires->isChecked());
    EXPECT_FALSE(d.xExpire_date->isEnabled());
    // A real mouse click is sent, so the box's own click handling runs and, with it, the enabling
    // of the date.
    QTest::mouseClick(d.xUserExpires, Qt::LeftButton);
    EXPECT_TRUE(d.xUserExpires->isChecked());
    EXPECT_TRUE(d.xExpire_date->isEnabled());
    // The handler answers in place of the calendar and checks on the way that a Gregorian date is
    // asked for. Dates travel as yyyymmdd numbers, so 20251231 is the last day of 2025.
    SetPickDateHandler([](int& date, bool hijri) {
        EXPECT_FALSE(hijri);
        date = 20251231;
        return true;
    });
    d.xExpire_date->Button()->click();
    // Removed straight after use, since this fixture has no TearDown that would do it.
    SetPickDateHandler({});
    d.btnSaveClick();
    ASSERT_EQ(d.result(), mrOk) << TakeMessage().toStdString();
    // Both values are read as one text: 1 for the ticked box, then the date as stored.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Expires || '/' || Expire_date FROM secUsers WHERE User_id = 7")).toString(),
              QStringLiteral("1/20251231"));

    // Reopened to see that the box is set from the stored row, and that unticking disables the
    // date again.
    TUserDetails again(7, 1, 0);
    Open(again);
    EXPECT_TRUE(again.xUserExpires->isChecked());
    QTest::mouseClick(again.xUserExpires, Qt::LeftButton);
    EXPECT_FALSE(again.xUserExpires->isChecked());
    EXPECT_FALSE(again.xExpire_date->isEnabled());
}

TEST_F(SecUsers, AUserNameMustBeGivenFreeOfBarsAndUnusedByAnyUserOrGroup)
{
    // A blank name and one with a bar are invalid. The group's name is refused for a user too, and
    // "admin" clashes with the existing account in spite of its letter case.
    const struct {
        const char16_t* name;
        const char* message;
    } cases[] = {
        {u" ", "Invalid user name"},
        {u"sa|lem", "Invalid user name"},
        {u"Administrators الإدارة", "User name already exist"},
        {u"admin", "User name already exist"},  // names compare without letter case
    };
    for (const auto& c : cases) {
        TUserDetails d(0, 1, 63);
        Open(d);
        Type(d.xUser_name, QString::fromUtf16(c.name));
        // Both password boxes get the same text, so the name is the one thing left to refuse.
        Type(d.xUser_pass, QStringLiteral("p"));
        Type(d.xpass, QStringLiteral("p"));
        guarded([&] { d.btnSaveClick(); });
        EXPECT_NE(d.result(), mrOk);
        EXPECT_EQ(TakeMessage(), QString::fromLatin1(c.message)) << QString::fromUtf16(c.name).toStdString();
    }
    // Just the group and the user present from the start, so none of the refused saves left a row
    // behind.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsers")).toInt(), 2);
}

TEST_F(SecUsers, WithoutTheRightsEditingFlagFlagsRightsAndSavesAreRefused)
{
    AddMember(7, 1, QStringLiteral("amal"), QStringLiteral("pass-7"));
    // The flag is taken from the current user directly, without a new login, so the other rights
    // of the administrator stay as they were.
    CurrentUser.secUser.CanEditPerm = false;
    TUserDetails d(7, 1, 0);
    Open(d);
    // The state is remembered instead of assumed: the click has to end where it began, ticked or
    // not.
    const bool ticked = d.FlagBoxes[0]->isChecked();
    d.FlagBoxes[0]->click();
    EXPECT_EQ(d.FlagBoxes[0]->isChecked(), ticked);
    EXPECT_EQ(TakeMessage(), QStringLiteral("You have no premission to do this task"));
    SelectRight(d, "Owners_List", 1);
    // The right has to stay set as well as the message being shown; RightOf finds the row again by
    // its name.
    guarded([&] { d.ToggleCurrentRight(); });
    EXPECT_TRUE(RightOf(d, "Owners_List", "CanOperate"));
    EXPECT_EQ(TakeMessage(), QStringLiteral("You have no premission to do this task"));
    d.xDeleteAll->click();
    EXPECT_TRUE(RightOf(d, "Owners_List", "CanDelete"));
    EXPECT_EQ(TakeMessage(), QStringLiteral("You have no premission to do this task"));
    // The save checks the flag on its own, with a different text from the one for flags and
    // rights, even though nothing was changed before it.
    guarded([&] { d.btnSaveClick(); });
    EXPECT_NE(d.result(), mrOk);
    EXPECT_EQ(TakeMessage(), QStringLiteral("You don't have permission to do this task"));
    // User 7 started without rights rows, so 0 shows that neither the toggles nor the save wrote
    // any.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsersList WHERE User_id = 7")).toInt(), 0);
}

// Adds a group with one member, an empty group, and for the member a rights row and a branch row,
// so that a deletion has dependent rows to take along. The rows are written before the window
// opens and loads its tree.
class SecTree : public SecUsers {
protected:
    void SetUp() override
    {
        SecUsers::SetUp();
        AddGroup(3, QStringLiteral("Drivers"));
        AddMember(7, 3, QStringLiteral("amal"), QStringLiteral("pass-7"));
        AddGroup(4, QStringLiteral("Empty"));
        server->Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (7, 1, 'Owners_List', 1)"));
        server->Execute(QStringLiteral("INSERT INTO Branch_user (Branch_id, User_id) VALUES (1, 7)"));
        w = std::make_unique<TGroupsUsersSec>();
        w->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w->dbGr->active());
    }
    void TearDown() override
    {
        // The window is destroyed before the base fixture is taken down. A test may already have
        // reset it; a second reset does nothing.
        w.reset();
        SecUsers::TearDown();
    }
    void Select(int id) { ASSERT_TRUE(w->Tree->SelectItem(id)) << id; }
    std::unique_ptr<TGroupsUsersSec> w;
};

TEST_F(SecTree, TheTreeShowsGroupsWithTheirUsersAndTheMenuFitsTheNode)
{
    // The three top nodes are the group present from the start, Drivers and Empty; users appear as
    // children of their group.
    ASSERT_EQ(w->Tree->topLevelItemCount(), 3);
    QTreeWidgetItem* drivers = w->Tree->FindNode(3);
    ASSERT_TRUE(drivers);
    ASSERT_EQ(drivers->childCount(), 1);
    EXPECT_EQ(drivers->child(0)->text(0), QStringLiteral("amal"));

    // Adding is offered on a group, not on a user. The log needs two things, a user's node and the
    // right to view logs, so it is hidden for node 3 even though the right is held.
    const struct {
        int node;
        bool canViewLog;
        bool addItems, log;
    } cases[] = {
        {7, true, false, true},
        {7, false, false, false},
        {3, true, true, false},
    };
    for (const auto& c : cases) {
        CurrentUser.secUser.CanViewUserLog = c.canViewLog;
        Select(c.node);
        // Decides which items are visible for the selected node, so it must be called after Select
        // and after the flag is set.
        w->TaskMPopup();
        EXPECT_EQ(w->mAddGroup->isVisible(), c.addItems) << c.node;
        EXPECT_EQ(w->mAddUser->isVisible(), c.addItems) << c.node;
        EXPECT_TRUE(w->mDelete->isVisible());
        EXPECT_TRUE(w->mModify->isVisible());
        EXPECT_EQ(w->mLog->isVisible(), c.log) << c.node << " " << c.canViewLog;
    }
    // With no node selected the handler shows its message and then raises EAbort, so the menu is
    // not opened for nothing.
    w->Tree->setCurrentItem(nullptr);
    EXPECT_THROW(w->TaskMPopup(), EAbort);
    EXPECT_EQ(TakeMessage(), QStringLiteral("Please select user or group first."));
}

// The Tasks menu speaks the window's language, also in a window opened in Arabic (it stayed English).
TEST_F(SecTree, TheTasksMenuSpeaksTheWindowsLanguage)
{
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        // Set before the window is built, which replaces the one opened in SetUp.
        SetApplicationLanguage(arabic);
        w = std::make_unique<TGroupsUsersSec>();
        w->show();
        QCoreApplication::processEvents();
        QStringList items;
        for (const QAction* a : {w->mAddGroup, w->mAddUser, w->mDelete, w->mModify, w->mLog})
            items << a->text();
        const QStringList expected = arabic ? QStringList{QStringLiteral("اضافة مجموعة"), QStringLiteral("اضافة مستخدم"),
                                                          QStringLiteral("حذف"), QStringLiteral("تعديل"), QStringLiteral("سجل")}
                                            : QStringList{QStringLiteral("Add group"), QStringLiteral("Add user"),
                                                          QStringLiteral("Delete"), QStringLiteral("Modify"), QStringLiteral("Log")};
        EXPECT_EQ(items, expected);
        // popup() returns at once, unlike exec(), so the menu can be grabbed while it is open and
        // then closed from here.
        w->TaskM->popup(w->mapToGlobal(QPoint(20, 20)));
        QCoreApplication::processEvents();
        QDir().mkpath(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots"));
        w->TaskM->grab().save(QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/users_tasks_menu_%1.png").arg(arabic ? "ar" : "en"));
        w->TaskM->close();
        // The window goes before the language changes for the next round or is put back to
        // English.
        w.reset();
    }
    SetApplicationLanguage(false);
}

TEST_F(SecTree, AddingAndDeletingNeedTheAddUserFlagAndModifyingTheRightsFlag)
{
    CurrentUser.secUser.CanAddUser = false;
    Select(3);
    // The three handlers share one check, so they are called in turn through pointers to members;
    // get() is needed because unique_ptr has no ->* operator. Each one must stop before it opens a
    // dialog or deletes anything.
    for (auto click : {&TGroupsUsersSec::AddGroupClick, &TGroupsUsersSec::AddUserClick, &TGroupsUsersSec::DeleteClick}) {
        EXPECT_THROW((w.get()->*click)(), EAbort);
        EXPECT_EQ(TakeMessage(), QStringLiteral("You don't have permission to do this task"));
    }
    // Given back so that the missing CanEditPerm is the one reason left for Modify to refuse.
    CurrentUser.secUser.CanAddUser = true;
    CurrentUser.secUser.CanEditPerm = false;
    EXPECT_THROW(w->ModifyClick(), EAbort);
    EXPECT_EQ(TakeMessage(), QStringLiteral("You have no premission to do this task"));
    // Two accounts from the start and three from SetUp (3, 4 and 7): nothing was added or deleted.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsers")).toInt(), 5);
}

TEST_F(SecTree, DeletingAsksFirstRefusesAGroupWithMembersAndTakesTheAccountsRightsAlong)
{
    // Group 3 still has user 7 in it, so the deletion is refused outright. The single message is
    // the refusal, so no question was asked.
    Select(3);
    EXPECT_THROW(w->DeleteClick(), EAbort);
    EXPECT_EQ(TakeMessage(), QStringLiteral("This Group contain groups or users"));

    Select(7);
    // The answer given to the next question, here a no: the account must stay in the table and in
    // the tree.
    messages.answer = false;
    w->DeleteClick();
    EXPECT_TRUE(TakeMessage().startsWith(QStringLiteral("This record will be deleted : \r\namal\r\n")));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsers WHERE User_id = 7")).toInt(), 1);
    EXPECT_TRUE(w->Tree->FindNode(7));

    Select(7);
    messages.answer = true;
    w->DeleteClick();
    // Discards the question, since TakeMessage expects a single message and a leftover one would
    // spoil a later check.
    TakeMessage();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsers WHERE User_id = 7")).toInt(), 0);
    EXPECT_FALSE(w->Tree->FindNode(7));
    // The rights row and the branch row written in SetUp must go with the account, or they would
    // stay behind for an id that no longer exists.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsersList WHERE User_id = 7")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM Branch_user WHERE User_id = 7")).toInt(), 0);

    // Now empty, the group goes too.
    Select(3);
    // The answer is still yes from the step before, so this deletion is confirmed too.
    w->DeleteClick();
    TakeMessage();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM secUsers WHERE User_id = 3")).toInt(), 0);
    // The group present from the start and Empty remain.
    EXPECT_EQ(w->Tree->topLevelItemCount(), 2);
}

}  // namespace Sec_Users_test
