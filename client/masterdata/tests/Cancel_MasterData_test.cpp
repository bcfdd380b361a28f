// Every master-data window that edits rows, opened as the menu opens it: a new row or a change cancelled by
// the window's Cancel button or by Esc, and a refused save followed by Cancel, leave the database as it was
// and say nothing more.
#include "CancelTestSupport.h"
#include "FleetPartyTestSupport.h"

#include "Client_Main_Form.h"
#include "Code_Table_Lists.h"
#include "MasterData_Windows.h"

#include <QSet>

namespace Cancel_MasterData_test {

using namespace CancelTestSupport;

class CancelInMasterData : public FleetPartyTestSupport::FleetPartyTest {
protected:
    void SetUp() override
    {
        FleetPartyTest::SetUp();
        RegisterClientRegistries();
        RegisterMasterDataWindows();
        // The demo fleet has no box type: without one the models' Add refuses silently, as the window means it
        // (a model needs its type), and the models would go untried.
        server->Execute(QStringLiteral("INSERT INTO BoxesTypes (Item_id, Name_a, Name_e) VALUES (1, 'صناديق الخليج', 'Gulf Boxes')"));
        server->Execute(QStringLiteral("INSERT INTO Boxes (BoxType_Id, Item_id, Name_a, Name_e, Length, Width, Height, Price, "
                                       "Insurance_Amount) VALUES (1, 1, 'صندوق 6 م', 'Box 6m', 600, 240, 250, 9000, 500)"));
    }

    // Runs a command and hands back the window it opened.
    QWidget* open(const QString& command)
    {
        const QList<QWidget*> before = QApplication::topLevelWidgets();
        if (command == QLatin1String("BranchesList"))
            RunMenuRoutine(command);
        else
            RunProcedure(command);
        settle();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!before.contains(w) && w->isVisible() && !w->findChildren<Tx11dbSpeedButton*>().isEmpty()) {
                windows << w;
                return w;
            }
        return nullptr;
    }
};

TEST_F(CancelInMasterData, CancelNeverWritesInAnyWindow)
{
    QStringList commands;
    for (const TCodeTableDef& d : CodeTableDefs())
        if (d.Kind != TCodeTableKind::MonthNames)
            commands << d.Command;
    commands << QStringLiteral("VehicleClassesList") << QStringLiteral("BranchesList") << QStringLiteral("ToursList")
             << QStringLiteral("VehicleTypesList") << QStringLiteral("BoxesList") << QStringLiteral("RefrigratorsList")
             << QStringLiteral("CustomersList") << QStringLiteral("DriversList") << QStringLiteral("OwnersList")
             << QStringLiteral("SponsorsList") << QStringLiteral("VehiclesList");
    const Way ways[] = {Way::AddThenCancel, Way::AddThenEsc, Way::EditThenCancel, Way::EditThenEsc,
                        Way::RefusedSaveThenCancel};
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        for (const Way way : ways) {
            // A fresh window for each way (Esc may close it).
            for (int i = 0;; ++i) {
                QWidget* w = open(command);
                ASSERT_TRUE(w) << "the window did not open";
                const QList<RecordSet> sets = RecordSets(w);
                ASSERT_FALSE(sets.isEmpty()) << "no record set with Add and Cancel";
                if (i >= sets.size())
                    break;
                SCOPED_TRACE("record set " + std::to_string(i));
                if (sets[i].add.widget)
                    CheckCancel(w, sets[i], way, [this] { return int(messages.texts.size()); },
                                [this] { return databaseRows(); });
                if (HasFailure())
                    ADD_FAILURE() << "said: " << messages.texts.join(QStringLiteral(" | ")).toStdString();
                messages.texts.clear();
                closeAll();
            }
            closeAll();
        }
    }
}

} // namespace Cancel_MasterData_test
