// Pictures for a person to look at (written under <build>/screenshots/): the
// contract documents, invoices, final statements, receipts and slips in both
// languages as PDF files and as pictures of their first pages.

#include "DocumentReportsTestSupport.h"

#include "Rep_401_405.h"
#include "Rep_403_406.h"
#include "Rep_441_446.h"
#include "ReportOutput.h"

#include <QDir>

#include <functional>

using namespace DocumentReportsTestSupport;

namespace Rep_Documents_Pictures_test {

// Seeds sponsor, driver, repair and voucher rows by SQL, sets the firm's lines in SetupData and
// then runs a table of print calls once per language. Each print is caught by the base fixture
// instead of being previewed. take() hands the caught report over, its first page is checked for
// the firm's name, and folder() supplies the place its files are written to. A second pass prints
// contract 1001 again with placeholder firm lines. SetupData is shared by the whole program, so
// the order matters: read the settings, overwrite them, print, then reset.
class DocumentPictures : public DocumentReportsTest {
protected:
    // mkpath creates missing parent folders and also succeeds when the folder exists, so callers
    // need no check of their own. The trailing slash lets them append a bare file name.
    static QString folder()
    {
        const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
        QDir().mkpath(dir);
        return dir;
    }
};

} // namespace Rep_Documents_Pictures_test

using Rep_Documents_Pictures_test::DocumentPictures;

