#pragma once
// A board against a server in process with the demo fleet: 18 vehicles, 16 of
// them in the user's branches, in every status, on 7 March 2024 at 14:35.
#include "ClientTestSupport.h"
#include "Fleet_Demo_Data.h"
#include "Fleet_Entries.h"
#include "Master_Layout.h"
#include "Progress_Bar.h"

#include <QFile>

#include <map>

namespace FleetTestSupport {

// Rows of (Cust_id, yyyymm, Trans_debits, Trans_credits) as "cust yyyymm debits credits".
inline QStringList LedgerRowTexts(const QList<QVariantList>& rows)
{
    QStringList out;
    for (const QVariantList& r : rows)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(r[0].toInt())
                   .arg(r[1].toInt())
                   .arg(Currency::fromDouble(r[2].toDouble()).toString(), Currency::fromDouble(r[3].toDouble()).toString());
    return out;
}
// The statement that reads a customer ledger's months with movements for it.
inline const char* const CustLedgerMovesSql =
    "SELECT Cust_id, Year_id * 100 + Month_id, Trans_debits, Trans_credits FROM Cust_ledger "
    "WHERE Trans_debits <> 0 OR Trans_credits <> 0 ORDER BY Cust_id, Year_id, Month_id";

class FleetTest : public ClientTestSupport::ClientTest {
protected:
    static constexpr int Today = 20240307;

    void SetUp() override
    {
        ClientTest::SetUp();
        // The icons the build drew, beside the program as the tile looks for them.
        QFile::link(QStringLiteral(NORVANTA_CLIENT_DIR "/Graphics"), AppPath + "Graphics");
        previousProgress = SetProgressViewFactory([] { return CreateLogProgressView(); });
        MainWindowReady = true;  // the board's hot keys answer once the main window is ready
        for (const QString& sql : FleetDemoStatements(Today, ServerTestSupport::InProcessServer::AdminUserId))
            server->Execute(sql);
        demoLedgers = LedgerMovements();
    }
    void TearDown() override
    {
        board.reset();
        MainWindowReady = false;
        ClearFleetEntries();
        SetProgressViewFactory(previousProgress);
        ClientTest::TearDown();
    }

    // A board of 1000 × 700 pixels, not built yet.
    TMasterLayout& NewBoard()
    {
        board = std::make_unique<TMasterLayout>();
        board->BoardArea = [] { return TMasterLayout::TBoardArea{1021, 700, 21}; };
        board->Terminate = [this] { ++terminated; };
        board->Pause = [this](int) { ++pauses; };
        board->resize(1000, 700);
        board->show();
        return *board;
    }
    TMasterLayout& BuiltBoard()
    {
        NewBoard().BuildLayout();
        return *board;
    }
    void SetNow(int hour, int minute, QDate date = QDate(2024, 3, 7))
    {
        server->Now = QDateTime(date, QTime(hour, minute, 0));
    }
    // The movements of every ledger month, keyed (customer, or 0 for the cash
    // box; yyyymm): debits and credits.
    using Movements = std::map<std::pair<int, int>, std::pair<Currency, Currency>>;
    Movements LedgerMovements()
    {
        Movements m;
        for (const char* sql : {"SELECT Cust_id, Year_id * 100 + Month_id, Trans_debits, Trans_credits FROM Cust_ledger",
                                "SELECT 0, Year_id * 100 + Month_id, Trans_debits, Trans_credits FROM Cash_ledger"})
            for (const QVariantList& row : server->Query(QString::fromLatin1(sql)).rows)
                m[{row[0].toInt(), row[1].toInt()}] = {Currency::fromDouble(row[2].toDouble()),
                                                       Currency::fromDouble(row[3].toDouble())};
        return m;
    }
    // What the test's saves moved on a ledger month (Cust 0: the cash box),
    // beside what the demo's documents had posted there.
    std::pair<Currency, Currency> Moved(int Cust, int Year, int Month)
    {
        const std::pair<int, int> key{Cust, Year * 100 + Month};
        const Movements now = LedgerMovements();
        const auto at = [&](const Movements& m) {
            const auto it = m.find(key);
            return it == m.end() ? std::pair<Currency, Currency>() : it->second;
        };
        const auto n = at(now), d = at(demoLedgers);
        return {n.first - d.first, n.second - d.second};
    }
    // All of a customer's months together: debits less credits moved.
    Currency MovedInAll(int Cust)
    {
        Currency sum;
        const Movements now = LedgerMovements();
        for (const auto& [key, m] : now)
            if (key.first == Cust)
                sum += m.first - m.second;
        for (const auto& [key, m] : demoLedgers)
            if (key.first == Cust)
                sum -= m.first - m.second;
        return sum;
    }

    // Records which entry procedures ran, with their arguments.
    void RecordEntries()
    {
        for (const char* name : {"OpenRentContract", "OpenTourContract", "OpenCheckIn", "OpenVoucherCollect",
                                 "OpenVoucherOutlay", "OpenVehicleFailures", "PrintRep401", "PrintRep402",
                                 "EditVehicle", "OpenContractsList", "OpenMaintainanceHistory"}) {
            const QString n = QString::fromLatin1(name);
            RegisterFleetEntry(n, [this, n](const TFleetEntryArgs& a) {
                entries << QStringLiteral("%1(%2,%3,%4,%5)").arg(n).arg(a.VehicleId).arg(a.ContractId).arg(a.VoucherId).arg(a.Plate.isEmpty() ? "" : "plate");
            });
        }
    }

    std::unique_ptr<TMasterLayout> board;
    int terminated = 0;
    int pauses = 0;
    QStringList entries;
    TxProgressViewFactory previousProgress;
    Movements demoLedgers;  // the demo's own postings, as the test began
};

} // namespace FleetTestSupport
