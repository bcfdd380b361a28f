// Receipts (441 collect, 442 outlay), slips (443 deposit, 444 draw, 445
// adjustment, 446 group collect) and the fleet entries through which the
// voucher windows, the contract windows, the check-in and the board print.

#include "DocumentReportsTestSupport.h"

#include "Common_Types_Settings.h"
#include "Common_Types_Words.h"
#include "Fleet_Entries.h"
#include "Rep_441_446.h"
#include "Rep_403_406.h"
#include "Report_Windows_Documents.h"
#include "ReportOutput.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>

#include <functional>

using namespace DocumentReportsTestSupport;

namespace Rep_441_446_test {

// Besides the demo's collects 1 to 3 and outlay 1 (cash): a collect by
// cheque and one by card, one without a contract, outlays by cheque and by
// card, a deposit, a draw, an adjustment and a group collect of two child
// vouchers, one of them cancelled.
class Receipts : public DocumentReportsTest {
protected:
    // The fixture first lets the base class set up, then writes vouchers straight into the tables.
    // Tests name them by number, so changing a row here changes what several tests expect.
    void SetUp() override
    {
        DocumentReportsTest::SetUp();
        // Each row follows the column list of the INSERT below: type, number, date, time,
        // customer, contract, credits, debits, pay method, then cheque, card, remarks and parent.
        // Types 0 and 1 are collects and outlays; 2, 3 and 4 are adjustment, deposit and draw. Pay
        // method 0 is cash, 1 cheque, 2 card. Numbers repeat between types: there is a voucher 1
        // of types 2, 3 and 4, so a number identifies a voucher only together with its type.
        const char* vouchers[] = {
            "0, 4, 20240305, 1015, 4, 1004, 2300, 0, 1, 'CHK-77', 20240310, 'بنك الرياض', Null, 'دفعة أولى', Null",
            "0, 5, 20240306, 1620, 1, 1001, 1234.75, 0, 2, Null, Null, Null, 1, Null, Null",
            "0, 6, 20240306, 1700, 2, Null, 80, 0, 0, Null, Null, Null, Null, 'تأمين', Null",
            "1, 2, 20240306, 1100, 3, 1006, 0, 640, 1, 'CHK-9', 20240306, 'البنك الأهلي', Null, Null, Null",
            "1, 3, 20240306, 1110, 3, 1006, 0, 90, 2, Null, Null, Null, 2, Null, Null",
            "3, 1, 20240307, 800, Null, Null, 5000, 0, 0, Null, Null, Null, Null, 'إيداع أول اليوم', Null",
            "4, 1, 20240307, 1330, Null, Null, 0, 700, 0, Null, Null, Null, Null, 'مصروفات', Null",
            "2, 1, 20240307, 1400, 1, 1001, 50, 0, 0, Null, Null, Null, Null, 'تسوية', Null",
            "0, 11, 20240307, 1200, 2, 1002, 600, 0, 0, Null, Null, Null, Null, Null, 1",
            "0, 12, 20240307, 1200, 2, 1009, 300, 0, 0, Null, Null, Null, Null, Null, 1",
        };
        // The rows hold Arabic text in narrow literals, so they must be read as UTF-8 before they
        // go into the statement.
        for (const char* v : vouchers)
            server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, "
                                           "Cust_id, Contract_id, Credits, Debits, Pay_method, Check_id, Check_date, "
                                           "Check_bank, Card_type, Remarks, Parent_Voucher_id) VALUES (%1)")
                                .arg(QString::fromUtf8(v)));
        // The INSERT leaves User_id out. This gives the demo's vouchers and the new ones alike the
        // user whom the tests expect to be printed as "Admin".
        server->Execute("UPDATE Vouchers SET User_id = 2");
        // Both conditions are needed because voucher numbers are counted per type. Collect 12
        // keeps its parent, so it stays a child of group 1 although it is cancelled.
        server->Execute("UPDATE Vouchers SET Deleted = 1 WHERE Voucher_type = 0 AND Voucher_id = 12");
        // The group's 900 is the sum of its children, 600 + 300, with the cancelled one counted
        // in.
        server->Execute("INSERT INTO GrVouchers (GrVoucher_id, Voucher_date, Voucher_time, Cust_id, Credits, "
                        "Pay_method, User_id, Remarks) VALUES (1, 20240307, 1200, 2, 900, 0, 2, 'دفعة مجمعة')");
        // The advice lines are filled in after this call, so that reading the settings cannot
        // replace them. The board is needed too, since tests look up tiles in MasterLayout.
        BuiltBoard();  // reads the settings
        // Index 0 holds the lines for collects and index 1 those for outlays. Line i reaches the
        // report as Audit_(i+1), so the texts are numbered from 1 to match.
        for (int i = 0; i < 5; ++i) {
            SetupData.AdviseFooter[0][i] = QStringLiteral("credit line %1").arg(i + 1);
            SetupData.AdviseFooter[1][i] = QStringLiteral("debit line %1").arg(i + 1);
        }
    }
    void TearDown() override
    {
        // SetupData outlives the fixture object, so the lines are emptied here; otherwise they
        // would show up on the prints of later tests.
        for (auto& lines : SetupData.AdviseFooter)
            for (QString& l : lines)
                l.clear();
        DocumentReportsTest::TearDown();
    }
};

} // namespace Rep_441_446_test

