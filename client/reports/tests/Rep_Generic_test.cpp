// The generic report browser: its tree, choosing and printing a report in
// both languages (an English report printed from the Arabic file is mirrored
// once), the keys that select nothing, the security report's dates and the
// rights.

#include "ListReportsTestSupport.h"

#include "Rep_Generic.h"
#include "ReportDesigner.h"
#include "ReportError.h"
#include "T11_Controls_Choice.h"

#include <QTemporaryDir>
#include <QTreeWidget>

using namespace ListReportsTestSupport;

namespace Rep_Generic_test {

// Drives the report browser window as a user would: pick a tree node, click print or design, then
// inspect what came out. Prints end in the base fixture's caught reports and messages in shown(),
// while the designer is replaced by a hook that records the file path and the first page's texts.
// Browser() creates the window and must be called before node(), which searches that window's
// tree. Tests that change SetupData or the language affect every later print in the same test.
class GenericBrowser : public ListReportsTest {
protected:
    void SetUp() override
    {
        ListReportsTest::SetUp();
        server->Execute("INSERT INTO Lists (List_Id, Item_Id, Name_a, Name_e) VALUES (7, 1, 'محاسب', 'Accountant')");
        server->Execute("INSERT INTO Lists (List_Id, Item_Id, Name_a, Name_e) VALUES (7, 2, 'سائق', 'Driver')");
        server->Execute("INSERT INTO Lists (List_Id, Item_Id, Name_a, Name_e) VALUES (3, 1, 'سعودي', 'Saudi')");
        // Replaces opening the designer window, which would wait for a user. The hook captures
        // this fixture, so TearDown has to remove it before the fixture goes away.
        report::setDesignerRun([this](report::ReportDesigner& designer) {
            designed << designer.document().path();
            try {
                // value(0) gives an empty page when nothing was prepared instead of failing on the
                // index. If preparing throws, the message is kept in place of the texts, so a
                // failing check shows the cause.
                designedPages = designer.prepared().pages.value(0).texts();
            } catch (const EReportError& e) {
                designedPages = QStringList{e.message()};
            }
        });
    }
    void TearDown() override
    {
        // The window goes first, while the hook and the base fixture's server are still in place.
        browser.reset();
        report::setDesignerRun({});
        ListReportsTest::TearDown();
    }
    // Replaces any earlier browser, so a reference returned before is no longer valid. The new
    // window is built before the old one is destroyed; a test that needs them strictly one after
    // the other calls browser.reset() first.
    TRepGenric& Browser(const QString& key = QStringLiteral("Subject"))
    {
        browser = std::make_unique<TRepGenric>(key);
        browser->show();
        return *browser;
    }
    // Searches the children of the top-level groups for an exact, case-sensitive match with the
    // key stored on the item. Returns null when there is none, and the tests use the result
    // directly, so a misspelt key crashes instead of failing a check.
    QTreeWidgetItem* node(const QString& key)
    {
        for (int g = 0; g < browser->tv1->topLevelItemCount(); ++g) {
            QTreeWidgetItem* root = browser->tv1->topLevelItem(g);
            for (int i = 0; i < root->childCount(); ++i)
                if (root->child(i)->data(0, Qt::UserRole + 1).toString() == key)
                    return root->child(i);
        }
        return nullptr;
    }
    std::unique_ptr<TRepGenric> browser;
    QStringList designed;
    QStringList designedPages;   // the first page of the designer's preview
};

} // namespace Rep_Generic_test

using Rep_Generic_test::GenericBrowser;

TEST_F(GenericBrowser, ListsItsReportsInSevenGroupsInTheInterfaceLanguage)
{
    TRepGenric& b = Browser();
    ASSERT_EQ(b.tv1->topLevelItemCount(), 7);
    int items = 0;
    for (int g = 0; g < 7; ++g)
        items += b.tv1->topLevelItem(g)->childCount();
    EXPECT_EQ(items, 38);
    EXPECT_EQ(b.tv1->topLevelItem(0)->text(0), QStringLiteral("قوائم البرنامج"));
    EXPECT_EQ(node("Jobs")->text(0), QStringLiteral("الوظائف"));
    EXPECT_TRUE(b.ch_arabic->isChecked());
    EXPECT_FALSE(b.PF_Date->isVisible());
    EXPECT_EQ(b.CurrentKey, QStringLiteral("Subject"));
    // Ends the Arabic window before the language changes; b must not be used after this.
    browser.reset();

    SetApplicationLanguage(false);
    TRepGenric& e = Browser();
    EXPECT_EQ(e.tv1->topLevelItem(6)->text(0), QStringLiteral("Financials reports"));
    EXPECT_EQ(node("Money_transactions")->text(0), QStringLiteral("Money transactions"));
    EXPECT_FALSE(e.ch_arabic->isChecked());
}

