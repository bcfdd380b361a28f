// The branches: only real branches listed and numbered, a new branch active,
// a branch in use neither deleted nor made inactive, the memos saved.
#include "Code_Table_TestSupport.h"

#include "Branches_List.h"
#include "Client_Main_Form.h"
#include "Db_Memo.h"
#include "Field.h"
#include "T11_Guard.h"
#include "T60_Ctrls_DBCheckBox.h"
#include "T60_dbGrid.h"

#include <QPointer>
#include <QTest>

namespace Branches_List_test {

// Drives the branches window the way a user does and compares what it shows with what reaches the
// database. Each test first shapes the tables through the server, then opens the window, so that
// the prepared rows are there when it loads. Edits go through the window's data set, buttons and
// keys, and SQL reads back the stored row. Refusals and questions collect in the shared record of
// messages, which is cleared before a step whose messages are compared.
class Branches : public Code_Table_TestSupport::ListsTest {
protected:
    // The cast gives null both when no such form is open and when the form has another class, so
    // callers assert the result before they use it.
    TBranchesList* OpenBranches()
    {
        RunMenuRoutine(QStringLiteral("BranchesList"));
        return qobject_cast<TBranchesList*>(FindFormByName(QStringLiteral("BranchesList")));
    }
};

TEST_F(Branches, OnlyRealBranchesAreListedAndNumbered)
{
    // Only the rows the new database has: -1 and 1.
    server->Execute(QStringLiteral("DELETE FROM Vehicles WHERE Branch_id > 1"));
    server->Execute(QStringLiteral("DELETE FROM Branch_user WHERE Branch_id > 1"));
    // The branches go last, after the vehicles and user rights that name them, so no row is left
    // naming a missing branch.
    server->Execute(QStringLiteral("DELETE FROM Branches WHERE Item_id > 1"));
    // Branch 0 joins -1 as a row the list must leave out: three rows are stored, yet the column
    // read below holds just "1".
    server->Execute(QStringLiteral("INSERT INTO Branches (Item_id, Name_a, Name_e) VALUES (0, 'صفر', 'Zero')"));
    auto* w = OpenBranches();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("  Branches details"));
    EXPECT_EQ(Column(*w->db, QStringLiteral("Item_id")), QStringList{"1"});
    w->btnAdd->Click();
    ASSERT_EQ(w->db->state(), DataSetState::Insert);
    // The highest stored id is 1, so the new branch is offered 2.
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Item_id"))->asInteger(), 2);
    EXPECT_TRUE(w->xIs_active->isChecked());
    w->db->fieldByName(QStringLiteral("Name_a"))->setAsString(QStringLiteral("فرع مكة"));
    // The address is typed into the memo itself and not into its field, so the stored text also
    // proves that the control hands its contents to the row, line break included.
    w->xAddress->setFocus();
    w->xAddress->setPlainText(QStringLiteral("شارع الحج\nمكة"));
    w->db->fieldByName(QStringLiteral("Phone_1"))->setAsString(QStringLiteral("0125550000"));
    w->btnSave->Click();
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();
    // Name_e was never filled, so the Arabic name is expected in both columns. A null in one of
    // the five columns would make the whole joined text null and fail the comparison.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Name_a || '|' || Name_e || '|' || Is_active || '|' || Address || '|' || Phone_1 "
                                    "FROM Branches WHERE Item_id = 2"))
                  .toString(),
              QStringLiteral("فرع مكة|فرع مكة|1|شارع الحج\nمكة|0125550000"));
}

