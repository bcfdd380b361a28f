// The code-table windows as a person sees them, in both languages
// (<build>/screenshots/masterdata_*.png), with the demo fleet's rows.
#include "Code_Table_TestSupport.h"

#include "Branches_List.h"
#include "Code_Table_Lists.h"
#include "Select_Tour.h"
#include "Tours_List.h"
#include "Vehicle_Category.h"
#include "Shown_Window_Checks.h"

#include <QDir>
#include <QTimer>

namespace MasterData_Lists_Screenshots_test {

// Pictures each code-table window in English and then in Arabic, over a few extra rows that give
// the lists something to show. Ordinary windows go through one helper that checks, grabs and
// deletes them. The tour selection dialog is modal and is handled from a timer instead.
class ListScreenshots : public Code_Table_TestSupport::ListsTest {};

TEST_F(ListScreenshots, TheWindowsInBothLanguages)
{
    ApplyApplicationFont();
    BuiltBoard();
    // Area 3 is needed by the prices that follow: tours 2 and 3 both end there.
    server->Execute(QStringLiteral("INSERT INTO Areas VALUES (3, 'مكة المكرمة', 'Makkah')"));
    server->Execute(QStringLiteral("INSERT INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, cost, Kms) "
                                   "VALUES (1, 1, 1, 2, 2400, 950), (1, 2, 2, 3, 850, 80), (1, 3, 1, 3, 3100, 870)"));
    server->Execute(QStringLiteral("UPDATE Branches SET Address = 'طريق الملك فهد، الرياض', Contact = 'سالم', "
                                   "Phone_1 = '0114440000', Fax = '0114440001', Remarks = 'الفرع الرئيسي للشركة' "
                                   "WHERE Item_id = 1"));
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        const QString lang = arabic ? QStringLiteral("_ar.png") : QStringLiteral("_en.png");
        // Takes over the window and deletes it, so each call needs a newly shown one. On null the
        // assertion leaves only this helper, and the remaining windows are still pictured.
        auto shoot = [&](QWidget* w, const QString& name) {
            ASSERT_TRUE(w) << name.toStdString();
            QCoreApplication::processEvents();
            Shown_Window_Checks::ExpectShownFor(w, arabic);
            EXPECT_TRUE(w->grab().save(dir + QStringLiteral("/masterdata_") + name + lang));
            delete w;
        };
        // The unit name in lower case becomes the file name: List_Jobs in Arabic gives
        // masterdata_list_jobs_ar.png.
        for (const char* unit : {"List_Jobs", "Fuel_Types", "Weights_List", "List_Monthes", "Credit_Cards"})
            shoot(ShowCodeTableList(QString::fromLatin1(unit)), QString::fromLatin1(unit).toLower());
        shoot(ShowVehicleCategory(), QStringLiteral("vehicle_classes"));
        shoot(BranchesList(), QStringLiteral("branches"));
        shoot(ShowToursList(), QStringLiteral("tours"));

        // SelectTour blocks while its dialog is open, so this is queued beforehand and runs inside
        // the dialog's own event loop. It waits until the dialog is the active modal window before
        // grabbing it.
        QTimer::singleShot(0, [&] {
            Code_Table_TestSupport::WaitUntil([] { return qobject_cast<TFormSelectTour*>(QApplication::activeModalWidget()); });
            if (auto* f = qobject_cast<TFormSelectTour*>(QApplication::activeModalWidget())) {
                QCoreApplication::processEvents();
                Shown_Window_Checks::ExpectShownFor(f, arabic);
                EXPECT_TRUE(f->grab().save(dir + QStringLiteral("/masterdata_select_tour") + lang));
                // Cancelling closes the dialog and lets SelectTour return; without it the test
                // would hang there.
                f->btnCancel->click();
            }
        });
        int tourId = 0;
        SelectTour(1, tourId);
    }
    // Checked once for both languages: no window may have shown a message.
    EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();
}

} // namespace MasterData_Lists_Screenshots_test