using Rep_441_446_test::Receipts;

// Prints one cheque collect, 2300 from customer 4 on contract 1004, in Arabic and then in English,
// and checks the words, the date, the row and the advice lines.
TEST_F(Receipts, CollectReceiptCarriesTheAmountInWordsOfEitherLanguage)
{
    PrintRep441(4);
    const CaughtReport ar = take();
    // The number after the dash is the pay method plus one: a cheque is method 1, hence 441-2. The
    // English layout adds "_e" to the same key.
    EXPECT_EQ(templateName(), QStringLiteral("441-2"));  // cheque
    EXPECT_EQ(ar.var("_Words"), QStringLiteral("فقط ألفان وثلاثمائة ريال"));
    // The variable shows only what was handed to the layout; this check shows that the layout
    // really puts it on the page. The texts are added to the message to help when it fails.
    EXPECT_TRUE(ar.printed(ar.var("_Words"))) << ar.texts().join(" | ").toStdString();
    EXPECT_TRUE(ar.printed(QStringLiteral("2,300.00")));
    EXPECT_EQ(ar.var("_VoucherDate"), IntDateToLongStr(20240305));

    // The language is switched before the second print, because layout, words and date are chosen
    // while printing.
    SetApplicationLanguage(false);
    PrintRep441(4);
    const CaughtReport en = take();
    EXPECT_EQ(templateName(), QStringLiteral("441-2_e"));
    // A whole amount is worded here without a currency name, while the receipt for 12750.5 further
    // down names both riyals and halalas.
    EXPECT_EQ(en.var("_Words"), QStringLiteral("ONLY Two Thousands And Three Hundreds"));
    EXPECT_TRUE(en.printed(en.var("_Words")));
    EXPECT_EQ(en.var("_VoucherDate"), IntDateToLongStr(20240305));
    // IntDateToLongStr supplies the expected date above as well, so that comparison alone would
    // also hold in the wrong language. The month's name pins it to English.
    EXPECT_TRUE(en.var("_VoucherDate").contains(QStringLiteral("March")));

    const auto& row = en.rows("db").value(0);
    EXPECT_EQ(row.value("name_e").printText(), QStringLiteral("Al-Shifa Pharmacy"));
    EXPECT_EQ(row.value("check_id").printText(), QStringLiteral("CHK-77"));
    EXPECT_EQ(row.value("user_name").printText(), QStringLiteral("Admin"));
    EXPECT_EQ(row.value("vcollecttime").printText(), TimeIntToText(1015));
    // The expected name is taken from the board's tile, not from a literal, so the receipt must
    // name the vehicle as the board does: title, " - ", plate.
    const TVehicle* tile = MasterLayout->FindVehicle(12);
    EXPECT_EQ(row.value("vehiclenamee").printText(), tile->StaticInfoRec.Title_e + " - " + tile->StaticInfoRec.Plate_id);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(en.var(QStringLiteral("Audit_%1").arg(i)), QStringLiteral("credit line %1").arg(i));
}

