#pragma once
// The board's reads of all its vehicles at once. A build reloads every tile;
// asked vehicle by vehicle that is a dozen round trips per vehicle. Here the
// joined vehicle rows, their contracts, the contracts' three sums, the user's
// positions and the vehicles' CurrentVehiclesInfo rows are read with one query
// each, the server's clock once, and the rows the tiles write are sent
// together at the end, in one transaction, the rows of each table joined into
// a few statements. A vehicle's CurrentVehiclesInfo row that already holds
// what its tile computed is not sent again: only its stamp is, with the other
// unchanged rows' in one short statement:
//
//   TBoardReads reads(Branches);          // the queries of the whole board
//   for (TVehicle* tile : tiles)
//       tile->Reload(reads);               // the same Reload as a tile's own
//   reads.SendWrites();
//
// Whatever these queries did not cover (a vehicle or contract added since)
// is asked one by one, as a tile's own reload asks it.

#include "Layout_Unit_Vehicle.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace Layout_Unit_Board {
// Vehicles read by one query (see the .cpp).
constexpr int VehiclesPerSlice = 1000;
// The slice the board reads now; tests set a small one to build a board of
// several slices (returns the one before).
int SetVehiclesPerSlice(int Vehicles);
// The query of the board's next slice of vehicles: those of the branches with
// an id above After (any id for the first slice), in the order of their id.
QString VehicleSliceSelect(const QString& Branches, int After, bool First);
// A statement as an Exec step carries it (WireText::encodeUrlLP), in bytes:
// every letter of that text is ASCII. A first build's statements are most of a
// megabyte of such letters; as bytes the step takes them without a UTF-16 copy
// and its conversion back.
QByteArray WireStatement(const QString& Sql);
} // namespace Layout_Unit_Board

class TBoardReads : public TVehicleReads {
public:
    // The vehicles of the branches (a list "1,2" as GetAllowedBranchesList
    // gives it) with everything their reload reads. Vehicles: how many the
    // board lists, when known: once so many are read no further slice is
    // asked for (a board of exactly a slice's size would ask for an empty one).
    explicit TBoardReads(const QString& Branches, int Vehicles = -1);

    const ClientDataSet& VehicleRow(int VehicleId) override;
    bool UserPlace(int VehicleId, int& Gx, int& Gy) override;
    void VehiclePlace(int VehicleId, int& Gx, int& Gy) override;
    bool HasStatusRow(int VehicleId) override;
    // The one reading of the build.
    void ServerClock(int& D, int& T) override;
    // Kept for SendWrites.
    void Write(const TRowWrite& Row) override;
    const ClientDataSet& ContractRow(int ContractId) override;
    Currency TourCost(int ContractId) override;
    Currency DamagesCost(int ContractId) override;
    Currency Credits(int ContractId) override;

    // Sends the kept rows as one atomic batch, the rows of a table joined into
    // a statement per few hundred rows (one statement to prepare on the server
    // instead of one for every row); the status rows that hold what their
    // tiles computed get their new stamp only, their ids joined into one
    // statement per stamp. When the server refuses any, nothing of
    // the batch stays; the rows' own statements then go one by one, as a
    // tile's own reload sends them, so the refused one shows its error and
    // every other row is written.
    void SendWrites();

private:
    // Reads the next slice of the board's vehicles, those with an id above
    // After, with their status rows and contracts; false when no vehicle was
    // left or the read failed.
    bool readSlice(const QString& Branches, int& After);
    void readContracts(const QString& ContractIds);

    // The rows are read in slices of a few hundred kilobytes: a reply of a
    // megabyte or more makes the server map memory of its own for it and give
    // it back afterwards, which costs more per row than the rows themselves.
    struct TRowAt {
        int Slice = 0, RecNo = 0;
    };
    std::vector<std::unique_ptr<ClientDataSet>> m_vehicles, m_contracts;
    QHash<int, TRowAt> m_vehicleRecNo, m_contractRecNo;
    QSet<int> m_summed;  // the contracts whose sums were read
    QHash<int, Currency> m_tour, m_damages, m_credits;
    int m_listed = -1;          // the vehicles the board lists; -1 unknown
    bool m_placesRead = false;  // the user's positions, all of them
    QHash<int, std::pair<int, int>> m_userPlaces;
    QSet<int> m_statusRowsRead, m_statusRows;
    // The literals of the status rows as read (the stamp left out), and as
    // this batch writes them since.
    QHash<int, QStringList> m_statusHeld;
    int m_date = 0, m_time = 0;
    std::vector<TRowWrite> m_writes;
    std::vector<bool> m_stampOnly;  // per kept row: its status row holds it but for the stamp
};
