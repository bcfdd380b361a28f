// The lookup lists: each opens from its menu command with its rows; a new row
// takes the server's next id, one name is enough, duplicate names, a missing
// fuel cost and a duplicate weight are refused; a code that other tables use
// cannot be deleted; Find; the rights; the month names; Esc.
#include "Code_Table_TestSupport.h"

#include "Code_Table_Lists.h"
#include "Field.h"
#include "T11_Guard.h"
#include "T60_dbGrid.h"

#include <QPointer>
#include <QTest>

namespace Code_Table_Lists_test {

using Code_Table_TestSupport::ListsTest;

// Runs the lookup lists against a server database, opening each through its definition's command
// and form name. Most tests prepare rows or rights first, open the list, then act by button, key
// or direct data set call. Results are checked in three places: the data set's state, the messages
// recorded by the base fixture, and the table read back by SQL. A refused save leaves the new row
// open, so the tests cancel it before the next Add.
class CodeTableLists : public ListsTest {
protected:
    // An unknown unit is recorded as a failure and gives null instead of being dereferenced. Null
    // also comes back when the command opens no list, which the rights test relies on.
    TCodeTableList* OpenList(const QString& unit)
    {
        const TCodeTableDef* d = FindCodeTableDef(unit);
        EXPECT_TRUE(d) << unit.toStdString();
        return d ? Open<TCodeTableList>(d->Command, d->FormName) : nullptr;
    }
    // Add, fill, Save through the tool bar; the state afterwards.
    DataSetState AddRow(TCodeTableList* w, const QList<std::pair<const char*, QVariant>>& values)
    {
        w->btnAdd->Click();
        // When Add itself is refused there is no new row to fill, so the state is returned before
        // a field is touched.
        if (w->db->state() != DataSetState::Insert)
            return w->db->state();
        for (const auto& [field, value] : values)
            w->db->fieldByName(QString::fromLatin1(field))->setValue(value);
        w->btnSave->Click();
        // Browse means the row was saved; Insert means the save was refused and the row is still
        // open, to be cancelled by the caller.
        return w->db->state();
    }
    // Joins both names as "Arabic|English", so one comparison covers the pair. A null in either
    // name makes the whole text null, which cannot pass for a filled one.
    QString Row(const QString& table, int id)
    {
        return Scalar(QStringLiteral("SELECT Name_a || '|' || Name_e FROM %1 WHERE Item_id = %2").arg(table).arg(id))
            .toString();
    }
};

TEST_F(CodeTableLists, EachListOpensFromItsCommandWithTheTablesRows)
{
    // These tables must already hold rows. The others may be empty, where a list of 0 rows
    // matching a count of 0 is a pass.
    const QStringList seeded = {"LCCard", "LCond", "LJob", "LIdType", "LNational", "LMonth"};
    // Adding or removing a definition fails here first, a reminder to extend the cases below as
    // well.
    ASSERT_EQ(CodeTableDefs().size(), 12);
    for (const TCodeTableDef& d : CodeTableDefs()) {
        SCOPED_TRACE(d.Unit.toStdString());
        auto* w = Open<TCodeTableList>(d.Command, d.FormName);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->windowTitle(), d.CaptionE);
        ASSERT_TRUE(w->db->active());
        const int rows = Count(QStringLiteral("SELECT COUNT(*) FROM ") + d.Table);
        EXPECT_EQ(w->db->recordCount(), rows);
        if (seeded.contains(d.Table)) {
            EXPECT_GT(rows, 0);
        }
        // In key order, the first row current.
        const QStringList keys = Column(*w->db, w->KeyField);
        // Compared as numbers, since as text "10" would sort before "2".
        QList<int> ids;
        for (const QString& k : keys)
            ids << k.toInt();
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        // The tool bar of its kind.
        const bool months = d.Kind == TCodeTableKind::MonthNames;
        // In the month list these buttons do not exist at all, rather than being disabled, so code
        // shared by the lists has to allow for null pointers.
        EXPECT_EQ(w->btnAdd == nullptr, months);
        EXPECT_EQ(w->btnDel == nullptr, months);
        EXPECT_EQ(w->btnFind == nullptr, months);
        // Not each list need have a Refresh button; where there is one, it shows for the credit
        // cards alone.
        if (w->btnRefresh) {
            EXPECT_EQ(w->btnRefresh->isVisibleTo(w), d.Kind == TCodeTableKind::CreditCards);
        }
        // A second call brings the same window to the front.
        RunProcedure(d.Command);
        // Counts the visible top-level windows with this form's name, each match adding 1. A
        // second window for the same list would give 2.
        int same = 0;
        for (QWidget* t : QApplication::topLevelWidgets())
            same += t->objectName() == d.FormName && t->isVisible();
        EXPECT_EQ(same, 1);
    }
    EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();
}

