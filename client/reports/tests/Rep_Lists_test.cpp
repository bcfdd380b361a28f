// The master-list prints 411 to 431: every row of the source in both
// languages, the branches without the pseudo branch, the vehicles with their
// own coded names, an empty list, rights, the main window's routes and a
// missing template.

#include "ListReportsTestSupport.h"

#include "Client_Main_Form.h"
#include "Rep_Lists.h"
#include "Report_Windows_Lists.h"

#include <QTemporaryDir>

using namespace ListReportsTestSupport;

namespace Rep_Lists_test {

// Checks the master-list prints against the database itself: each table entry pairs a report
// number with the query that counts the rows it must show and with its two titles. The first test
// walks the table in both languages, and the others look at single lists for joins, filters,
// rights, routes and template files. Prints are caught by the base fixture and fetched with
// take(), and messages with shown(). Expected row counts are queried at run time, so they follow
// whatever rows the fixtures insert.
struct ListCase {
    // Both the argument of PrintMasterList and the suffix of the window name: 411 gives "Rep411".
    int number;
    // Must count exactly what the print selects, including its filter, as the branches entry does.
    const char* countSql;
    // Both titles are UTF-8 and have to be read with fromUtf8; the Arabic ones would be garbled
    // otherwise.
    const char* titleA;
    const char* titleE;
};

// The rows each list must print (the branches list only ids above 0).
const ListCase Lists[] = {
    {411, "Select Count(*) From LNational", "الجنسيات", "Nationalities"},
    {412, "Select Count(*) From LJob", "الوظائف", "Jobs"},
    {413, "Select Count(*) From LIdType", "أنواع بطاقات الهوية", "Identity Types"},
    {414, "Select Count(*) From LCCard", "أنواع بطاقات الإئتمان", "Credit Card Types"},
    {415, "Select Count(*) From Licensesources", "مناطق استخراج التراخيص", "Licence Sources"},
    {416, "Select Count(*) From Branches Where Item_id > 0", "الفروع", "Branches"},
    {417, "Select Count(*) From Sponsors", "الكفلاء", "Sponsors"},
    {418, "Select Count(*) From Customers", "العملاء", "Customers"},
    {419, "Select Count(*) From Owners", "الملاك", "Owners"},
    {420, "Select Count(*) From Drivers", "السائقين", "Drivers"},
    {421, "Select Count(*) From VehicleModels", "أنواع السيارات", "Vehicle Models"},
    {422, "Select Count(*) From LVehicleCategory", "فئات السيارات", "Vehicle Classes"},
    {423, "Select Count(*) From LCond", "حالة السيارات", "Vehicle Conditions"},
    {424, "Select Count(*) From LColor", "ألوان السيارات", "Vehicle Colours"},
    {425, "Select Count(*) From Weights", "حمولة السيارات", "Vehicle Weights"},
    {426, "Select Count(*) From LFuelType", "أنواع الوقود", "Fuel Types"},
    {427, "Select Count(*) From RefrigratorModels", "أنواع أجهزة التبريد", "Refrigerator Models"},
    {428, "Select Count(*) From Vehicles", "قائمة السيارات", "Vehicles List"},
    {429, "Select Count(*) From LRepair", "أنواع الأعطال", "Failure Types"},
    {430, "Select Count(*) From Areas", "المناطق", "Regions"},
    {431, "Select Count(*) From Travels_price", "أسعار الرحلات", "Tour Prices"},
};

// Adds a sponsor and two tour prices on top of the base data, so that lists 417 and 431 have rows
// to print.
class MasterListPrints : public ListReportsTest {
protected:
    void SetUp() override
    {
        ListReportsTest::SetUp();
        server->Execute("INSERT INTO Sponsors (Item_id, Name_a, Name_e, Type_id, Phone) VALUES (1, 'مؤسسة الكفيل', "
                        "'Sponsor Est.', 0, '0114567890')");
        // The two prices run in opposite directions between areas 1 and 2. Both have Item_id 1
        // under different vehicles, so that id alone does not identify a price.
        server->Execute("INSERT INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, cost, Kms) "
                        "VALUES (9, 1, 1, 2, 1850, 950)");
        server->Execute("INSERT INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, cost, Kms) "
                        "VALUES (3, 1, 2, 1, 1700, 950)");
    }
};

} // namespace Rep_Lists_test

using Rep_Lists_test::MasterListPrints;
using Rep_Lists_test::Lists;
using Rep_Lists_test::ListCase;

