// The master-detail fleet lists: makers and their models, box types and their
// boxes, refrigerator types and their models.
#include "FleetPartyTestSupport.h"

#include "Boxes_List.h"
#include "Refrigrators_List.h"
#include "VehicleTypes_List.h"

#include <QTest>

namespace {

// Drives the two linked data sets of a TFleetDetailList: db1 holds the parents (makers, box types,
// refrigerator types) and db2 the children of the current db1 row. Edits go through act, which
// returns false when a rule refuses the action, and the refusal text is then read from
// lastMessage. Many checks end with a query straight to the server, to prove what was stored
// rather than what the window shows. A refused post leaves the record in edit, so several tests
// correct the same record and post it again.
class FleetDetailLists : public FleetPartyTestSupport::FleetPartyTest {
protected:
    void SetUp() override
    {
        FleetPartyTest::SetUp();
        // One box type with one box: the box test relies on this for its record count of 1 and for
        // the next box being numbered 2.
        server->Execute(QStringLiteral("INSERT INTO BoxesTypes (Item_id, Name_a, Name_e) VALUES (1, 'صناديق الخليج', 'Gulf Boxes')"));
        server->Execute(QStringLiteral("INSERT INTO Boxes (BoxType_Id, Item_id, Name_a, Name_e, Length, Width, Height, Price, "
                                       "Insurance_Amount) VALUES (1, 1, 'صندوق 6 م', 'Box 6m', 600, 240, 250, 9000, 500)"));
    }

    // Walks db2 from first to last and puts it back on its first row, so a caller loses whatever
    // child row it was on.
    QStringList childNames(TFleetDetailList* w)
    {
        QStringList names;
        for (w->db2->first(); !w->db2->eof(); w->db2->next())
            names << w->db2->fieldByName(QStringLiteral("Name_e"))->asString();
        w->db2->first();
        return names;
    }
};

TEST_F(FleetDetailLists, TheChildGridFollowsTheParentRow)
{
    auto* w = show(new TVehicleTypesList);
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->db1->recordCount(), 2);
    EXPECT_EQ(childNames(w), (QStringList{"N-200", "N-450"}));
    // Only the parent's cursor moves; nothing asks db2 to reread, so the new names prove that the
    // link between the two does it.
    w->db1->next();
    EXPECT_EQ(childNames(w), (QStringList{"C-7", "C-12 Trailer"}));
    EXPECT_TRUE(w->xItem_id->isReadOnly());
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
}

TEST_F(FleetDetailLists, ANewParentIsNumberedAndNamedByTheRules)
{
    auto* w = show(new TVehicleTypesList);
    // Each case is typed over the same unsaved record. Only the last one may be saved, since a
    // successful post would end the insert the other cases depend on.
    struct Case {
        const char* nameA;
        const char* nameE;
        const char* message;  // empty: saved
    } cases[] = {
        {"", "", "Please, enter vehicle type name."},
        {"نورهول", "Other", "Arabic name already exists."},
        {"أخرى", "Coldline", "English name already exists."},
        {"0", "Zero", "Arabic name already exists."},  // the lookup's "0" for no row
        {"", "Frostway", ""},
    };
    ASSERT_TRUE(act([&] { w->db1->append(); }));
    // The number is given at append, before any name is typed: makers 1 and 2 exist, so this one
    // is 3.
    EXPECT_EQ(get(w->db1, "Item_id").toInt(), 3);
    for (const Case& c : cases) {
        set(w->db1, "Name_a", QString::fromUtf8(c.nameA));
        set(w->db1, "Name_e", QString::fromUtf8(c.nameE));
        // Cleared before each post so that lastMessage is empty when the save goes through, which
        // is what the last case's empty message is compared with.
        messages.texts.clear();
        const bool saved = act([&] { w->db1->post(); });
        // An empty message text starts with the terminating 0, so this expects a save exactly when
        // the case has no message.
        EXPECT_EQ(saved, *c.message == 0) << c.nameE;
        EXPECT_EQ(lastMessage(), QString::fromUtf8(c.message)) << c.nameE;
    }
    // One name is enough: the other is copied.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name_a FROM LMaker WHERE Item_id = 3")).toString(), QStringLiteral("Frostway"));
}

