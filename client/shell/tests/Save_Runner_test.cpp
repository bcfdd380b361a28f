// What the clerk reads after a save, whatever window made it: a save refused
// by the server at a ledger's posting, at a step its window named, at any
// other step or for want of a right, and a save whose connection broke —
// stored or not — each worded one way, nothing written unless the server
// says so.

#include "ClientTestSupport.h"
#include "Losing_Channel.h"

#include "Atomic_Batch.h"
#include "Data_Access.h"
#include "Data_Module_Connection.h"
#include "Save_Runner.h"
#include "Server_Classes.h"
#include "Server_Link.h"
#include "T11_Routines.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <gtest/gtest.h>

namespace Save_Runner_test {

// The ledger steps of the test's batch: step 1 posts to the customer's ledger.
class CustomerAtStepOne : public TLedgerSteps {
public:
    const Postings::TPosting* AtStep(int Step) const override { return Step == 1 ? &m_posting : nullptr; }

private:
    Postings::TPosting m_posting{};
};

const QString RowText = QStringLiteral("The damage row was refused, so it was not saved.");
const QString LedgerText = QStringLiteral("The damage could not be posted to the customer's ledger, so it was not saved.");

} // namespace Save_Runner_test

class SaveRunner : public ClientTestSupport::ClientTest {
protected:
    int Damages() { return server->Scalar(QStringLiteral("SELECT COUNT(*) FROM Damages WHERE Damage_id = 901")).toInt(); }
    QString LedgerRows() { return server->Scalar(QStringLiteral("SELECT group_concat(CAST(Trans_debits AS INTEGER)) FROM Cust_ledger WHERE Cust_id = 1")).toString(); }
};

