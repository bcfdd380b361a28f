// The data-aware label, edits, action buttons, choices, drop lists and tree over local data sets.
#include "DbTestSupport.h"
#include "T11_AdoDB_DropList.h"
#include "T11_dbControls.h"
#include "T60_Ctrls_DBCheckBox.h"

#include <QTest>
#include <tuple>
#include <gtest/gtest.h>

namespace DbControls_test {

using namespace dbtest;

// An edit window as the voucher and list windows build them: a name edit, a date edit with its calendar
// button, and the Save, Cancel, Add, Delete and Close buttons.
struct EditWindow : DataWindow {
    // The controls are created with the window as their parent, so Qt destroys them together with
    // it and these pointers need no delete.
    Tx11dbEdit* xName;
    Tx11dbEditButton* xDate;
    Tx11dbSpeedButton* btnSave;
    Tx11dbSpeedButton* btnCancel;
    Tx11dbSpeedButton* btnAdd;
    Tx11dbSpeedButton* btnDelete;
    Tx11dbSpeedButton* btnClose;
    QLineEdit* other;
    // Counts the runs of the calendar handler, so a test can tell one run from none or two.
    int calendarClicks = 0;

    explicit EditWindow(bool withDate = true)
        : DataWindow("EditWindow")
    {
        QList<FieldDef> fields{def("Item_id", DataType::Integer, 0, true), def("Name_e", DataType::String, 20),
                               def("Voucher_date", DataType::Integer)};
        // With the Tx11DateField in place the integer 20240105 reads as the text 5-1-2024 in the
        // date edit. The field is added before createDataSet gets the column list.
        if (withDate)
            db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Voucher_date")));
        db->createDataSet(fields);
        // Dates are held as year * 10000 + month * 100 + day: 20240105 is 5 January 2024 and
        // 20240210 is 10 February 2024.
        for (const auto& [id, name, date] : {std::tuple{1, "Ali", 20240105}, std::tuple{2, "Sara", 20240210}}) {
            db->append();
            db->fieldByName(QStringLiteral("Item_id"))->setAsInteger(id);
            db->fieldByName(QStringLiteral("Name_e"))->setAsString(QString::fromLatin1(name));
            db->fieldByName(QStringLiteral("Voucher_date"))->setAsInteger(date);
            db->post();
        }
        // Without this the two appended rows would stay in the change log. The tests count on a
        // log that starts empty: one saved edit gives changeCount() 1 and a cancelled one gives 0.
        db->mergeChangeLog();
        // The appends leave the cursor on Sara. The tests expect to start on Ali.
        db->first();

        auto* bar = new QHBoxLayout;
        // The lambda captures the local bar by reference, so it may be called only while this
        // constructor runs.
        auto button = [&](const char* a, const char* e, TxActionType action, TShortCut key) {
            auto* b = new Tx11dbSpeedButton(QString::fromUtf8(a), QString::fromLatin1(e), this);
            b->set_DataSource(ds);
            b->set_DataAction(action);
            b->set_HotKey(key);
            bar->addWidget(b);
            return b;
        };
        // The function key codes are consecutive, so F1 + 1 is F2, the key that the hot key test
        // presses to save; F1 + 3 below is F4.
        btnSave = button("حفظ", "Save", atSave, VK::F1 + 1);
        btnCancel = button("إهمال", "Cancel", atCancel, VK::Escape);
        btnAdd = button("إضافة", "Add", atAdd, VK::F1 + 3);
        btnDelete = button("إلغاء", "Delete", atDelete, scCtrl | VK::Delete);
        btnClose = button("خروج", "Close", atCloseForm, VK::Escape);
        // A stored rule does not change what the action decides.
        btnClose->set_EnabledWhen(txAllways);
        layout->addLayout(bar);
        xName = new Tx11dbEdit(this);
        xName->set_DataSource(ds);
        xName->set_DataField(QStringLiteral("Name_e"));
        layout->addWidget(xName);
        xDate = new Tx11dbEditButton(this);
        xDate->set_DataSource(ds);
        xDate->set_DataField(QStringLiteral("Voucher_date"));
        // Read-only stops typing but not the button: its handler can still change the field. Tests
        // that type a date switch this off first.
        xDate->set_Readonly(true);
        xDate->set_HotKey(scCtrl | 'D');
        xDate->OnButtonClick = [this](Tx11dbEditButton* e) {
            ++calendarClicks;
            // The record goes into edit state before the field is written. The edit then shows the
            // new value 20240301 as 1-3-2024, although the handler never touches the text itself.
            e->dataSource()->edit();
            e->field()->setAsInteger(20240301);
        };
        layout->addWidget(xDate);
        other = new QLineEdit(this);
        layout->addWidget(other);
        // Called last, when the controls already have their data source, field and hot key, so
        // that it works on the finished window.
        Fx->Loaded();
    }
};

TEST(DbEdit, TypingAndSavingPostsTheTypedText)
{
    // Declared before the window and therefore destroyed after it, so the recorder is still in
    // place while the window goes down.
    ScopedRecorder rec;
    EditWindow w;
    ASSERT_TRUE(showActive(&w));
    EXPECT_EQ(w.xName->text(), QStringLiteral("Ali"));
    // The record is only being browsed, so there is nothing to save yet, while Add is allowed.
    EXPECT_FALSE(w.btnSave->isEnabled());
    EXPECT_TRUE(w.btnAdd->isEnabled());

    w.xName->setFocus();
    // With the old text selected, the first typed key replaces it; otherwise Zed would be added to
    // Ali.
    w.xName->selectAll();
    QTest::keyClicks(w.xName, QStringLiteral("Zed"));
    // The first key put the record into edit state: Save and Cancel wake up, Add and Close sleep.
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    EXPECT_TRUE(w.btnSave->isEnabled());
    EXPECT_TRUE(w.btnCancel->isEnabled());
    EXPECT_FALSE(w.btnAdd->isEnabled());
    EXPECT_FALSE(w.btnClose->isEnabled());
    // The text is still only in the edit when Save is clicked: the click takes it from there.
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Ali"));
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Zed"));
    // One record was changed since the log was merged, however many keys were typed. It stays
    // pending because this Save button does not apply updates.
    EXPECT_EQ(w.db->changeCount(), 1);
    // A count of zero shows that the whole path from typing to post raised no message.
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(DbEdit, SaveByHotKeyWhileTheEditHoldsTheText)
{
    ScopedRecorder rec;
    EditWindow w;
    ASSERT_TRUE(showActive(&w));
    w.xName->setFocus();
    w.xName->selectAll();
    QTest::keyClicks(w.xName, QStringLiteral("Omar"));
    // The key is sent to the edit, not to the button, so the shortcut has to reach Save from
    // another control. Save must also fetch the text, since the focus never leaves the edit.
    QTest::keyClick(w.xName, Qt::Key_F2);
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Omar"));
}

TEST(DbEdit, CancelRestoresTheValueAndEscCancelsBeforeItCloses)
{
    ScopedRecorder rec;
    EditWindow w;
    ASSERT_TRUE(showActive(&w));
    w.xName->setFocus();
    w.xName->selectAll();
    QTest::keyClicks(w.xName, QStringLiteral("Zed"));
    // Pushes the text into the field while the edit keeps the focus. Cancel then has a changed
    // field to restore, not just a changed text.
    w.xName->UpdateRecord();
    ASSERT_EQ(w.db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Zed"));
    // Cancel and Close share Esc: while the record is edited, Esc cancels it and the window stays.
    QTest::keyClick(w.xName, Qt::Key_Escape);
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Ali"));
    EXPECT_EQ(w.xName->text(), QStringLiteral("Ali"));
    EXPECT_TRUE(w.isVisible());
    // A cancelled edit leaves no trace in the change log.
    EXPECT_EQ(w.db->changeCount(), 0);
    // Browsing, the same key closes the window.
    EXPECT_TRUE(w.btnClose->isEnabled());
    // The key goes to the widget that has the focus at this moment, as a real key press would,
    // rather than to a fixed control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(rec.presenter.count(), 0);
    // Waits instead of checking at once, so a close that finishes through the event loop also
    // counts.
    EXPECT_TRUE(waitUntil([&] { return !w.isVisible(); }));
}

TEST(DbEdit, AFieldErrorKeepsTheFocusAndTheTypedText)
{
    ScopedRecorder rec;
    EditWindow w;
    ASSERT_TRUE(showActive(&w));
    w.xDate->set_Readonly(false);
    w.xDate->setFocus();
    w.xDate->selectAll();
    // Each character is one that a date may contain, but February has no 31st day. The text can
    // therefore be typed in full and is refused only when it is turned into a date.
    QTest::keyClicks(w.xDate, QStringLiteral("31-02-2024"));
    // Leaving the edit is what makes it hand its text to the field, and so what raises the error.
    w.other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return rec.presenter.count() == 1; }));
    EXPECT_EQ(rec.presenter.requests[0].kind, MessageKind::Error);
    // The focus had been given to the other edit, so it must be brought back; this may take a turn
    // of the event loop.
    EXPECT_TRUE(waitUntil([&] { return w.xDate->hasFocus(); }));
    EXPECT_EQ(w.xDate->text(), QStringLiteral("31-02-2024"));
    // The refused text never reached the field, which still holds the stored date while the edit
    // shows what was typed.
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Voucher_date"))->asInteger(), 20240105);
    // Save refuses the post with the same error, shown once; the record stays in edit state.
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    // The condition is never true, so this simply runs the event loop for 100 ms. A second message
    // that came late would then be counted in the next check.
    waitUntil([] { return false; }, 100);
    // One message came from leaving the edit and one from Save. A count of 3 would mean that the
    // click reported the same error twice.
    EXPECT_EQ(rec.presenter.count(), 2);
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    EXPECT_TRUE(w.btnSave->isEnabled());
}

