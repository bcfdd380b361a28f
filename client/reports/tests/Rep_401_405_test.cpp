// Invoices (401 rent, 402 tour) and final statements (404 rent, 405 tour):
// the amounts are TContract's, the lists those of the contract, the contract's
// record lock is held while the preview is open and refuses a print of a
// contract held elsewhere.

#include "DocumentReportsTestSupport.h"

#include "Common_Types_Routines.h"
#include "Rep_401_405.h"
#include "Synch_Form.h"

using namespace DocumentReportsTestSupport;

namespace Rep_401_405_test {

// Contract 1006 (rent, customer 3, vehicle 14, out on 16 February): its
// damage of 29 February, the collect of 16 February and the outlay of 2 March,
// and two more collects: one of 18 February and a cancelled one.
class ContractMoney : public DocumentReportsTest {
protected:
    // Collect 9 is live and must count with its 400; collect 10 has Deleted = 1, and its 999 would
    // show up at once in a sum that took it in. The board is built last, when both rows are in the
    // database.
    void SetUp() override
    {
        DocumentReportsTest::SetUp();
        server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, "
                        "Contract_id, Credits, Debits, Pay_method, User_id, Deleted) VALUES "
                        "(0, 9, 20240218, 1015, 3, 1006, 400, 0, 1, 2, 0), "
                        "(0, 10, 20240219, 900, 3, 1006, 999, 0, 0, 2, 1)");
        BuiltBoard();
    }
    // EXPECT_NE does not stop the test, so a missing tile yields a static empty contract: the
    // reference stays valid and the test fails instead of reading through null.
    static const TContract& tileContract(int vehicleId)
    {
        const TVehicle* tile = MasterLayout->FindVehicle(vehicleId);
        EXPECT_NE(tile, nullptr);
        static TContract none;
        return tile ? tile->Contract : none;
    }
    // Checks each amount twice over: as a typed variable against the contract's field, exact to
    // the Currency value, and for total, credits and dues also as text on the pages, which shows
    // that the template really prints them.
    static void expectAmountsOf(const CaughtReport& r, const TContract& c)
    {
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
        EXPECT_TRUE(r.printed(report::formatMoney(report::Value(c.TotalCost))));
        EXPECT_TRUE(r.printed(report::formatMoney(report::Value(c.Credits))));
        EXPECT_TRUE(r.printed(report::formatMoney(report::Value(c.Dues))));
    }
    // Returned as text so that it can be compared with Currency's toString without passing through
    // floating point.
    QString stored(const char* column, int contract)
    {
        return server->Scalar(QStringLiteral("SELECT %1 FROM Contracts_a WHERE Contract_id = %2")
                                  .arg(QLatin1String(column))
                                  .arg(contract))
            .toString();
    }
    // Counts the lock rows of all users and forms, so 0 after a print means that nothing at all
    // was left locked.
    int locks() { return count("SELECT Count(*) FROM OpenedSynchForm"); }
};

} // namespace Rep_401_405_test

using Rep_401_405_test::ContractMoney;