TEST_F(MasterListPrints, EachListPrintsEveryRowOfItsSourceInBothLanguages)
{
    for (const bool arabic : {true, false}) {
        SetApplicationLanguage(arabic);
        for (const ListCase& c : Lists) {
            // One loop covers 21 lists in two languages, 42 prints; the traces tell which list and
            // language a failure belongs to.
            SCOPED_TRACE(c.number);
            SCOPED_TRACE(arabic ? "Arabic" : "English");
            PrintMasterList(c.number);
            const CaughtReport r = take();
            EXPECT_EQ(r.window, QStringLiteral("Rep%1").arg(c.number));
            // Compares against the source table, so a join that drops rows or repeats them fails
            // here.
            EXPECT_EQ(r.rows("dbx").size(), count(QString::fromLatin1(c.countSql)));
            EXPECT_TRUE(r.printed(QString::fromUtf8(arabic ? c.titleA : c.titleE)));
            EXPECT_GE(r.pages.pageCount(), 1);
            // Compares two booleans, so it works both ways: the five lists named must have a first
            // page wider than 250, and the remaining sixteen must not.
            EXPECT_EQ(r.pages.pages.first().size.width() > 250, c.number == 416 || c.number == 417 ||
                                                                     c.number == 418 || c.number == 420 ||
                                                                     c.number == 428);
        }
    }
    EXPECT_EQ(shown(), QStringList());
}

TEST_F(MasterListPrints, RowsPrintWithTheirNamesInTheReportsLanguage)
{
    PrintRep418();
    CaughtReport r = take();
    EXPECT_TRUE(r.printed(QStringLiteral("أونيل للأغذية")));
    EXPECT_TRUE(r.printed(QStringLiteral("O'Neil Foods")));  // both name columns print in both languages
    EXPECT_TRUE(r.printed(QStringLiteral("بطاقة احوال")));    // the joined ID type, in Arabic

    SetApplicationLanguage(false);
    PrintRep418();
    r = take();
    EXPECT_TRUE(r.printed(QStringLiteral("National ID")));
    EXPECT_FALSE(r.printed(QStringLiteral("بطاقة احوال")));

    // Nationalities run over several pages, numbered.
    PrintRep411();
    r = take();
    EXPECT_GT(r.pages.pageCount(), 1);
    // The total is taken from the prepared report, so the text must agree with the real number of
    // pages.
    EXPECT_TRUE(r.printed(QStringLiteral("Page 2 of %1").arg(r.pages.pageCount())));
}

TEST_F(MasterListPrints, BranchesLeaveOutThePseudoBranchAndBranchZero)
{
    server->Execute("INSERT INTO Branches (Item_id, Name_a, Name_e, Is_active) VALUES (0, 'صفر', 'Zero', 1)");
    // Makes sure the filter has something to remove: the pseudo branch already in the data and the
    // branch 0 just added.
    ASSERT_EQ(count("Select Count(*) From Branches Where Item_id <= 0"), 2);
    PrintRep416();
    const CaughtReport r = take();
    // Without this an empty result would pass, since the loop below would check nothing.
    ASSERT_FALSE(r.rows("dbx").isEmpty());
    for (const auto& row : r.rows("dbx"))
        EXPECT_GT(row.value("item_id").toInteger(), 0);
    EXPECT_FALSE(r.printed(QStringLiteral("Zero")));
    // An ordinary branch has to remain, so a filter that removes too much fails as well.
    EXPECT_TRUE(r.printed(QStringLiteral("فرع جدة")));
}

TEST_F(MasterListPrints, VehiclesPrintTheirOwnCodedNamesAndOnesWithoutAMatchStillPrint)
{
    // Vehicle 3: branch 1, maker 2 model 1 (C-7), owner 2; vehicle 40 names a colour and a branch that do not exist.
    server->Execute("INSERT INTO Vehicles (Item_id, Plate_id, Branch_id, Owner_id, Maker_id, Model_id, Color_id, "
                    "Status_id, Contract_id) VALUES (40, 'X 999', 77, 1, 1, 2, 99, 0, 0)");
    PrintRep428();
    const CaughtReport r = take();
    // Keyed by id because the order of rows is not part of this test. insert replaces an earlier
    // row with the same id, so repeated rows go unnoticed here; the row count in the first test
    // catches them.
    QHash<int, QHash<QString, report::Value>> byId;
    for (const auto& row : r.rows("dbx"))
        byId.insert(int(row.value("item_id").toInteger()), row);
    ASSERT_TRUE(byId.contains(3));
    ASSERT_TRUE(byId.contains(40));
    // Vehicle 3 has maker 2 and model 1, vehicle 40 has maker 1 and model 2. With the pairs
    // reversed, a join that confused the two columns would show the wrong names.
    EXPECT_EQ(byId[3].value("modelnamee").printText(), QStringLiteral("C-7"));
    EXPECT_EQ(byId[3].value("makernamee").printText(), QStringLiteral("Coldline"));
    EXPECT_EQ(byId[3].value("ownamea").printText(), QStringLiteral("خالد العتيبي"));
    EXPECT_EQ(byId[3].value("brnamea").printText(), QStringLiteral("الفرع الرئيسي"));
    EXPECT_EQ(byId[40].value("modelnamee").printText(), QStringLiteral("N-450"));
    EXPECT_TRUE(byId[40].value("colornamea").isNull());
    EXPECT_TRUE(byId[40].value("brnamea").isNull());
    EXPECT_TRUE(r.printed(QStringLiteral("X 999")));
}