TEST_F(CodeTableLists, TheArabicInterfaceShowsTheArabicCaptionsAndBothNames)
{
    // The language is switched before the list opens, so the window is built with the Arabic
    // texts.
    SetApplicationLanguage(true);
    auto* w = OpenList(QStringLiteral("List_Jobs"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("الوظائف"));
    EXPECT_EQ(w->btnSave->text(), QStringLiteral("تخزين"));
    ASSERT_EQ(w->G->Columns().Count(), 3);
    EXPECT_EQ(w->G->Columns()[1]->Title.Caption(), QStringLiteral("الاسم"));
    EXPECT_EQ(w->G->Columns()[1]->FieldName(), QStringLiteral("Name_a"));
    EXPECT_EQ(w->G->Columns()[2]->FieldName(), QStringLiteral("Name_e"));
    // Reads the displayed cells through the model, which ties the column order to the data as well
    // as to the field names.
    EXPECT_EQ(w->G->model()->index(0, 1).data().toString(), QStringLiteral("سائح"));
    EXPECT_EQ(w->G->model()->index(0, 2).data().toString(), QStringLiteral("Tourist"));
}

TEST_F(CodeTableLists, ANewRowTakesTheNextIdAndOneNameIsEnough)
{
    auto* w = OpenList(QStringLiteral("List_Colors"));
    ASSERT_TRUE(w);
    // The table starts with two colours, so the saved rows take 3, 4 and 5 in turn. Where one name
    // is blank, the stored text shows the other copied into it: "Blue" alone becomes "Blue|Blue".
    const struct {
        const char16_t* nameA;
        const char* nameE;
        int id;
        const char16_t* stored;
    } cases[] = {
        {u"", "Blue", 3, u"Blue|Blue"},
        {u"أحمر", "", 4, u"أحمر|أحمر"},
        {u"أخضر", "Green", 5, u"أخضر|Green"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameE);
        w->btnAdd->Click();
        ASSERT_EQ(w->db->state(), DataSetState::Insert);
        EXPECT_EQ(w->db->fieldByName(QStringLiteral("Item_id"))->asInteger(), c.id);
        w->db->fieldByName(QStringLiteral("Name_a"))->setAsString(QString::fromUtf16(c.nameA));
        w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QString::fromLatin1(c.nameE));
        w->btnSave->Click();
        EXPECT_EQ(w->db->state(), DataSetState::Browse);
        EXPECT_EQ(Row(QStringLiteral("LColor"), c.id), QString::fromUtf16(c.stored));
    }
    EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();

    // Both names blank: message 1, the grid takes the focus, the row stays open.
    EXPECT_EQ(AddRow(w, {{"Name_a", QStringLiteral("  ")}}), DataSetState::Insert);
    // Two spaces count as no name, and the English name was not given at all, so neither can stand
    // in for the other.
    ASSERT_EQ(said.requests.size(), 1);
    EXPECT_EQ(said.requests[0].text, QStringLiteral("Please enter Arabic and English names."));
    EXPECT_EQ(said.requests[0].focusOn, static_cast<QObject*>(w->G));
    // Two colours at the start plus the three saved above; the refused row exists in the window
    // only.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LColor")), 5);

    // Another workstation takes the id meanwhile: the row is saved under the next one.
    w->db->cancel();
    w->btnAdd->Click();
    // The id offered at Add is provisional: it is 6 now, but nothing reserves it on the server.
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Item_id"))->asInteger(), 6);
    server->Execute(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (6, 'بني', 'Brown')"));
    w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Black"));
    w->btnSave->Click();
    // With 6 taken before the save, the row moves on to 7, and the check after this one shows that
    // the other workstation's row was not overwritten.
    EXPECT_EQ(Row(QStringLiteral("LColor"), 7), QStringLiteral("Black|Black"));
    EXPECT_EQ(Row(QStringLiteral("LColor"), 6), QStringLiteral("بني|Brown"));
}

TEST_F(CodeTableLists, ANameAnotherRowHasExactlyIsRefused)
{
    auto* w = OpenList(QStringLiteral("List_Colors"));
    ASSERT_TRUE(w);
    const struct {
        const char16_t* nameA;
        const char* nameE;
        const char* refusal;  // "" when saved
    } cases[] = {
        {u"رمادي", "Silver", "Arabic name already exists."},
        {u"فضي", "Grey", "English name already exists."},
        {u"فضي", "grey", ""},  // the client compares exactly: another letter case passes
        {u"", "O'Brien", ""},
        {u"", "O'Brien", "English name already exists."},  // the names as typed: the Arabic one is blank
        {u"ذهبي", "x' Or '1'='1", ""},
    };
    // The cases build on each other. A saved row stays, so the second O'Brien meets the first; a
    // refused one is cancelled, so the Arabic name refused along with "Grey" is still free when
    // "grey" follows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameE);
        said.clear();
        const DataSetState after = AddRow(w, {{"Name_a", QString::fromUtf16(c.nameA)}, {"Name_e", QString::fromLatin1(c.nameE)}});
        if (*c.refusal) {
            // A refusal keeps the row open for correction, with exactly one message naming the
            // first clash found.
            EXPECT_EQ(after, DataSetState::Insert);
            EXPECT_EQ(said.texts, QStringList{QString::fromLatin1(c.refusal)});
            w->db->cancel();
        } else {
            EXPECT_EQ(after, DataSetState::Browse);
            EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();
        }
    }
    // Inside the SQL literal each quote is doubled. One match shows that the name was stored as
    // typed, its quotes being text and not part of a statement.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LColor WHERE Name_e = 'x'' Or ''1''=''1'")), 1);

    // A row saved with its own names unchanged passes: the test leaves the row itself out.
    said.clear();
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 1));
    // Row 1 is already called White. Writing the same name again makes a real save whose only
    // match is the row itself.
    ASSERT_TRUE(guarded([&] { w->ds->edit(); }));
    w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("White"));
    w->btnSave->Click();
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    EXPECT_TRUE(said.texts.isEmpty());
}

