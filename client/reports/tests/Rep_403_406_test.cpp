// The contract documents: the rent contract (403) and the tour contract
// (406) with their parties, vehicle, amounts and dates in both calendars.

#include "DocumentReportsTestSupport.h"

#include "Rep_403_406.h"

using namespace DocumentReportsTestSupport;

namespace Rep_403_406_test {

// Contract 1001 (rent, customer 1, driver 1, vehicle 9) dated 1 March 2024;
// driver 1 has a sponsor and a nationality.
class ContractDocuments : public DocumentReportsTest {
protected:
    // The base set-up comes first because it provides the server these statements run on. The
    // sponsor and nationality are inserted before driver 1 is pointed at them, and BuiltBoard runs
    // last, after the rows have been changed.
    void SetUp() override
    {
        DocumentReportsTest::SetUp();
        // OR REPLACE lets nationality 1 take these names whether or not the base data already has
        // a row with that id.
        server->Execute("INSERT OR REPLACE INTO LNational (Item_id, Name_a, Name_e) VALUES (1, 'سعودي', 'Saudi')");
        server->Execute("INSERT INTO Sponsors (Item_id, Name_a, Name_e, CommRecord, CommRecord_date, "
                        "CommRecord_source, Fax, PostOffice, Phone, Address) VALUES (1, 'مؤسسة الكفيل', "
                        "'Kafeel Est.', '1010', 20200115, 'الرياض', '011 222', '11564', '011 333', 'حي العليا')");
        server->Execute("UPDATE Drivers SET Sponsor_id = 1, National_id = 1, ID_source = 'الرياض', "
                        "License_id = 'LIC-1', License_date = 20200101, License_Exp_Date = 20300101 WHERE Item_id = 1");
        server->Execute("UPDATE Contracts_a SET Contract_date = 20240301, Date_Out = 20240301 WHERE Contract_id = 1001");
        BuiltBoard();
    }
    // Turns a yyyymmdd number into its Hijri text with the program's own conversion. Comparisons
    // with it show that the right date reached the right variable; they do not check the calendar
    // arithmetic itself.
    static QString hijriOf(int gregorian) { return IntDateToStr(ConvertCalendar(gregorian)); }
};

} // namespace Rep_403_406_test

using Rep_403_406_test::ContractDocuments;

