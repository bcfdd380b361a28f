// Every print of the Reports menu, reached from its menu item in the real main
// window on the demo fleet and the demo master data (what scripts/run seeds),
// prepares its preview without a message: the lists at once, the money
// transactions and the customer statement from their criteria windows.
#include "Startup_TestSupport.h"

#include "Fleet_Demo_Data.h"
#include "Rep_407.h"
#include "Rep_432.h"
#include "Rep_Window.h"
#include "Report_Windows.h"
#include "T11_AdoDB_DropList.h"

#include <QFile>

namespace Report_Menu_Windows_test {

class ReportMenu : public StartupTestSupport::MainWindowTest {
protected:
    void TearDown() override
    {
        SetReportPreviewer(previousPreviewer);
        MainWindowTest::TearDown();
    }
    void Start()
    {
        StartMainWindow(FleetDemoStatements(20240307, AdminUserId) + FleetDemoMasterDataStatements(), [&] {
            RegisterReportWindows();
            QFile::link(QStringLiteral(NORVANTA_SOURCE_DIR "/client/reports/templates"), AppPath + QStringLiteral("Reports"));
        });
        previousPreviewer = SetReportPreviewer([this](const report::PreparedReport& pages, const TRepWindow&) {
            previews << pages.pageCount();
        });
    }
    QList<int> previews;  // the page count of each preview
    TReportPreviewer previousPreviewer;
};

TEST_F(ReportMenu, EachPrintOfTheMenuPreparesItsPreviewOnTheDemoData)
{
    Start();
    // The criteria windows: their OK button runs the print (the statement
    // for a demo customer with contracts).
    const auto money = [](QWidget* w) {
        auto* r = qobject_cast<TRep407*>(w);
        if (r)
            r->btnOk->click();
        return r != nullptr;
    };
    const auto statement = [](QWidget* w) {
        auto* r = qobject_cast<TRep432*>(w);
        if (r) {
            r->Cust_id->set_Data(QStringLiteral("1"));
            r->btnOk->click();
        }
        return r != nullptr;
    };
    const struct {
        const char* menu;
        std::function<bool(QWidget*)> criteria;  // null: prints at once
    } items[] = {
        {"mPrintRep411", {}}, {"mPrintRep412", {}}, {"mPrintRep413", {}}, {"mPrintRep414", {}},
        {"mPrintRep415", {}}, {"mPrintRep416", {}}, {"mPrintRep417", {}}, {"mPrintRep418", {}},
        {"mPrintRep419", {}}, {"mPrintRep420", {}}, {"mPrintRep421", {}}, {"mPrintRep422", {}},
        {"mPrintRep423", {}}, {"mPrintRep424", {}}, {"mPrintRep425", {}}, {"mPrintRep426", {}},
        {"mPrintRep427", {}}, {"mPrintRep428", {}}, {"mPrintRep429", {}}, {"mPrintRep430", {}},
        {"mPrintRep431", {}}, {"mPrintRep407", money}, {"mPrintRep432", statement},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.menu);
        messages.texts.clear();
        previews.clear();
        QWidget* w = OpenFromMenu(item.menu);
        if (item.criteria) {
            ASSERT_TRUE(w);
            EXPECT_TRUE(item.criteria(w));
            w->close();
        }
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
        ASSERT_EQ(previews.size(), 1);
        EXPECT_GT(previews.first(), 0);
    }
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

} // namespace Report_Menu_Windows_test