TEST(DbEdit, CharactersTheFieldRefusesAreNotTyped)
{
    ScopedRecorder rec;
    EditWindow w;
    ASSERT_TRUE(showActive(&w));
    w.xDate->set_Readonly(false);
    w.xDate->setFocus();
    w.xDate->selectAll();
    // Only the letter is dropped: digits, the dash and the slash pass, so 1a-3/2024 becomes
    // 1-3/2024. The filter looks at single characters and does not ask whether the whole is a
    // date.
    QTest::keyClicks(w.xDate, QStringLiteral("1a-3/2024"));
    EXPECT_EQ(w.xDate->text(), QStringLiteral("1-3/2024"));
}

TEST(DbEditButton, CtrlDRunsTheButtonOfAReadOnlyDateEdit)
{
    ScopedRecorder rec;
    EditWindow w;
    ASSERT_TRUE(showActive(&w));
    w.xDate->setFocus();
    // The day and month are shown without leading zeros.
    EXPECT_EQ(w.xDate->text(), QStringLiteral("5-1-2024"));
    // Typing into the read-only box does nothing, not even edit the record.
    QTest::keyClicks(w.xDate, QStringLiteral("9"));
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    // The focus is moved away first, so the shortcut has to find the date edit from another
    // control. The last check shows that it also takes the focus there.
    w.xName->setFocus();
    QTest::keyClick(w.xName, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(w.calendarClicks, 1);
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    EXPECT_EQ(w.xDate->text(), QStringLiteral("1-3-2024"));
    EXPECT_TRUE(w.xDate->hasFocus());
}

TEST(DbText, ShowsTheColumnOfItsLanguage)
{
    ClientDataSet db;
    fillCustomers(db);
    // Declared after the data set and before the labels, so destruction runs labels, data source,
    // data set, and none of them outlives what it points to.
    DataSource ds(&db);
    Tx11dbText both;
    both.setLayoutDirection(Qt::RightToLeft);
    both.set_DataSource(&ds);
    both.set_DataField_a(QStringLiteral("Name_a"));
    both.set_DataField_e(QStringLiteral("Name_e"));
    // The layout direction picks the column: right to left reads Name_a, left to right reads
    // Name_e.
    EXPECT_EQ(both.GetLabelText(), QStringLiteral("علي"));
    both.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(both.GetLabelText(), QStringLiteral("Ali"));
    // The move alone must refresh the label, so text() is read here without asking for the label
    // text again.
    db.next();
    EXPECT_EQ(both.text(), QStringLiteral("Sara"));

    Tx11dbText arabicOnly;
    arabicOnly.setLayoutDirection(Qt::RightToLeft);
    arabicOnly.set_DataSource(&ds);
    arabicOnly.set_DataField_a(QStringLiteral("Name_a"));
    // There is no Name_e column set, so left to right falls back to Name_a instead of showing
    // nothing. The cursor is still on the second row, hence Sara's Arabic name.
    arabicOnly.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(arabicOnly.GetLabelText(), QStringLiteral("سارة"));
    // A closed data set gives an empty text, not an error and not the last name shown.
    db.close();
    EXPECT_EQ(arabicOnly.GetLabelText(), QString());
}

// ---------------------------------------------------------------------------------------------------
// Action buttons

TEST(DbButtons, TheActionDecidesTheRule)
{
    // For the built-in actions the stored rule differs from the expected one, so the result can
    // come only from the action. For example atSave with txAllways stored must still answer
    // txEditing. Only atUserOnClick keeps the rule it was given.
    struct Case {
        TxActionType action;
        TxEnabledWhenType stored;
        TxEnabledWhenType expected;
    };
    const Case cases[] = {
        {atSave, txAllways, txEditing},          {atCancel, txBrowsing, txEditing},
        {atAdd, txAllways, txBrowsing},          {atCloseForm, txAllways, txBrowsing},
        {atNext, txEditing, txBrowsing},         {atDelete, txAllways, txBrowsingNotEmpty},
        {atApplyUpdates, txEditing, txAllways},  {atUserOnClick, txBrowsingNotEmpty, txBrowsingNotEmpty},
    };
    for (const Case& c : cases) {
        Tx11dbSpeedButton b;
        b.set_DataAction(c.action);
        b.set_EnabledWhen(c.stored);
        // The action number in the failure text tells which row of the table failed.
        EXPECT_EQ(b.EnabledWhen(), c.expected) << int(c.action);
        // The order of the two settings does not matter.
        Tx11dbBitBtn b2;
        b2.set_EnabledWhen(c.stored);
        b2.set_DataAction(c.action);
        EXPECT_EQ(b2.EnabledWhen(), c.expected) << int(c.action);
    }
}

TEST(DbButtons, EnableByTheDataSetsState)
{
    // rule, active, editing, canModify, empty -> enabled
    struct Case {
        TxEnabledWhenType rule;
        bool active, editing, canModify, empty, enabled;
    };
    // The rows pin down the limits of each rule. txAllways still needs an active data set.
    // txEditing needs both edit state and permission to modify. txBrowsing accepts an empty set,
    // which is what lets Add work on one, while txBrowsingNotEmpty does not.
    const Case cases[] = {
        {txAllways, false, false, true, false, false},         {txAllways, true, true, true, true, true},
        {txEditing, true, false, true, false, false},          {txEditing, true, true, true, false, true},
        {txEditing, true, true, false, false, false},          {txBrowsing, true, false, true, true, true},
        {txBrowsing, true, true, true, false, false},          {txBrowsingNotEmpty, true, false, true, true, false},
        {txBrowsingNotEmpty, true, false, true, false, true}, {txBrowsingNotEmpty, true, true, true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataActionEnabled(c.rule, c.active, c.editing, c.canModify, c.empty), c.enabled) << int(c.rule);

    // The same over a data set: Delete sleeps on an empty set and while editing; all sleep when closed.
    ClientDataSet db;
    // The data set is now open without rows, the one state in which Add is awake and Delete
    // asleep.
    db.createDataSet({def("Item_id", DataType::Integer)});
    DataSource ds(&db);
    Tx11dbIconButton del;
    del.set_DataSource(&ds);
    del.set_DataAction(atDelete);
    Tx11dbBitBtn add;
    add.set_DataSource(&ds);
    add.set_DataAction(atAdd);
    EXPECT_FALSE(del.isEnabled());
    EXPECT_TRUE(add.isEnabled());
    appendRow(db, {1});
    EXPECT_TRUE(del.isEnabled());
    // Add and Delete both need browsing, so the edit puts both to sleep until it is cancelled.
    db.edit();
    EXPECT_FALSE(del.isEnabled());
    EXPECT_FALSE(add.isEnabled());
    db.cancel();
    // The data set is open and browsing again, so only the disabled data source can account for
    // the sleeping button.
    ds.setEnabled(false);
    EXPECT_FALSE(add.isEnabled());
    // Enabled again before the close, so that the last check depends on the closed data set alone.
    ds.setEnabled(true);
    db.close();
    EXPECT_FALSE(add.isEnabled());
}

TEST(DbButtons, ARefusedApplyAfterSaveIsReported)
{
    ScopedRecorder rec;
    auto provider = customerProvider();
    // A text returned from failWhen refuses the change, and that same text is expected in the
    // message below. The test keeps its own hold on the provider so that it can change the answer
    // later.
    provider->failWhen = [](const DeltaChange&) { return QStringLiteral("Record not found or changed by another user."); };
    DataWindow w;
    w.db->setProvider(provider);
    w.db->open();
    Tx11dbSpeedButton save(&w);
    save.set_DataSource(w.ds);
    save.set_DataAction(atSave);
    // With this set, one click does two steps, post and then apply. The provider can refuse the
    // second after the first has succeeded.
    save.set_ApplyUpdates(true);
    w.db->edit();
    w.db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Aly"));
    // Click() runs the action directly, so the window need not be shown.
    save.Click();
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].kind, MessageKind::Error);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("Record not found or changed by another user."));
    // Posted, but not applied: the change stays pending.
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    // Keeping the change in the log is what makes a later retry possible without typing it again.
    EXPECT_EQ(w.db->changeCount(), 1);

    // A move with _ApplyUpdates applies what is pending once the provider accepts it.
    provider->failWhen = nullptr;
    Tx11dbSpeedButton next(&w);
    next.set_DataSource(w.ds);
    next.set_DataAction(atNext);
    next.set_ApplyUpdates(true);
    // The click has two effects, checked below: the cursor goes from row 1 to row 2, and the
    // change left over from the refused save reaches the provider.
    next.Click();
    EXPECT_EQ(w.db->recNo(), 2);
    EXPECT_EQ(w.db->changeCount(), 0);
    EXPECT_EQ(provider->value(0, QStringLiteral("Name_e")).toString(), QStringLiteral("Aly"));
    // Still the one message from the refused save; the successful apply adds none.
    EXPECT_EQ(rec.presenter.count(), 1);
}