// Prints one contract and follows its values from three sources: the contract row with its joined
// names, the amounts as TContract computes them, and the vehicle as the board holds it. Most are
// checked as variables or columns, and a few again as text on the page.
TEST_F(ContractDocuments, RentContractCarriesBothCalendarsItsPartiesVehicleAndTheContractsAmounts)
{
    PrintRep403(1001);
    const CaughtReport r = take();
    EXPECT_EQ(templateName(), QStringLiteral("403"));

    // Dates: Gregorian and Hijri side by side, each dd-mm-yyyy.
    EXPECT_EQ(r.var("GContractDate"), QStringLiteral("01-03-2024"));
    EXPECT_EQ(r.var("HContractDate"), hijriOf(20240301));
    // Pins the conversion to a literal, since the line above would pass even if hijriOf were
    // wrong. 1 March 2024 falls in month 8 of 1445; the day is left open because Hijri reckonings
    // can differ by a day.
    EXPECT_TRUE(r.var("HContractDate").endsWith(QStringLiteral("-08-1445"))) << r.var("HContractDate").toStdString();
    EXPECT_EQ(r.var("GDateOut"), QStringLiteral("01-03-2024"));
    EXPECT_EQ(r.var("HDateOut"), hijriOf(20240301));
    // The current date is expected as a fixed day, so it has to come from the test's data and not
    // from the clock of the machine running the test.
    EXPECT_EQ(r.var("GCurrentDate"), QStringLiteral("07-03-2024"));
    EXPECT_EQ(r.var("HCurrentDate"), hijriOf(20240307));
    EXPECT_TRUE(r.printed(QStringLiteral("01-03-2024 م"))) << r.texts().join(" | ").toStdString();
    EXPECT_TRUE(r.printed(hijriOf(20240301) + QStringLiteral(" هـ")));

    // Amounts: those of the contract as TContract computes them, as money.
    const TContract c = Computed(1001);
    // Pairs each template variable with the contract field it must carry. The names do not always
    // match, as with ExtraTotalDaysCost and ExtraDaysCost, so a new amount needs its pair written
    // out here.
    const std::pair<const char*, Currency> amounts[] = {
        {"RentCost", c.RentCost},           {"ExtraTotalDaysCost", c.ExtraDaysCost},
        {"ExtraTotalTimeCost", c.ExtraHoursCost}, {"ExtraTotalKMCost", c.ExtraKmCost},
        {"ExtraTotalFuelCost", c.ExtraFuelCost},  {"ExtraCost", c.ExtraCost},
        {"DamageCost", c.DamagesCost},      {"DiscountAmount", c.DiscountAmount},
        {"SpecialDisc", c.Special_disc},    {"SpecialCost", c.Special_Cost},
        {"TotalCost", c.TotalCost},         {"Credits", c.Credits},
        {"Dues", c.Dues}};
    for (const auto& [name, value] : amounts)
        EXPECT_EQ(moneyVar(r, name), value) << name;
    // The loop above would also pass if both sides were zero. A fixed credit of 1000 and a total
    // above zero show that real amounts were compared.
    EXPECT_EQ(c.Credits, Currency(1000));
    EXPECT_GT(c.TotalCost, Currency());
    EXPECT_TRUE(r.printed(report::formatMoney(report::Value(c.TotalCost))));
    EXPECT_TRUE(r.printed(report::formatMoney(report::Value(c.Dues))));
    // The total kept in the contract's row must agree with the computed one. Both are compared as
    // text, so they must also be written the same way.
    EXPECT_EQ(server->Scalar("SELECT TotalCost FROM Contracts_a WHERE Contract_id = 1001").toString(),
              c.TotalCost.toString());

    // Parties and vehicle.
    const auto& row = r.rows("db1").value(0);
    EXPECT_EQ(row.value("customer_name_a").printText(), QStringLiteral("شركة الألبان الطازجة"));
    EXPECT_EQ(row.value("driver_name_a").printText(), QStringLiteral("سعد"));
    EXPECT_EQ(row.value("maindrivernationalnamea").printText(), QStringLiteral("سعودي"));
    EXPECT_EQ(row.value("sponsors_name_a").printText(), QStringLiteral("مؤسسة الكفيل"));
    EXPECT_EQ(row.value("ratetypenamea").printText(), QStringLiteral("يوم"));
    EXPECT_EQ(row.value("timeout").printText(), TimeIntToText(900));
    EXPECT_EQ(r.var("SponsorsCommRecorddate"), QStringLiteral("15-01-2020"));
    // The contract has no extra driver. The columns must still be there and hold null: a join that
    // demanded a match would lose the whole contract row instead.
    EXPECT_TRUE(row.value("extra_driver_name_a").isNull());
    EXPECT_TRUE(row.value("extradrivernationalnamea").isNull());
    // The board's tile supplies the expected title and plate. The assertion stops the test here if
    // the tile is absent, because the next line dereferences it.
    const TVehicle* tile = MasterLayout->FindVehicle(9);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(r.var("VehicleNameA"), tile->StaticInfoRec.Title_a + "-" + tile->StaticInfoRec.Plate_id);
    // The same name as a literal, so an empty title or plate on the tile cannot make the
    // comparison above pass unnoticed.
    EXPECT_EQ(r.var("VehicleNameA"), QStringLiteral("نورهول(ن-200)-ب ر د 3401"));
    EXPECT_EQ(r.var("VehicleNameE"), QStringLiteral("Norhaul(N-200)-ب ر د 3401"));
    EXPECT_EQ(r.var("MakerNameA"), QStringLiteral("نورهول"));
    EXPECT_EQ(r.var("ColorNameA"), QStringLiteral("أبيض"));
    EXPECT_EQ(r.var("RefTypeNameA"), QStringLiteral("تبريد مباشر"));
    // Read from the variables map itself, under the lower-case key, to compare the number and not
    // its formatted text.
    EXPECT_EQ(r.variables.value("vehiclecurrentkm").toInteger(), 45000);
    EXPECT_EQ(moneyVar(r, "VehicleWeight"), Currency::fromString("2.5"));
    EXPECT_EQ(r.var("UserName"), QStringLiteral("Admin"));
    // No damages: an empty list, no damage cost.
    EXPECT_TRUE(r.rows("db2").isEmpty());
    EXPECT_EQ(moneyVar(r, "DamageCost"), Currency());
    // The stored totals are not among the columns the template sees.
    EXPECT_FALSE(fieldNames.value("db1").contains("totalcost"));
}

