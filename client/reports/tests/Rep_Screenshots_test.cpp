// Pictures for a person to look at (written under <build>/screenshots/): the
// statement, money transactions and browser windows in both languages, and
// the customer statement and the nationalities list as PDF files and pages.

#include "ListReportsTestSupport.h"

#include "Rep_407.h"
#include "Rep_432.h"
#include "Rep_DateBox.h"
#include "Rep_Generic.h"
#include "Rep_Lists.h"
#include "ReportOutput.h"
#include "T11_AdoDB_DropList.h"
#include "Shown_Window_Checks.h"

#include <QDir>

using namespace ListReportsTestSupport;

namespace Rep_Screenshots_test {

// Saves pictures of report windows and of finished reports. The first test shows each window,
// fills in a choice and passes it to save(), which checks the shown window before grabbing it. The
// second runs the customer statement from its own window, adds the nationalities list in the
// Arabic round, and writes each caught report as a PDF and a picture of its first page. The firm's
// lines it puts in SetupData are shared state and are reset at the end.
class ReportScreenshots : public ListReportsTest {
protected:
    static QString folder()
    {
        const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots/");
        QDir().mkpath(dir);
        return dir;
    }
    static void save(QWidget& w, const QString& name, bool arabic)
    {
        // Pending events are processed before the grab, so that layout and painting have caught up
        // with show(); otherwise the picture could hold a half-drawn window. An image that cannot
        // be written fails the test.
        w.show();
        QApplication::processEvents();
        Shown_Window_Checks::ExpectShownFor(&w, arabic);
        const QImage image = w.grab().toImage();
        EXPECT_TRUE(image.save(folder() + name + QStringLiteral(".png"))) << name.toStdString();
    }
};

} // namespace Rep_Screenshots_test

using Rep_Screenshots_test::ReportScreenshots;

TEST_F(ReportScreenshots, CriteriaWindowsInBothLanguages)
{
    for (const bool arabic : {true, false}) {
        SetApplicationLanguage(arabic);
        const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        {
            // The inner blocks destroy each window before the next one opens, so no two are on
            // screen together.
            TRep432 w;
            w.show();
            // Choosing a customer after show() makes the picture present a filled-in field and not
            // an empty one.
            w.Cust_id->set_Data(QStringLiteral("3"));
            save(w, QStringLiteral("reports_432_") + lang, arabic);
        }
        {
            TRep407 w;
            w.show();
            w.User_id->set_Data(QStringLiteral("2"));
            save(w, QStringLiteral("reports_407_") + lang, arabic);
        }
        {
            TRepGenric w(QStringLiteral("Subject"));
            save(w, QStringLiteral("reports_generic_") + lang, arabic);
        }
    }
}

TEST_F(ReportScreenshots, StatementAndMasterListAsPdfAndPages)
{
    SetupData.FirmInfo.FirmName = QStringLiteral("مؤسسة النقل المبرد للتأجير");
    SetupData.FirmInfo.Address = QStringLiteral("الرياض - طريق الملك فهد");
    SetupData.FirmInfo.Phone = QStringLiteral("011 456 7890");
    // Fills in the return of contract 1006: 2 March 2024 at 13:00, with the distance and fuel
    // readings.
    server->Execute("UPDATE Contracts_a SET Date_In = 20240302, Time_In = 1300, Km_In = 45400, Fuel_In = 6 "
                    "WHERE Contract_id = 1006");
    // The statement in both languages, the list in Arabic.
    for (const bool arabic : {true, false}) {
        SetApplicationLanguage(arabic);
        TRep432 w;
        w.show();
        w.Cust_id->set_Data(QStringLiteral("3"));
        w.FromDate->setText(QStringLiteral("1 / 1 / 2024"));
        // The click runs the print before it returns, so take() on the next line already finds the
        // statement.
        w.btnOk->click();
        QList<std::pair<QString, CaughtReport>> shots{{QStringLiteral("report_432_") + (arabic ? "ar" : "en"), take()}};
        // The list is added in the Arabic round only, so the test writes three reports: two
        // statements and one list.
        if (arabic) {
            PrintRep411();
            shots.append({QStringLiteral("report_411_ar"), take()});
        }
        for (const auto& [name, r] : shots) {
            ASSERT_FALSE(r.pages.pages.isEmpty()) << name.toStdString();
            // Proves that the firm's name set above reached the page before the picture is kept.
            EXPECT_TRUE(r.pages.pages.first().texts().contains(SetupData.FirmInfo.FirmName)) << name.toStdString();
            report::exportPdf(r.pages, folder() + name + QStringLiteral(".pdf"));
            EXPECT_TRUE(report::renderPage(r.pages.pages.first(), 110).save(folder() + name + QStringLiteral(".png")));
        }
    }
    SetApplicationLanguage(false);
    SetupData.FirmInfo = TFirmInfo();
}