TEST_F(MasterListPrints, AnEmptyCodeTableStillGivesAPreviewWithTheTitles)
{
    // The test means something only while no fixture inserts repairs, so it stops here if one
    // does.
    ASSERT_EQ(count("Select Count(*) From LRepair"), 0);
    PrintRep429();
    const CaughtReport r = take();
    EXPECT_TRUE(r.rows("dbx").isEmpty());
    EXPECT_TRUE(r.printed(QStringLiteral("أنواع الأعطال")));
    EXPECT_TRUE(r.printed(QStringLiteral("الاسم بالعربي")));
}

TEST_F(MasterListPrints, WithoutTheRightNothingHappensAndNothingIsSaid)
{
    // The right is named "Rep_411" with an underscore, although the window is "Rep411". It belongs
    // to one list, so 412 still prints below.
    DenyOpen(QStringLiteral("Rep_411"));
    PrintRep411();
    // Unlike the report browser, which shows a message and throws EAbort, a list print without the
    // right simply returns.
    EXPECT_TRUE(caught.isEmpty());
    EXPECT_EQ(shown(), QStringList());
    PrintRep412();
    take();
}

TEST_F(MasterListPrints, TheMainWindowReachesThemByTheirNames)
{
    // The routines are looked up by name in the registries, so both registrations have to come
    // before the first run.
    RegisterClientRegistries();
    RegisterListAndMoneyReports();
    for (int n = 411; n <= 421; ++n) {
        RunMenuRoutine(QStringLiteral("PrintRep%1").arg(n));
        EXPECT_EQ(take().window, QStringLiteral("Rep%1").arg(n));
    }
    // The step is 2 at 420 and 1 afterwards, giving 420, 422, 423 and so on to 431. 420 is
    // therefore reached both ways, as a menu routine and as a procedure.
    for (int n = 420; n <= 431; n += n == 420 ? 2 : 1) {  // 421 is a menu routine only
        RunProcedure(QStringLiteral("PrintRep%1").arg(n));
        EXPECT_EQ(take().window, QStringLiteral("Rep%1").arg(n));
    }
    EXPECT_EQ(shown(), QStringList());
    // The registries are global, so entries left behind would still be there for later tests.
    ClearClientRegistries();
}

TEST_F(MasterListPrints, AMissingTemplateShowsTheLoadersErrorAndNoPreview)
{
    QTemporaryDir empty;
    // Callers append the file name directly to ReportsPath, so it has to end with a slash.
    ReportsPath = empty.path() + QLatin1Char('/');
    PrintRep412();
    EXPECT_TRUE(caught.isEmpty());
    const QStringList errors = shown();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("لم يمكن تحميل ملف التقرير.")));
    // The message ends with the path that was tried, without a file extension.
    EXPECT_TRUE(errors.first().endsWith(ReportsPath + QStringLiteral("412"))) << errors.first().toStdString();
}

TEST_F(MasterListPrints, EnglishWithoutItsOwnFilePrintsTheArabicLayoutMirrored)
{
    QTemporaryDir only;
    // With only the Arabic file in the folder, the English print has to take that layout and
    // mirror it.
    QFile::copy(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates/412.nrt"), only.filePath("412.nrt"));
    ReportsPath = only.path() + QLatin1Char('/');
    SetApplicationLanguage(false);
    PrintRep412();
    const CaughtReport r = take();
    const report::PreparedPage& page = r.pages.pages.first();
    const report::PreparedItem* no = page.findText(QStringLiteral("No."));
    const report::PreparedItem* english = page.findText(QStringLiteral("English name"));
    ASSERT_TRUE(no && english);
    EXPECT_LT(no->rect.left(), english->rect.left());  // the first column at the left edge
}