TEST_F(ContractDocuments, TheRentContractPrintsItsAgreedReturnAndExtraRatesInBothLanguages)
{
    // The terms all differ from one another, so each can be recognised on the page by its own
    // text: 1250 kilometres is looked for as 1,250, and the rates 300, 25.5, 0.75 and 12 in money
    // format.
    server->Execute("UPDATE Contracts_a SET Estimated_Date_In = 20240305, Estimated_Time_In = 1430, Allowed_KM = 1250, "
                    "Extra_day_cost = 300, Extra_time_cost = 25.5, Extra_Km_cost = 0.75, Fuel_Cost = 12 "
                    "WHERE Contract_id = 1001");
    const struct {
        bool arabic;
        const char* gregorian;
        const char* hijri;
    } languages[] = {{true, " م", " هـ"}, {false, " AD", " AH"}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.arabic ? "Arabic" : "English");
        // The language has to be set before printing, because it decides the template (403 or
        // 403_e) and with it the calendar marks after the dates.
        SetApplicationLanguage(l.arabic);
        PrintRep403(1001);
        const CaughtReport r = take();
        EXPECT_EQ(r.var("GReturnDate"), QStringLiteral("05-03-2024"));
        EXPECT_EQ(r.var("HReturnDate"), hijriOf(20240305));
        EXPECT_EQ(r.var("ReturnTime"), TimeIntToText(1430));
        // The whole page joined into one string, used only to make a failure message readable.
        const QString all = r.texts().join(QStringLiteral(" | "));
        // Each term is on the page, not only among the variables.
        for (const QString& printed :
             {QStringLiteral("05-03-2024") + QString::fromUtf8(l.gregorian), hijriOf(20240305) + QString::fromUtf8(l.hijri),
              TimeIntToText(1430), QStringLiteral("1,250"), report::formatMoney(report::Value(Currency(300))),
              report::formatMoney(report::Value(Currency::fromString("25.5"))),
              report::formatMoney(report::Value(Currency::fromString("0.75"))),
              report::formatMoney(report::Value(Currency(12)))})
            EXPECT_TRUE(r.printed(printed)) << printed.toStdString() << "\n" << all.toStdString();
        EXPECT_EQ(templateName(), QLatin1String(l.arabic ? "403" : "403_e"));
    }
}

TEST_F(ContractDocuments, EachDateShowsItselfAndItsConversionWhicheverCalendarItIsStoredIn)
{
    // The same day as 20240301, as a Hijri number. The table is given only the number, with no
    // mark of its calendar, so the report has to tell the two apart by the value: year 2024
    // against year 1445.
    const int hijriDay = ConvertCalendar(20240301);
    struct Case {
        const char* what;
        int contractDate, dateOut;
        QString g, h, gOut, hOut;
    } cases[] = {
        {"Gregorian", 20240301, 20240305, "01-03-2024", hijriOf(20240301), "05-03-2024", hijriOf(20240305)},
        {"Hijri", hijriDay, ConvertCalendar(20240305), "01-03-2024", IntDateToStr(hijriDay), "05-03-2024",
         hijriOf(20240305)},
        // A Hijri contract whose date out was kept in the Gregorian calendar.
        {"mixed", hijriDay, 20240305, "01-03-2024", IntDateToStr(hijriDay), "05-03-2024", hijriOf(20240305)},
        // No date out: no date in either calendar, and none printed.
        {"no date out", 20240301, 0, "01-03-2024", hijriOf(20240301), "", ""},
    };
    for (const Case& c : cases) {
        // A date out of 0 in the table of cases is written as SQL Null, so the last case tests a
        // missing value and not a stored zero.
        server->Execute(QStringLiteral("UPDATE Contracts_a SET Contract_date = %1, Date_Out = %2 WHERE Contract_id = 1001")
                            .arg(c.contractDate)
                            .arg(c.dateOut ? QString::number(c.dateOut) : QStringLiteral("Null")));
        PrintRep403(1001);
        const CaughtReport r = take();
        EXPECT_EQ(r.var("GContractDate"), c.g) << c.what;
        EXPECT_EQ(r.var("HContractDate"), c.h) << c.what;
        EXPECT_EQ(r.var("GDateOut"), c.gOut) << c.what;
        EXPECT_EQ(r.var("HDateOut"), c.hOut) << c.what;
        // With no date there must be neither a zero date nor a calendar mark standing alone. The
        // text is trimmed first because the marks are printed with a space before them.
        for (const QString& text : r.texts())
            EXPECT_FALSE(text.contains(QStringLiteral("0000")) || text.trimmed() == QStringLiteral("م")
                         || text.trimmed() == QStringLiteral("هـ"))
                << c.what << ": " << text.toStdString();
    }
}