TEST_F(DocumentPictures, DocumentsInBothLanguagesAsPdfAndPages)
{
    // OR REPLACE because id 1 may already be taken in this table; a plain INSERT would then fail
    // on the duplicate key.
    server->Execute("INSERT OR REPLACE INTO LNational (Item_id, Name_a, Name_e) VALUES (1, 'سعودي', 'Saudi')");
    server->Execute("INSERT INTO Sponsors (Item_id, Name_a, Name_e, CommRecord, CommRecord_date, CommRecord_source, "
                    "Fax, PostOffice, Phone, Address) VALUES (1, 'مؤسسة الكفيل للتجارة', 'Kafeel Trading Est.', "
                    "'1010123456', 20200115, 'الرياض', '011 222 3344', '11564', '011 333 4455', 'حي العليا')");
    // Driver 1 is linked to the sponsor and nationality rows inserted just above, so those must
    // exist first. Dates are whole numbers in year, month, day order: 20300101 is 1 January 2030.
    server->Execute("UPDATE Drivers SET Sponsor_id = 1, National_id = 1, ID_source = 'الرياض', License_id = "
                    "'LIC-204518', License_date = 20200101, License_Exp_Date = 20300101, ID_number = '1023456789' "
                    "WHERE Item_id = 1");
    // Only driver 1 was given licence data above, so driver 2 as the extra driver covers the
    // document's empty fields.
    server->Execute("UPDATE Contracts_a SET Extra_Driver_id = 2, Contract_date = 20240301, Date_Out = 20240301 "
                    "WHERE Contract_id = 1001");
    server->Execute("INSERT INTO LRepair (Item_id, Name_a, Name_e) VALUES (1, 'كسر المرآة الجانبية', 'Broken side mirror')");
    server->Execute("UPDATE Damages SET Repair_id = 1, Damage_time = 1545 WHERE Contract_id = 1006");
    // A payment by cheque, so the receipt has a cheque number, date and bank to print. Times are
    // hours and minutes in one number: 1015 is 10:15.
    server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, Contract_id, "
                    "Credits, Debits, Pay_method, Check_id, Check_date, Check_bank, User_id, Remarks) VALUES "
                    "(0, 4, 20240305, 1015, 1, 1001, 12750.5, 0, 1, 'CHK-774512', 20240310, 'بنك الرياض', 2, "
                    "'دفعة من قيمة العقد 1001')");
    server->Execute("INSERT INTO GrVouchers (GrVoucher_id, Voucher_date, Voucher_time, Cust_id, Credits, Pay_method, "
                    "User_id, Remarks) VALUES (1, 20240307, 1200, 2, 900, 0, 2, 'دفعة مجمعة')");
    // The two shares of group voucher 1 add up to its credits, 600 + 300 = 900. The second is
    // marked deleted, so the group's print meets both a live and a deleted share.
    server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, Contract_id, "
                    "Credits, Debits, Pay_method, User_id, Parent_Voucher_id, Deleted) VALUES "
                    "(0, 11, 20240307, 1200, 2, 1002, 600, 0, 0, 2, 1, 0), (0, 12, 20240307, 1200, 2, 1009, 300, 0, 0, 2, 1, 1)");
    // Has to run before the assignments below, because loading the settings later could replace
    // the firm's lines set here.
    BuiltBoard();  // reads the settings
    SetupData.FirmInfo.FirmName = QStringLiteral("مؤسسة النقل المبرد للتأجير");
    SetupData.FirmInfo.Address = QStringLiteral("الرياض - طريق الملك فهد");
    SetupData.FirmInfo.Phone = QStringLiteral("011 456 7890");
    SetupData.AdviseFooter[0][0] = QStringLiteral("هذا السند لا يعتبر نافذاً إلا بعد تحصيل قيمة الشيك.");
    SetupData.AdviseFooter[0][1] = QStringLiteral("للاستفسار: 011 456 7890 تحويلة 12");

    // The lambdas delay each call until its turn in the loop, after the language is set. Reports
    // 401 and 402 take their contract from the board, so vehicles 14 and 11 must be on it;
    // FindVehicle's result is used without a null check.
    const std::pair<const char*, std::function<void()>> documents[] = {
        {"403", [] { PrintRep403(1001); }},
        {"406", [] { PrintRep406(1003); }},
        {"401", [] { PrintRep401(MasterLayout->FindVehicle(14)->Contract); }},
        {"402", [] { PrintRep402(MasterLayout->FindVehicle(11)->Contract); }},
        {"404", [] { PrintRep404(1006); }},
        {"441-2", [] { PrintRep441(4); }},
        {"442-1", [] { PrintRep442(1); }},
        {"446", [] { PrintRep446(1); }},
    };
    for (const bool arabic : {true, false}) {
        SetApplicationLanguage(arabic);
        for (const auto& [key, print] : documents) {
            print();
            // A print that is refused or fails leaves nothing caught, so the messages it showed go
            // into the failure text.
            ASSERT_FALSE(caught.isEmpty()) << key << " printed nothing: " << shown().join('|').toStdString();
            const CaughtReport r = take();
            ASSERT_FALSE(r.pages.pages.isEmpty()) << key;
            // The firm's heading on the page pictured.
            EXPECT_TRUE(r.pages.pages.first().texts().contains(SetupData.FirmInfo.FirmName)) << key;
            // The key and language make the name unique, for example document_441-2_ar, so no
            // document overwrites another.
            const QString name = QStringLiteral("document_%1_%2").arg(QLatin1String(key), arabic ? "ar" : "en");
            report::exportPdf(r.pages, folder() + name + QStringLiteral(".pdf"));
            EXPECT_TRUE(report::renderPage(r.pages.pages.first(), 110).save(folder() + name + QStringLiteral(".png")))
                << name.toStdString();
        }
    }
    // An office that has not set its firm's lines yet (a new database's placeholders): its English
    // contract prints English placeholders and no numbers, its extra driver's empty licence no dates.
    SetupData.FirmInfo.FirmName = QStringLiteral("إسم المنشأة");
    SetupData.FirmInfo.Address = QStringLiteral("العنوان");
    SetupData.FirmInfo.Phone = QStringLiteral("الهاتف");
    SetupData.FirmInfo.Fax = QStringLiteral("الفاكس");
    for (const bool arabic : {true, false}) {
        SetApplicationLanguage(arabic);
        PrintRep403(1001);
        const CaughtReport r = take();
        ASSERT_FALSE(r.pages.pages.isEmpty());
        const QStringList texts = r.pages.pages.first().texts();
        // The two checks mirror each other: the English page must hold the English placeholder and
        // not the Arabic one, and the Arabic page the reverse.
        EXPECT_EQ(texts.contains(QStringLiteral("Firm name")), !arabic) << texts.join(" | ").toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("إسم المنشأة")), arabic) << texts.join(" | ").toStdString();
        EXPECT_TRUE(report::renderPage(r.pages.pages.first(), 110)
                        .save(folder() + QStringLiteral("document_403_new_office_") + (arabic ? "ar" : "en") + ".png"));
    }
    // Covers the whole test: eight documents and one placeholder contract, each in two languages,
    // 18 prints without a message.
    EXPECT_TRUE(shown().isEmpty());
    // SetupData outlives the fixture, so values left here would appear in the reports of later
    // tests.
    SetupData.FirmInfo = TFirmInfo();
    SetupData.AdviseFooter[0][0].clear();
    SetupData.AdviseFooter[0][1].clear();
}