TEST_F(Branches, ABranchInUseIsNeitherMadeInactiveNorDeleted)
{
    // Branch 2 has vehicles; branch 3 is only allowed to a user; branch 4 is free.
    server->Execute(QStringLiteral("DELETE FROM Vehicles WHERE Branch_id = 3"));
    server->Execute(QStringLiteral("INSERT INTO Branch_user (Branch_id, User_id) VALUES (3, 7)"));
    server->Execute(QStringLiteral("INSERT INTO Branches (Item_id, Name_a, Name_e, Is_active) VALUES (4, 'فرع أبها', 'Abha branch', 1)"));
    auto* w = OpenBranches();
    ASSERT_TRUE(w);
    // The delete question is answered yes, so a branch that survives was kept by the check for use
    // and not by the answer.
    said.answer = true;
    for (const int id : {2, 3, 4}) {
        SCOPED_TRACE(id);
        said.clear();
        ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), id));
        ASSERT_TRUE(guarded([&] { w->ds->edit(); }));
        w->db->fieldByName(QStringLiteral("Is_active"))->setAsBoolean(false);
        w->btnSave->Click();
        if (id == 4) {
            EXPECT_TRUE(said.texts.isEmpty());
            EXPECT_EQ(Scalar(QStringLiteral("SELECT Is_active FROM Branches WHERE Item_id = 4")).toInt(), 0);
        } else {
            EXPECT_EQ(said.texts, QStringList{QStringLiteral("Branch already used. Can't make this branch inactive .")});
            // A refused save leaves the edit open with the user's change in it. Cancel then ends
            // it, so the next id starts from browsing.
            EXPECT_EQ(w->db->state(), DataSetState::Edit);
            w->btnCancel->Click();
        }
    }
    for (const int id : {2, 3, 4}) {
        SCOPED_TRACE(id);
        said.clear();
        ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), id));
        QTest::keyClick(w, Qt::Key_Delete, Qt::ControlModifier);
        // The number of messages depends on the branch: one question for the free branch 4, a
        // question and a refusal for 2 and 3.
        ASSERT_GE(said.requests.size(), 1);
        EXPECT_TRUE(said.requests[0].text.startsWith(QStringLiteral("Attempt to delete the current record.")));
        // Branch 4 was made inactive in the loop above, which does not stop its deletion.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Branches WHERE Item_id = %1").arg(id)), id == 4 ? 0 : 1);
        if (id != 4) {
            // The check for use comes after the yes, so the refusal is the second message, and it
            // sends the focus back to the grid.
            ASSERT_EQ(said.requests.size(), 2);
            EXPECT_EQ(said.requests[1].text, QStringLiteral("Record already used. Can't delete."));
            EXPECT_EQ(said.requests[1].focusOn, static_cast<QObject*>(w->G1));
        }
    }
    // The rows below 0 are never deleted, whoever asks.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Branches WHERE Item_id = -1")), 1);
}

TEST_F(Branches, NamesAreCheckedAndEscClosesEvenWhileEditing)
{
    auto* w = OpenBranches();
    ASSERT_TRUE(w);
    const struct {
        const char16_t* nameA;
        const char* nameE;
        const char* refusal;
    } cases[] = {
        {u"", "", "Incorrect branch name. Please enter Arabic and/or English name."},
        {u"فرع جدة", "", "Arabic name already exists."},
        {u"", "Dammam branch", "English name already exists."},
        {u"", "Taif branch", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameE);
        said.clear();
        w->btnAdd->Click();
        w->db->fieldByName(QStringLiteral("Name_a"))->setAsString(QString::fromUtf16(c.nameA));
        w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QString::fromLatin1(c.nameE));
        w->btnSave->Click();
        if (*c.refusal) {
            EXPECT_EQ(said.texts, QStringList{QString::fromLatin1(c.refusal)});
            // The refused row is still open; dropping it lets the next case begin with a fresh
            // Add.
            w->db->cancel();
        } else {
            EXPECT_TRUE(said.texts.isEmpty());
            // Three refused rows came before this one and used up no number: the branch is stored
            // as 4, with its English name copied to the blank Arabic one.
            EXPECT_EQ(Scalar(QStringLiteral("SELECT Name_a FROM Branches WHERE Item_id = 4")).toString(),
                      QStringLiteral("Taif branch"));
        }
    }
    // Remarks typed into the memo are saved with the branch.
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 4));
    w->xRemarks->setFocus();
    QTest::keyClicks(w->xRemarks, QStringLiteral("opens 2025"));
    // No edit was started by hand: typing into the memo has to put the data set into Edit by
    // itself.
    EXPECT_EQ(w->db->state(), DataSetState::Edit);
    w->btnSave->Click();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Remarks FROM Branches WHERE Item_id = 4")).toString(), QStringLiteral("opens 2025"));

    // Close is always enabled and made after Cancel: Esc closes, the edit is dropped.
    QPointer<TBranchesList> window(w);
    ASSERT_TRUE(guarded([&] { w->ds->edit(); }));
    w->db->fieldByName(QStringLiteral("Contact"))->setAsString(QStringLiteral("Nobody"));
    QTest::keyClick(w, Qt::Key_Escape);
    // The guarded pointer turns null when the window is destroyed, so this waits for its end and
    // not merely for it to be hidden. The plain pointer must not be used after this.
    EXPECT_TRUE(Code_Table_TestSupport::WaitUntil([&] { return !window; }));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ifnull(Contact, '') FROM Branches WHERE Item_id = 4")).toString(), QString());
}

} // namespace Branches_List_test