TEST(DbButtons, ARefusedPostShowsOnlyItsOwnMessage)
{
    ScopedRecorder rec;
    DataWindow w;
    fillCustomers(*w.db);
    // The handler shows its own message and then aborts the post. The button must treat the abort
    // as already reported, or the user would see a second message for the same refusal.
    w.db->beforePost = [](ClientDataSet&) { ShowErrorAndAbort(QStringLiteral("Name is required.")); };
    Tx11dbSpeedButton save(&w);
    save.set_DataSource(w.ds);
    save.set_DataAction(atSave);
    w.db->edit();
    save.Click();
    EXPECT_EQ(rec.presenter.count(), 1);
    // The record stays in edit state and Save stays awake, so the user can correct the value and
    // try again.
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    EXPECT_TRUE(save.isEnabled());
}

TEST(DbButtons, UserClickRunsTheWindowsHandlerOnlyForItsOwnAction)
{
    ScopedRecorder rec;
    DataWindow w;
    fillCustomers(*w.db);
    Tx11dbSpeedButton print(&w);
    print.set_DataSource(w.ds);
    // No data action is set on this button, so its stored rule stays in force and a click goes to
    // the window's own handler.
    print.set_EnabledWhen(txBrowsingNotEmpty);
    int handler = 0;
    int clicked = 0;
    print.OnClick = [&](QObject*) { ++handler; };
    // The handler and the Qt signal are counted apart, because a click must reach each of them
    // exactly once.
    QObject::connect(&print, &QAbstractButton::clicked, [&] { ++clicked; });
    print.Click();
    EXPECT_EQ(handler, 1);
    EXPECT_EQ(clicked, 1);
    Tx11dbSpeedButton add(&w);
    add.set_DataSource(w.ds);
    add.set_DataAction(atAdd);
    int addClicked = 0;
    QObject::connect(&add, &QAbstractButton::clicked, [&] { ++addClicked; });
    add.Click();
    // The data action uses up the click: the data set goes into insert state and the clicked
    // signal is not emitted, so a slot connected to it does not run as well.
    EXPECT_EQ(w.db->state(), DataSetState::Insert);
    EXPECT_EQ(addClicked, 0);
}