TEST_F(ContractMoney, RentInvoiceTotalsAreTheContractsAndItListsDamagesAndLiveVouchersInOrder)
{
    // Figures written over by a statement: the server keeps the contract's own.
    server->Execute("UPDATE Contracts_a SET TotalCost = 0, Credits = 0, Dues = 0 WHERE Contract_id = 1006");
    PrintRep401(tileContract(14));
    const CaughtReport r = take();
    EXPECT_EQ(r.window, QStringLiteral("Rep401"));
    EXPECT_EQ(templateName(), QStringLiteral("401"));

    // Read before Computed runs, so that nothing the second computation does can be taken for the
    // result of the print.
    const QString storedTotal = stored("TotalCost", 1006), storedDues = stored("Dues", 1006);
    const TContract c = Computed(1006);
    expectAmountsOf(r, c);
    // 400 × 14 and the driver's 100, less 150, the damage of 350; paid 6000 +
    // 400 less the outlay of 250 (the cancelled 999 does not count).
    EXPECT_EQ(c.RentCost, Currency(5700));
    EXPECT_EQ(c.DiscountAmount, Currency(150));
    EXPECT_EQ(c.DamagesCost, Currency(350));
    EXPECT_EQ(c.Credits, Currency(6150));
    // The stored totals are the contract's (the server's, not the print's).
    EXPECT_EQ(storedTotal, c.TotalCost.toString());
    EXPECT_EQ(storedDues, c.Dues.toString());

    QStringList vouchers;
    // Each voucher becomes "type/number method time", so one comparison covers choice, order and
    // names: collects 3 and 9 come before outlay 1, and the cancelled collect 10 is absent.
    for (const auto& v : r.rows("db3"))
        vouchers << QStringLiteral("%1/%2 %3 %4").arg(v.value("voucher_type").toInteger())
                        .arg(v.value("voucher_id").toInteger())
                        .arg(v.value("paymethodnamea").printText(), v.value("vouchertime").printText());
    EXPECT_EQ(vouchers, QStringList({"0/3 نقداً " + TimeIntToText(0), "0/9 شيك " + TimeIntToText(1015),
                                     "1/1 نقداً " + TimeIntToText(0)}));
    ASSERT_EQ(r.rows("db2").size(), 1);
    EXPECT_EQ(r.rows("db2").value(0).value("cost").toMoney(), Currency(350));

    EXPECT_EQ(r.var("ContractDate"), QStringLiteral("16-02-2024"));
    EXPECT_EQ(r.var("DateOut"), QStringLiteral("16-02-2024"));
    // 16 February to 1 March 2024 is 14 days, 29 February included: the same 14 as in the rent
    // above.
    EXPECT_EQ(r.var("EstimatedDateIn"), QStringLiteral("01-03-2024"));
    EXPECT_EQ(r.var("DateIN"), QString());  // not checked in: no date printed
    EXPECT_EQ(r.var("DamageDate"), QStringLiteral("29-02-2024"));
    // Three vouchers are listed, of 16 and 18 February and 2 March; the variable carries the date
    // of the first.
    EXPECT_EQ(r.var("VoucherDate"), QStringLiteral("16-02-2024"));
    EXPECT_EQ(r.var("CurrentDate"), QStringLiteral("07-03-2024"));
    const TVehicle* tile = MasterLayout->FindVehicle(14);
    // The rent invoice joins title and plate with a bare "-"; the tour invoice puts spaces around
    // it.
    EXPECT_EQ(r.var("VehicleNameA"), tile->StaticInfoRec.Title_a + "-" + tile->StaticInfoRec.Plate_id);
    // The previewer records a variable only when the report has it, so a missing key means it was
    // not set, which an empty text would not show.
    EXPECT_FALSE(r.variables.contains("datenow"));

    const auto& row = r.rows("db1").value(0);
    EXPECT_EQ(row.value("customernamea").printText(), QStringLiteral("أونيل للأغذية"));
    EXPECT_EQ(row.value("timein").printText(), TimeIntToText(0));  // not checked in yet
    EXPECT_EQ(row.value("ratetypenamee").printText(), QStringLiteral("Day"));
    // The template sees the amounts of the computation only, not the stored columns.
    for (const char* hidden : {"totalcost", "credits", "dues", "special_cost"})
        EXPECT_FALSE(fieldNames.value("db1").contains(QLatin1String(hidden))) << hidden;
    EXPECT_EQ(locks(), 0);
}

TEST_F(ContractMoney, ContractWithoutDamagesOrVouchersPrintsEmptyListsAndNoDates)
{
    // The discount is a percentage here, not a fixed sum: 900 × 5 = 4500, and 10 % of it gives
    // 450. With no credits the dues must equal the whole total.
    PrintRep401(tileContract(12));  // contract 1004: 10 % discount, nothing paid
    const CaughtReport r = take();
    EXPECT_TRUE(r.rows("db2").isEmpty());
    EXPECT_TRUE(r.rows("db3").isEmpty());
    EXPECT_EQ(r.var("DamageDate"), QString());
    EXPECT_EQ(r.var("VoucherDate"), QString());
    const TContract c = Computed(1004);
    EXPECT_EQ(c.DiscountAmount, Currency(450));  // 10 % of 900 × 5
    expectAmountsOf(r, c);
    EXPECT_EQ(moneyVar(r, "Dues"), c.TotalCost);
}

