#include "Layout_Unit_Board.h"

#include "Atomic_Batch.h"
#include "Save_Runner.h"
#include "Server_Link.h"
#include "Layout_Unit_Fields.h"
#include "Data_Access.h"
#include "Server_Classes.h"
#include "T11_LetterPairs.h"
#include "WireText.h"

#include <QJsonValue>

#include <QMap>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace Layout_Unit_Board {

// Rows joined into one statement: few statements for any board, each a text
// of a few hundred kilobytes at most.
constexpr std::size_t RowsPerStatement = 500;
constexpr qsizetype CharactersPerStatement = 500 * 1000;
// Ids of unchanged status rows given their new stamp by one statement.
constexpr std::size_t RestampsPerStatement = 5000;
// The most steps one atomic batch may hold (the server refuses more).
constexpr int MaxBatchSteps = 1000;
// VehiclesPerSlice: their joined rows take about half a megabyte, below the
// size from which the server maps a reply's memory on its own
// (RpcMemoryBudget::LargeBytes) and gives it back after the call, so that
// each slice is served from memory the server keeps, whatever the board's size.

// In the order of the vehicles' key, from the last one read: the key's index
// gives each slice without sorting the board ("+" keeps SQLite from taking the
// branch's index instead, which would sort all of them again for every slice).
int SliceNow = VehiclesPerSlice;

int SetVehiclesPerSlice(int Vehicles)
{
    return std::exchange(SliceNow, std::max(1, Vehicles));
}

QString VehicleSliceSelect(const QString& Branches, int After, bool First)
{
    return Layout_Unit::VehicleInfoSelect() + QStringLiteral("Where +Vehicles.Branch_ID in (") + Branches +
           QStringLiteral(")") + (First ? QString() : QStringLiteral(" and Vehicles.Item_id > ") + QString::number(After)) +
           QStringLiteral(" Order by Vehicles.Item_id Limit ") + QString::number(SliceNow);
}

QByteArray WireStatement(const QString& Sql)
{
    // Each byte's letters, made by the wire's own two steps (URL form, then letter pairs).
    struct Letters {
        char letters[6];
        int count;
    };
    static const std::array<Letters, 256> table = [] {
        std::array<Letters, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const QString pairs = EncodeLetterPairs(WireText::urlEncode(QByteArray(1, char(b))));
            t[std::size_t(b)].count = int(pairs.size());
            for (qsizetype i = 0; i < pairs.size(); ++i)
                t[std::size_t(b)].letters[i] = char(pairs[i].unicode());
        }
        return t;
    }();
    const QByteArray utf8 = Sql.toUtf8();
    qsizetype length = 0;
    for (const char c : utf8)
        length += table[static_cast<unsigned char>(c)].count;
    // Every entry is copied whole and the end moves by its length: room for the last one's whole copy.
    QByteArray out(length + 6, Qt::Uninitialized);
    char* p = out.data();
    for (const char c : utf8) {
        const Letters& e = table[static_cast<unsigned char>(c)];
        memcpy(p, e.letters, sizeof e.letters);
        p += e.count;
    }
    out.truncate(p - out.constData());
    return out;
}

// The rows of one shape as one statement:
//   INSERT INTO t (a, b) VALUES (…), (…)
//   UPDATE t SET b = v.column2 FROM (VALUES (…), (…)) AS v WHERE t.a = v.column1
// Each row stores what its own statement would: the same literals into the
// same columns, whose affinity applies either way.
QString JoinedStatement(const TRowWrite::TShape& shape, const std::vector<const TRowWrite*>& rows)
{
    const QString table = QLatin1String(shape.Table);
    const QStringList columns = QString::fromLatin1(shape.Columns).split(QLatin1Char(','));
    QString sql;
    qsizetype size = 64 + columns.size() * 40;
    for (const TRowWrite* r : rows)
        for (const QString& v : r->Values)
            size += v.size() + 1;
    sql.reserve(size + 4 * qsizetype(rows.size()));
    if (shape.Insert) {
        sql += QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
               QStringLiteral(") VALUES ");
    } else {
        sql += QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ");
        for (qsizetype c = shape.Keys; c < columns.size(); ++c)
            sql += (c > shape.Keys ? QStringLiteral(", ") : QString()) + columns[c] + QStringLiteral(" = v.column") +
                   QString::number(c + 1);
        sql += QStringLiteral(" FROM (VALUES ");
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        sql += r == 0 ? QStringLiteral("(") : QStringLiteral(", (");
        const QStringList& values = rows[r]->Values;
        for (qsizetype c = 0; c < values.size(); ++c) {
            if (c > 0)
                sql += QLatin1Char(',');
            sql += values[c];
        }
        sql += QLatin1Char(')');
    }
    if (shape.Insert)
        return sql;
    sql += QStringLiteral(") AS v WHERE ");
    for (int c = 0; c < shape.Keys; ++c)
        sql += (c > 0 ? QStringLiteral(" AND ") : QString()) + table + QLatin1Char('.') + columns[c] +
               QStringLiteral(" = v.column") + QString::number(c + 1);
    return sql;
}

