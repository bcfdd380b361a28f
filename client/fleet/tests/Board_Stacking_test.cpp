// Tiles may overlap (a 24-pixel grid under 48-pixel tiles with their
// captions), so which one is drawn over which is part of what the board shows:
// every build stacks its tiles in the build's order, each caption right over
// its tile, and the two frames and the hover panel over all of them, whether a
// tile was made anew or taken again from the board before.
#include "FleetTestSupport.h"
#include "T11_Controls_Labels.h"

#include <QSet>

#include <gtest/gtest.h>

namespace Board_Stacking_test {

using FleetTestSupport::FleetTest;

class BoardStackingTest : public FleetTest {
protected:
    // The board's tiles, captions, frames and hover panel from the bottom up,
    // as names ("tile 7", "caption 7", "Box", "Box1", "hover panel").
    static QStringList Stack(TMasterLayout& b)
    {
        QHash<const QObject*, QString> names;
        for (TVehicle* t : b.Tiles()) {
            names.insert(t, QStringLiteral("tile %1").arg(t->Item_id));
            names.insert(t->Label(), QStringLiteral("caption %1").arg(t->Item_id));
        }
        names.insert(b.Box, QStringLiteral("Box"));
        names.insert(b.Box1, QStringLiteral("Box1"));
        names.insert(b.HinTx11Panel, QStringLiteral("hover panel"));
        QStringList stack;
        for (const QObject* child : b.children())
            if (names.contains(child))
                stack << names.value(child);
        return stack;
    }
    // The stack a build in the board's order gives.
    static QStringList Expected(TMasterLayout& b)
    {
        QStringList stack;
        for (TVehicle* t : b.Tiles())
            stack << QStringLiteral("tile %1").arg(t->Item_id) << QStringLiteral("caption %1").arg(t->Item_id);
        return stack << QStringLiteral("Box") << QStringLiteral("Box1") << QStringLiteral("hover panel");
    }
};

TEST_F(BoardStackingTest, EveryBuildStacksTheTilesInItsOrderUnderTheFramesAndTheHoverPanel)
{
    SetNow(14, 35);
    TMasterLayout& b = BuiltBoard();
    ASSERT_EQ(b.Tiles().size(), 16u);
    EXPECT_EQ(Stack(b), Expected(b));

    // The same vehicles again.
    b.RefreshLayout();
    EXPECT_EQ(Stack(b), Expected(b));

    // Another order (the board sorts by plate): the first vehicle last, the
    // last first, one in the middle moved up; a vehicle gone, two new ones.
    const QList<int> before = [&b] {
        QList<int> ids;
        for (TVehicle* t : b.Tiles())
            ids << t->Item_id;
        return ids;
    }();
    server->Execute(QStringLiteral("UPDATE Vehicles SET Plate_id = (SELECT substr(max(Plate_id), 1, 1) FROM Vehicles) || char(65533) "
                                   "WHERE Item_id = %1")
                        .arg(before.front()));
    server->Execute(QStringLiteral("UPDATE Vehicles SET Plate_id = '0 AAA' WHERE Item_id = %1").arg(before.back()));
    server->Execute(QStringLiteral("UPDATE Vehicles SET Plate_id = '1 AAA' WHERE Item_id = %1").arg(before[8]));
    server->Execute(QStringLiteral("DELETE FROM Vehicles WHERE Item_id = %1").arg(before[4]));
    for (const QString& sql : FleetBulkStatements(Today, 60, 2, false))
        server->Execute(sql);
    server->Execute("UPDATE Vehicles SET Plate_id = '2 AAA' WHERE Item_id = 61");
    b.RefreshLayout();
    EXPECT_EQ(terminated, 0);
    ASSERT_EQ(b.Tiles().size(), 17u);
    // Taken again in another order than they stood.
    EXPECT_EQ(b.Tiles().front()->Item_id, before.back());
    EXPECT_EQ(b.Tiles().back()->Item_id, before.front());
    EXPECT_EQ(Stack(b), Expected(b));

    // A vehicle saved in the vehicles window comes on top of the board.
    for (const QString& sql : FleetBulkStatements(Today, 70, 1, false))
        server->Execute(sql);
    b.ReloadVehicle(70);
    EXPECT_EQ(Stack(b), Expected(b));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
}

} // namespace Board_Stacking_test