TEST_F(ContractMoney, TourInvoiceListsTheLegsAndLeavesTheRateTypeEmpty)
{
    // Place 0 has no name to print. The leg must still be listed, with its end left blank as "3
    // Riyadh-", and not drop out for want of a matching area.
    server->Execute("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES (1003, 3, 1, 0, 300)");
    PrintRep402(tileContract(11));
    const CaughtReport r = take();
    EXPECT_EQ(templateName(), QStringLiteral("402"));
    QStringList legs;
    for (const auto& leg : r.rows("db4"))
        legs << QStringLiteral("%1 %2-%3").arg(leg.value("row_id").toInteger())
                    .arg(leg.value("fromareanamee").printText(), leg.value("toareanamee").printText());
    EXPECT_EQ(legs, QStringList({"1 Riyadh-Jeddah", "2 Jeddah-Riyadh", "3 Riyadh-"}));
    const TVehicle* tile = MasterLayout->FindVehicle(11);
    EXPECT_EQ(r.var("VehicleNameA"), tile->StaticInfoRec.Title_a + " - " + tile->StaticInfoRec.Plate_id);
    EXPECT_TRUE(r.rows("db1").value(0).value("ratetypenamea").printText().isEmpty());
    expectAmountsOf(r, Computed(1003));
}

TEST_F(ContractMoney, FinalStatementsAfterACheckInAskNoRightAndCarryTheServersClock)
{
    // Cost 75 and discount 20 differ on purpose from each other and from zero, so an exchange of
    // the two variables, or the loss of one, makes the comparison fail.
    server->Execute("UPDATE Contracts_a SET Date_In = 20240307, Time_In = 1400, Km_In = 46000, Fuel_In = 4, "
                    "Check_in = 1, Special_Cost = 75, Special_disc = 20 WHERE Contract_id = 1001");
    // The right is taken away before the print; the preview caught below proves that the final
    // statement does not ask for it.
    DenyOpen(QStringLiteral("Rep_404"));
    PrintRep404(1001);
    const CaughtReport r = take();
    EXPECT_EQ(r.window, QStringLiteral("Rep404"));
    EXPECT_EQ(templateName(), QStringLiteral("404"));
    const TContract c = Computed(1001);
    EXPECT_EQ(c.Special_Cost, Currency(75));
    EXPECT_EQ(c.Special_disc, Currency(20));
    expectAmountsOf(r, c);
    EXPECT_EQ(r.var("DateIN"), QStringLiteral("07-03-2024"));
    EXPECT_EQ(r.rows("db1").value(0).value("timein").printText(), TimeIntToText(1400));
    EXPECT_EQ(r.var("DateNow"), QStringLiteral("07-03-2024"));
    // The time must arrive as an integer and not as finished text, so its type is checked before
    // its value.
    EXPECT_EQ(r.variables.value("timenow").type(), report::Value::Type::Integer);
    EXPECT_EQ(r.variables.value("timenow").toInteger(), 1435);
    EXPECT_EQ(r.var("DayName"), DayNameOfDateInt(20240307));
    for (const char* invoiceOnly : {"estimateddatein", "damagedate", "voucherdate"})
        EXPECT_FALSE(r.variables.contains(QLatin1String(invoiceOnly))) << invoiceOnly;

    // The tour statement goes through the same checks. Contract 1003 has two legs here, because
    // this test adds no third one.
    PrintRep405(1003);
    const CaughtReport tour = take();
    EXPECT_EQ(templateName(), QStringLiteral("405"));
    EXPECT_EQ(tour.rows("db4").size(), 2);
    expectAmountsOf(tour, Computed(1003));
}

TEST_F(ContractMoney, InvoiceWithoutContractNumberIsRefused)
{
    // A contract as constructed, with no number loaded. The refusal has to come before any lock or
    // preview, which the last two checks confirm for both invoices.
    TContract none;
    EXPECT_THROW(PrintRep401(none), EAbort);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("يجب تحديد رقم عقد الإيجار.")});
    // The set-up chose the Arabic texts; the same refusal is now asked for in English. shown()
    // empties its list on each call, so the second comparison sees only the second message.
    SetApplicationLanguage(false);
    EXPECT_THROW(PrintRep402(none), EAbort);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Contract number must be specified.")});
    EXPECT_TRUE(caught.isEmpty());
    EXPECT_EQ(locks(), 0);
}