// One table of saves, from the batch to the words shown: each ends as the
// server says, the window is put back on every failure, and what is shown is
// the same text the runner answers.
TEST_F(SaveRunner, EachEndOfASaveIsSaidOneWayAndShownSavedOnlyWhenStored)
{
    using Save_Runner_test::LedgerText;
    using Save_Runner_test::RowText;
    using End = TSaveRunner::TEnd;
    using BatchTestSupport::LosingChannel;
    const QString inDoubt = NorvantaClient::TDM::Messages().GetStr(NorvantaClient::TDM::MsgSaveInDoubt);
    const QString rights = QStringLiteral("Error: You do not have the right to delete rows of \"Vehicles list\"");
    struct Case {
        const char* what;
        const char* trigger;       // the server refuses this write
        bool nameTheRow;           // the window names the row's step
        bool deleteAVehicle;       // a step the user has no right to
        LosingChannel::Lose lose;  // the connection loses the batch's answer
        bool away;                 // and is not back at once
        End end;
        QString text;              // shown (startsWith), the server's text after it
        bool stored;
    };
    const Case cases[] = {
        {"saved", nullptr, false, false, LosingChannel::Lose::Nothing, false, End::Saved, QString(), true},
        {"refused at the ledger's step", "BEFORE INSERT ON Cust_ledger", false, false, LosingChannel::Lose::Nothing,
         false, End::Refused, LedgerText + QStringLiteral("\nUpdateCustLedger: the disk is full"), false},
        {"refused at a step the window did not name", "BEFORE INSERT ON Damages", false, false,
         LosingChannel::Lose::Nothing, false, End::Refused, QStringLiteral("Error: the disk is full"), false},
        {"refused at a step the window named", "BEFORE INSERT ON Damages", true, false, LosingChannel::Lose::Nothing,
         false, End::Refused, RowText + QStringLiteral("\nthe disk is full"), false},
        {"refused for want of a right", nullptr, false, true, LosingChannel::Lose::Nothing, false, End::Refused, rights,
         false},
        {"answer lost after it was stored, the connection back at once", nullptr, false, false,
         LosingChannel::Lose::AfterRun, false, End::Saved, QString(), true},
        {"answer lost before it reached the server, the connection back at once", nullptr, false, false,
         LosingChannel::Lose::BeforeRun, false, End::Saved, QString(), true},
        {"answer lost after it was stored, the connection still away", nullptr, false, false,
         LosingChannel::Lose::AfterRun, true, End::ConnectionLost, inDoubt, true},
        {"answer lost before it reached the server, the connection still away", nullptr, false, false,
         LosingChannel::Lose::BeforeRun, true, End::ConnectionLost, inDoubt, false},
    };
    const Save_Runner_test::CustomerAtStepOne ledgers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->Execute(QStringLiteral("DELETE FROM Damages WHERE Damage_id = 901"));
        server->Execute(QStringLiteral("DELETE FROM Cust_ledger WHERE Cust_id = 1"));
        if (c.trigger)
            server->Execute(QStringLiteral("CREATE TRIGGER refused %1 BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")
                                .arg(QString::fromLatin1(c.trigger)));
        // A bare ledger amount is the administrator's: the user saves as one,
        // but for the save refused for want of a right, which posts nothing.
        server->Execute(QStringLiteral("UPDATE secUsers SET Features = %1 WHERE User_id = %2")
                            .arg(c.deleteAVehicle ? 0 : int(TableRights::CanEditPerm))
                            .arg(ServerTestSupport::InProcessServer::AdminUserId));
        LosingChannel losing(ServerChannel());
        losing.lose = c.lose;
        losing.awayAfterLoss = c.away;
        const auto batchOf = [&](TAtomicBatch& b) {
            b.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(QStringLiteral(
                "INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Qty, Cost) VALUES (-1, 901, 1, 1, 75)"))));
            // The refusal for want of a right comes after a step the user may make.
            if (!c.deleteAVehicle)
                b.Add(TMethodAdminClient::UpdateCustLedgerCall(Currency(1), 20240305, Currency(75), Currency()));
            else
                b.Add(TMethodAdminClient::ExecCall(
                    WireText::encodeUrlLP(QStringLiteral("UPDATE Damages SET Qty = Qty WHERE Damage_id = 901"))));
            if (c.deleteAVehicle)
                b.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(QStringLiteral("DELETE FROM Vehicles WHERE Item_id = -5"))));
        };
        TAtomicBatch batch(losing);
        batchOf(batch);
        int putBack = 0;
        TSaveRunner save(batch);
        save.Ledgers(ledgers, LedgerText).OnFailure([&] { ++putBack; });
        if (c.nameTheRow)
            save.Step(0, RowText);
        messages.texts.clear();
        const bool saved = save.Run();

        EXPECT_EQ(saved, c.end == End::Saved);
        EXPECT_EQ(save.End(), c.end);
        EXPECT_TRUE(save.Text().startsWith(c.text)) << save.Text().toStdString();
        if (c.end == End::Saved) {
            EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
            EXPECT_EQ(putBack, 0);
        } else {
            EXPECT_EQ(messages.texts, QStringList{save.Text()});
            EXPECT_EQ(putBack, 1);
        }
        // Stored whole or not at all, and never twice.
        EXPECT_EQ(Damages(), c.stored ? 1 : 0);
        EXPECT_EQ(LedgerRows(), c.stored ? QStringLiteral("75") : QString());
        if (c.trigger)
            server->Execute(QStringLiteral("DROP TRIGGER refused"));
        if (c.away) {
            // The server is back: the same save again is found out and stored once.
            losing.away = false;
            TAtomicBatch again(losing);
            batchOf(again);
            EXPECT_TRUE(TSaveRunner(again).Ledgers(ledgers, LedgerText).Run()) << messages.texts.join('\n').toStdString();
            EXPECT_EQ(Damages(), 1);
            EXPECT_EQ(LedgerRows(), QStringLiteral("75"));
            EXPECT_EQ(TAtomicBatch::InDoubtCount(), 0);
        }
    }
}

