// Screenshots of the fleet and party windows in both languages, written to
// <build>/screenshots/ for a person to look at.
#include "FleetPartyTestSupport.h"

#include "Boxes_List.h"
#include "Customers_List.h"
#include "Drivers_List.h"
#include "Owners_List.h"
#include "Refrigrators_List.h"
#include "Sponsors_List.h"
#include "VehicleTypes_List.h"
#include "Vehicles_List.h"
#include "Shown_Window_Checks.h"

namespace {

// Fills the demo fleet's empty columns with SQL, then builds each window from a table of
// factories, once in English and once in Arabic. Each window is shown through the fixture,
// resized, checked by ExpectShownFor, grabbed to a PNG and deleted before the next one is built. A
// failed check or save is reported without stopping the loop, so one bad window doesn't cost the
// other pictures.
class FleetPartyScreenshots : public FleetPartyTestSupport::FleetPartyTest {};

TEST_F(FleetPartyScreenshots, EveryWindowInBothLanguages)
{
    server->Execute(QStringLiteral("INSERT INTO BoxesTypes (Item_id, Name_a, Name_e) VALUES (1, 'صناديق الخليج', 'Gulf Boxes')"));
    server->Execute(QStringLiteral("INSERT INTO Boxes (BoxType_Id, Item_id, Name_a, Name_e, Length, Width, Height, Price, "
                                   "Insurance_Amount) VALUES (1, 1, 'صندوق 6 م', 'Box 6m', 600, 240, 250, 9000, 500)"));
    // There is no WHERE, so every vehicle gets box 1 of type 1, the row inserted just above.
    server->Execute(QStringLiteral("UPDATE Vehicles SET BoxType_Id = 1, Box_Id = 1, License_date = 20230105, "
                                   "License_Exp_date = 20260104, Remarks = 'Serviced in February.'"));
    server->Execute(QStringLiteral("INSERT INTO Sponsors (Item_id, Name_a, Name_e, Phone, Computer_id, CommRecord, "
                                   "CommRecord_date, Type_id, Address) VALUES (1, 'شركة التبريد', 'Cooling Co.', '0114567890', "
                                   "'7001234', '1010998877', 20240311, 2, 'الرياض')"));
    // The licence number is built from the row's own id, so customer 2 gets LC-2 and no two
    // customers share one.
    server->Execute(QStringLiteral("UPDATE Customers SET Sponsor_id = 1, National_id = 1, Job_id = 2, Phone = '0501234567', "
                                   "Birth_Date = 19850412, ID_date = 20190301, License_id = 'LC-' || Item_id, License_date = 20210601"));
    server->Execute(QStringLiteral("UPDATE Drivers SET Sponsor_id = 1, National_id = 1, Licensesource_id = 1, License_id = 'L-' || Item_id, "
                                   "License_date = 20200101, License_Exp_Date = 20300101, Birth_Date = 19900215, ID_date = 20180520"));
    server->Execute(QStringLiteral("UPDATE Owners SET Phone = '0509876543', ID_date = 20150101, ID_source = 'الرياض'"));
    ASSERT_TRUE(Administrator().UpdateCustLedger(Currency::fromUnits(1), 20240305, Currency::fromUnits(1250), Currency()));

    // A shot holds a factory rather than a window, so the constructor runs after
    // SetApplicationLanguage and each language gets a fresh window.
    struct Shot {
        const char* name;
        std::function<QWidget*()> make;
        QSize size;
    } shots[] = {
        {"vehicle_types", [] { return new TVehicleTypesList; }, {760, 520}},
        {"boxes", [] { return new TBoxesList; }, {860, 520}},
        {"refrigerators", [] { return new TRefrigratorsList; }, {760, 520}},
        {"vehicles", [] { return new TVehiclesList(-1); }, {1180, 560}},
        {"owners", [] { return new TOwnersList; }, {860, 470}},
        {"sponsors", [] { return new TSponsorsList; }, {880, 540}},
        {"drivers", [] { return new TDriversList; }, {1180, 520}},
        {"customers", [] { return new TCustomersList; }, {1180, 520}},
    };
    const QString dir = screenshotDir();
    for (bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        for (const Shot& s : shots) {
            QWidget* w = show(s.make());
            w->resize(s.size);
            // Lets the layout triggered by the resize finish before the window is checked and
            // grabbed.
            settle();
            // The boxes window in Arabic, for example, goes to masterdata_boxes_ar.png.
            const QString file = dir + QStringLiteral("/masterdata_%1_%2.png")
                                           .arg(QString::fromLatin1(s.name), arabic ? QStringLiteral("ar") : QStringLiteral("en"));
            Shown_Window_Checks::ExpectShownFor(w, arabic);
            EXPECT_TRUE(w->grab().save(file)) << qPrintable(file);
            // The vehicles window has a second page to picture. Its file name is made from a copy
            // of the first, so masterdata_vehicles_en.png gives masterdata_vehicle_prices_en.png
            // and the first picture is not overwritten.
            if (auto* v = qobject_cast<TVehiclesList*>(w)) {
                v->Pages->setCurrentWidget(v->tsPrices);
                settle();
                Shown_Window_Checks::ExpectShownFor(w, arabic);
                EXPECT_TRUE(w->grab().save(QString(file).replace(QStringLiteral("vehicles"), QStringLiteral("vehicle_prices"))));
            }
            closeAll();
        }
    }
    SetApplicationLanguage(false);
    // The messages are never cleared during the loops, so a message from any window in either
    // language fails here, with its text.
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
}

} // namespace
