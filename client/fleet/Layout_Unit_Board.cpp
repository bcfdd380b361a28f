#include "Layout_Unit_Board.h"

#include "Atomic_Batch.h"
#include "Server_Link.h"
#include "Layout_Unit_Fields.h"
#include "Data_Access.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <algorithm>

namespace Layout_Unit_Board {

// Statements per Exec step of the batch: enough that the steps stay few, few
// enough that the server's work per step stays small.
constexpr int StatementsPerExec = 32;
// The most steps one atomic batch may hold (the server refuses more).
constexpr int MaxBatchSteps = 1000;

QString IdList(const QList<int>& ids)
{
    QString list;
    for (int id : ids) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += QString::number(id);
    }
    return list;
}

// The rows of a grouped sum: Contract_id → the sum. False when the query failed.
bool ReadSums(const Layout_Unit_Contract::TContractSum& sum, const QString& contractIds, QHash<int, Currency>& into)
{
    ClientDataSet ds;
    OpenQuery(ds, QStringLiteral("vBoardSums"), Layout_Unit_Contract::ContractSumsSql(sum, contractIds));
    if (!ds.active())
        return false;
    const Field* id = ds.fieldByName(QStringLiteral("Contract_id"));
    for (ds.first(); !ds.eof(); ds.next())
        into.insert(id->asInteger(), Layout_Unit_Fields::MoneyOr0(ds, sum.Field));
    return true;
}

// Puts the data set on the row of the id; False when the board's query did not read it.
bool MoveTo(ClientDataSet& ds, const QHash<int, int>& recNos, int id)
{
    const auto it = recNos.constFind(id);
    if (it == recNos.constEnd())
        return false;
    ds.setRecNo(*it);
    return true;
}

} // namespace Layout_Unit_Board

TBoardReads::TBoardReads(const QString& Branches)
{
    using namespace Layout_Unit_Board;
    AdminClient().GetServerDateAndTime(m_date, m_time);

    OpenQuery(m_vehicles, QStringLiteral("vBoardVehicles"),
              Layout_Unit::VehicleInfoSelect() + QStringLiteral("Where Vehicles.Branch_ID in (") + Branches +
                  QStringLiteral(")"));
    if (!m_vehicles.active())
        return;  // each vehicle is read on its own
    QList<int> vehicleIds, contractIds;
    const Field* item = m_vehicles.fieldByName(QStringLiteral("Item_id"));
    const Field* contract = m_vehicles.fieldByName(QStringLiteral("Contract_id"));
    for (m_vehicles.first(); !m_vehicles.eof(); m_vehicles.next()) {
        const int id = item->asInteger();
        if (m_vehicleRecNo.contains(id))
            continue;
        m_vehicleRecNo.insert(id, m_vehicles.recNo());
        vehicleIds << id;
        if (!contract->isNull() && contract->asInteger() > 0)
            contractIds << contract->asInteger();
    }
    if (vehicleIds.isEmpty())
        return;

    ClientDataSet places;
    OpenQuery(places, QStringLiteral("vBoardPlaces"),
              QStringLiteral("Select Vehicle_id, Gx, Gy From UserVehicleLocation Where User_id = ") +
                  QString::number(CurrentUser.User_id));
    if (places.active()) {
        m_placesRead = true;
        const Field* v = places.fieldByName(QStringLiteral("Vehicle_id"));
        const Field* gx = places.fieldByName(QStringLiteral("Gx"));
        const Field* gy = places.fieldByName(QStringLiteral("Gy"));
        // A null position reads 0, as the look-up answers it.
        for (places.first(); !places.eof(); places.next())
            if (!m_userPlaces.contains(v->asInteger()))
                m_userPlaces.insert(v->asInteger(), {gx->isNull() ? 0 : gx->asInteger(), gy->isNull() ? 0 : gy->asInteger()});
    }

    const QString ids = IdList(vehicleIds);
    ClientDataSet status;
    OpenQuery(status, QStringLiteral("vBoardStatusRows"),
              QStringLiteral("Select Vehicle_id From CurrentVehiclesInfo Where Vehicle_id in (") + ids +
                  QStringLiteral(")"));
    if (status.active()) {
        m_statusRowsRead = QSet<int>(vehicleIds.begin(), vehicleIds.end());
        const Field* v = status.fieldByName(QStringLiteral("Vehicle_id"));
        for (status.first(); !status.eof(); status.next())
            m_statusRows.insert(v->asInteger());
    }

    std::sort(contractIds.begin(), contractIds.end());
    contractIds.erase(std::unique(contractIds.begin(), contractIds.end()), contractIds.end());
    if (!contractIds.isEmpty())
        readContracts(IdList(contractIds));
}