TEST_F(ContractDocuments, ADriverWithoutSponsorLeavesTheSponsorEmptyAndTheExtraDriverPrints)
{
    // Driver 1, who has the sponsor, becomes the extra driver, and driver 2, who has none, the
    // main one. Null sponsor columns therefore prove that the sponsor is looked up through the
    // main driver only.
    server->Execute("UPDATE Contracts_a SET Driver_id = 2, Extra_Driver_id = 1 WHERE Contract_id = 1001");
    PrintRep403(1001);
    const CaughtReport r = take();
    const auto& row = r.rows("db1").value(0);
    EXPECT_EQ(row.value("driver_name_a").printText(), QStringLiteral("ماجد"));
    EXPECT_TRUE(row.value("sponsors_name_a").isNull());
    EXPECT_TRUE(row.value("sponsors_commercialrecord").isNull());
    EXPECT_EQ(r.var("SponsorsCommRecorddate"), QString());
    EXPECT_EQ(row.value("extra_driver_name_a").printText(), QStringLiteral("سعد"));
    EXPECT_EQ(row.value("extra_driver_license_id").printText(), QStringLiteral("LIC-1"));
    EXPECT_EQ(row.value("extradrivernationalnamee").printText(), QStringLiteral("Saudi"));
}

// Dates the office left empty (driver 2 has no licence dates, no sponsor) print nothing, in either language.
TEST_F(ContractDocuments, EmptyDatesPrintNothing)
{
    // Covers both ways a date can be empty, Null for the licence date and 0 for its expiry;
    // neither may come out as 00-00-0000.
    server->Execute("UPDATE Drivers SET License_date = Null, License_Exp_Date = 0 WHERE Item_id = 2");
    server->Execute("UPDATE Contracts_a SET Driver_id = 2 WHERE Contract_id = 1001");
    for (const bool arabic : {true, false}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        SetApplicationLanguage(arabic);
        PrintRep403(1001);
        const CaughtReport r = take();
        // Without any text on the page the loop below would check nothing and still pass.
        ASSERT_FALSE(r.texts().isEmpty());
        for (const QString& text : r.texts())
            EXPECT_FALSE(text.contains(QStringLiteral("00-00-0000"))) << text.toStdString();
    }
}

TEST_F(ContractDocuments, TourContractListsItsLegsInOrderWithTheirAreasAndItsDamages)
{
    // The third leg starts from place 0, which has no area name. It must stay in the list with an
    // empty start, so the lookup of areas may not drop legs without a match.
    server->Execute("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES (1003, 3, 0, 2, 500)");
    // The damage's cost is per piece: 120.5 times a quantity of 2 gives the 241 expected as
    // DamageCost below.
    server->Execute("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Damage_time, Vehicle_id, Cost, Qty) "
                    "VALUES (1003, 1, 20240306, 1330, 11, 120.5, 2)");
    PrintRep406(1003);
    const CaughtReport r = take();
    EXPECT_EQ(templateName(), QStringLiteral("406"));
    QStringList legs;
    // Each leg becomes one line of number, Arabic start, English destination and cost, which
    // checks a name column of each language at once. The lines are not sorted, so the order of the
    // rows is tested too.
    for (const auto& leg : r.rows("db3"))
        legs << QStringLiteral("%1:%2>%3 %4").arg(leg.value("row_id").toInteger())
                    .arg(leg.value("fromareanamea").printText(), leg.value("toareanamee").printText(),
                         leg.value("cost").toMoney().toString());
    EXPECT_EQ(legs, QStringList({"1:الرياض>Jeddah 2400", "2:جدة>Riyadh 2250.5", "3:>Jeddah 500"}));
    const TContract c = Computed(1003);
    EXPECT_EQ(moneyVar(r, "RentCost"), c.RentCost);
    EXPECT_EQ(moneyVar(r, "DamageCost"), Currency(241));
    EXPECT_EQ(moneyVar(r, "TotalCost"), c.TotalCost);
    ASSERT_EQ(r.rows("db2").size(), 1);
    EXPECT_EQ(r.rows("db2").value(0).value("damagetime").printText(), TimeIntToText(1330));
    EXPECT_TRUE(r.printed(QStringLiteral("جدة")));
    // The legs add up as 2400 + 2250.5 + 500 = 5150.5.
    EXPECT_TRUE(r.printed(report::formatMoney(report::Value(Currency::fromString("5150.5")))));  // the legs' total
}

