// Screenshots of the contract windows in both languages, for a person to look
// at: a new rental, a tour contract with its legs and the contracts list.
#include "ContractTestSupport.h"

#include "ClientDataSet.h"
#include "Common_Types_Registries.h"
#include "T11_Gui.h"
#include "T11_Routines.h"
#include "T11_dbControls.h"
#include "Shown_Window_Checks.h"

#include <QDir>

#include <gtest/gtest.h>

namespace Contract_Screens_test {

// Draws the contract windows once in English and once in Arabic and saves each as a PNG under the
// build's screenshots folder. Each pass fills a rent editor that is dropped unsaved, then saves a
// tour with two legs so that the list opened after it has that contract too. Both passes share one
// server and one board, so each pass undoes its tour at the end.
class ContractScreens : public ContractTestSupport::ContractTest {
protected:
    void TearDown() override
    {
        // The language is application-wide and the last pass leaves it Arabic, so it goes back to
        // English for the tests that follow.
        ContractTest::TearDown();
        SetApplicationLanguage(false);
    }
};

TEST_F(ContractScreens, TheContractWindowsInBothLanguages)
{
    ApplyApplicationFont();
    const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    server->Execute("INSERT INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, Cost, Kms) VALUES "
                    "(2, 1, 1, 2, 100, 950), (2, 2, 2, 1, 120, 950)");
    int tour = 1;
    const TSelectTourProc savedPicker = SelectTourProcedure();
    // The lambda holds tour by reference, so setting tour before a click on btnAdd decides which
    // price row that leg gets.
    SelectTourProcedure() = [&tour](int, int, int& chosen) { return chosen = tour; };
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        const QString suffix = arabic ? QStringLiteral("_ar.png") : QStringLiteral("_en.png");
        SetApplicationLanguage(arabic);

        TContractEdit* rent = OpenEditor(1, 0);
        F(rent->db, "Cust_id")->setAsInteger(3);
        F(rent->db, "Freq")->setAsInteger(3);
        F(rent->db, "Driver_id")->setAsInteger(1);
        F(rent->db, "Driver_Cost")->setAsCurrency(Currency(150));
        F(rent->db, "Discount")->setAsCurrency(Currency(50));
        F(rent->db, "Remarks")->setAsString(arabic ? QStringLiteral("تسليم في المستودع") : QStringLiteral("Deliver at the depot"));
        QCoreApplication::processEvents();
        Shown_Window_Checks::ExpectShownFor(rent, arabic);
        EXPECT_TRUE(rent->grab().save(dir + "/contract_rent" + suffix));
        delete rent;

        TContractEdit* w = OpenEditor(2, 1);
        F(w->db, "Cust_id")->setAsInteger(4);
        F(w->db, "Estimated_Date_In")->setAsInteger(20240309);
        w->btnSave->Click();
        // Tour 1 goes from area 1 to 2 and tour 2 comes back; each leg is saved before the next is
        // added.
        for (int t : {1, 2}) {
            tour = t;
            w->btnAdd->click();
            w->db2btnSave->Click();
        }
        EXPECT_EQ(w->db2->recordCount(), 2) << shown.texts.join('\n').toStdString();
        QCoreApplication::processEvents();
        Shown_Window_Checks::ExpectShownFor(w, arabic);
        EXPECT_TRUE(w->grab().save(dir + "/contract_tour" + suffix));

        auto* list = new TContractsList(QString());
        windows << list;
        list->show();
        QCoreApplication::processEvents();
        Shown_Window_Checks::ExpectShownFor(list, arabic);
        EXPECT_TRUE(list->grab().save(dir + "/contracts_list" + suffix));

        // The next language starts from the same fleet.
        delete list;
        delete w;
        server->Execute("DELETE FROM Contracts_b WHERE Contract_id = 1010");
        server->Execute("DELETE FROM Contracts_a WHERE Contract_id = 1010");
        server->Execute("UPDATE Vehicles SET Status_id = 0, Contract_id = 0 WHERE Item_id = 2");
        // The SQL above goes past the board, so the tile must reread vehicle 2 before the next
        // pass opens an editor on it.
        board->FindVehicle(2)->Reload();
    }
    SelectTourProcedure() = savedPicker;
}

} // namespace Contract_Screens_test