// A code another table names cannot be deleted: Delete is disabled on its row
// and a forced delete is refused; a free code is deleted (with the question
// "Attempt to delete the current record." first in the confirming lists).
TEST_F(CodeTableLists, ACodeInUseCannotBeDeletedAFreeOneCan)
{
    const struct {
        const char* unit;
        const char* table;
        // Statements run before the list opens. They add a free code where the table has none, or
        // make other rows name the code that must count as in use.
        QStringList setup;
        // A negative id means that the real ones are looked up at run time. Only the sign of this
        // field is tested; the free id given beside it is then replaced as well.
        int inUse;
        int free;
    } cases[] = {
        // Only as the interior colour of the vehicles.
        {"List_Colors", "LColor", {"INSERT INTO LColor VALUES (3, 'أزرق', 'Blue')"}, 2, 3},
        {"Fuel_Types", "LFuelType", {"INSERT INTO LFuelType VALUES (2, 'بنزين', 'Petrol', 0.6)"}, 1, 2},
        {"Licensesources_List", "Licensesources", {"INSERT INTO Licensesources VALUES (2, 'جدة', 'Jeddah')"}, 1, 2},
        {"Weights_List", "Weights", {"INSERT INTO Weights VALUES (5, 12.5)"}, 4, 5},
        {"ID_Types", "LIdType", {}, 1, 9},
        {"List_Jobs", "LJob", {"UPDATE Customers SET Job_id = 2"}, 2, 3},
        {"List_Nationals", "LNational", {"UPDATE Drivers SET National_id = (SELECT MIN(Item_id) FROM LNational)"}, -1, -2},
        // Damages name their failure types.
        {"Repair_Items", "LRepair",
         {"INSERT INTO LRepair VALUES (1, 'إطار', 'Tyre')", "INSERT INTO LRepair VALUES (2, 'زجاج', 'Glass')",
          "UPDATE Damages SET Repair_id = 1"},
         1, 2},
        // An area a tour price names only as its end.
        {"Areas_List", "Areas",
         {"INSERT INTO Areas VALUES (3, 'مكة', 'Makkah')", "INSERT INTO Areas VALUES (4, 'الطائف', 'Taif')",
          "INSERT INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, cost, Kms) VALUES (1, 1, 1, 3, 900, 870)"},
         3, 4},
        {"List_Conditions", "LCond", {}, 1, 4},
        {"Credit_Cards", "LCCard", {"UPDATE Vouchers SET Card_type = 1 WHERE Voucher_id = 1"}, 1, 2},
    };
    // Answering yes lets the confirming lists go through with the delete; the others ask nothing.
    said.answer = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        for (const QString& sql : c.setup)
            server->Execute(sql);
        int inUse = c.inUse;
        int free = c.free;
        if (inUse < 0) {  // the first and the last nationality
            // The setup pointed the drivers at the lowest nationality, which leaves the highest
            // one unused and free to delete.
            inUse = Scalar(QStringLiteral("SELECT MIN(Item_id) FROM LNational")).toInt();
            free = Scalar(QStringLiteral("SELECT MAX(Item_id) FROM LNational")).toInt();
        }
        auto* w = OpenList(QString::fromLatin1(c.unit));
        ASSERT_TRUE(w);
        const QString table = QString::fromLatin1(c.table);
        // Filling in the table now leaves %2 as the lowest marker, so each later call with an id
        // completes the same text.
        const QString rowOf = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Item_id = %2").arg(table);

        ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), inUse));
        // The button follows the current row: disabled here, and enabled again once the free code
        // is located below.
        EXPECT_FALSE(w->btnDel->isEnabled());
        said.clear();
        // A click on the disabled button would do nothing, so the data set is called directly to
        // reach the refusal behind it. The message and the row count are what is checked, not the
        // result of the guarded call.
        guarded([&] { w->db->remove(); });
        EXPECT_EQ(said.texts, QStringList{QStringLiteral("Can't delete this record because it is already deployed.")});
        EXPECT_EQ(Count(rowOf.arg(inUse)), 1);

        ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), free));
        EXPECT_TRUE(w->btnDel->isEnabled());
        said.clear();
        w->btnDel->Click();
        EXPECT_EQ(Count(rowOf.arg(free)), 0);
        // The row has to leave the loaded data set too, not just the table on the server.
        EXPECT_FALSE(w->db->locate(QStringLiteral("Item_id"), free));
        const TCodeTableDef* d = FindCodeTableDef(QString::fromLatin1(c.unit));
        if (d->Delete == TCodeDelete::Confirming) {
            ASSERT_EQ(said.requests.size(), 1);
            EXPECT_EQ(said.requests[0].kind, MessageKind::Question);
            EXPECT_TRUE(said.requests[0].text.startsWith(QStringLiteral("Attempt to delete the current record.")));
            // The question must offer No as its default answer, so that a delete takes a
            // deliberate yes.
            EXPECT_FALSE(said.requests[0].defaultYes);
        } else {
            EXPECT_TRUE(said.requests.isEmpty());
        }
        w->close();
    }
}