TEST_F(FleetDetailLists, ModelsAreNumberedPerParentAndNamedUniquelyWithinIt)
{
    auto* w = show(new TVehicleTypesList);
    w->db1->next();  // Coldline: models 1 and 2
    ASSERT_TRUE(act([&] { w->db2->append(); }));
    EXPECT_EQ(get(w->db2, "Item_id").toInt(), 3);
    // The test never sets Maker_id; append takes it from the current parent row.
    EXPECT_EQ(get(w->db2, "Maker_id").toInt(), 2);
    set(w->db2, "Name_a", QStringLiteral("سي-7"));
    set(w->db2, "Name_e", QStringLiteral("C-7b"));
    // C-7b is new in English, so the refusal comes from the Arabic name alone: a clash in either
    // language is enough.
    EXPECT_FALSE(act([&] { w->db2->post(); }));
    EXPECT_EQ(lastMessage(), QStringLiteral("Model name already exists."));
    // The same name under another maker is fine.
    set(w->db2, "Name_a", QStringLiteral("ن-200"));
    set(w->db2, "Name_e", QStringLiteral("N-200"));
    // The refused record is still being inserted, so new names and a second post are all it takes.
    ASSERT_TRUE(act([&] { w->db2->post(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM VehicleModels WHERE Maker_id = 2 AND Item_id = 3 AND Name_e = 'N-200'")).toInt(), 1);

    // A new maker's first model is model 1.
    ASSERT_TRUE(act([&] {
        w->db1->append();
        set(w->db1, "Name_e", QStringLiteral("Frostway"));
        w->db1->post();
    }));
    ASSERT_EQ(get(w->db1, "Item_id").toInt(), 3);
    // Numbering restarts with each maker: maker 3 has no models yet, so F-1 becomes model 1
    // although other makers already use that number.
    ASSERT_TRUE(act([&] {
        w->db2->append();
        set(w->db2, "Name_e", QStringLiteral("F-1"));
        w->db2->post();
    })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Item_id FROM VehicleModels WHERE Maker_id = 3")).toInt(), 1);
}

TEST_F(FleetDetailLists, AModelOfAnUnsavedParentSavesTheParentFirst)
{
    auto* w = show(new TVehicleTypesList);
    ASSERT_TRUE(act([&] { w->db1->append(); }));
    set(w->db1, "Name_e", QStringLiteral("Norhaul"));  // taken: the parent's save refuses
    // Appending a child posts the pending parent first. When that post is refused the append stops
    // too: db2 stays in Browse and db1 stays in Insert, so the name can be corrected.
    EXPECT_FALSE(act([&] { w->db2->append(); }));
    EXPECT_EQ(lastMessage(), QStringLiteral("English name already exists."));
    EXPECT_EQ(w->db2->state(), DataSetState::Browse);
    EXPECT_EQ(w->db1->state(), DataSetState::Insert);
    set(w->db1, "Name_e", QStringLiteral("Polar"));
    // With a free name the same call saves maker 3 and then starts the model, which can now take 3
    // as its Maker_id.
    EXPECT_TRUE(act([&] { w->db2->append(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name_a FROM LMaker WHERE Item_id = 3")).toString(), QStringLiteral("Polar"));
    EXPECT_EQ(get(w->db2, "Maker_id").toInt(), 3);
}

TEST_F(FleetDetailLists, DeletionIsRefusedWhileChildrenOrVehiclesReferToTheRow)
{
    auto* w = show(new TVehicleTypesList);
    // A maker with models; a maker without models that a vehicle names; a free maker.
    server->Execute(QStringLiteral("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (3, 'ب', 'B'), (4, 'ج', 'C')"));
    server->Execute(QStringLiteral("UPDATE Vehicles SET Maker_id = 3 WHERE Item_id = 18"));
    server->Execute(QStringLiteral("INSERT INTO VehicleModels (Maker_id, Item_id, Name_a, Name_e) VALUES (1, 3, 'ن-900', 'N-900')"));
    // The rows were inserted behind the window's back, so db1 must reread before makers 3 and 4
    // can be located.
    RefreshAndLocate(*w->db1, QStringLiteral("Item_id"), 1);
    const QString used = QStringLiteral("Record already used. Can't delete.");

    // Maker 1 is held by its models. Maker 3, tried next, has none and is held only by vehicle 18,
    // so the two refusals come from different references.
    EXPECT_FALSE(act([&] { w->db1->remove(); }));
    EXPECT_EQ(lastMessage(), used);
    ASSERT_TRUE(w->db1->locate(QStringLiteral("Item_id"), 3));
    EXPECT_FALSE(act([&] { w->db1->remove(); }));
    ASSERT_TRUE(w->db1->locate(QStringLiteral("Item_id"), 4));
    // The two refusals left their text behind; without this the check for silence after the
    // allowed deletion would fail.
    messages.texts.clear();
    EXPECT_TRUE(act([&] { w->db1->remove(); }));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM LMaker WHERE Item_id = 4")).toInt(), 0);

    // Models: (1, 1) is a vehicle's; (1, 3) no vehicle names, though (2, 3)-like ids elsewhere would not block.
    ASSERT_TRUE(w->db1->locate(QStringLiteral("Item_id"), 1));
    ASSERT_TRUE(w->db2->locate(QStringLiteral("Item_id"), 1));
    EXPECT_FALSE(act([&] { w->db2->remove(); }));
    EXPECT_EQ(lastMessage(), used);
    // Vehicle 17 now uses model number 3, but of maker 2. A check on the model number alone would
    // wrongly refuse to delete model 3 of maker 1.
    server->Execute(QStringLiteral("UPDATE Vehicles SET Maker_id = 2, Model_id = 3 WHERE Item_id = 17"));
    ASSERT_TRUE(w->db2->locate(QStringLiteral("Item_id"), 3));
    EXPECT_TRUE(act([&] { w->db2->remove(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM VehicleModels WHERE Maker_id = 1 AND Item_id = 3")).toInt(), 0);
}

TEST_F(FleetDetailLists, BoxesNeedDimensionsBeforeTheirPricesAreLookedAt)
{
    auto* w = show(new TBoxesList);
    ASSERT_EQ(w->db2->recordCount(), 1);
    ASSERT_TRUE(act([&] { w->db2->append(); }));
    EXPECT_EQ(get(w->db2, "Item_id").toInt(), 2);
    // The order of the checks shows in the cases: width 0 together with price -1 reports the
    // dimensions, and the price is reported only once all three dimensions are positive. A
    // negative insurance amount gives the price message too, as with 12000 and -0.5.
    struct Case {
        const char* nameE;
        int length, width, height;
        const char* price;
        const char* insurance;
        const char* message;
    } cases[] = {
        {"", 1, 1, 1, "0", "0", "Incorrect model name."},
        {"Box 6m", 1, 1, 1, "0", "0", "English box name already exists."},
        {"Box 8m", 800, 0, 250, "-1", "0", "Incorrect box dimensions."},
        {"Box 8m", 800, 240, -5, "0", "0", "Incorrect box dimensions."},
        {"Box 8m", 800, 240, 250, "-1", "0", "Invalid box price."},
        {"Box 8m", 800, 240, 250, "12000", "-0.5", "Invalid box price."},
        {"Box 8m", 800, 240, 250, "12000", "650", ""},
    };
    // Every field is set again on each pass, Name_a to empty included, so nothing left by a
    // refused post leaks into the next case.
    for (const Case& c : cases) {
        set(w->db2, "Name_a", QString());
        set(w->db2, "Name_e", QString::fromUtf8(c.nameE));
        set(w->db2, "Length", c.length);
        set(w->db2, "Width", c.width);
        set(w->db2, "Height", c.height);
        // The amounts are given as text and the field converts them, as it would for typed input.
        w->db2->fieldByName(QStringLiteral("Price"))->setAsString(QString::fromLatin1(c.price));
        w->db2->fieldByName(QStringLiteral("Insurance_Amount"))->setAsString(QString::fromLatin1(c.insurance));
        messages.texts.clear();
        EXPECT_EQ(act([&] { w->db2->post(); }), *c.message == 0) << c.nameE << c.height;
        EXPECT_EQ(lastMessage(), QString::fromUtf8(c.message)) << c.nameE << c.height;
    }
    // One string compares all four stored values at once; the price reads 12000.0 because it is
    // stored as a floating-point number.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Length || 'x' || Width || 'x' || Height || ' ' || Price FROM Boxes WHERE Item_id = 2")).toString(),
              QStringLiteral("800x240x250 12000.0"));
}

TEST_F(FleetDetailLists, RefrigeratorPricesMayBeEmptyButNotNegative)
{
    auto* w = show(new TRefrigratorsList);
    ASSERT_TRUE(act([&] { w->db2->append(); }));
    set(w->db2, "Name_e", QStringLiteral("Frost 500"));
    set(w->db2, "Price", QVariant());
    set(w->db2, "Insurance_Amount", -1);
    // The empty price passes and the insurance amount of -1 is what stops the post.
    EXPECT_FALSE(act([&] { w->db2->post(); }));
    EXPECT_EQ(lastMessage(), QStringLiteral("Invalid refrigerator model price."));
    EXPECT_EQ(w->db2->fieldByName(QStringLiteral("Price"))->asCurrency(), Currency());  // empty became 0
    set(w->db2, "Insurance_Amount", QVariant());
    EXPECT_TRUE(act([&] { w->db2->post(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT ifnull(Insurance_Amount, -9) FROM RefrigratorModels WHERE Item_id = 2")).toDouble(), 0.0);
}

TEST_F(FleetDetailLists, TheSharedKeysGoToTheModelsToolbarFirst)
{
    auto* w = show(new TVehicleTypesList);
    // F4 while both are browsing adds a model.
    press(w->G1, Qt::Key_F4);
    EXPECT_EQ(w->db2->state(), DataSetState::Insert);
    EXPECT_EQ(w->db1->state(), DataSetState::Browse);
    // Escape cancels the model's edit before it closes anything.
    press(w->G1, Qt::Key_Escape);
    EXPECT_EQ(w->db2->state(), DataSetState::Browse);
    EXPECT_TRUE(w->isVisible());
    // A parent being edited takes Escape back.
    ASSERT_TRUE(act([&] { w->db1->edit(); }));
    // Now db2 is only browsing, so Escape passes it by and cancels the parent's edit instead. In
    // both cases the window stays open, because there was still an edit to cancel.
    press(w->G1, Qt::Key_Escape);
    EXPECT_EQ(w->db1->state(), DataSetState::Browse);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
}

TEST_F(FleetDetailLists, F4WithoutParentsIsSilentlyRefused)
{
    // Models go before their types, so no model is left pointing at a deleted type.
    server->Execute(QStringLiteral("DELETE FROM RefrigratorModels"));
    server->Execute(QStringLiteral("DELETE FROM LRefrigratorType"));
    auto* w = show(new TRefrigratorsList);
    ASSERT_TRUE(w->db1->isEmpty());
    press(w->G1, Qt::Key_F4);
    // A model needs a parent row for its key, so with db1 empty the key does nothing: no insert is
    // started and no message appears.
    EXPECT_EQ(w->db2->state(), DataSetState::Browse);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
}

TEST_F(FleetDetailLists, FindLocatesTheParentByTheStartOfItsName)
{
    auto* w = show(new TVehicleTypesList);
    // The second search must go back from maker 2 to maker 1, so the whole list is searched and
    // not just the rows below the current one. The apostrophe in O'Brien must give an ordinary
    // "not found" rather than an error about quoting.
    struct Case {
        const char* typed;
        int located;  // 0: not found
    } cases[] = {{"Cold", 2}, {"نور", 1}, {"O'Brien", 0}, {"Zzz", 0}};
    for (const Case& c : cases) {
        // The scripted Find dialog returns this text when F3 opens it.
        findAnswer = QString::fromUtf8(c.typed);
        messages.texts.clear();
        press(w->G1, Qt::Key_F3);
        if (c.located) {
            EXPECT_EQ(get(w->db1, "Item_id").toInt(), c.located) << c.typed;
            EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
        } else {
            EXPECT_EQ(lastMessage(), QStringLiteral("The specified record not found.")) << c.typed;
        }
    }
}

TEST_F(FleetDetailLists, RightsAreAskedOnTheWindowsScreen)
{
    // Open and Edit are granted, Add and Delete are not. The one screen entry governs both data
    // sets, so models are refused along with makers.
    setRights(QStringLiteral("VehicleTypes_List"), true, false, true, false);
    auto* w = show(new TVehicleTypesList);
    EXPECT_FALSE(act([&] { w->db1->append(); }));
    EXPECT_EQ(lastMessage(), QStringLiteral("You do not have permission to do this task"));
    EXPECT_FALSE(act([&] { w->db2->append(); }));
    EXPECT_FALSE(act([&] { w->db2->remove(); }));
    // Maker 1 still shows both its models: the refused append and remove changed nothing.
    EXPECT_EQ(w->db2->recordCount(), 2);
    EXPECT_TRUE(act([&] { w->db1->edit(); }));

    // Without "Open" the command opens nothing.
    closeAll();
    setRights(QStringLiteral("VehicleTypes_List"), false, true, true, true);
    // RunProcedure finds the window by its command name, so the command has to be registered
    // first; the fixture's TearDown clears the registry again.
    RegisterVehicleTypesList();
    RunProcedure(QStringLiteral("VehicleTypesList"));
    settle();
    EXPECT_EQ(FindFormByName(QStringLiteral("VehicleTypesList")), nullptr);
    // With no entry for the screen everything is allowed, so the same command now opens the
    // window.
    CurrentUserRights.clear();
    RunProcedure(QStringLiteral("VehicleTypesList"));
    settle();
    QWidget* opened = FindFormByName(QStringLiteral("VehicleTypesList"));
    ASSERT_NE(opened, nullptr);
    RunProcedure(QStringLiteral("VehicleTypesList"));  // the same window again
    EXPECT_EQ(FindFormByName(QStringLiteral("VehicleTypesList")), opened);
    // Hands the window to the fixture, whose closeAll deletes it.
    windows << opened;
}

} // namespace