// The rows as few statements that write what the rows' own statements, sent
// in order, write. Rows of a shape join while no row before them, of any
// shape, wrote the same table row: such a row (which a board never writes
// twice) ends the statements so far, so that it is written after them.
QStringList JoinedStatements(const std::vector<TRowWrite>& writes)
{
    struct Open {
        const TRowWrite::TShape* shape;
        std::vector<const TRowWrite*> rows;
        qsizetype characters = 0;
    };
    std::vector<Open> open;  // in the order they were opened
    QSet<QString> written;   // table and key of the rows in open statements
    QStringList statements;
    auto flush = [&](std::size_t i) {
        statements << JoinedStatement(*open[i].shape, open[i].rows);
        open.erase(open.begin() + qsizetype(i));
    };
    written.reserve(qsizetype(writes.size()));
    QString key;
    for (const TRowWrite& w : writes) {
        key.clear();
        key += QLatin1String(w.Shape->Table);
        for (int c = 0; c < w.Shape->Keys && c < w.Values.size(); ++c) {
            key += QLatin1Char('\x1f');
            key += w.Values[c];
        }
        const qsizetype before = written.size();
        written.insert(key);
        if (written.size() == before) {
            while (!open.empty())
                flush(0);
            written.clear();
            written.insert(key);
        }
        auto it = std::find_if(open.begin(), open.end(), [&w](const Open& o) { return o.shape == w.Shape; });
        if (it == open.end()) {
            open.push_back({w.Shape, {}});
            it = open.end() - 1;
            it->rows.reserve(RowsPerStatement);
        }
        it->rows.push_back(&w);
        for (const QString& v : w.Values)
            it->characters += v.size() + 1;
        if (it->rows.size() == RowsPerStatement || it->characters >= CharactersPerStatement)
            flush(std::size_t(it - open.begin()));
    }
    while (!open.empty())
        flush(0);
    return statements;
}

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

// The data set of the id, on its row; nullptr when the board's queries did not read it.
template <typename RowAt>
ClientDataSet* MoveTo(const std::vector<std::unique_ptr<ClientDataSet>>& slices, const QHash<int, RowAt>& rows, int id)
{
    const auto it = rows.constFind(id);
    if (it == rows.constEnd())
        return nullptr;
    ClientDataSet* ds = slices[std::size_t(it->Slice)].get();
    ds->setRecNo(it->RecNo);
    return ds;
}

} // namespace Layout_Unit_Board

TBoardReads::TBoardReads(const QString& Branches, int Vehicles) : m_listed(Vehicles)
{
    using namespace Layout_Unit_Board;
    AdminClient().GetServerDateAndTime(m_date, m_time);

    // The vehicles in slices by id, each with its status rows and contracts.
    int after = std::numeric_limits<int>::min();
    bool more = readSlice(Branches, after);
    if (m_vehicleRecNo.isEmpty())
        return;
    // The user's positions: a few bytes a vehicle, all of them at once.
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
    while (more)
        more = readSlice(Branches, after);
}

