// Tx11AdoDataSet: its switches, its lock column and its delete question refuse
// changes with the owner window's messages; Sum and ApplyValue over its rows.
#include "T11_AdoDB_DataSet.h"

#include "Errors.h"
#include "Field.h"
#include "../ServerTestSupport.h"
#include "T11_Controls_Form.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace T11_AdoDB_DataSet_test {

// Stands in for the message window: it keeps the text and default button of each request and
// replies with the preset answer, which is No until a test changes it.
class Recorder : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        defaults << request.defaultYes;
        return answer;
    }
    QStringList texts;
    QList<bool> defaults;
    bool answer = false;
};

class AdoDataSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds = new Tx11AdoDataSet(&window);
        // The object name reappears in the failure text that ApplyValue builds, as
        // "dbBackups.ApplyValue(...)".
        ds->setObjectName(QStringLiteral("dbBackups"));
        ds->createDataSet({{QStringLiteral("Position"), DataType::Integer},
                           {QStringLiteral("Size"), DataType::Currency},
                           {QStringLiteral("Name"), DataType::String, 20},
                           {QStringLiteral("Locked"), DataType::Boolean}});
        // Position equals the record number, so setRecNo(2) lands on the row with Position 2. Only
        // the first row is locked, which gives the tests one refused record and two free ones.
        const struct {
            int position;
            const char* size;
            const char* name;
            bool locked;
        } rows[] = {{1, "10.5", "full", true}, {2, "2.25", "it's", false}, {3, "0.25", "last", false}};
        for (const auto& r : rows) {
            ds->append();
            ds->fieldByName(QStringLiteral("Position"))->setValue(r.position);
            ds->fieldByName(QStringLiteral("Size"))->setValue(QVariant::fromValue(Currency::fromString(QLatin1String(r.size))));
            ds->fieldByName(QStringLiteral("Name"))->setValue(QString::fromLatin1(r.name));
            ds->fieldByName(QStringLiteral("Locked"))->setValue(r.locked);
            ds->post();
        }
    }
    // Kept out of SetUp so that a test can also run with an owner window that has no form
    // component. The numbers 1 and 2 are the ids that _LockedMsgID and _ConfirmMsgID point to.
    void AddForm()
    {
        form = new Tx11Form(&window, QStringLiteral("Fx"), Tx11Form::Normal);
        form->BiStrings.Add(1, QStringLiteral("النسخة مقفلة."), QStringLiteral("The set is locked."), RaNothing);
        form->BiStrings.Add(2, QStringLiteral("حذف النسخة؟"), QStringLiteral("Delete the set?"), RaNothing);
    }

    QWidget window;
    Tx11Form* form = nullptr;
    Tx11AdoDataSet* ds = nullptr;
    Recorder messages;
    // Declared after messages because it holds that object's address: members are destroyed in
    // reverse order, so the recorder outlives it.
    ScopedMessagePresenter presenter{&messages};
};