TEST(DbButtons, CloseClosesTheWindowHoldingTheDataSource)
{
    ScopedRecorder rec;
    EditWindow w;
    ASSERT_TRUE(showActive(&w));
    w.btnClose->Click();
    EXPECT_TRUE(waitUntil([&] { return !w.isVisible(); }));

    // A data source that belongs to no window: the button's own window is closed, no error.
    ClientDataSet db;
    fillCustomers(db);
    DataSource loose(&db);
    // Declared after the data set and the data source, so the button, a child of this widget, is
    // destroyed while both still exist.
    QWidget other;
    auto* close = new Tx11dbSpeedButton(&other);
    close->set_DataSource(&loose);
    close->set_DataAction(atCloseForm);
    ASSERT_TRUE(showActive(&other));
    close->Click();
    EXPECT_TRUE(waitUntil([&] { return !other.isVisible(); }));
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(DbButtons, TheFormRefusesToCloseWhileARecordIsEdited)
{
    ScopedRecorder rec;
    EditWindow w;
    // This option is what makes the form look at its data sets before it closes.
    w.Fx->Options |= FoCheckModified;
    ASSERT_TRUE(showActive(&w));
    // No field is changed: being in edit state is already enough for the form to refuse.
    w.db->edit();
    w.close();
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_TRUE(rec.presenter.requests[0].text.startsWith(QStringLiteral("db")));
    // Once the edit is given up nothing holds the window back, and the same call closes it at
    // once.
    w.db->cancel();
    w.close();
    EXPECT_FALSE(w.isVisible());
}

TEST(DbButtons, TheFormRefreshesItsDataSetsWithNothingPending)
{
    ScopedRecorder rec;
    // What the program does at start (every data-aware control does it too).
    RegisterClientDataSetProbe();
    auto provider = customerProvider();
    DataWindow w;
    w.Fx->Options |= FoAutoCenter | FoRefreshData;
    w.db->setProvider(provider);
    w.db->open();
    // The window is the parent, so this data set belongs to the form just as w.db does. Both read
    // from the same provider; they differ only in that this one holds a posted change that was not
    // applied.
    ClientDataSet* pending = new ClientDataSet(&w);
    pending->setProvider(provider);
    pending->open();
    pending->edit();
    pending->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Mine"));
    pending->post();
    // Another workstation changes a name meanwhile.
    provider->setValue(0, QStringLiteral("Name_e"), QStringLiteral("Aly"));
    ASSERT_TRUE(showActive(&w));
    EXPECT_TRUE(waitUntil([&] { return w.db->fieldByName(QStringLiteral("Name_e"))->asString() == QStringLiteral("Aly"); }));
    // The data set with a pending change is passed over by the refresh; reading it again would
    // have lost the user's own edit.
    EXPECT_EQ(pending->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Mine"));
    EXPECT_EQ(rec.presenter.count(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Choices

TEST(DbCheckBox, ReadsAndWritesItsTexts)
{
    ScopedRecorder rec;
    DataWindow w;
    w.db->createDataSet({def("Item_id", DataType::Integer), def("Paid", DataType::String, 5)});
    // The stored text yes differs in case from the listed Yes and still counts as checked. The
    // next row, maybe, is in neither list and shows as unchecked.
    appendRow(*w.db, {1, QStringLiteral("yes")});
    appendRow(*w.db, {2, QStringLiteral("maybe")});
    w.db->first();
    auto* box = new Tx11dbCheckBox(QStringLiteral("مدفوع"), QStringLiteral("Paid"), &w);
    // The list is split at semicolons. Each entry is recognised when reading, but the first one is
    // written, so checking the box stores Y and not Yes.
    box->set_ValueChecked(QStringLiteral("Y;Yes"));
    box->set_ValueUnchecked(QStringLiteral("N;No"));
    box->set_DataSource(w.ds);
    box->set_DataField(QStringLiteral("Paid"));
    w.layout->addWidget(box);
    EXPECT_TRUE(box->isChecked());
    w.db->next();
    EXPECT_FALSE(box->isChecked());
    // A single click must both turn the box and put the record into edit state.
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    w.db->post();
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Paid"))->asString(), QStringLiteral("Y"));

    // A data set that cannot be edited ignores the click.
    w.db->setReadOnly(true);
    box->click();
    // An ordinary check box would have turned to unchecked by now; this one must go on showing
    // what the field holds.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(w.db->state(), DataSetState::Browse);

    // Spaces around the text and differences in case are ignored.
    EXPECT_TRUE(Tx11dbCheckBox::StateForText(QStringLiteral(" yes "), QStringLiteral("Y;Yes"), QStringLiteral("N")));
    EXPECT_FALSE(Tx11dbCheckBox::StateForText(QStringLiteral("No"), QStringLiteral("Y;Yes"), QStringLiteral("N;No")));
}

TEST(DbCheckBox, OlderBoxOnABooleanField)
{
    ScopedRecorder rec;
    DataWindow w;
    w.db->createDataSet({def("Item_id", DataType::Integer), def("Is_active", DataType::Boolean)});
    appendRow(*w.db, {1, false});
    w.db->first();
    auto* other = new QLineEdit(&w);
    auto* box = new Tx60DBCheckBox(QStringLiteral("فعال"), QStringLiteral("Active"), &w);
    // The linked control follows the check mark: it is disabled while the box is unchecked and
    // enabled once it is checked.
    box->set_Control(other);
    box->set_DataSource(w.ds);
    box->set_DataField(QStringLiteral("Is_active"));
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(other->isEnabled());
    box->click();
    EXPECT_TRUE(other->isEnabled());
    w.db->post();
    EXPECT_TRUE(w.db->fieldByName(QStringLiteral("Is_active"))->asBoolean());
    // Here the box itself is read-only while the data set could still be edited, so it is the box
    // that must refuse the click.
    box->set_ReadOnly(true);
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
}

TEST(DbRadioGroup, ValuesAndLanguages)
{
    ScopedRecorder rec;
    DataWindow w;
    w.db->createDataSet({def("Item_id", DataType::Integer), def("Method", DataType::String, 10)});
    appendRow(*w.db, {1, QStringLiteral("Check")});
    appendRow(*w.db, {2, QStringLiteral("check")});
    w.db->first();
    auto* group = new Tx11dbRadioGroup(&w);
    // As long as no separate values are set, the item texts are also what is compared with the
    // field and written to it.
    group->set_Items_a({QStringLiteral("نقدي"), QStringLiteral("شيك")});
    group->set_Items_e({QStringLiteral("Cash"), QStringLiteral("Check")});
    group->set_DataSource(w.ds);
    group->set_DataField(QStringLiteral("Method"));
    int changes = 0;
    // Assigned after the field is bound, so the first display is not counted. The one change
    // counted below is the move from Check (index 1) to check (index -1).
    group->OnChange = [&](QObject*) { ++changes; };
    EXPECT_EQ(group->ItemIndex(), 1);
    w.db->next();
    EXPECT_EQ(group->ItemIndex(), -1) << "values compare with case";
    EXPECT_EQ(changes, 1);
    // A click selects, and the post writes the button's value.
    group->Button(0)->click();
    EXPECT_EQ(group->Value(), QStringLiteral("Cash"));
    w.db->post();
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Method"))->asString(), QStringLiteral("Cash"));

    // Stored values: the text shown and the value written differ.
    group->set_Values({QStringLiteral("0"), QStringLiteral("1")});
    EXPECT_EQ(group->ItemIndex(), -1);
    // Arabic with its own items; an empty Arabic list shows no buttons.
    group->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(group->Items(), (QStringList{QStringLiteral("نقدي"), QStringLiteral("شيك")}));
    group->set_Items_a({});
    // The group is already right to left, and setting the same direction again changes nothing in
    // Qt. Going to left to right and back makes it choose its items anew.
    group->setLayoutDirection(Qt::LeftToRight);
    group->setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(group->Items().isEmpty());
    // An index without a button gives a null pointer, so callers have to check the result.
    EXPECT_EQ(group->Button(0), nullptr);
}

TEST(DbDropLists, FillInterface)
{
    Tx11LookupCombo combo;
    FillDropList(&combo,
                 {{QStringLiteral("7"), QStringLiteral("أحمر"), QStringLiteral("Red")},
                  {QStringLiteral("8"), QStringLiteral("أخضر"), QStringLiteral("Green")},
                  {QStringLiteral("7"), QStringLiteral("مكرر"), QStringLiteral("Twice")}});
    // Three items went in, but the key 7 occurs twice. The first one wins, so the list holds Red
    // and Green and the row Twice is dropped.
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("7: Red"));
    combo.set_Data(QStringLiteral("8"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("8: Green"));
    // The other language shows its names with the same value selected.
    combo.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(combo.currentText(), QStringLiteral("8: أخضر"));
    EXPECT_EQ(combo.Data(), QStringLiteral("8"));
    // The false leaves the key out of the shown text. The new list does not hold the old value 8,
    // and its one item is not selected on its own, so the combo ends up empty.
    FillDropList(&combo, {{QStringLiteral("1"), QStringLiteral("نقدي"), QStringLiteral("Cash")}}, false);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("نقدي"));
    EXPECT_TRUE(combo.IsEmpty());
}

TEST(DbDropLists, FixedDropListWritesTheChosenValueAtOnce)
{
    ScopedRecorder rec;
    DataWindow w;
    w.db->createDataSet({def("Item_id", DataType::Integer), def("Active", DataType::Boolean),
                         def("Pay_method", DataType::Integer)});
    appendRow(*w.db, {1, true, 1});
    w.db->first();
    auto* active = new Tx11dbFixedDropList(&w);
    active->set_DataSource(w.ds);
    active->set_DataField(QStringLiteral("Active"));
    // A Boolean field is matched through numbers, true as -1 and false as 0, so the keys must be
    // these and not 1 and 0.
    active->FillFromItems({{QStringLiteral("-1"), QStringLiteral("نعم"), QStringLiteral("Yes")},
                           {QStringLiteral("0"), QStringLiteral("لا"), QStringLiteral("No")}},
                          false);
    EXPECT_EQ(active->Data(), QStringLiteral("-1"));
    EXPECT_EQ(active->currentText(), QStringLiteral("Yes"));
    auto* method = new Tx11dbFixedDropList(&w);
    method->set_DataSource(w.ds);
    method->set_DataField(QStringLiteral("Pay_method"));
    method->FillFromItems({{QStringLiteral("0"), QStringLiteral("نقدي"), QStringLiteral("Cash")},
                           {QStringLiteral("1"), QStringLiteral("شيك"), QStringLiteral("Cheque")}});
    EXPECT_EQ(method->currentText(), QStringLiteral("1: Cheque"));
    // Choosing an item writes the field at once, in edit state.
    auto choose = [](QComboBox* combo, int index) {
        // Setting the index in code does not make Qt emit activated, which stands for a choice by
        // the user. The lambda emits it itself to imitate one.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    };
    choose(active, 1);
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    EXPECT_FALSE(w.db->fieldByName(QStringLiteral("Active"))->asBoolean());
    // The record is already in edit state from the first choice, so this one joins the same edit
    // and a single cancel undoes both.
    choose(method, 0);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Pay_method"))->asInteger(), 0);
    w.db->cancel();
    EXPECT_EQ(method->Data(), QStringLiteral("1"));
    // A read-only data set takes no choice: the list shows the field again.
    w.db->setReadOnly(true);
    choose(method, 0);
    EXPECT_EQ(method->Data(), QStringLiteral("1"));
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    // Lifted again because the Delete key at the end must be able to write to the field.
    w.db->setReadOnly(false);

    // Filled by code the way the data-access layer fills it (items, then "no row selected"): the field
    // is not touched, and the list shows its value once the event loop has run.
    method->Clear();
    // The three lists run in parallel: the entry at one index gives the Arabic text, the English
    // text and the value of one row.
    method->set_Lists({QStringLiteral("0: نقدي"), QStringLiteral("1: شيك")}, {QStringLiteral("0: Cash"), QStringLiteral("1: Cheque")},
                      {QStringLiteral("0"), QStringLiteral("1")});
    // The value -1 is not in the list, so nothing is selected. This must not be taken for a choice
    // by the user, or the field would lose its value 1.
    method->set_Data(QStringLiteral("-1"));
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Pay_method"))->asInteger(), 1);
    EXPECT_TRUE(waitUntil([&] { return method->Data() == QStringLiteral("1"); }));
    // Deleting the text empties the field.
    method->setFocus();
    QTest::keyClick(method, Qt::Key_Delete);
    // The field becomes null and not 0, which would mean Cash in this list.
    EXPECT_TRUE(w.db->fieldByName(QStringLiteral("Pay_method"))->isNull());
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(DbDropLists, AdoDropListFillsThroughItsSource)
{
    ScopedRecorder rec;
    QWidget window;
    // The names of the window and of the list make up the prefix of the error message checked at
    // the end, RepFilter.xBranch.
    window.setObjectName(QStringLiteral("RepFilter"));
    auto* list = new Tx11AdoDropList(&window);
    list->setObjectName(QStringLiteral("xBranch"));
    list->set_ListTable(QStringLiteral("Branches"));
    list->set_ListKey(QStringLiteral("Item_id"));
    list->set_ListField_a(QStringLiteral("Name_a"));
    list->set_ListField_e(QStringLiteral("Name_e"));
    // The spaces around the criteria are trimmed before they go into the Where part. With no order
    // given, the rows are sorted by the key column.
    list->set_Criteria(QStringLiteral("  Active = 1 "));
    EXPECT_EQ(list->ListSQL(), QStringLiteral("Select Item_id, Name_a, Name_e From Branches Where Active = 1 Order By Item_id"));
    list->set_OrderBy(QStringLiteral("Name_e"));
    EXPECT_TRUE(list->ListSQL().endsWith(QStringLiteral(" Order By Name_e")));

    list->FillDataList();   // no source: nothing, no error
    EXPECT_EQ(list->count(), 0);
    QString asked;
    // The list does not run the query itself: it hands its SQL to this function and shows the rows
    // it gets back. The text is kept to prove that it is the one ListSQL() builds.
    list->set_ListSource([&](const QString& sql) {
        asked = sql;
        return QList<TxDropListItem>{{QStringLiteral("1"), QStringLiteral("الرئيسي"), QStringLiteral("Main")},
                                     {QStringLiteral("2"), QStringLiteral("المطار"), QStringLiteral("Airport")}};
    });
    list->FillDataList();
    EXPECT_EQ(asked, list->ListSQL());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), QStringLiteral("2: Airport"));

    // FillDataList catches the error and shows it, so nothing is thrown to the caller. The old
    // items can survive because they are not given up before the source has answered.
    list->set_ListSource([](const QString&) -> QList<TxDropListItem> {
        throw EDatabaseError(QStringLiteral("no such table: Branches"));
    });
    list->FillDataList();
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("RepFilter.xBranch: no such table: Branches"));
    EXPECT_EQ(list->count(), 2) << "the items stay as they were";
}

// ---------------------------------------------------------------------------------------------------
// Tree

std::vector<int> ids(const std::vector<TxTreeRecord>& records)
{
    // Keeps the order of the records and drops the rest, so that the cases can state the expected
    // order as plain numbers.
    std::vector<int> result;
    for (const TxTreeRecord& r : records)
        result.push_back(r.id);
    return result;
}

TEST(DbTree, ParentsAlwaysComeBeforeTheirChildren)
{
    struct Case {
        const char* what;
        std::vector<TxTreeRecord> rows;
        std::vector<int> order;
    };
    // Each record is id, parent id and text, and parent 0 marks a root. The deep case has each
    // child ahead of its parent, so one simple pass in row order would not place them. In the
    // cycle case 7 and 8 name each other and 9 names itself, so none of them leads up to a root,
    // and only 1 is left.
    const std::vector<Case> cases = {
        {"ordered", {{1, 0, "Admins"}, {2, 1, "Ali"}, {3, 1, "Sara"}}, {1, 2, 3}},
        {"children first; siblings keep their order", {{2, 1, "Ali"}, {3, 1, "Sara"}, {1, 0, "Admins"}}, {1, 2, 3}},
        {"two rows, child first", {{2, 1, "Ali"}, {1, 0, "Admins"}}, {1, 2}},
        {"deep, reversed", {{4, 3, "d"}, {3, 2, "c"}, {2, 1, "b"}, {1, 0, "a"}}, {1, 2, 3, 4}},
        {"an orphan and its descendants are left out", {{1, 0, "a"}, {5, 9, "orphan"}, {6, 5, "grandchild"}}, {1}},
        {"a cycle is left out", {{1, 0, "a"}, {7, 8, "x"}, {8, 7, "y"}, {9, 9, "self"}}, {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(OrderTreeRecords(c.rows)), c.order) << c.what;
}

TEST(DbTree, BuildsFromUnorderedRowsAndFollowsTheDataSet)
{
    ScopedRecorder rec;
    DataWindow w;
    w.db->createDataSet({def("User_ID", DataType::Integer), def("Parent_id", DataType::Integer),
                         def("User_Name", DataType::String, 20)});
    appendRow(*w.db, {2, 1, QStringLiteral("Ali")});
    appendRow(*w.db, {3, 1, QStringLiteral("Sara")});
    // A null parent and a parent of 0 both make a root, so Admins and Drivers, the row after it,
    // become the two top nodes.
    appendRow(*w.db, {1, QVariant(), QStringLiteral("Admins")});
    appendRow(*w.db, {4, 0, QStringLiteral("Drivers")});
    // The cursor now stands on the row of Ali, id 2, which is the node the tree has to select.
    w.db->first();
    auto* tree = new Tx11dbTreeView(&w);
    tree->set_Node_id(QStringLiteral("User_ID"));
    tree->set_Parent_id(QStringLiteral("Parent_id"));
    tree->set_NodeText_a(QStringLiteral("User_Name"));
    tree->set_NodeText_e(QStringLiteral("User_Name"));
    tree->set_ShowKey(true);
    // Set after the column names, because attaching the data source builds the tree at once: the
    // nodes are checked right below without waiting.
    tree->set_DataSource(w.ds);
    w.layout->addWidget(tree);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // This pointer is used again after the post further down. That works because an edited row
    // changes the text of its node in place; closing the data set removes the nodes, and the
    // pointer must not be used after that.
    QTreeWidgetItem* admins = tree->topLevelItem(0);
    EXPECT_EQ(admins->text(0), QStringLiteral("1: Admins"));
    ASSERT_EQ(admins->childCount(), 2);
    EXPECT_EQ(admins->child(0)->text(0), QStringLiteral("2: Ali"));
    EXPECT_EQ(admins->child(1)->text(0), QStringLiteral("3: Sara"));
    EXPECT_TRUE(admins->isExpanded());
    // The building read the rows where they are: the cursor stayed, and its node is selected.
    EXPECT_EQ(w.db->recNo(), 1);
    EXPECT_EQ(Tx11dbTreeView::NodeId(tree->currentItem()), 2);

    // A node selected moves the data set; the data set moved selects the node.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("User_ID"))->asInteger(), 4);
    w.db->first();
    EXPECT_EQ(Tx11dbTreeView::NodeId(tree->currentItem()), 2);
    // An unknown id is answered with false and leaves the selection where it was.
    EXPECT_FALSE(tree->SelectItem(77));
    EXPECT_EQ(Tx11dbTreeView::NodeId(tree->currentItem()), 2);
    // An edited row shows its new text (without the key) until the next build.
    w.db->edit();
    w.db->fieldByName(QStringLiteral("User_Name"))->setAsString(QStringLiteral("Aly"));
    w.db->post();
    EXPECT_EQ(admins->child(0)->text(0), QStringLiteral("Aly"));
    // Closing the data set empties the tree without a message.
    w.db->close();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(rec.presenter.count(), 0);
}

}  // namespace DbControls_test