bool TBoardReads::readSlice(const QString& Branches, int& After)
{
    using namespace Layout_Unit_Board;
    auto slice = std::make_unique<ClientDataSet>();
    ClientDataSet& vehicles = *slice;
    OpenQuery(vehicles, QStringLiteral("vBoardVehicles"),
              VehicleSliceSelect(Branches, After, After == std::numeric_limits<int>::min()));
    if (!vehicles.active() || vehicles.isEmpty())
        return false;  // the vehicles not read are read on their own
    const int sliceNo = int(m_vehicles.size());
    const int rows = vehicles.recordCount();
    QList<int> vehicleIds, contractIds;
    const Field* item = vehicles.fieldByName(QStringLiteral("Item_id"));
    const Field* contract = vehicles.fieldByName(QStringLiteral("Contract_id"));
    for (vehicles.first(); !vehicles.eof(); vehicles.next()) {
        const int id = item->asInteger();
        After = std::max(After, id);
        if (m_vehicleRecNo.contains(id))
            continue;
        m_vehicleRecNo.insert(id, {sliceNo, vehicles.recNo()});
        vehicleIds << id;
        if (!contract->isNull() && contract->asInteger() > 0)
            contractIds << contract->asInteger();
    }
    m_vehicles.push_back(std::move(slice));
    if (!vehicleIds.isEmpty()) {
        // The rows as they stand: a tile that computes the same is not written again.
        ClientDataSet status;
        OpenQuery(status, QStringLiteral("vBoardStatusRows"),
                  Layout_Unit::StatusRowSelect() + QStringLiteral("Where Vehicle_id in (") + IdList(vehicleIds) +
                      QStringLiteral(")"));
        if (status.active()) {
            m_statusRowsRead.unite(QSet<int>(vehicleIds.begin(), vehicleIds.end()));
            m_statusHeld.reserve(m_statusHeld.size() + status.recordCount());
            const Field* v = status.fieldByName(QStringLiteral("Vehicle_id"));
            for (status.first(); !status.eof(); status.next()) {
                m_statusRows.insert(v->asInteger());
                QStringList held = Layout_Unit::StatusRowLiterals(status);
                held.resize(held.size() - Layout_Unit::StatusStampLiterals);
                m_statusHeld.insert(v->asInteger(), std::move(held));
            }
        }
    }
    std::sort(contractIds.begin(), contractIds.end());
    contractIds.erase(std::unique(contractIds.begin(), contractIds.end()), contractIds.end());
    // A contract of two vehicles (not kept so, but not refused either) is read once.
    contractIds.removeIf([this](int id) { return m_contractRecNo.contains(id) || m_summed.contains(id); });
    if (!contractIds.isEmpty())
        readContracts(IdList(contractIds));
    // A slice short of the limit was the last, as is one that completes the board's list.
    return rows >= SliceNow && (m_listed < 0 || m_vehicleRecNo.size() < m_listed);
}

void TBoardReads::readContracts(const QString& ContractIds)
{
    using namespace Layout_Unit_Board;
    using namespace Layout_Unit_Contract;
    auto slice = std::make_unique<ClientDataSet>();
    ClientDataSet& contracts = *slice;
    OpenQuery(contracts, QStringLiteral("vBoardContracts"),
              ContractInfoSelect() + QStringLiteral("Where Contracts_a.Contract_id in (") + ContractIds +
                  QStringLiteral(")"));
    if (contracts.active()) {
        const int sliceNo = int(m_contracts.size());
        const Field* id = contracts.fieldByName(QStringLiteral("Contract_id"));
        for (contracts.first(); !contracts.eof(); contracts.next())
            if (!m_contractRecNo.contains(id->asInteger()))
                m_contractRecNo.insert(id->asInteger(), {sliceNo, contracts.recNo()});
        m_contracts.push_back(std::move(slice));
    }
    // Sums a query failed to read are asked contract by contract.
    QHash<int, Currency> tour, damages, credits;
    if (!ReadSums(TourSum, ContractIds, tour) || !ReadSums(DamagesSum, ContractIds, damages) ||
        !ReadSums(CreditsSum, ContractIds, credits))
        return;
    m_tour.insert(tour);
    m_damages.insert(damages);
    m_credits.insert(credits);
    for (const QStringView id : QStringView(ContractIds).split(QLatin1Char(',')))
        m_summed.insert(id.toInt());
}