TEST_F(GenericBrowser, ChoosesAReportAndPrintsItsTemplateInBothLanguages)
{
    TRepGenric& b = Browser();
    b.ChooseNode(node("Jobs"));
    // The tree stores "Jobs" but choosing it sets the key in capitals, the spelling the template
    // file JOBS.nrt has too.
    EXPECT_EQ(b.CurrentKey, QStringLiteral("JOBS"));
    EXPECT_EQ(b.KeyLabel->text(), QStringLiteral("JOBS"));
    EXPECT_EQ(b.FormCap->Caption_e(), QStringLiteral("Jobs"));
    b.btnPRint->click();
    CaughtReport r = take();
    // SetUp adds three Lists rows, two with List_Id 7 and one with 3; only the two jobs may be
    // printed.
    ASSERT_EQ(r.rows("db").size(), 2);
    EXPECT_TRUE(r.printed(QStringLiteral("محاسب")));
    EXPECT_TRUE(r.printed(QStringLiteral("الوظائف")));
    EXPECT_EQ(r.var("ShowHijriInReport"), QStringLiteral("0"));
    // A report without a period must not receive the date variables at all, unlike the money
    // transactions below, which receive them empty.
    EXPECT_FALSE(r.variables.contains("datestart"));

    // Unchecked "Arabic Report": the English file.
    b.ch_arabic->setChecked(false);
    b.btnPRint->click();
    r = take();
    EXPECT_TRUE(r.printed(QStringLiteral("Jobs")));
    EXPECT_TRUE(r.printed(QStringLiteral("Accountant")));

    // Money transactions take the period's variables (empty: the date panels are never shown).
    SetupData.ShowHijriInReport = true;
    b.ChooseNode(node("Money_transactions"));
    b.btnPRint->click();
    r = take();
    EXPECT_EQ(r.var("ShowHijriInReport"), QStringLiteral("1"));
    EXPECT_TRUE(r.variables.contains("datestart") && r.variables.contains("dateend"));
    EXPECT_EQ(r.var("DateStart"), QString());
    // Deleted vouchers are left out, so the expected number is counted with the same condition and
    // not written as a constant.
    EXPECT_EQ(r.rows("db").size(), count("Select Count(*) From Vouchers Where Deleted = 0"));
    EXPECT_EQ(r.rows("db").first().value("voucherdate").printText(), QStringLiteral("16/02/2024"));
    SetupData.ShowHijriInReport = false;
    EXPECT_EQ(shown(), QStringList());
}