TEST_F(Receipts, PayMethodChoosesTheReceiptsLayout)
{
    // Print function, voucher number and expected layout key. The vouchers cover cash, cheque and
    // card for collects and outlays.
    struct Case {
        void (*print)(int);
        int voucher;
        const char* key;  // "" = no layout: the loader's error, nothing printed
    } cases[] = {
        {PrintRep441, 1, "441-1"}, {PrintRep441, 4, "441-2"}, {PrintRep441, 5, "441-3"},
        {PrintRep442, 1, "442-1"}, {PrintRep442, 2, "442-2"}, {PrintRep442, 3, ""},
        {PrintRep441, 99, "441-1"},  // no such voucher: an empty receipt on the cash layout
    };
    for (const Case& c : cases) {
        // Without this, the key left by the previous print could satisfy the check when the
        // current one loads no layout.
        templateFile.clear();
        c.print(c.voucher);
        if (*c.key) {
            take();
            EXPECT_EQ(templateName(), QLatin1String(c.key)) << c.voucher;
            EXPECT_TRUE(shown().isEmpty());
        } else {
            // An outlay by card has no layout, so there is no report to take, just one message. It
            // has to be read off here, because the next case expects none to be waiting.
            EXPECT_TRUE(caught.isEmpty());
            EXPECT_EQ(shown().size(), 1) << c.voucher;
        }
    }
    // The key function counts pay methods from 0. Collects have layouts for 0 to 2 and outlays for
    // 0 and 1, so 3 and 2 are the first values past each range and give an empty key.
    EXPECT_EQ(RepReceiptTemplateKey(441, 3), QString());
    EXPECT_EQ(RepReceiptTemplateKey(442, 2), QString());
}

TEST_F(Receipts, OutlayReceiptPutsTheDebitInWordsUnderTheDebitAdviceLines)
{
    // Outlay 2 is the cheque of 640. The demo has a collect 2 as well, so the print must select by
    // type. Its credits are 0, so words made from the wrong column would not match.
    PrintRep442(2);
    const CaughtReport r = take();
    EXPECT_EQ(r.var("_Words"), QStringLiteral("فقط ") + AmountInWordsArabic(Currency(640)));
    // The line above builds its expectation with the same wording function the product offers;
    // this literal, the word for six hundred, checks the result independently.
    EXPECT_TRUE(r.var("_Words").contains(QStringLiteral("ستمائة")));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(r.var(QStringLiteral("Audit_%1").arg(i)), QStringLiteral("debit line %1").arg(i));
    const auto& row = r.rows("db").value(0);
    EXPECT_EQ(row.value("customernamea").printText(), QStringLiteral("أونيل للأغذية"));
    // An outlay's time comes in the column voutlaytime, where a collect has vcollecttime.
    EXPECT_EQ(row.value("voutlaytime").printText(), TimeIntToText(1100));
    EXPECT_TRUE(r.printed(QStringLiteral("640.00")));
}

TEST_F(Receipts, CardReceiptNamesTheCardAndItsWordsTheWholeAmount)
{
    // Collect 5 is paid by card, with card type 1 and an amount of 1234.75. The expected amount is
    // built from a string so that the 75 halalas are kept.
    PrintRep441(5);
    const CaughtReport r = take();
    // The words name the halalas too, as the printed figure does.
    EXPECT_EQ(r.var("_Words"), QStringLiteral("فقط ") + AmountInWordsArabic(Currency::fromString(QStringLiteral("1234.75"))));
    EXPECT_EQ(r.rows("db").value(0).value("creditcardnamea").printText(), QStringLiteral("فيزا"));
    EXPECT_TRUE(r.printed(QStringLiteral("1,234.75")));
}

TEST_F(Receipts, VoucherWithoutContractPrintsWithoutVehicle)
{
    // Collect 6 has a null contract, and with it no vehicle. The row must still come through, with
    // an empty vehicle name and the customer taken from the voucher's own Cust_id.
    PrintRep441(6);
    const CaughtReport r = take();
    EXPECT_TRUE(shown().isEmpty());
    const auto& row = r.rows("db").value(0);
    EXPECT_TRUE(row.value("vehiclenamea").printText().isEmpty());
    EXPECT_EQ(row.value("name_a").printText(), QStringLiteral("مطاعم البحر"));
}