TEST_F(ContractMoney, ContractHeldElsewhereIsRefusedAndTheLockIsHeldWhileThePreviewIsOpen)
{
    server->Execute("UPDATE Contracts_a SET TotalCost = 0 WHERE Contract_id = 1006");
    // The lock of another user's workstation, taken there.
    server->Execute(QStringLiteral("INSERT OR REPLACE INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
                                   "VALUES (7, 1, 'Other', ?, 0)"),
                    {PasswordHash::hash(QStringLiteral("other-pass"))});
    // A second channel to the same server in process, logged in as user 7, plays the other
    // workstation.
    auto other = std::make_unique<ClientTestSupport::CountingChannel>(server->container.Server());
    ASSERT_TRUE(TUserSecurityClient(*other).Login_User(U(QStringLiteral("Other")), U(QStringLiteral("other-pass"))));
    const TSynchKey editor{7, QStringLiteral("TContractEdit"), QStringLiteral("Contract"), QStringLiteral("1006")};
    {
        // The client acts as the other workstation only inside this block, so the lock belongs to
        // user 7 and the print after it runs as the test's own user.
        const ClientTestSupport::AsWorkstation there(*other, *counting);
        ASSERT_EQ(SynchLocks::Take(editor), SynchLocks::TTake::Taken);
    }
    // The print gives up with EAbort, and its message names the holder. The workstation name is
    // this machine's own, since both sides run in one process.
    EXPECT_THROW(PrintRep401(tileContract(14)), EAbort);
    const QString holder = server->Scalar(QStringLiteral("SELECT User_name FROM secUsers WHERE User_id = 7")).toString();
    EXPECT_EQ(shown(), QStringList{SynchLocks::HeldElsewhereText(holder, SynchLocks::WorkstationName())});
    EXPECT_TRUE(caught.isEmpty());
    EXPECT_EQ(stored("TotalCost", 1006), Computed(1006).TotalCost.toString());  // the server's, whatever was written
    // The final statement obeys the same lock, although it asks for no right.
    EXPECT_THROW(PrintRep404(1006), EAbort);
    // Only empties the message list; the wording was checked for the invoice above.
    shown();

    {
        // The other workstation lets its lock go (a live lock is its holder's).
        const ClientTestSupport::AsWorkstation there(*other, *counting);
        SynchLocks::Delete(editor);
    }
    // User 0 and no form name: the question is whether contract 1006 is locked at all, not by
    // whom. The editor's lock is gone by now, so a lock found can only be the print's.
    const TSynchKey any{0, QString(), QStringLiteral("Contract"), QStringLiteral("1006")};
    bool lockedDuringPreview = false;
    // Takes the place of the fixture's catching previewer and runs at the moment the preview would
    // be open, which is the only time the lock can be seen from here.
    SetReportPreviewer([&](const report::PreparedReport&, const TRepWindow&) {
        lockedDuringPreview = SynchLocks::KeyIsLocked(any);
    });
    PrintRep401(tileContract(14));
    // The flag starts as false, so this also fails when no preview came at all.
    EXPECT_TRUE(lockedDuringPreview);
    EXPECT_FALSE(SynchLocks::KeyIsLocked(any));
    EXPECT_EQ(locks(), 0);
    EXPECT_EQ(stored("TotalCost", 1006), Computed(1006).TotalCost.toString());
}

TEST_F(ContractMoney, MissingTemplateStillStoresTheTotalsAndReleasesTheLock)
{
    server->Execute("UPDATE Contracts_a SET TotalCost = 0 WHERE Contract_id = 1006");
    // The set-up made Reports as a link, so this removes the link and leaves the templates of the
    // source tree alone.
    QDir(AppPath).remove(QStringLiteral("Reports"));
    PrintRep401(tileContract(14));
    EXPECT_TRUE(caught.isEmpty());
    // One message, and PrintRep401 returns normally: a missing template ends the print without an
    // exception, unlike a held contract.
    EXPECT_EQ(shown().size(), 1);
    const QString afterPrint = stored("TotalCost", 1006);
    // Rules out that the comparison below passes merely because both sides are zero.
    EXPECT_NE(afterPrint, QStringLiteral("0"));
    EXPECT_EQ(afterPrint, Computed(1006).TotalCost.toString());
    // The lock must be released on this early way out too, or the contract would stay blocked for
    // others.
    EXPECT_EQ(locks(), 0);
}