TEST_F(CodeTableLists, TheConfirmingDeleteAnsweredNoKeepsTheRow)
{
    // Nothing names this new source, so the answer No is the one thing that can keep it.
    server->Execute(QStringLiteral("INSERT INTO Licensesources VALUES (2, 'جدة', 'Jeddah')"));
    auto* w = OpenList(QStringLiteral("Licensesources_List"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 2));
    said.answer = false;
    // Uses the keyboard shortcut, which must lead to the same question as the button.
    QTest::keyClick(w, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(said.requests.size(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Licensesources WHERE Item_id = 2")), 1);
    EXPECT_EQ(w->db->recordCount(), 2);
}

TEST_F(CodeTableLists, WithoutTheRightNothingIsAddedEditedOrDeleted)
{
    // Colour 3 is unused, so its Delete button is enabled and a refusal can come only from the
    // missing right.
    server->Execute(QStringLiteral("INSERT INTO LColor VALUES (3, 'أزرق', 'Blue')"));
    const char* permission = "You do not have permission to do this task";
    struct Case {
        const char* missing;
        const char* unit;
        // Each action gets the freshly opened list and makes one attempt that the missing right
        // must stop.
        std::function<void(TCodeTableList*)> act;
    };
    const Case cases[] = {
        {"Add", "List_Colors", [](TCodeTableList* w) { w->btnAdd->Click(); }},
        {"Edit", "List_Colors", [](TCodeTableList* w) { guarded([&] { w->ds->edit(); }); }},
        {"Delete", "List_Colors",
         [](TCodeTableList* w) {
             w->db->locate(QStringLiteral("Item_id"), 3);
             w->btnDel->Click();
         }},
        // The confirming Delete refuses before it asks.
        {"Delete", "ID_Types",
         [](TCodeTableList* w) {
             w->db->locate(QStringLiteral("Item_id"), 9);
             w->btnDel->Click();
         }},
    };
    said.answer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + c.missing);
        const QString unit = QString::fromLatin1(c.unit);
        const QString missing = QString::fromLatin1(c.missing);
        // The flags stand for open, add, edit and delete, in that order. Exactly one of the last
        // three is false in each case, so the refusal can be traced to that right.
        Rights(unit, true, missing != "Add", missing != "Edit", missing != "Delete");
        auto* w = OpenList(unit);
        ASSERT_TRUE(w);
        const int rows = w->db->recordCount();
        said.clear();
        c.act(w);
        // Comparing the whole list also shows that the confirming delete asked no question before
        // it refused.
        EXPECT_EQ(said.texts, QStringList{QString::fromLatin1(permission)});
        EXPECT_EQ(w->db->state(), DataSetState::Browse);
        EXPECT_EQ(w->db->recordCount(), rows);
        // The count is taken from the data set and from the table, so neither a row left open in
        // the window nor a silent write would go unnoticed.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM ") + w->TableName), rows);
        // A list still open would only be brought to the front by the next call. Deleting it makes
        // the next case open a new window under its own rights.
        delete w;
    }

    // In Arabic, the Arabic text.
    SetApplicationLanguage(true);
    Rights(QStringLiteral("List_Jobs"), true, false, true, true);
    auto* w = OpenList(QStringLiteral("List_Jobs"));
    ASSERT_TRUE(w);
    said.clear();
    w->btnAdd->Click();
    EXPECT_EQ(said.texts, QStringList{QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة")});
    delete w;

    // Without "Open" no window and no message, for the credit cards too (the
    // window itself does not ask).
    for (const char* unit : {"List_Colors", "Credit_Cards"}) {
        Rights(QString::fromLatin1(unit), false, true, true, true);
        said.clear();
        // The other rights are all granted, so the missing window is due to the open right alone.
        EXPECT_FALSE(OpenList(QString::fromLatin1(unit)));
        EXPECT_TRUE(said.texts.isEmpty());
    }
}

TEST_F(CodeTableLists, FindGoesToTheFirstRowWhoseNameStartsWithTheText)
{
    // LJob: 1 Tourist, 2 Monger, 3 Doctor, 4 Engineer, 5 Accountant, 6 Student.
    auto* w = OpenList(QStringLiteral("List_Jobs"));
    ASSERT_TRUE(w);
    // The text is matched from the start of either name, whatever the letter case: "doc" finds
    // Doctor. The underscore stands for one character, so "_tud" finds Student, while quotes in
    // the text are ordinary characters and find nothing.
    const struct {
        const char16_t* typed;
        int id;  // 0: message 5
    } cases[] = {
        {u"Doc", 3},  {u"doc", 3},        {u"مهن", 4},  {u"_tud", 6},
        {u"Pilot", 0}, {u"x' Or '1'='1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        // Each search starts from row 1, so a hit has to move the cursor, and a miss can be seen
        // to leave it where it was.
        w->db->first();
        said.clear();
        findText = QString::fromUtf16(c.typed);
        QTest::keyClick(w, Qt::Key_F3);
        if (c.id) {
            EXPECT_EQ(w->CurrentId(), c.id);
            EXPECT_TRUE(said.texts.isEmpty());
        } else {
            EXPECT_EQ(w->CurrentId(), 1);
            ASSERT_EQ(said.requests.size(), 1);
            EXPECT_EQ(said.requests[0].text, QStringLiteral("The specified record not found."));
            EXPECT_EQ(said.requests[0].focusOn, static_cast<QObject*>(w->G));
        }
    }
    // Cancelled: nothing happens.
    findText.reset();
    said.clear();
    w->btnFind->Click();
    EXPECT_EQ(w->CurrentId(), 1);
    EXPECT_TRUE(said.texts.isEmpty());
}

TEST_F(CodeTableLists, AFuelCostMustBeGivenAndNotNegative)
{
    auto* w = OpenList(QStringLiteral("Fuel_Types"));
    ASSERT_TRUE(w);
    // One column more than in the jobs list, the cost being the last.
    ASSERT_EQ(w->G->Columns().Count(), 4);
    EXPECT_EQ(w->G->Columns()[3]->Title.Caption(), QStringLiteral("Cost/Liter"));
    const struct {
        const char* nameE;
        // An invalid value means that the cost is not set at all, which must be refused, whereas
        // an explicit 0 is accepted.
        QVariant cost;
        const char* refusal;
    } cases[] = {
        {"Petrol", QVariant(), "Invalid cost per liter."},
        {"Petrol", QStringLiteral("-0.01"), "Invalid cost per liter."},
        {"Diesel", QStringLiteral("1"), "English name already exists."},
        {"Petrol", QStringLiteral("0"), ""},
        {"Gas", QStringLiteral("1.2345"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameE);
        said.clear();
        QList<std::pair<const char*, QVariant>> values = {{"Name_e", QString::fromLatin1(c.nameE)}};
        // Leaves the field out entirely for the missing cost, rather than writing an empty value
        // into it.
        if (c.cost.isValid())
            values.append({"cost", c.cost});
        const DataSetState after = AddRow(w, values);
        if (*c.refusal) {
            EXPECT_EQ(after, DataSetState::Insert);
            EXPECT_EQ(said.texts, QStringList{QString::fromLatin1(c.refusal)});
            // Cancelling also keeps the name free: "Petrol" is refused twice for its cost and then
            // saved with cost 0, without a duplicate message.
            w->db->cancel();
        } else {
            EXPECT_EQ(after, DataSetState::Browse);
            EXPECT_TRUE(said.texts.isEmpty());
        }
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT cost FROM LFuelType WHERE Name_e = 'Petrol'")).toDouble(), 0.0);
    // Read as text, to show that the fourth decimal survives and the cost is not rounded to 1.23
    // or 1.235.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT cost FROM LFuelType WHERE Name_e = 'Gas'")).toString(), QStringLiteral("1.2345"));
}

TEST_F(CodeTableLists, AWeightIsUniqueAndNeverBelowZero)
{
    // Weights 1..4: 2.5, 5, 7.5, 10.
    auto* w = OpenList(QStringLiteral("Weights_List"));
    ASSERT_TRUE(w);
    const struct {
        const char* weight;
        const char* refusal;
        // What the table must hold after a save, which can differ from what was typed: -3 is
        // accepted without a message and stored as 0.
        const char* stored;
    } cases[] = {
        {"5", "Duplicated Weight.", ""},
        {"-3", "", "0"},
        {"12.5", "", "12.5"},
        {"12.5", "Duplicated Weight.", ""},
    };
    // Follows the id of the next saved row. The refused 5 uses none, so -3 is stored under 5 and
    // 12.5 under 6; the second 12.5 is refused against that row.
    int nextId = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        said.clear();
        const DataSetState after = AddRow(w, {{"Weight", QString::fromLatin1(c.weight)}});
        if (*c.refusal) {
            EXPECT_EQ(after, DataSetState::Insert);
            EXPECT_EQ(said.texts, QStringList{QString::fromLatin1(c.refusal)});
            w->db->cancel();
        } else {
            EXPECT_EQ(after, DataSetState::Browse);
            // Compared as numbers, so the way the database writes a weight does not matter.
            EXPECT_EQ(Scalar(QStringLiteral("SELECT Weight FROM Weights WHERE Item_id = %1").arg(nextId)).toDouble(),
                      QString::fromLatin1(c.stored).toDouble());
            ++nextId;
        }
    }
    // Find asks nothing here.
    int asked = 0;
    // Replaces the text prompt with a counter that answers as if cancelled, so a prompt would be
    // noticed without holding up the test.
    SetAskForHandler([&](const QString&, const QString&, QString&, bool) { return ++asked, false; });
    w->btnFind->Click();
    EXPECT_EQ(asked, 0);
}

TEST_F(CodeTableLists, TheMonthNamesAreEditedOnly)
{
    auto* w = OpenList(QStringLiteral("List_Monthes"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->db->recordCount(), 12);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Month_id"), 1));
    ASSERT_TRUE(guarded([&] { w->ds->edit(); }));
    w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Jan"));
    // Emptying the Arabic name while editing has the same effect as leaving it blank in a new row:
    // it takes over the English "Jan".
    w->db->fieldByName(QStringLiteral("Name_a"))->setAsString(QString());
    w->btnSave->Click();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Name_a || '|' || Name_e FROM LMonth WHERE Month_id = 1")).toString(),
              QStringLiteral("Jan|Jan"));
    // No row comes or goes, whatever the grid tries.
    said.clear();
    // Both calls go past the tool bar, which has no Add or Delete here. They have to fail without
    // a message and leave the data set browsing.
    EXPECT_FALSE(guarded([&] { w->db->append(); }));
    EXPECT_FALSE(guarded([&] { w->db->remove(); }));
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LMonth")), 12);
    EXPECT_TRUE(said.texts.isEmpty());

    // Esc while a month is edited closes the window; the edit is dropped.
    QPointer<TCodeTableList> window(w);
    ASSERT_TRUE(guarded([&] { w->ds->edit(); }));
    w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Feb."));
    QTest::keyClick(w, Qt::Key_Escape);
    // Waits until the window object is gone; a single Esc is enough in this list even though a row
    // was being edited.
    EXPECT_TRUE(Code_Table_TestSupport::WaitUntil([&] { return !window; }));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Name_e FROM LMonth WHERE Month_id = 2")).toString(), QStringLiteral("February"));
}

TEST_F(CodeTableLists, EscCancelsAnEditFirstThenClosesTheList)
{
    auto* w = OpenList(QStringLiteral("List_Colors"));
    ASSERT_TRUE(w);
    QPointer<TCodeTableList> window(w);
    ASSERT_TRUE(guarded([&] { w->ds->edit(); }));
    w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Snow"));
    // Unlike in the month list, the first Esc is used up by the open edit: the old name returns
    // and the window stays. The next one, with nothing left to cancel, closes it.
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("White"));
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(Code_Table_TestSupport::WaitUntil([&] { return !window; }));
}

TEST_F(CodeTableLists, TheCreditCardsRefreshStaysOnTheRow)
{
    auto* w = OpenList(QStringLiteral("Credit_Cards"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 2));
    // Both changes are made behind the open list, so they can appear in it only through Refresh.
    server->Execute(QStringLiteral("UPDATE LCCard SET Name_e = 'MasterCard' WHERE Item_id = 2"));
    server->Execute(QStringLiteral("INSERT INTO LCCard VALUES (3, 'أمريكان', 'AMEX')"));
    w->btnRefresh->Click();
    EXPECT_EQ(w->db->recordCount(), 3);
    // The rows were read again, yet the cursor is back on card 2 and not on the first row, and it
    // shows the new name.
    EXPECT_EQ(w->CurrentId(), 2);
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("MasterCard"));
    // No duplicate test here: the same names again are saved.
    said.clear();
    EXPECT_EQ(AddRow(w, {{"Name_a", QStringLiteral("فيزا")}, {"Name_e", QStringLiteral("VISA")}}), DataSetState::Browse);
    // The card that was there from the start and the one just added; the other lists would have
    // refused the second.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LCCard WHERE Name_e = 'VISA'")), 2);
    EXPECT_TRUE(said.texts.isEmpty());
}

} // namespace Code_Table_Lists_test