TEST_F(Receipts, SlipsPrintTheirVoucherOfTheirType)
{
    // All three are asked for voucher 1, so the amounts tell them apart: 5000 deposited, 700
    // drawn, 50 adjusted. A query that ignored the type would bring more than one row.
    struct Case {
        void (*print)(int);
        const char* key;
        const char* amount;
    } cases[] = {{PrintRep443, "443", "5,000.00"}, {PrintRep444, "444", "700.00"}, {PrintRep445, "445", "50.00"}};
    for (const Case& c : cases) {
        c.print(1);
        const CaughtReport r = take();
        EXPECT_EQ(templateName(), QLatin1String(c.key));
        ASSERT_EQ(r.rows("db").size(), 1) << c.key;
        EXPECT_EQ(r.rows("db").value(0).value("voucher_id").toInteger(), 1);
        EXPECT_TRUE(r.printed(QLatin1String(c.amount))) << c.key << r.texts().join(" | ").toStdString();
        EXPECT_EQ(r.rows("db").value(0).value("user_name").printText(), QStringLiteral("Admin"));
    }
    // Of these three vouchers, just the adjustment carries a customer, so the customer's name is
    // checked on its slip alone.
    PrintRep445(1);
    EXPECT_EQ(take().rows("db").value(0).value("customernamee").printText(), QStringLiteral("Fresh Dairy Co."));
    // Once the right to open Rep_444 is withdrawn, the same call must print nothing.
    DenyOpen(QStringLiteral("Rep_444"));
    PrintRep444(1);
    EXPECT_TRUE(caught.isEmpty());
}

TEST_F(Receipts, GroupSlipListsEveryChildVoucherCancelledOnesIncluded)
{
    DenyOpen(QStringLiteral("Rep_446"));  // the group slip asks no right
    PrintRep446(1);
    const CaughtReport r = take();
    EXPECT_EQ(templateName(), QStringLiteral("446"));
    const auto& group = r.rows("db1").value(0);
    EXPECT_EQ(group.value("custname_a").printText(), QStringLiteral("مطاعم البحر"));
    EXPECT_EQ(group.value("paynamee").printText(), QStringLiteral("Cash"));
    // The words follow the group's own 900, not the 600 that remain without the cancelled child.
    EXPECT_EQ(group.value("onlystr").printText(), QStringLiteral("فقط ") + AmountInWordsArabic(Currency(900)));
    EXPECT_EQ(group.value("vcollecttime").printText(), TimeIntToText(1200));
    QStringList children;
    // One line per child: voucher number, contract date, contract type, plate, credit and the
    // cancelled flag. Voucher 12 thus ends in "300 1".
    for (const auto& v : r.rows("db2"))
        children << QStringLiteral("%1 %2 %3 %4 %5 %6")
                        .arg(v.value("voucher_id").toInteger())
                        .arg(v.value("contract_date").toInteger())
                        .arg(v.value("conttypea").printText(), v.value("plate_id").printText())
                        .arg(v.value("credits").toMoney().toString())
                        .arg(v.value("deleted").toInteger());
    // Sorting makes the comparison independent of the order in which the rows arrive.
    children.sort();
    EXPECT_EQ(children, QStringList({"11 20240226 تأجير ب ر د 3402 600 0", "12 20240306 تأجير د م م 5602 300 1"}));
    EXPECT_TRUE(r.printed(QStringLiteral("ملغى")));
    EXPECT_TRUE(r.printed(group.value("onlystr").printText()));

    // Zero and a negative number name no group, and nothing may be printed for them.
    for (int none : {0, -3}) {
        PrintRep446(none);
        EXPECT_TRUE(caught.isEmpty());
    }
}