const ClientDataSet& TBoardReads::VehicleRow(int VehicleId)
{
    ClientDataSet* ds = Layout_Unit_Board::MoveTo(m_vehicles, m_vehicleRecNo, VehicleId);
    if (!ds)
        return TVehicleReads::VehicleRow(VehicleId);
    return *ds;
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
    ClientDataSet* ds = Layout_Unit_Board::MoveTo(m_vehicles, m_vehicleRecNo, VehicleId);
    if (!ds)
        return TVehicleReads::VehiclePlace(VehicleId, Gx, Gy);
    const Field* gx = Layout_Unit_Fields::FieldFrom(*ds, QStringLiteral("Vehicles.Gx"));
    const Field* gy = Layout_Unit_Fields::FieldFrom(*ds, QStringLiteral("Vehicles.Gy"));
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

void TBoardReads::Write(const TRowWrite& Row)
{
    bool stampOnly = false;
    if (Layout_Unit::IsStatusUpdate(Row) && Row.Values.size() > Layout_Unit::StatusStampLiterals) {
        // Compared without the stamp, literal by literal as the row would be written.
        const int id = Row.Values.front().toInt();
        const QStringList state = Row.Values.first(Row.Values.size() - Layout_Unit::StatusStampLiterals);
        const auto held = m_statusHeld.find(id);
        if (held != m_statusHeld.end() && *held == state)
            stampOnly = true;
        else if (held != m_statusHeld.end())
            *held = state;  // what the row holds once this batch is written
    }
    m_writes.push_back(Row);
    m_stampOnly.push_back(stampOnly);
}

const ClientDataSet& TBoardReads::ContractRow(int ContractId)
{
    ClientDataSet* ds = Layout_Unit_Board::MoveTo(m_contracts, m_contractRecNo, ContractId);
    if (!ds)
        return TVehicleReads::ContractRow(ContractId);
    return *ds;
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
    std::vector<TRowWrite> writes;
    writes.swap(m_writes);
    std::vector<bool> stampOnly;
    stampOnly.swap(m_stampOnly);
    if (writes.empty())
        return;
    std::vector<TRowWrite> changed;
    QMap<std::pair<QString, QString>, QStringList> restamps;  // (date, time) → the ids
    changed.reserve(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const QStringList& v = writes[i].Values;
        if (stampOnly[i])
            restamps[{v[v.size() - 2], v.back()}] << v.front();
        else
            changed.push_back(writes[i]);
    }
    QStringList statements = JoinedStatements(changed);
    for (auto it = restamps.cbegin(); it != restamps.cend(); ++it)
        for (qsizetype i = 0; i < it->size(); i += qsizetype(RestampsPerStatement))
            statements << QStringLiteral("UPDATE CurrentVehiclesInfo SET LastUpdate_Date = ") + it.key().first +
                              QStringLiteral(", LastUpdate_Time = ") + it.key().second +
                              QStringLiteral(" WHERE Vehicle_id IN (") +
                              it->mid(i, qsizetype(RestampsPerStatement)).join(QLatin1Char(',')) +
                              QStringLiteral(")");
    // A batch holds at most so many steps: more statements share a step.
    const qsizetype perExec = std::max<qsizetype>(1, (statements.size() + MaxBatchSteps - 1) / MaxBatchSteps);
    TAtomicBatch batch;
    for (qsizetype i = 0; i < statements.size(); i += perExec) {
        // The step's text as bytes (the same text on the wire); each statement's own text goes once encoded.
        RpcCall step = TMethodAdminClient::ExecCall(QString());
        const QByteArray wire =
            WireStatement(perExec == 1 ? statements[i] : statements.mid(i, perExec).join(QStringLiteral(";\n")));
        for (qsizetype k = i; k < std::min(statements.size(), i + perExec); ++k)
            statements[k] = QString();
        step.args[0] = QJsonValue(QLatin1StringView(wire));
        batch.Add(std::move(step));
    }
    if (TSaveRunner(batch).Send())
        return;
    for (const TRowWrite& w : writes)
        ServerExec(w.Statement());
}