// Another workstation changed the record after this one read it. Whether the save edits or deletes it,
// and whether the window named the step or not, the save ends as changed elsewhere, in one question
// that offers to reload: nothing is written, the window is put back first, No keeps the typing, Yes
// shows what the other workstation saved.
TEST_F(SaveRunner, ARecordChangedElsewhereEndsWithTheOfferToReloadWhateverTheStep)
{
    ServerTestSupport::ReloadAnswerPresenter answers;
    server->container.Presenter().SetDesktopPresenter(&answers);
    server->Execute(QStringLiteral("UPDATE secUsers SET Features = %1 WHERE User_id = %2")
                        .arg(int(TableRights::CanEditPerm))
                        .arg(ServerTestSupport::InProcessServer::AdminUserId));
    auto other = workstation();
    const struct {
        const char* what;
        bool remove;
        bool otherDeletes;  // else the other workstation changes the phone
        bool nameTheStep;
        bool reload;
        bool arabic;
    } cases[] = {
        {"an edit, the step not named", false, false, false, false, false},
        {"an edit, the step named", false, false, true, false, false},
        {"an edit of a record deleted elsewhere", false, true, false, false, false},
        {"a deletion of a record deleted elsewhere, the step named", true, true, true, false, false},
        {"a deletion, in Arabic", true, true, false, false, true},
        {"an edit, reloaded", false, false, false, true, false},
        {"a deletion, reloaded", true, true, false, true, false},
    };
    const auto stored = [&] {
        return server->Scalar(QStringLiteral("SELECT count(*) || ':' || ifnull(max(Phone), '') FROM Customers WHERE Item_id = 1")).toString();
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetApplicationBiDiMode(c.arabic ? bdRightToLeft : bdLeftToRight);
        server->Execute(QStringLiteral("INSERT OR REPLACE INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Phone) "
                                       "VALUES (1, 'علي', 'Ali', 1, '1000000001', '0500000000')"));
        ClientDataSet cds;
        OpenQuery(cds, QStringLiteral("Cust_Edit"), QStringLiteral("Select * From Customers Where Item_id = 1"));
        ASSERT_EQ(cds.recordCount(), 1);
        const QString theirs = QStringLiteral("051000000%1").arg(++round);
        {
            ClientTestSupport::AsWorkstation as(*other, *counting);
            ASSERT_TRUE(ServerExec(c.otherDeletes ? QStringLiteral("DELETE FROM Customers WHERE Item_id = 1")
                                                  : QStringLiteral("UPDATE Customers SET Phone = '%1' WHERE Item_id = 1").arg(theirs)));
        }
        const QString held = c.otherDeletes ? QStringLiteral("0:") : QStringLiteral("1:") + theirs;
        if (c.remove) {
            cds.remove();
        } else {
            cds.edit();
            cds.fieldByName(QStringLiteral("Phone"))->setValue(QStringLiteral("0599999999"));
            cds.post();
        }
        TAtomicBatch batch;
        const int step = batch.ApplyUpdates(cds);
        TSaveRunner save(batch);
        if (c.nameTheStep)
            save.Step(step, Save_Runner_test::RowText);
        int putBack = 0;
        int questionsAtPutBack = -1;
        save.OnFailure([&] {
            ++putBack;
            questionsAtPutBack = answers.questions;
        });
        answers.texts.clear();
        answers.questions = 0;
        answers.reload = c.reload;

        EXPECT_FALSE(save.Run());
        EXPECT_EQ(save.End(), TSaveRunner::TEnd::ChangedElsewhere);
        EXPECT_EQ(save.Text(), TSaveRunner::ChangedElsewhereText());
        EXPECT_EQ(answers.texts, QStringList{TSaveRunner::ChangedElsewhereText()});
        EXPECT_EQ(answers.questions, 1);
        EXPECT_TRUE(answers.texts.value(0).startsWith(c.arabic ? QStringLiteral("لم يُحفظ") : QStringLiteral("Your changes")));
        EXPECT_EQ(putBack, 1);
        EXPECT_EQ(questionsAtPutBack, 0) << "the window is put back before the question";
        // Nothing written: what the other workstation did stands.
        EXPECT_EQ(stored(), held);
        if (c.reload) {
            // Read again: what the server holds.
            EXPECT_EQ(cds.state(), DataSetState::Browse);
            EXPECT_EQ(cds.changeCount(), 0);
            EXPECT_EQ(cds.recordCount(), c.otherDeletes ? 0 : 1);
            if (!c.otherDeletes) {
                EXPECT_EQ(cds.fieldByName(QStringLiteral("Phone"))->asString(), theirs);
            }
        } else if (c.remove) {
            EXPECT_EQ(cds.recordCount(), 1) << "shown again, never left looking deleted";
        } else {
            EXPECT_EQ(cds.state(), DataSetState::Edit);
            EXPECT_EQ(cds.fieldByName(QStringLiteral("Phone"))->asString(), QStringLiteral("0599999999"));
        }
    }
    SetApplicationBiDiMode(bdLeftToRight);
    server->container.Presenter().SetDesktopPresenter(&messages);
}

// The words of a refused step: the window's sentence and the server's text.
TEST(SaveRunnerWords, ARefusalIsTheStepsSentenceWithTheServersText)
{
    const struct {
        const char* step;
        const char* server;
        const char* shown;
    } cases[] = {
        {"", "the disk is full", "Error: the disk is full"},
        {"The vehicle could not be made available.", " the disk is full\n", "The vehicle could not be made available.\nthe disk is full"},
        {"The vehicle could not be made available.", "", "The vehicle could not be made available."},
        {"The rent could not be posted: %s", "the disk is full", "The rent could not be posted: the disk is full"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSaveRunner::RefusalText(QString::fromUtf8(c.step), QString::fromUtf8(c.server)), QString::fromUtf8(c.shown))
            << c.step;
    // An Arabic workstation shows the server's Arabic refusal without an English word before it.
    SetApplicationBiDiMode(bdRightToLeft);
    const QString refusal = QStringLiteral("ليس لديك الصلاحية لتعديل سجلات «بيانات العملاء»");
    EXPECT_EQ(TSaveRunner::RefusalText(QString(), refusal), QStringLiteral("خطأ: ") + refusal);
    SetApplicationBiDiMode(bdLeftToRight);
}