TEST_F(Receipts, FleetEntriesPrintByTheNamesTheirCallersUse)
{
    // The entries are looked up by name, so they must be registered before RunFleetEntry is
    // called.
    RegisterDocumentReports();
    // Contract reports get a contract and no voucher, receipts and slips the reverse; -1 marks the
    // number that is not given. The tile flag tells whether the caller also passes a board tile.
    struct Case {
        const char* entry;
        int contract, voucher;
        bool tile;
        const char* window;
    } cases[] = {
        {"PrintRep401", 1006, -1, true, "Rep401"},  {"PrintRep401", 1006, -1, false, "Rep401"},
        {"PrintRep402", 1003, -1, true, "Rep402"},  {"PrintRep403", 1001, -1, true, "Rep403"},
        {"PrintRep404", 1001, -1, false, "Rep404"}, {"PrintRep405", 1003, -1, false, "Rep405"},
        {"PrintRep406", 1003, -1, true, "Rep406"},  {"PrintRep441", -1, 1, false, "Rep441"},
        {"PrintRep442", -1, 1, false, "Rep442"},    {"PrintRep443", -1, 1, false, "Rep443"},
        {"PrintRep444", -1, 1, false, "Rep444"},    {"PrintRep445", -1, 1, false, "Rep445"},
        {"PrintRep446", -1, 1, false, "Rep446"},
    };
    for (const Case& c : cases) {
        TFleetEntryArgs args;
        args.ContractId = c.contract;
        args.VoucherId = c.voucher;
        if (c.tile) {
            // The vehicle is read from the contract, so that Tile and VehicleId belong to the
            // contract being printed.
            const int vehicle = server->Scalar(QStringLiteral("SELECT Vehicle_id FROM Contracts_a WHERE Contract_id = %1")
                                                   .arg(c.contract))
                                    .toInt();
            args.Tile = MasterLayout->FindVehicle(vehicle);
            args.VehicleId = vehicle;
        }
        RunFleetEntry(QLatin1String(c.entry), args);
        EXPECT_EQ(take().window, QLatin1String(c.window)) << c.entry;
        EXPECT_TRUE(shown().isEmpty()) << c.entry;
    }
    // The tile of the vehicle carries another contract than the one asked for:
    // the contract asked for is printed.
    TFleetEntryArgs other;
    other.Tile = MasterLayout->FindVehicle(9);  // running contract 1001
    other.ContractId = 1006;
    RunFleetEntry(QStringLiteral("PrintRep401"), other);
    EXPECT_EQ(take().rows("db1").value(0).value("contract_id").toInteger(), 1006);
}

// A receipt for an amount with halalas, in both languages, as a picture to
// look at: the figure and the words name the same amount.
TEST_F(Receipts, AReceiptWithHalalasPrintsTheFigureAndTheWordsAlike)
{
    // This row is written after SetUp has assigned the users, so it has to bring its own User_id.
    server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, "
                                   "Contract_id, Credits, Debits, Pay_method, User_id) VALUES (0, 30, 20240307, 1015, 2, "
                                   "1002, 12750.5, 0, 0, 2)"));
    const QString folder = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
    // Saving a picture does not create its folder, so it is made first; mkpath also succeeds when
    // the folder is already there.
    QDir().mkpath(folder);
    for (const bool arabic : {true, false}) {
        SetApplicationLanguage(arabic);
        PrintRep441(30);
        const CaughtReport r = take();
        EXPECT_TRUE(r.printed(QStringLiteral("12,750.50")));
        // The fraction .5 has to become fifty halalas, not five, in line with the printed
        // 12,750.50.
        EXPECT_EQ(r.var("_Words"), arabic ? QStringLiteral("فقط إثنا عشر ألفاً وسبعمائة وخمسون ريالاً وخمسون هللةً")
                                          : QStringLiteral("ONLY Twelve Thousands And Seven Hundreds And Fifty Riyals And Fifty Halalas"));
        // Stops the test before first() is called on an empty list.
        ASSERT_FALSE(r.pages.pages.isEmpty());
        EXPECT_TRUE(report::renderPage(r.pages.pages.first(), 110)
                        .save(folder + QStringLiteral("receipt_441_%1.png").arg(arabic ? "ar" : "en")));
    }
}

// The firm's name, address and phone set on the server's command line head a
// receipt and a contract in both languages once the workstation has read the
// settings (at login, when the board is built). The PDF of each is written
// beside the screenshots for a person to look at.
TEST_F(Receipts, TheFirmDataSetOnTheServersCommandLineHeadsReceiptsAndContracts)
{
    QProcess svr;
    // The server program runs as a process of its own on this test's home folder. The arguments go
    // as a list without a shell, so the spaces in the name and address need no quoting.
    svr.start(QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr"),
              {QStringLiteral("--home"), AppPath, QStringLiteral("--set-firm-name"), QStringLiteral("Polar Trucks Co."),
               QStringLiteral("--set-setting"), QStringLiteral("101=الرياض - طريق الملك فهد"), QStringLiteral("--set-setting"),
               QStringLiteral("SetupData.FirmInfo.Phone=011 555 0101")});
    ASSERT_TRUE(svr.waitForFinished(60000));
    ASSERT_EQ(svr.exitCode(), 0) << svr.readAllStandardError().toStdString();
    // SetUp read the settings before the server program changed them, so they must be read again
    // for the prints to carry the new values.
    LoadSettings(CurrentUser.User_id);

    const QString folder = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
    QDir().mkpath(folder);
    const std::pair<const char*, std::function<void()>> prints[] = {
        {"441", [] { PrintRep441(4); }},
        {"403", [] { PrintRep403(1001); }},
    };
    for (const bool arabic : {true, false}) {
        SetApplicationLanguage(arabic);
        for (const auto& [key, print] : prints) {
            print();
            const CaughtReport r = take();
            const QString all = r.texts().join(QStringLiteral(" | "));
            // The values are looked for unchanged in both languages, the Arabic address on the
            // English print included. Inside this loop the variable hides the function shown(),
            // which is called again after the loops.
            for (const char* shown : {"Polar Trucks Co.", "الرياض - طريق الملك فهد", "011 555 0101"})
                EXPECT_TRUE(all.contains(QString::fromUtf8(shown))) << key << (arabic ? " ar: " : " en: ") << shown;
            // This is the placeholder for the firm's name; finding it would mean that the layout
            // kept it instead of the name just set.
            EXPECT_FALSE(all.contains(QStringLiteral("إسم المنشأة"))) << key;
            report::exportPdf(r.pages, folder + QStringLiteral("firm_%1_%2.pdf").arg(QLatin1String(key), arabic ? "ar" : "en"));
        }
    }
    EXPECT_TRUE(shown().isEmpty());
}