TEST_F(ContractDocuments, PlateWithAQuoteStillFindsTheVehiclesKilometres)
{
    // The doubled quote is SQL's way to write one, so the stored plate is O'1 3401. A plate pasted
    // unescaped into a later query would end its string early. The new reading, 51234, cannot be
    // mistaken for the earlier 45000.
    server->Execute("UPDATE Vehicles SET Plate_id = 'O''1 3401', Current_km = 51234 WHERE Item_id = 9");
    // The board still holds the old plate after the update, so the vehicle is reloaded before the
    // report is printed.
    MasterLayout->ReloadVehicle(9);
    PrintRep403(1001);
    const CaughtReport r = take();
    EXPECT_EQ(r.var("PlateId"), QStringLiteral("O'1 3401"));
    EXPECT_EQ(r.variables.value("vehiclecurrentkm").toInteger(), 51234);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(ContractDocuments, VehicleOutsideTheUsersBranchesIsReadFromTheDatabase)
{
    // A precondition: if the board held vehicle 18, the names below could come from its tile and
    // the test would not reach the other way of reading them.
    ASSERT_EQ(MasterLayout->FindVehicle(18), nullptr);
    PrintRep403(1009);
    const CaughtReport r = take();
    EXPECT_EQ(r.var("VehicleNameE"), QStringLiteral("Coldline(C-7)-د م م 5602"));
    EXPECT_EQ(r.var("PlateId"), QStringLiteral("د م م 5602"));
    EXPECT_EQ(r.var("ModelNameA"), QStringLiteral("سي-7"));
}

TEST_F(ContractDocuments, RightRefusedOrTemplateMissingPrintsNothing)
{
    // A refused right ends the print silently, with neither a report nor a message, unlike the
    // missing template further down.
    DenyOpen(QStringLiteral("Rep_403"));
    PrintRep403(1001);
    EXPECT_TRUE(caught.isEmpty());
    EXPECT_TRUE(shown().isEmpty());
    PrintRep406(1003);  // another report's right is not touched
    // Collects the tour contract's report, so that nothing is left in caught when it is checked
    // again below.
    take();

    // The right is given back first; otherwise the print would stop at the refusal and never get
    // as far as looking for its template.
    CurrentUserRights.clear();
    // QDir::remove deletes a file or a link but not a real directory, so this step relies on
    // Reports being one of those under AppPath.
    QDir(AppPath).remove(QStringLiteral("Reports"));
    PrintRep403(1001);
    EXPECT_TRUE(caught.isEmpty());
    const QStringList messages = shown();
    // Exactly one message is expected, and it must name the report, so the user knows which
    // template could not be found.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("403"))) << messages.first().toStdString();
}

TEST_F(ContractDocuments, EnglishInterfacePrintsTheEnglishTemplate)
{
    // Set before printing, as the template is chosen at that moment. The customer's English name
    // and the AD mark show that the data follows the language as well as the layout.
    SetApplicationLanguage(false);
    PrintRep403(1001);
    const CaughtReport r = take();
    EXPECT_EQ(templateName(), QStringLiteral("403_e"));
    EXPECT_TRUE(r.printed(QStringLiteral("Fresh Dairy Co."))) << r.texts().join(" | ").toStdString();
    EXPECT_TRUE(r.printed(QStringLiteral("01-03-2024 AD")));
}