TEST_F(GenericBrowser, AnEnglishReportFromTheArabicFileIsMirroredOnce)
{
    QTemporaryDir only;
    // Only the Arabic template is copied, so the English print finds no file of its own and has to
    // fall back to this one.
    QFile::copy(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates/JOBS.nrt"), only.filePath("JOBS.nrt"));
    ReportsPath = only.path() + QLatin1Char('/');
    TRepGenric& b = Browser();
    b.ChooseNode(node("Jobs"));
    b.ch_arabic->setChecked(false);
    b.btnPRint->click();
    const CaughtReport r = take();
    const report::PreparedPage& page = r.pages.pages.first();
    const report::PreparedItem* no = page.findText(QStringLiteral("No."));
    const report::PreparedItem* english = page.findText(QStringLiteral("English name"));
    ASSERT_TRUE(no && english);
    // The Arabic layout starts its columns at the right. One mirroring brings "No." to the left of
    // "English name"; none, or a second one, would leave it on the right.
    EXPECT_LT(no->rect.left(), english->rect.left());
    EXPECT_FALSE(no->rightToLeft);
}

TEST_F(GenericBrowser, KeysThatSelectNothingAndTheSecurityReportsDates)
{
    TRepGenric& b = Browser();
    // Before any choice: the key given at creation, no data set, the loader's error.
    b.btnPRint->click();
    EXPECT_TRUE(caught.isEmpty());
    QStringList errors = shown();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().endsWith(QStringLiteral("/Subject"))) << errors.first().toStdString();
    // Taken after the first print, so the comparison after the loop counts only what these three
    // keys cause.
    const int opened = counting->count(QStringLiteral("TMethodAdmin.SetProviderSQLEncr"));
    for (const char* key : {"Phone_calls", "Shift_report", "Daily_summary_Report"}) {
        b.ChooseNode(node(QString::fromLatin1(key)));
        // Item 0 means the key has no query, which is why printing it must not reach the server
        // for a data set.
        EXPECT_EQ(TRepGenric::SQLItemOfKey(b.CurrentKey), 0) << key;
        b.btnPRint->click();
        // Drops the messages of this round, so the check after the security report sees that
        // report's message alone.
        shown();
    }
    EXPECT_EQ(counting->count(QStringLiteral("TMethodAdmin.SetProviderSQLEncr")), opened);  // no data set opened

    b.ChooseNode(node("Security_report"));
    b.btnPRint->click();
    EXPECT_TRUE(caught.isEmpty());
    // No dates were entered, so the print stops with the message about the date range and produces
    // no preview.
    EXPECT_EQ(shown(), QStringList{QStringLiteral("مجال التاريخ غير صحيح.")});
    // The query is checked as text, without running it. Dates go in as year-month-day numbers, so
    // comparing them as numbers also puts them in calendar order: 20240101 is below 20240131.
    EXPECT_TRUE(TRepGenric::SQLOfKey("SECURITY_REPORT", true, false, 20240101, 20240131)
                    .endsWith(" where ((b.Date_in >= 20240101)and (b.Date_in <= 20240131)) OR  ((b.Date_out >= "
                              "20240101 )And (b.Date_out <= 20240131 )) AND (b.Checked_out = 1) "));
    // This key is in mixed case and the one above in capitals, and both find their query. The zero
    // dates leave no trace in this ending.
    EXPECT_TRUE(TRepGenric::SQLOfKey("Blocked_customers", true, false, 0, 0).endsWith(" Where C.Is_blocked<>0"));
    const QString money = TRepGenric::SQLOfKey("MONEY_TRANSACTIONS", false, true, 0, 0);
    EXPECT_TRUE(money.contains("IntToDateStr(V.Voucher_date, 0)"));
    EXPECT_TRUE(money.contains("sp_IntToTimeStr(V.Voucher_time, 1, 0)"));
}

TEST_F(GenericBrowser, DesignLoadsTheReportAndOpensItInTheDesigner)
{
    TRepGenric& b = Browser();
    b.ChooseNode(node("Nationalities"));
    b.btn_design->click();
    ASSERT_EQ(designed.size(), 1);
    // The designer gets the file named after the key in capitals, although the node's key is
    // "Nationalities".
    EXPECT_TRUE(designed.first().endsWith(QStringLiteral("/NATIONALITIES.nrt")));
    // The designer previews with the rows the browser read.
    EXPECT_TRUE(designedPages.contains(QStringLiteral("سعودي"))) << designedPages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(caught.isEmpty());
}

TEST_F(GenericBrowser, RightsOfTheBrowserAndOfItsReports)
{
    DenyOpen(QStringLiteral("Rep_Generic"));
    // The refusal shows its message and then throws EAbort, before any window can be found under
    // its name.
    EXPECT_THROW(ExecRepGeneric(QStringLiteral("Subject")), EAbort);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة")});
    EXPECT_EQ(FindFormByName(QStringLiteral("RepGenric")), nullptr);

    // The "Jobs" screen of the rights editors guards the jobs report.
    DenyOpen(QStringLiteral("Jobs"));
    // Creates the window directly and not through ExecRepGeneric, so the denial of "Rep_Generic"
    // above does not get in the way of testing a single report's right.
    TRepGenric& b = Browser();
    EXPECT_THROW(b.ChooseNode(node("Jobs")), EAbort);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة")});
    // One denied report must not block the others in the same window.
    b.ChooseNode(node("Nationalities"));
    b.btnPRint->click();
    take();
}