// A fresh scripts/run home is the demo office, a firm: the name, address,
// phone and fax that scripts/run gives the new database (read from the script
// itself, set through the server program as it does) head a receipt and a
// contract in both languages, and no placeholder is left. The pages are
// written as pictures (<build>/screenshots/demo_firm_*.png) to look at.
TEST_F(Receipts, TheDemoOfficeOfAFreshRunHomeHeadsItsPrintsWithItsFirm)
{
    QFile script(QStringLiteral(NORVANTA_SOURCE_DIR "/scripts/run"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    QStringList arguments = {QStringLiteral("--home"), AppPath};
    QStringList shownValues;
    // Matches an option, one space and a value in double quotes. If the script writes these
    // options in another form, such as with single quotes, this pattern has to follow.
    static const QRegularExpression option(QStringLiteral("(--set-firm-name|--set-setting) \"([^\"]*)\""));
    for (QRegularExpressionMatchIterator it = option.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        arguments << m.captured(1) << m.captured(2);
        // A setting is written key=value, and what gets printed is the part after the first "=":
        // "101=a=b" would give "a=b". The firm's name has no key and is taken whole.
        shownValues << (m.captured(1) == QLatin1String("--set-setting") ? m.captured(2).section(u'=', 1) : m.captured(2));
    }
    // Guards the checks below: if the pattern found fewer options, the loop over the values would
    // pass without having looked for the rest.
    ASSERT_EQ(shownValues.size(), 4) << "the firm's name, address, phone and fax";
    QProcess svr;
    svr.start(QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr"), arguments);
    ASSERT_TRUE(svr.waitForFinished(60000));
    ASSERT_EQ(svr.exitCode(), 0) << svr.readAllStandardError().toStdString();
    LoadSettings(CurrentUser.User_id);

    const QString folder = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
    QDir().mkpath(folder);
    const std::pair<const char*, std::function<void()>> prints[] = {
        {"441", [] { PrintRep441(4); }},
        {"403", [] { PrintRep403(1001); }},
    };
    for (const bool arabic : {true, false}) {
        SetApplicationLanguage(arabic);
        for (const auto& [key, print] : prints) {
            print();
            const CaughtReport r = take();
            const QString all = r.texts().join(QStringLiteral(" | "));
            for (const QString& shown : shownValues)
                EXPECT_TRUE(all.contains(shown)) << key << (arabic ? " ar: " : " en: ") << qPrintable(shown);
            // The placeholders of both languages are looked for on each print. Phone and fax
            // include their label, since the label by itself belongs on the page.
            for (const char* placeholder : {"إسم المنشأة", "Firm name", "هاتف: الهاتف", "فاكس: الفاكس"})
                EXPECT_FALSE(all.contains(QString::fromUtf8(placeholder))) << key << " " << placeholder;
            ASSERT_FALSE(r.pages.pages.isEmpty());
            EXPECT_TRUE(report::renderPage(r.pages.pages.first(), 110)
                            .save(folder + QStringLiteral("demo_firm_%1_%2.png").arg(QLatin1String(key), arabic ? "ar" : "en")));
        }
    }
    EXPECT_TRUE(shown().isEmpty());
}