TEST_F(AdoDataSet, SwitchesLockAndQuestionRefuseWithTheOwnersMessages)
{
    AddForm();
    ds->_LockedField = QStringLiteral("Locked");
    ds->_LockedMsgID = 1;
    ds->_ConfirmMsgID = 2;
    int ownEvents = 0;
    // One counter serves all three handlers, so it shows whether any refused call got as far as
    // the window's own code.
    ds->BeforeEdit = ds->BeforeDelete = ds->BeforeInsert = [&](ClientDataSet&) { ++ownEvents; };

    // Inserting and deleting switched off: silent aborts, before the window's own handlers.
    ds->_AllowInsert = false;
    ds->_AllowDelete = false;
    EXPECT_THROW(ds->append(), EAbort);
    EXPECT_THROW(ds->insert(), EAbort);
    // Record 2 is not locked, so this refusal can come only from the delete switch.
    ds->setRecNo(2);
    EXPECT_THROW(ds->remove(), EAbort);
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_EQ(ownEvents, 0);
    EXPECT_EQ(ds->recordCount(), 3);

    // The locked record: no edit, no delete, the owner's message each time.
    ds->_AllowDelete = true;
    // With deleting allowed again, remove() gets past the switch and is stopped by the lock of
    // record 1.
    ds->setRecNo(1);
    EXPECT_THROW(ds->edit(), EAbort);
    EXPECT_THROW(ds->remove(), EAbort);
    EXPECT_EQ(messages.texts, QStringList({QStringLiteral("The set is locked."), QStringLiteral("The set is locked.")}));

    // The question, "No" by default: No keeps the record, Yes deletes it.
    ds->_ConfirmDel = true;
    ds->setRecNo(2);
    // Only the texts are cleared. The defaults keep their entries from the two lock messages, so
    // the question adds the third false checked below.
    messages.texts.clear();
    EXPECT_THROW(ds->remove(), EAbort);
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Delete the set? Are you sure?")});
    EXPECT_EQ(messages.defaults, (QList<bool>{false, false, false}));
    EXPECT_EQ(ds->recordCount(), 3);
    messages.answer = true;
    ds->remove();
    EXPECT_EQ(ds->recordCount(), 2);
    // After the delete two records remain, and number 2 is now the row with Position 3, which is
    // unlocked, so edit() succeeds.
    ds->setRecNo(2);
    ds->edit();
    ds->cancel();
    EXPECT_EQ(ownEvents, 2);  // the delete and the edit that passed
}

TEST_F(AdoDataSet, AnOwnerWithoutAFormComponentGetsTheFixedText)
{
    // AddForm is not called here, so message id 1 cannot be looked up. The edit is still refused,
    // with the fixed text in place of the owner's.
    ds->_LockedField = QStringLiteral("Locked");
    ds->_LockedMsgID = 1;
    ds->first();
    EXPECT_THROW(ds->edit(), EAbort);
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Can't find Tx11Form component in the form!.")});
    // A data set with no owner at all gets the same text as a return value.
    Tx11AdoDataSet orphan;
    EXPECT_EQ(orphan.GetFormMsg(1), QStringLiteral("Can't find Tx11Form component in the form!."));
}

TEST_F(AdoDataSet, ApplyValueWritesEveryRecordAndKeepsThePosition)
{
    // Starting in the middle tells a restored position apart from one left at the first or last
    // record.
    ds->setRecNo(2);
    ds->ApplyValue(QStringLiteral("Name"), QStringLiteral("kept"));
    EXPECT_EQ(ds->recNo(), 2);
    for (ds->first(); !ds->eof(); ds->next())
        EXPECT_EQ(ds->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("kept"));
    EXPECT_FALSE(ds->controlsDisabled());

    // A failure on the way: the message names the call; records posted before it stay changed.
    ds->beforePost = [](ClientDataSet& d) {
        if (d.fieldByName(QStringLiteral("Position"))->asInteger() == 2)
            throw EDatabaseError(QStringLiteral("refused"));
    };
    ds->setRecNo(3);
    ds->ApplyValue(QStringLiteral("Name"), QStringLiteral("o'k"));
    // ApplyValue reports the exception as a message and does not let it escape. The quoted value
    // doubles its apostrophe, so o'k appears as 'o''k'.
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("dbBackups.ApplyValue('Name', 'o''k')\r\nrefused")});
    EXPECT_EQ(ds->recNo(), 3);
    // Controls must be enabled again after a failure too, not only after a full pass.
    EXPECT_FALSE(ds->controlsDisabled());
    ds->first();
    EXPECT_EQ(ds->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("o'k"));
    ds->next();
    // Record 2 keeps its earlier value because its post was refused, while record 1 is not rolled
    // back.
    EXPECT_EQ(ds->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("kept"));

    // Read-only: nothing is written.
    ds->beforePost = nullptr;
    ds->setReadOnly(true);
    ds->ApplyValue(QStringLiteral("Name"), QStringLiteral("x"));
    ds->first();
    EXPECT_EQ(ds->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("o'k"));
}

} // namespace T11_AdoDB_DataSet_test