void TBoardReads::readContracts(const QString& ContractIds)
{
    using namespace Layout_Unit_Board;
    using namespace Layout_Unit_Contract;
    OpenQuery(m_contracts, QStringLiteral("vBoardContracts"),
              ContractInfoSelect() + QStringLiteral("Where Contracts_a.Contract_id in (") + ContractIds +
                  QStringLiteral(")"));
    if (m_contracts.active()) {
        const Field* id = m_contracts.fieldByName(QStringLiteral("Contract_id"));
        for (m_contracts.first(); !m_contracts.eof(); m_contracts.next())
            if (!m_contractRecNo.contains(id->asInteger()))
                m_contractRecNo.insert(id->asInteger(), m_contracts.recNo());
    }
    // Sums a query failed to read are asked contract by contract.
    if (!ReadSums(TourSum, ContractIds, m_tour) || !ReadSums(DamagesSum, ContractIds, m_damages) ||
        !ReadSums(CreditsSum, ContractIds, m_credits))
        return;
    for (const QStringView id : QStringView(ContractIds).split(QLatin1Char(',')))
        m_summed.insert(id.toInt());
}

const ClientDataSet& TBoardReads::VehicleRow(int VehicleId)
{
    if (!Layout_Unit_Board::MoveTo(m_vehicles, m_vehicleRecNo, VehicleId))
        return TVehicleReads::VehicleRow(VehicleId);
    return m_vehicles;
}

bool TBoardReads::UserPlace(int VehicleId, int& Gx, int& Gy)
{
    if (!m_placesRead)
        return TVehicleReads::UserPlace(VehicleId, Gx, Gy);
    const auto it = m_userPlaces.constFind(VehicleId);
    if (it == m_userPlaces.constEnd())
        return false;
    Gx = it->first;
    Gy = it->second;
    return true;
}

void TBoardReads::VehiclePlace(int VehicleId, int& Gx, int& Gy)
{
    if (!Layout_Unit_Board::MoveTo(m_vehicles, m_vehicleRecNo, VehicleId))
        return TVehicleReads::VehiclePlace(VehicleId, Gx, Gy);
    const Field* gx = Layout_Unit_Fields::FieldFrom(m_vehicles, QStringLiteral("Vehicles.Gx"));
    const Field* gy = Layout_Unit_Fields::FieldFrom(m_vehicles, QStringLiteral("Vehicles.Gy"));
    if (!gx || !gy)
        return TVehicleReads::VehiclePlace(VehicleId, Gx, Gy);
    Gx = gx->isNull() ? 0 : gx->asInteger();
    Gy = gy->isNull() ? 0 : gy->asInteger();
}

bool TBoardReads::HasStatusRow(int VehicleId)
{
    if (!m_statusRowsRead.contains(VehicleId))
        return TVehicleReads::HasStatusRow(VehicleId);
    return m_statusRows.contains(VehicleId);
}

void TBoardReads::ServerClock(int& D, int& T)
{
    D = m_date;
    T = m_time;
}

void TBoardReads::Exec(const QString& SQL)
{
    m_writes << SQL;
}

const ClientDataSet& TBoardReads::ContractRow(int ContractId)
{
    if (!Layout_Unit_Board::MoveTo(m_contracts, m_contractRecNo, ContractId))
        return TVehicleReads::ContractRow(ContractId);
    return m_contracts;
}

Currency TBoardReads::TourCost(int ContractId)
{
    return m_summed.contains(ContractId) ? m_tour.value(ContractId) : TVehicleReads::TourCost(ContractId);
}

Currency TBoardReads::DamagesCost(int ContractId)
{
    return m_summed.contains(ContractId) ? m_damages.value(ContractId) : TVehicleReads::DamagesCost(ContractId);
}

Currency TBoardReads::Credits(int ContractId)
{
    return m_summed.contains(ContractId) ? m_credits.value(ContractId) : TVehicleReads::Credits(ContractId);
}

void TBoardReads::SendWrites()
{
    using namespace Layout_Unit_Board;
    QStringList writes;
    writes.swap(m_writes);
    if (writes.isEmpty())
        return;
    // Large boards put more statements into each step, so one batch holds them all.
    const int perExec = std::max<int>(StatementsPerExec, int((writes.size() + MaxBatchSteps - 1) / MaxBatchSteps));
    TAtomicBatch batch;
    QString text;
    int inText = 0;
    for (const QString& w : writes) {
        QStringView statement = QStringView(w).trimmed();
        while (statement.endsWith(QLatin1Char(';')))
            statement = statement.chopped(1).trimmed();
        if (inText > 0)
            text += QStringLiteral(";\n");
        text += statement;
        if (++inText == perExec) {
            batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(text)));
            text.clear();
            inText = 0;
        }
    }
    if (inText > 0)
        batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(text)));
    if (batch.Run())
        return;
    for (const QString& w : writes)
        ServerExec(w);
}
