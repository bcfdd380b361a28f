// The vehicle classes: the list with its rates and icon, a new class with icon
// number 1, rates never negative, a class a vehicle belongs to kept.
#include "Code_Table_TestSupport.h"

#include "Field.h"
#include "T11_Guard.h"
#include "T11_dbControls_Edits.h"
#include "Vehicle_Category.h"

#include <QDir>
#include <QLabel>

namespace Vehicle_Category_test {

// Drives the real window: the cases move and edit through w->db or press the window's buttons,
// then check the controls, the messages collected in said.texts and the rows of LVehicleCategory
// read back with SQL.
class VehicleClasses : public Code_Table_TestSupport::ListsTest {
protected:
    TVehicleCategory* OpenClasses()
    {
        return Open<TVehicleCategory>(QStringLiteral("VehicleClassesList"), QStringLiteral("VehicleCategory"));
    }
    // Returned as a QImage because two images compare by their pixels, while QPixmap has no such
    // comparison.
    static QImage Icon(TVehicleCategory* w) { return w->iTypeImage->pixmap().toImage(); }
};

TEST_F(VehicleClasses, TheListShowsEachClassWithItsRatesAndIcon)
{
    auto* w = OpenClasses();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vehicle Classes"));
    EXPECT_EQ(Column(*w->db, QStringLiteral("Name_e")),
              QStringList({"Refrigerated van", "Medium reefer truck", "Large reefer truck", "Reefer semi-trailer"}));
    EXPECT_TRUE(w->xItem_id->isReadOnly());
    EXPECT_EQ(w->xName_e->text(), QStringLiteral("Refrigerated van"));
    EXPECT_EQ(w->xDayRate->text(), QStringLiteral("250.00"));
    // Each class's icon with its row (icon numbers 1 to 4 in the demo fleet).
    const QImage first = Icon(w);
    EXPECT_FALSE(first.isNull());
    w->db->next();
    EXPECT_EQ(w->xName_e->text(), QStringLiteral("Medium reefer truck"));
    // Moving to the next row must replace the picture too, not just the text fields.
    EXPECT_NE(Icon(w), first);
    EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();
}

TEST_F(VehicleClasses, ANewClassGetsIconOneAndRatesAreNeverNegative)
{
    auto* w = OpenClasses();
    ASSERT_TRUE(w);
    w->db->next();  // another icon on screen first
    const QImage before = Icon(w);
    w->btnAdd->Click();
    ASSERT_EQ(w->db->state(), DataSetState::Insert);
    // Classes 1 to 4 exist, so the new one is 5; the number and the icon are set as soon as the
    // insert starts, before any save.
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Item_id"))->asInteger(), 5);
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("Image_ID"))->asInteger(), 1);
    // Proves that the picture for icon 1 can be read, so the case stops here if the file is not
    // there.
    QImage one(Layout_Unit::IconFileName(QStringLiteral("Rent"), 1));
    ASSERT_FALSE(one.isNull());
    EXPECT_NE(Icon(w), before);
    w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Small van"));
    // One rate of each kind: -10 must be stored as 0.0, 0 stays 0.0, and 55000.5 is kept with its
    // fraction.
    w->db->fieldByName(QStringLiteral("DayRate"))->setAsString(QStringLiteral("-10"));
    w->db->fieldByName(QStringLiteral("MonthRate"))->setAsString(QStringLiteral("0"));
    w->db->fieldByName(QStringLiteral("YearRate"))->setAsString(QStringLiteral("55000.5"));
    w->btnSave->Click();
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    // Reads Name_a although only Name_e was typed: saving has to fill the empty Arabic name from
    // the English one.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Name_a || '|' || Image_ID || '|' || DayRate || '|' || MonthRate || '|' || "
                                    "YearRate FROM LVehicleCategory WHERE Item_id = 5"))
                  .toString(),
              QStringLiteral("Small van|1|0.0|0.0|55000.5"));

    // Empty rates are 0 as well; duplicate names are refused.
    said.clear();
    w->btnAdd->Click();
    w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Small van"));
    w->btnSave->Click();
    EXPECT_EQ(said.texts, QStringList{QStringLiteral("English name already exists.")});
    // The refused save leaves the insert open, so a new name and a second click on Save are
    // enough; no second Add is needed.
    w->db->fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Tiny van"));
    w->btnSave->Click();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DayRate + MonthRate + YearRate FROM LVehicleCategory WHERE Item_id = 6")).toDouble(),
              0.0);
}

TEST_F(VehicleClasses, AClassAVehicleBelongsToIsKept)
{
    // Moves the vehicles of class 4 to class 1, which leaves 4 free to delete while 3 is still in
    // use.
    server->Execute(QStringLiteral("UPDATE Vehicles SET VehicleCategory_id = 1 WHERE VehicleCategory_id = 4"));
    auto* w = OpenClasses();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 3));
    EXPECT_FALSE(w->btnDel->isEnabled());
    // The button is disabled, so the deletion is called on the data set directly: the refusal must
    // not depend on the button.
    guarded([&] { w->db->remove(); });
    EXPECT_EQ(said.texts, QStringList{QStringLiteral("Can't delete this record because it is already deployed.")});
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 4));
    EXPECT_TRUE(w->btnDel->isEnabled());
    w->btnDel->Click();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM LVehicleCategory")), 3);

    // Without the right: refused with the permission text.
    Rights(QStringLiteral("Vehicle_Category"), true, false, false, false);
    said.clear();
    // Add by the button and edit through the data source are two separate ways in; each must give
    // its own message, hence the same text twice.
    w->btnAdd->Click();
    guarded([&] { w->ds->edit(); });
    EXPECT_EQ(said.texts, QStringList({QStringLiteral("You do not have permission to do this task"),
                                       QStringLiteral("You do not have permission to do this task")}));
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
}

TEST_F(VehicleClasses, AMissingIconIsReportedAndStopsTheNewClass)
{
    auto* w = OpenClasses();
    ASSERT_TRUE(w);
    // The program's folder without its pictures.
    QFile::remove(AppPath + "Graphics");
    said.clear();
    w->btnAdd->Click();
    // The failed icon load has to undo the started insert, or a half-made class would stay on
    // screen.
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    ASSERT_EQ(said.texts.size(), 1);
    EXPECT_TRUE(said.texts[0].contains(QStringLiteral("Room_01.ico"))) << said.texts[0].toStdString();
    // Moving on reports it and the list stays usable.
    said.clear();
    w->db->next();
    EXPECT_EQ(said.texts.size(), 1);
    // The move itself succeeds although the icon of class 2 is reported.
    EXPECT_EQ(w->CurrentId(), 2);
}

} // namespace Vehicle_Category_test
